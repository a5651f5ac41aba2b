// Files and windows as on the rest of the desktop: files given on the command line, dropped on the
// window or chosen among the recent ones open as Open does; New Window; Ctrl+W and Ctrl+Q through the
// close question; the Open dialog's first filter. The desktop's recent-files list lands in the test's
// own data folder, and HOME is a temporary folder too.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { APP, APP_WEBDRIVER, BUILD, Harness, findAccessible, grant, sleep, waitFor, waitUntil } from '../lib/harness.mjs';
import { Key } from '../lib/webdriver.mjs';

// The driver hands the application its own environment, so HOME must be in place before it starts.
const home = mkdtempSync(join(tmpdir(), 'tessaline-home-'));
const runtime = join(home, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
process.env.HOME = home;
process.env.XDG_RUNTIME_DIR = runtime;

const h = new Harness();
before(() => h.start({ env: { HOME: home, XDG_RUNTIME_DIR: runtime } }));
after(async () => {
  await h.stop();
  rmSync(home, { recursive: true, force: true });
});

const page = (s, body, ...args) => s.run(`const m = await import('./main.js'); ${body}`, ...args);
const statusInfo = "return document.getElementById('status-info').textContent";

// The program's windows shown now, each with its process and that process's arguments.
async function programWindows() {
  let ids = [];
  try {
    ids = (await h.searchWindows('--onlyvisible', '--name', '^Tessaline$')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
  const out = [];
  for (const id of ids) {
    try {
      const pid = Number(await h.xdotool('getwindowpid', id));
      // A window started by another says on a descriptor of its own when it is up: no argument of the writer's.
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter((a) => a && !a.startsWith('--ready-fd='));
      out.push({ id, pid, args });
    } catch {
      // A window going away meanwhile.
    }
  }
  return out;
}

// Waits for a window the program started itself (from its own executable) with `file`, or with no
// file at all for null, that was not there before.
async function windowStartedWith(file, known) {
  for (let i = 0; i < 150; i++) {
    const found = (await programWindows()).find((w) => !known.has(w.pid) && w.args[0] === '/proc/self/exe' &&
      (file === null ? w.args.length === 1 : w.args.at(-1) === file));
    if (found) return found;
    await sleep(100);
  }
  throw new Error(`no window started with ${file}`);
}

const pidsNow = async () => new Set((await programWindows()).map((w) => w.pid));

function endProcess(pid) {
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // Already gone.
  }
}

describe('the command line', () => {
  test('--help, --version and an unknown option', () => {
    const cases = [
      { args: ['--help'], status: 0, stdout: /^Usage: tessaline \[FILE\.\.\.\]\n[^]*--version/, stderr: /^$/ },
      { args: ['--version'], status: 0, stdout: /^tessaline \d+\.\d+\.\d+\n$/, stderr: /^$/ },
      { args: ['--frobnicate', 'a.html'], status: 2, stdout: /^$/,
        stderr: /^tessaline: unknown option --frobnicate\nUsage: tessaline \[FILE\.\.\.\]/ },
      // The shipped program has no automation option.
      { args: ['--automation'], status: 2, stdout: /^$/, stderr: /^tessaline: unknown option --automation\n/ },
    ];
    for (const c of cases) {
      // No display: none of these may need one.
      const env = { ...h.env };
      delete env.DISPLAY;
      const r = spawnSync(APP, c.args, { env, encoding: 'utf8', timeout: 10000 });
      assert.equal(r.status, c.status, c.args.join(' '));
      assert.match(r.stdout, c.stdout, c.args.join(' '));
      assert.match(r.stderr, c.stderr, c.args.join(' '));
    }
  });

  test('two files: the first in the window, the second in a window of its own', async () => {
    const a = h.path('first.html');
    const b = h.path('second.txt');
    writeFileSync(a, '<p>Alpha <b>text</b></p>');
    writeFileSync(b, 'Beta line\n');
    const known = await pidsNow();
    const s = await h.launch({ args: ['--automation', a, b] });
    let other = null;
    try {
      await waitUntil(s, `const m = await import('./main.js');
        return m.state.filePath === ${JSON.stringify(a)} && !m.state.dirty &&
          m.editor.el.innerHTML === '<p>Alpha <b>text</b></p>'`);
      other = await windowStartedWith(b, known);
      // The other window has the second file open (once its page is up): opening it here too is told.
      // The second file was given to the other window; here it is given as Open would give it.
      await grant(s, b);
      const told = async () => {
        await page(s, 'await m.openPath(args[0])', b);
        return (await s.run(statusInfo)) === 'second.txt is also open in another window.';
      };
      for (let i = 0; i < 50 && !(await told()); i++) await sleep(200);
      assert.equal(await s.run(statusInfo), 'second.txt is also open in another window.');
      assert.equal(await page(s, 'return m.state.filePath'), b);
    } finally {
      if (other) endProcess(other.pid);
      await s.quit();
    }
  });

  test('a missing file leaves an empty untitled document and says so', async () => {
    const missing = h.path('no-such-file.html');
    const known = await pidsNow();
    const s = await h.launch({ args: ['--automation', missing] });
    try {
      const said = await waitUntil(s, `const t = document.getElementById('status-info').textContent;
        return t.startsWith('Couldn') ? t : null`);
      assert.match(said, new RegExp(`^Couldn't open ${missing}: No such file or directory`));
      assert.deepEqual(await page(s, 'return [m.state.filePath, m.state.dirty, m.editor.serialize("text")]'),
        [null, false, '']);
    } finally {
      await s.quit();
    }
    assert.deepEqual([...(await pidsNow())].filter((p) => !known.has(p)), [], 'no other window');
  });

  test('a file name that is not UTF-8 is told, and nothing else is opened in its place', async () => {
    const folder = h.path('latin');
    mkdirSync(folder, { recursive: true });
    // "café.txt" as an old system wrote it, in Latin-1.
    writeFileSync(Buffer.concat([Buffer.from(`${folder}/caf`), Buffer.from([0xe9]), Buffer.from('.txt')]), 'caf\xe9');
    // The name goes on the command line as it is; the driver only passes text, so a script adds it.
    const wrapper = h.path('latin-name.sh');
    writeFileSync(wrapper, `#!/bin/sh\nexec "${APP_WEBDRIVER}" "$@" "$(printf '%s/caf\\351.txt' '${folder}')"\n`, { mode: 0o755 });
    const s = await h.launch({ binary: wrapper });
    try {
      const said = await waitUntil(s, `const t = document.getElementById('status-info').textContent;
        return t.startsWith('Couldn') ? t : null`);
      assert.equal(said, `Couldn't open ${folder}/caf\ufffd.txt: its name cannot be read.`);
      assert.deepEqual(await page(s, 'return [m.state.filePath, m.editor.serialize("text")]'), [null, '']);
    } finally {
      await s.quit();
    }
  });
});

// Drags from the test's drag source onto the application's window, as a file manager would.
let lastSource = null;
async function dragFiles(files) {
  // The source of an earlier drag goes first: two windows of that name, the other one closing.
  if (lastSource && lastSource.exitCode === null && lastSource.signalCode === null) {
    const gone = new Promise((r) => lastSource.once('exit', r));
    lastSource.kill();
    await gone;
  }
  const source = spawn(join(BUILD, 'tsl-drag-source'), files.map((f) => `file://${f}`), { env: h.env, stdio: 'ignore' });
  lastSource = source;
  try {
    const src = await h.focusWindow('Drag Source');
    await h.xdotool('mousemove', '--window', src, '60', '60');
    await h.xdotool('mousedown', '1');
    for (const [x, y] of [[1150, 150], [1000, 250], [600, 300], [300, 200], [302, 204]]) {
      await h.xdotool('mousemove', String(x), String(y));
      await sleep(200);
    }
    await h.xdotool('mouseup', '1');
  } finally {
    // The drop's data is asked for at once; the source may go once its window has it.
    setTimeout(() => source.kill(), 3000);
  }
}

describe('windows', () => {
  let s;
  before(async () => { s = await h.launch(); });
  after(() => s.quit());

  test('files dropped on an edited document: the question first, then the first here and the other in its own window', async () => {
    const first = h.path('dropped.html');
    const second = h.path('dropped-too.txt');
    writeFileSync(first, '<p>dropped</p>');
    writeFileSync(second, 'also dropped');
    await page(s, "m.editor.insertHTML('<p>unsaved words</p>')");
    await waitUntil(s, "return (await import('./main.js')).state.dirty");
    const known = await pidsNow();
    let other = null;
    try {
      await dragFiles([first, second]);
      // Nothing is replaced before the writer says so.
      await h.focusWindow('Unsaved changes');
      assert.equal(await page(s, 'return m.state.filePath'), null);
      await h.answerConfirm('Unsaved changes', true);
      await waitUntil(s, `const m = await import('./main.js');
        return m.state.filePath === ${JSON.stringify(first)} && !m.state.dirty && m.editor.el.innerHTML === '<p>dropped</p>'`);
      other = await windowStartedWith(second, known);
      assert.equal(await s.run('return location.href'), 'tessaline://app/index.html', 'the page stays');
    } finally {
      if (other) endProcess(other.pid);
    }
  });

  test('files dropped on an edited document, the question answered Cancel: nothing opens anywhere', async () => {
    const first = h.path('kept-out.html');
    const second = h.path('kept-out-too.txt');
    writeFileSync(first, '<p>not wanted</p>');
    writeFileSync(second, 'not wanted either');
    await page(s, "m.editor.insertHTML('<p>words to keep</p>')");
    await waitUntil(s, "return (await import('./main.js')).state.dirty");
    const known = await pidsNow();
    const before = await page(s, 'return m.editor.getHTML()');
    await dragFiles([first, second]);
    // The question stands in front: no other window opens while it is asked.
    await h.focusWindow('Unsaved changes');
    assert.deepEqual([...(await pidsNow())].filter((p) => !known.has(p)), [], 'no window behind the question');
    await h.answerConfirm('Unsaved changes', false);
    // Nothing is to happen, which no condition shows: a window would have started within this time.
    await sleep(2000);
    assert.equal(await page(s, 'return m.editor.getHTML()'), before);
    assert.deepEqual([...(await pidsNow())].filter((p) => !known.has(p)), [], 'no window after Cancel');
    // The tests after this one start from a clean document.
    await page(s, "m.editor.setHTML(''); m.state.dirty = false; m.refreshStatus();");
  });

  test('New Window, from the More menu, starts a window with an empty document', async () => {
    const known = await pidsNow();
    await s.click('#more-button');
    await s.click('button[data-cmd="new-window"]');
    const other = await windowStartedWith(null, known);
    endProcess(other.pid);
    assert.equal(await s.run("return document.getElementById('more-menu').hidden"), true);
  });

  test('Open Recent after an open and a save: newest first, with folders, gone files left out, keyboard reachable', async () => {
    const folder = h.path('recent');
    mkdirSync(folder, { recursive: true });
    const [gone, opened, saved] = ['gone.txt', 'opened.html', 'saved.txt'].map((n) => join(folder, n));
    writeFileSync(gone, 'soon gone');
    writeFileSync(opened, '<p>opened here</p>');
    const openAndWait = async (path) => {
      await grant(s, path);
      await page(s, 'await m.openPath(args[0])', path);
      await waitUntil(s, `return (await import('./main.js')).state.filePath === ${JSON.stringify(path)}`);
    };
    // The recent list keeps whole seconds: each step starts in a second of its own.
    const nextSecond = () => sleep(1050 - (Date.now() % 1000));
    await openAndWait(gone);
    await nextSecond();
    await openAndWait(opened);
    await nextSecond();
    const pending = page(s, 'await m.saveAs()');
    await h.answerSave(saved);
    await pending;
    await waitUntil(s, `return (await import('./main.js')).state.filePath === ${JSON.stringify(saved)}`);
    unlinkSync(gone);

    // By the keyboard: into the menu, down to Open Recent, right into it.
    await s.run("document.getElementById('more-button').focus()");
    await s.chord(Key.ARROW_DOWN);
    await waitUntil(s, "return document.activeElement.dataset.cmd === 'new-window'");
    await s.chord(Key.ARROW_DOWN);
    await waitUntil(s, "return document.activeElement.id === 'recent-button'");
    await s.chord(Key.ARROW_RIGHT);
    await waitUntil(s, "return document.activeElement.closest('#recent-menu') !== null");
    const listed = await s.run(`return [...document.querySelectorAll('#recent-menu button')].map((b) =>
      [b.querySelector('.recent-name').textContent, b.querySelector('.recent-folder').textContent])`);
    // Files of the earlier tests come after these two.
    assert.deepEqual(listed.slice(0, 2), [['saved.txt', folder], ['opened.html', folder]]);
    assert.ok(!listed.some(([name]) => name === 'gone.txt'), 'a file that no longer exists is left out');
    assert.ok(listed.length <= 10);

    // The second one, chosen by Enter, opens as Open does.
    await s.chord(Key.ARROW_DOWN);
    await s.chord(Key.ENTER);
    await waitUntil(s, `const m = await import('./main.js');
      return m.state.filePath === ${JSON.stringify(opened)} && m.editor.el.innerHTML === '<p>opened here</p>'`);
    assert.equal(await s.run("return document.getElementById('more-menu').hidden"), true);

    // The desktop's own list, in the test's data folder; the toolkit writes it when it is idle.
    const xbel = join(h.tmp, 'data', 'recently-used.xbel');
    const list = await waitFor('the desktop\'s recent list to hold the opened and the saved file', () => {
      const text = existsSync(xbel) ? readFileSync(xbel, 'utf8') : '';
      return [opened, saved].every((f) => text.includes(`file://${f}`)) && text;
    });
    assert.match(list, /<bookmark:application name="Tessaline"[^>]*count="\d+"/);
    assert.equal(existsSync(join(home, '.local', 'share', 'recently-used.xbel')), false);
  });

  test('Open Recent after exporting a PDF lists the documents alone; a failure told goes once another document opens', async () => {
    const folder = h.path('recent-pdf');
    mkdirSync(folder, { recursive: true });
    const doc = join(folder, 'notes.html');
    const pdf = join(folder, 'notes.pdf');
    writeFileSync(doc, '<p>notes</p>');
    await grant(s, doc);
    await page(s, 'await m.openPath(args[0])', doc);
    await waitUntil(s, `return (await import('./main.js')).state.filePath === ${JSON.stringify(doc)}`);
    // Proposed beside the document, as notes.pdf: accepted as it is. The file chooser puts what it
    // chose on the desktop's recent files, under the program's name.
    const exported = page(s, "await m.runCommand('export-pdf')");
    await h.focusWindow('Save File');
    await h.xdotool('key', 'Return');
    await h.windowGone('Save File');
    await exported;
    await waitUntil(s, `${statusInfo} === 'Exported notes.pdf'`, { timeout: 30000 });
    const xbel = join(h.tmp, 'data', 'recently-used.xbel');
    await waitFor('the exported PDF on the desktop\'s recent list', () => existsSync(xbel) && readFileSync(xbel, 'utf8').includes(`file://${pdf}`));

    const listed = async () => {
      await s.click('#more-button');
      await s.click('#recent-button');
      await waitUntil(s, "return !document.getElementById('recent-menu').hidden && !!document.querySelector('#recent-menu button')");
      return s.run(`return [...document.querySelectorAll('#recent-menu button[data-value]')].map((b) => b.dataset.value)`);
    };
    const paths = await listed();
    assert.equal(paths[0], doc);
    assert.ok(paths.every((p) => /\.(html?|txt|text|docx)$/.test(p)), `only documents: ${paths}`);

    // A file that is no document, opened all the same, is told; choosing a document from the list
    // opens it, and the failure is over.
    await s.run("document.getElementById('more-menu').hidden || document.getElementById('more-button').click()");
    await grant(s, pdf);
    await page(s, 'await m.openPath(args[0])', pdf);
    assert.equal(await s.run(statusInfo), `Couldn't open ${pdf}: stream did not contain valid UTF-8`);
    await listed();
    await s.click(`#recent-menu button[data-value="${doc}"]`);
    await waitUntil(s, `${statusInfo} === ''`, { what: 'the failure gone once the document opened' });
    assert.equal(await page(s, 'return m.state.filePath'), doc);
  });
});

// The file chooser is another process's dialog: what it lists, which filter it shows and which row is
// chosen are read through the accessibility bus, which only this harness runs, so that every key
// goes after the state it acts on.
describe('the Open dialog', () => {
  const ah = new Harness();
  before(() => ah.start({ a11y: true, chooserStart: 'recent' }));
  after(() => ah.stop());

  const files = (tree) => findAccessible(tree, (n) => n.role === 'table' && n.name === 'Files');

  test('shows every kind of document first', async () => {
    const only = ah.path('kinds/only.txt');
    mkdirSync(dirname(only), { recursive: true });
    writeFileSync(only, 'plain words');
    const s = await ah.launch();
    try {
      // Opened once, the text file is the one recent file, where the chooser starts: under "All
      // documents" it is listed; under HTML alone the list would be empty.
      await grant(s, only);
      await page(s, 'await m.openPath(args[0])', only);
      await waitUntil(s, `return (await import('./main.js')).state.filePath === ${JSON.stringify(only)}`);
      await page(s, 'await m.newDoc()');
      await waitUntil(s, "return (await import('./main.js')).state.filePath === null");
      const opening = page(s, 'await m.openDoc()');
      // Its script may time out while the dialog is waited for: the wait's failure is the one to tell.
      opening.catch(() => {});
      await ah.focusWindow('Open File');
      const tree = await waitFor('the Open dialog to list only.txt, its list having the keyboard', async () => {
        const t = await ah.accessibleTree('Open File');
        const list = files(t);
        return list?.focused && list.rows.some((r) => r[0] === 'only.txt') && t;
      });
      const filter = findAccessible(tree, (n) => n.role === 'combo box');
      assert.equal(filter?.name, 'All documents', 'the filter shown first');
      assert.deepEqual(files(tree).rows.map((r) => r[0]), ['only.txt']);

      await ah.xdotool('key', 'Down');
      await waitFor('only.txt chosen in the list', async () => files(await ah.accessibleTree('Open File'))?.selectedRows?.[0] === 0);
      await ah.xdotool('key', 'Return');
      await ah.windowGone('Open File');
      await opening;
      assert.equal(await page(s, 'return m.state.filePath'), only);
    } finally {
      await s.quit();
    }
  });
});

describe('closing by the keyboard', () => {
  // The shipped program, driven by keys alone. Nothing outside it tells when its page is up to take
  // keys: what needs the page is sent again until it is seen to have arrived.
  async function startShipped() {
    const proc = spawn(APP, [], { env: h.env, stdio: 'ignore' });
    const exited = new Promise((r) => proc.on('exit', (code, signal) => r({ code, signal })));
    const id = await h.focusWindow('Tessaline', { pid: proc.pid });
    return { proc, id, exited };
  }
  const ended = (exited, ms = 10000) => Promise.race([exited, sleep(ms).then(() => 'still running')]);

  test('Ctrl+W and Ctrl+Q ask about unsaved changes; a clean window closes at once', async () => {
    const edited = await startShipped();
    try {
      await h.typeUntilEdited('unsaved words');
      await h.focusWindow('Tessaline', { pid: edited.proc.pid });
      await h.xdotool('key', 'ctrl+w');
      await h.answerConfirm('Unsaved changes', false);
      // A window that answers a ping after the answer has handled it; its process is still there.
      await h.pinged(edited.id);
      assert.equal(edited.proc.exitCode, null, 'Cancel keeps the window');
      await h.focusWindow('Tessaline', { pid: edited.proc.pid });
      await h.xdotool('key', 'ctrl+q');
      await h.focusWindow('Unsaved changes');
      await h.xdotool('key', 'alt+w');
      assert.deepEqual(await ended(edited.exited), { code: 0, signal: null });
    } finally {
      if (edited.proc.exitCode === null) edited.proc.kill();
    }

    // A key sent before the page was up is lost, not a question: Ctrl+W again until the window goes.
    const clean = await startShipped();
    try {
      let result = 'still running';
      for (let attempt = 1; attempt <= 5 && result === 'still running'; attempt++) {
        await h.xdotool('key', 'ctrl+w');
        result = await ended(clean.exited, 3000);
        assert.equal(await h.windowShown('Unsaved changes'), false, 'a clean window asks nothing');
      }
      assert.deepEqual(result, { code: 0, signal: null });
    } finally {
      if (clean.proc.exitCode === null) clean.proc.kill();
    }
  });
});
