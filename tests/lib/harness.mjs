// Starts what the end-to-end tests run against: a private X server (Xvfb), WebKitWebDriver,
// and the real application built with automation allowed.
import { spawn, execFile } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify, isDeepStrictEqual } from 'node:util';
import assert from 'node:assert/strict';
import { before, after } from 'node:test';
import { Session } from './webdriver.mjs';
import { PYTHON } from './python.mjs';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const BUILD = process.env.TESSALINE_BUILD_DIR || join(ROOT, 'build');
export const APP = join(BUILD, 'tessaline');
export const APP_WEBDRIVER = join(BUILD, 'tessaline-webdriver');

const run = promisify(execFile);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolvePort, reject) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolvePort(port));
    });
    srv.on('error', reject);
  });
}

// Xvfb picks a free display itself and reports it on the given descriptor. Without -noreset it
// resets whenever its last client leaves, and a client connecting during the reset is refused:
// a test that starts the application right after another one ended failed that way in CI.
function startXvfb() {
  return new Promise((resolveX, reject) => {
    const proc = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let out = '';
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolveX({ proc, display: `:${out.trim()}` });
    });
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
}

// A session bus of the run's own, for a harness that reads dialogs through the accessibility bus:
// the toolkit finds the accessibility bus through it, and both go when it goes.
function startSessionBus() {
  return new Promise((resolveBus, reject) => {
    const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolveBus({ proc, address: out.trim() });
    });
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
}

async function waitForDriver(base) {
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start');
}

export class Harness {
  // `env` adds variables for the driver and the applications it starts. `a11y` lets the tests read
  // the applications' windows through the accessibility bus (accessibleTree); without it, the
  // toolkit is told there is none. `chooserStart` is where GTK's file chooser starts: 'cwd' or
  // 'recent'.
  async start({ env = {}, a11y = false, chooserStart = 'cwd' } = {}) {
    this.tmp = mkdtempSync(join(tmpdir(), 'tessaline-e2e-'));
    const x = await startXvfb();
    this.xvfb = x.proc;
    this.display = x.display;
    const bus = a11y ? await startSessionBus() : null;
    this.bus = bus?.proc;
    // No real folder of the user is read or written: home and every XDG folder are this run's own.
    this.env = {
      ...process.env,
      HOME: join(this.tmp, 'home'),
      XDG_STATE_HOME: join(this.tmp, 'state'),
      DISPLAY: this.display,
      GSETTINGS_BACKEND: 'keyfile',
      NO_AT_BRIDGE: '1',
      XDG_DATA_HOME: join(this.tmp, 'data'),
      XDG_CACHE_HOME: join(this.tmp, 'cache'),
      XDG_CONFIG_HOME: join(this.tmp, 'config'),
      ...env,
    };
    if (bus) {
      this.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
      delete this.env.NO_AT_BRIDGE;
    } else {
      // Nor the session bus of whoever runs the tests.
      delete this.env.DBUS_SESSION_BUS_ADDRESS;
    }
    const port = await freePort();
    mkdirSync(this.env.HOME, { recursive: true });
    // The file chooser starts in the folder its program was started in (the run's own), as a user
    // may choose, unless a test asks for its Recent view. Opened in its Recent view, the chooser
    // now and then leaves a path typed into its location entry there with the dialog open for good
    // when Return follows at once (the first Open of a fresh process, mostly on a busy machine);
    // started in a folder, it never did.
    const settings = join(this.env.XDG_CONFIG_HOME, 'glib-2.0', 'settings');
    mkdirSync(settings, { recursive: true });
    writeFileSync(join(settings, 'keyfile'), `[org/gtk/settings/file-chooser]\nstartup-mode='${chooserStart}'\n`);
    this.driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: this.env, cwd: this.tmp, stdio: 'ignore' });
    // A script that ends on an uncaught error still takes its X server and driver down (an
    // application left on them goes with the display).
    this.onExit = () => this.kill();
    process.on('exit', this.onExit);
    this.base = `http://127.0.0.1:${port}`;
    await waitForDriver(this.base);
    return this;
  }

  kill() {
    if (this.driver) this.driver.kill();
    if (this.xvfb) this.xvfb.kill();
    if (this.bus) this.bus.kill();
  }

  async stop() {
    this.kill();
    if (this.onExit) process.off('exit', this.onExit);
    if (this.tmp) {
      await sleep(300);
      try {
        rmSync(this.tmp, { recursive: true, force: true, maxRetries: 5 });
      } catch {
        // The engine's processes may still be writing their caches as they go down.
      }
    }
  }

  path(name) {
    return join(this.tmp, name);
  }

  // Where the program keeps its drafts of unsaved documents under this harness's data folder.
  get drafts() {
    return join(this.tmp, 'data', 'tessaline', 'drafts');
  }

  // A fresh application process; resolves once its start-up sequence has finished. A process an
  // earlier test left with unsaved changes leaves a draft, which the next start would bring back:
  // each launch starts without drafts unless the test keeps them.
  async launch({ binary = APP_WEBDRIVER, args = ['--automation'], browserName = 'tessaline', ready = true,
    keepDrafts = false } = {}) {
    if (!keepDrafts) rmSync(this.drafts, { recursive: true, force: true });
    const session = await Session.create(this.base, {
      browserName,
      'webkitgtk:browserOptions': { binary, args },
    });
    if (ready) await waitUntil(session, "return document.getElementById('edition-badge').textContent !== ''");
    return session;
  }

  // What the accessibility bus says of the window with exactly this title (see
  // tests/tools/accessible_tree.py), or null while there is none. Needs start({ a11y: true }).
  async accessibleTree(title) {
    if (!this.bus) throw new Error('accessibleTree needs a harness started with a11y');
    const { stdout } = await run(PYTHON, [join(ROOT, 'tests', 'tools', 'accessible_tree.py'), title], { env: this.env, timeout: 30000 });
    return JSON.parse(stdout);
  }

  async xdotool(...args) {
    const { stdout } = await run('xdotool', args, { env: this.env, timeout: 30000 });
    return stdout.trim();
  }

  // xdotool's search fails with BadWindow when a window it is looking at goes away meanwhile (a
  // process of an earlier test shutting down); searching again is all it needs.
  async searchWindows(...args) {
    for (let attempt = 1; ; attempt++) {
      try {
        return await this.xdotool('search', ...args);
      } catch (e) {
        if (attempt >= 5 || !/BadWindow/.test(String(e.message))) throw e;
        await sleep(200);
      }
    }
  }

  // Waits for a visible window with exactly this title and gives it the keyboard (without a window
  // manager, keys go to the window under the pointer).
  async focusWindow(title, { pid } = {}) {
    const byPid = pid ? ['--all', '--pid', String(pid)] : [];
    const ids = (await this.searchWindows('--sync', '--onlyvisible', ...byPid, '--name', `^${title}$`)).split('\n');
    const id = ids[ids.length - 1];
    await this.xdotool('windowfocus', '--sync', id);
    await this.xdotool('mousemove', '--window', id, '20', '20');
    await sleep(300);
    return id;
  }

  // Whether a window with exactly this title is shown now. A search that finds nothing ends with
  // status 1 and says nothing; any other failure of xdotool is the test's failure, not a "no".
  async windowShown(title) {
    try {
      await this.searchWindows('--onlyvisible', '--name', `^${title}$`);
      return true;
    } catch (e) {
      if (e.code === 1 && !String(e.stdout).trim() && !String(e.stderr).trim()) return false;
      throw e;
    }
  }

  // The ids of the windows shown now.
  async shownWindows() {
    return new Set((await this.searchWindows('--onlyvisible', '--name', '.*')).split('\n'));
  }

  // Waits for a window shown that was not among `before` (from shownWindows), such as a question
  // without a title of its own.
  async newWindowShown(before, what) {
    return waitFor(what, async () => [...(await this.shownWindows())].find((id) => !before.has(id)));
  }

  // Resolves once the page has handled every key sent to it before: a marker key goes after them,
  // and the engine hands keys to the page one at a time, in order, each handled to its end (its
  // editing, its clipboard) before the next. The page swallows the marker before anything of its
  // own sees it. The page must have the keyboard, as for the keys themselves.
  // A page of a machine busy with other work can take seconds for a long run of keys, so the bound
  // is a minute.
  async keysLanded(session, { timeout = 60000 } = {}) {
    const seen = await session.run(`if (window.__tslMarks === undefined) {
        window.__tslMarks = 0;
        window.addEventListener('keydown', (e) => {
          if (e.key !== ${JSON.stringify(MARKER_KEY)}) return;
          window.__tslMarks += 1;
          e.preventDefault();
          e.stopImmediatePropagation();
        }, true);
      }
      return window.__tslMarks;`);
    await this.xdotool('key', MARKER_KEY);
    await waitUntil(session, `return window.__tslMarks > ${seen}`,
      { timeout, what: 'the page to handle the keys sent to it (its marker key to arrive)' });
  }

  // A file chooser on a machine busy with other work can take many seconds to go: a minute at most.
  async windowGone(title, { timeout = 60000 } = {}) {
    await waitFor(`window ${title} to close`, async () => !(await this.windowShown(title)), { timeout, every: 100 });
  }

  // How many windows with exactly this title are shown now.
  async countWindows(title) {
    return (await this.windowShown(title)) ? (await this.searchWindows('--onlyvisible', '--name', `^${title}$`)).split('\n').length : 0;
  }

  // Resolves once the window's program has handled every X event sent to it before: a window
  // manager's ping goes after them, and its main loop answers it in turn.
  async pinged(id) {
    const { stdout } = await run(join(BUILD, 'tsl-wm-ping'), [String(id), '1', '1'], { env: this.env, timeout: 60000 });
    const { answered } = JSON.parse(stdout);
    if (answered !== 1) throw new Error(`window ${id} did not answer a ping: ${stdout.trim()}`);
  }

  // Types `text` (if any) into the window under the pointer, and resolves once its page has taken it
  // and holds the document as edited, for programs no driver can look into (the shipped one, or a
  // page restarted after a crash). New asks before it discards an edited document, so its question
  // shows that the page took the keys and told the window (the question is asked through the window
  // after that); Cancel leaves everything as it was. Keys sent before the page was there to take them
  // are sent again.
  async typeUntilEdited(text = '') {
    for (let attempt = 1; ; attempt++) {
      if (text) await this.xdotool('type', '--delay', '20', text);
      await this.xdotool('key', 'ctrl+n');
      try {
        await waitFor('the question New asks about an edited document', () => this.windowShown('Unsaved changes'), { timeout: 20000 });
        break;
      } catch (e) {
        if (attempt === 3) throw e;
      }
    }
    // Each question is cancelled: keys sent again may have asked twice.
    for (let count = await this.countWindows('Unsaved changes'); count > 0; count = await this.countWindows('Unsaved changes')) {
      await this.focusWindow('Unsaved changes');
      await this.xdotool('key', 'Escape');
      await waitFor('the question cancelled', async () => (await this.countWindows('Unsaved changes')) < count);
    }
  }

  // File chooser: type the full path into its location entry and accept once the dialog has taken
  // every key typed.
  async answerOpen(path) {
    const id = await this.focusWindow('Open File');
    await this.xdotool('key', 'ctrl+l');
    await this.xdotool('type', '--delay', '5', path);
    await this.pinged(id);
    await this.xdotool('key', 'Return');
    await this.windowGone('Open File');
  }

  async answerSave(path, { replace = false } = {}) {
    const id = await this.focusWindow('Save File');
    await this.xdotool('key', 'ctrl+a');
    await this.xdotool('type', '--delay', '5', path);
    await this.pinged(id);
    const before = replace ? await this.shownWindows() : null;
    await this.xdotool('key', 'Return');
    if (replace) {
      await this.newWindowShown(before, 'the question whether to replace the file');
      await this.xdotool('key', 'Return');
    }
    await this.windowGone('Save File');
  }

  // Keeps the proposed file name and puts the folder in front of it, so the saved file's name is
  // the proposal itself.
  async answerSaveKeepingName(dir) {
    const id = await this.focusWindow('Save File');
    await this.xdotool('key', 'Home');
    await this.xdotool('type', '--delay', '5', `${dir}/`);
    await this.pinged(id);
    await this.xdotool('key', 'Return');
    await this.windowGone('Save File');
  }

  async noWindow(title, ms = 1200) {
    await sleep(ms);
    return !(await this.windowShown(title));
  }

  async cancelDialog(title) {
    await this.focusWindow(title);
    await this.xdotool('key', 'Escape');
    await this.windowGone(title);
  }

  // OK by its mnemonic (Return is Cancel, the default); Escape closes it, which counts as Cancel.
  async answerConfirm(title, ok) {
    await this.focusWindow(title);
    if (ok) {
      await this.xdotool('key', 'alt+o');
    } else {
      await this.xdotool('key', 'Escape');
    }
    await this.windowGone(title);
  }
}

// The key that marks the end of the keys sent to the page (see keysLanded): one nothing in the
// page or the engine answers.
const MARKER_KEY = 'Pause';

export async function waitUntil(session, body, { timeout = 30000, what = body } = {}) {
  return waitFor(what, () => session.run(body), { timeout });
}

// The first element of an accessible tree (see Harness.accessibleTree), depth first, that `pred`
// accepts; null if none.
export function findAccessible(node, pred) {
  if (!node) return null;
  if (pred(node)) return node;
  for (const child of node.children || []) {
    const hit = findAccessible(child, pred);
    if (hit) return hit;
  }
  return null;
}

// Waits until `probe()` gives something true and returns it; after `timeout` ms fails, naming what
// it waited for.
export async function waitFor(what, probe, { timeout = 30000, every = 50 } = {}) {
  const start = Date.now();
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() - start > timeout) throw new Error(`timed out after ${timeout} ms waiting for: ${what}`);
    await sleep(every);
  }
}

// Waits until `read()` gives `expected` (deeply equal), then asserts it: a timeout fails with the
// difference between what was read last and what was expected.
export async function settlesTo(read, expected, message, { timeout = 30000 } = {}) {
  let last;
  try {
    await waitFor(message || 'a value', async () => {
      last = await read();
      return isDeepStrictEqual(last, expected);
    }, { timeout });
  } catch {
    last = await read();
  }
  assert.deepEqual(last, expected, message);
  return last;
}

// Moves the pointer to (x, y) of the page's viewport (by WebDriver, or by `move` when given) and
// resolves once the page has seen it there and an animation frame has passed since, for what the
// page does on a move waits for the next frame.
export async function movePointer(session, x, y, move = () => session.pointerTo(x, y), { timeout = 30000 } = {}) {
  await session.run(`if (!window.__tslPointer) {
      window.addEventListener('mousemove', (e) => { window.__tslPointer = [e.clientX, e.clientY]; }, true);
    }
    window.__tslPointer = [NaN, NaN];`);
  await move();
  await waitFor(`the page to see the pointer at ${x}, ${y}`, () => session.run(`const [x, y] = window.__tslPointer;
    return Math.abs(x - args[0]) <= 1 && Math.abs(y - args[1]) <= 1`, x, y), { timeout });
  await framesDrawn(session);
}

// Waits `ms` by a timer of the page's own: every timer the page set before for a shorter time has
// fired by then, however late the machine runs them. For a test that asserts that a timer did not
// change something.
export function pageTimersPassed(session, ms) {
  return session.run('await new Promise((r) => setTimeout(r, args[0]))', ms);
}

// Resolves once the page has taken in every answer the native side had given before, and the
// native side every call the page made meanwhile: two calls of the test's own go the same ways and
// come back after them.
export async function shellCaughtUp(session) {
  for (let i = 0; i < 2; i++) await session.run("await __SHELL__.core.invoke('app_info', {})");
}

// Gives the window these files as the writer would give them (a dialog, a drop, the command line),
// for a test that names a path to the page directly: the shell refuses every other. The test build
// run with --automation only.
export async function grant(session, ...paths) {
  for (const path of paths) {
    if (await session.run('return __SHELL__.test.grant(args[0])', path) !== true) throw new Error(`${path} not granted`);
  }
}

// Two animation frames: what was changed before is on the screen.
export function framesDrawn(session) {
  return session.run('for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));');
}

// Waits until the Bible text is in memory, so highlighting and the panel work.
export function bibleLoaded(session) {
  return waitUntil(session, "return (await import('./bible.js')).isLoaded()", { timeout: 30000 });
}

// For a test file that works in one application process: starts it before the file's tests and
// ends it after them. `s` stands for the session once it exists.
export function appForFile({ bible = false, a11y = false } = {}) {
  const h = new Harness();
  let session = null;
  before(async () => {
    await h.start({ a11y });
    session = await h.launch();
    if (bible) await bibleLoaded(session);
  });
  after(async () => {
    if (session) await session.quit();
    await h.stop();
  });
  const s = new Proxy({}, {
    get: (_, key) => {
      const value = session[key];
      return typeof value === 'function' ? value.bind(session) : value;
    },
  });
  return { h, s };
}
