// The native shell as the page sees it: bridge, commands, dialogs, assets, window, closing.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { appForFile, APP, BUILD, grant, sleep, waitFor, waitUntil, shellCaughtUp } from '../lib/harness.mjs';

const { h, s } = appForFile();

// A call of the page's `__SHELL__` (args[0]: group, method and arguments): its answer, or its
// failure and the text the page words it as.
const call = (group, method, ...args) => s.run(`
  const [group, method, ...rest] = args[0];
  try { return { ok: await __SHELL__[group][method](...rest) }; }
  catch (e) { return { err: e, text: (await import('./app/status.js')).failureText(e) }; }`, [group, method, ...args]);
const invoke = (...args) => call('core', 'invoke', ...args);

describe('bridge', () => {
  test('rejects with failures as values, which the page words as before', async () => {
    const never = h.path('never.txt');
    await grant(s, never);
    const notFound = (command) => ({ code: 'unknown_command', path: null, cause: 'not found', command });
    const invalid = (command, key, cause) => ({ code: 'invalid_args', path: null, cause, command, key });
    const cases = [
      [['nope'], notFound('nope'), 'Command nope not found'],
      [['READ_FILE', { path: '/etc/hostname' }], notFound('READ_FILE'), 'Command READ_FILE not found'],
      [['read_file\0', { path: '/etc/hostname' }], notFound('read_file\0'), 'Command read_file\0 not found'],
      [['plugin:fs|read_text_file', { path: '/etc/hostname' }],
        { code: 'not_allowed', path: null, cause: 'not allowed by ACL', command: 'plugin:fs|read_text_file' },
        'Command plugin:fs|read_text_file not allowed by ACL'],
      [['read_file'], invalid('read_file', 'path', 'command read_file missing required key path'),
        'invalid args `path` for command `read_file`: command read_file missing required key path'],
      [['read_file', { path: 7 }], invalid('read_file', 'path', 'invalid type: integer `7`, expected a string'),
        'invalid args `path` for command `read_file`: invalid type: integer `7`, expected a string'],
      [['write_file', { path: never }], invalid('write_file', 'contents', 'command write_file missing required key contents'),
        'invalid args `contents` for command `write_file`: command write_file missing required key contents'],
      [['write_bytes', { path: never, base64: 'not base64' }],
        { code: 'write', path: never, cause: 'the data is not valid base64' },
        `Couldn't write ${never}: the data is not valid base64`],
    ];
    for (const [args, err, text] of cases) {
      assert.deepEqual(await invoke(...args), { err, text }, args[0]);
    }
    assert.equal(existsSync(never), false);
  });

  test('app_info answers the identity, keys in order, the same every time', async () => {
    const keys = await s.run(`
      const a = await __SHELL__.core.invoke('app_info');
      const b = await __SHELL__.core.invoke('app_info', {});
      return [JSON.stringify(a), JSON.stringify(b)];`);
    const expected = '{"edition":"bible","name":"Tessaline","slug":"tessaline","hasCodingTools":false,"bibleProminent":true}';
    assert.deepEqual(keys, [expected, expected]);
  });

  test('a file written through the bridge reads back unchanged', async () => {
    const path = h.path('round trip.txt');
    const latin1 = h.path('latin1.txt');
    await grant(s, path, latin1);
    const text = '\uFEFFline one\r\nlíne two — ✝\n\n';
    assert.deepEqual(await invoke('write_file', { path, contents: text }), { ok: null });
    assert.equal(readFileSync(path, 'utf8'), text);
    assert.deepEqual(await invoke('read_file', { path }), { ok: text });
    writeFileSync(latin1, Buffer.from([0x63, 0x61, 0x66, 0xe9]));
    assert.deepEqual(await invoke('read_file', { path: latin1 }), {
      err: { code: 'read', path: latin1, cause: 'stream did not contain valid UTF-8' },
      text: `Couldn't read ${latin1}: stream did not contain valid UTF-8`,
    });
  });

  // An answer of many megabytes crosses in parts, which must join to exactly the file, whatever
  // character stands where a part ends.
  test('a file of many megabytes reads back whole', async () => {
    const path = h.path('long.txt');
    await grant(s, path);
    const text = Array.from({ length: 200000 }, (_, i) => `${i} é ✝ 𝄞 "quoted" \\ ${'x'.repeat(i % 37)}\n`).join('');
    writeFileSync(path, text);
    assert.ok(Buffer.byteLength(text) > 9 << 20);
    const read = await s.run("return await __SHELL__.core.invoke('read_file', { path: args[0] })", path);
    assert.equal(read.length, text.length);
    assert.ok(read === text, 'the same text');
  });

  // Commands on one file run and answer in the order they came; others are not held up behind a
  // long one, so only their results are fixed, not when they come.
  test('calls on one file are carried out and answered in the order they came', async () => {
    const path = h.path('queued.txt');
    const missing = h.path('no such file.txt');
    await grant(s, path, missing);
    const r = await s.run(`
      const big = 'x'.repeat(8 << 20);
      const order = [];
      const calls = [
        __SHELL__.core.invoke('write_file', { path: args[0], contents: big }),
        __SHELL__.core.invoke('read_file', { path: args[0] }),
        __SHELL__.core.invoke('app_info'),
        __SHELL__.core.invoke('read_file', { path: args[1] }),
        __SHELL__.core.invoke('write_file', { path: args[0], contents: 'small' }),
        __SHELL__.core.invoke('read_file', { path: args[0] }),
      ].map((p, i) => p.then((v) => { order.push(i); return typeof v === 'string' ? v.length : v; },
        (e) => { order.push(i); return e; }));
      const results = await Promise.all(calls);
      results[2] = results[2].name;
      return { order, results };`, path, missing);
    assert.deepEqual(r.order.filter((i) => [0, 1, 4, 5].includes(i)), [0, 1, 4, 5]);
    assert.deepEqual([...r.order].sort(), [0, 1, 2, 3, 4, 5]);
    assert.deepEqual(r.results, [null, 8 << 20, 'Tessaline',
      { code: 'read', path: missing, cause: 'No such file or directory (os error 2)' }, null, 5]);
  });

  test('only the top-level page can call native code', async () => {
    const result = await s.run(`
      const direct = await window.webkit.messageHandlers.tessaline
        .postMessage({ op: 'invoke', cmd: 'app_info', args: {} }).then((a) => a, (e) => 'threw ' + e);
      const forged = await window.webkit.messageHandlers.tessaline
        .postMessage({ token: 'guess', op: 'invoke', cmd: 'app_info', args: {} }).then((a) => a, (e) => 'threw ' + e);
      const frame = document.createElement('iframe');
      document.body.appendChild(frame);
      const inFrame = typeof frame.contentWindow.__SHELL__;
      const fromFrame = await frame.contentWindow.webkit.messageHandlers.tessaline
        .postMessage({ op: 'invoke', cmd: 'read_file', args: { path: '/etc/hostname' } }).then((a) => a, (e) => 'threw ' + e);
      frame.remove();
      return { direct, forged, inFrame, fromFrame, frozen: Object.isFrozen(__SHELL__) };`);
    const refused = JSON.stringify({ err: { code: 'refused', path: null, cause: 'it did not come from the application page' } });
    assert.deepEqual(result, { direct: refused, forged: refused, inFrame: 'undefined', fromFrame: refused, frozen: true });
  });
});

describe('assets', () => {
  test('paths resolve to rows with their content types', async () => {
    const rows = await s.run(`
      const get = async (p) => { const r = await fetch(p); const t = await r.text();
        return [r.headers.get('content-type'), t.length, t.slice(0, 15)]; };
      return {
        root: await get('./'), css: await get('styles.css'), cssSlash: await get('styles.css/'),
        escaped: await get('main%2Ejs'), main: await get('main.js'), missing: await get('no/such/thing'),
        bible: await get('assets/kjv.json'),
      };`);
    assert.equal(rows.root[0], 'text/html');
    assert.match(rows.root[2], /^<!doctype html>/);
    assert.deepEqual(rows.cssSlash, rows.css);
    assert.equal(rows.css[0], 'text/css');
    assert.deepEqual(rows.escaped, rows.main);
    assert.equal(rows.main[0], 'text/javascript');
    assert.deepEqual(rows.missing, rows.root);
    assert.equal(rows.bible[0], 'application/json');
    assert.equal(rows.bible[1], readFileSync(join(BUILD, '..', 'src/assets/kjv.json'), 'utf8').length);
  });
});

describe('content security policy', () => {
  test('every response carries it; injected script and handlers do not run, inline styles apply', async () => {
    const r = await s.run(`
      const policies = await Promise.all(['./', 'main.js', 'styles.css', 'assets/kjv.json', 'no/such']
        .map(async (p) => (await fetch(p)).headers.get('content-security-policy')));
      window.__ran = [];
      const box = document.createElement('div');
      document.body.append(box);
      const script = document.createElement('script');
      script.textContent = "window.__ran.push('inline script')";
      box.append(script);
      const img = document.createElement('img');
      img.setAttribute('onerror', "window.__ran.push('handler attribute')");
      img.src = 'data:image/png;base64,AAAA';
      box.append(img);
      const parsed = document.createElement('div');
      parsed.innerHTML = '<img src="nothing-here.png" onerror="window.__ran.push(\\'parsed handler\\')">';
      box.append(parsed);
      const link = document.createElement('a');
      link.href = "javascript:window.__ran.push('javascript url')";
      box.append(link);
      link.click();
      const styled = document.createElement('p');
      styled.setAttribute('style', 'color: rgb(1, 2, 3)');
      box.append(styled);
      const color = getComputedStyle(styled).color;
      await new Promise((r) => setTimeout(r, 800));
      box.remove();
      return { policies, ran: window.__ran, color };`);
    assert.equal(new Set(r.policies).size, 1, 'the same policy on every row');
    const policy = r.policies[0];
    for (const directive of ["script-src 'self'", "object-src 'none'", "frame-src 'none'", "form-action 'none'",
      "base-uri 'none'", "style-src 'self' 'unsafe-inline'"]) {
      assert.ok(policy.includes(directive), `${directive} in ${policy}`);
    }
    assert.deepEqual(r.ran, []);
    assert.equal(r.color, 'rgb(1, 2, 3)');
  });
});

describe('window', () => {
  test('opens at 1040 x 720 inside, titled with the product name', async () => {
    const [w, hgt, title] = await s.run('return [innerWidth, innerHeight, document.title]');
    assert.deepEqual([w, hgt], [1040, 720]);
    assert.equal(title, 'Untitled — Tessaline');
    const id = (await h.searchWindows('--onlyvisible', '--name', '^Tessaline$')).split('\n').pop();
    assert.match(await h.xdotool('getwindowgeometry', id), /Geometry: 1040x720/);
  });

  test('never navigates away from the application page', async () => {
    const marker = await s.run(`
      window.__marker = 'still here';
      location.href = 'https://example.invalid/';
      await new Promise((r) => setTimeout(r, 300));
      window.open('file:///etc/hostname');
      location.href = 'file:///etc/hostname';
      await new Promise((r) => setTimeout(r, 500));
      return window.__marker;`);
    assert.equal(marker, 'still here');
  });
});

describe('the page stays', () => {
  test('right click offers editing only: no menu off the text, a working one on it; mouse back and forward do nothing', async () => {
    const id = (await h.searchWindows('--onlyvisible', '--name', '^Tessaline$')).split('\n').pop();
    const pid = await h.xdotool('getwindowpid', id);
    // Popup menus are windows of their own; GTK also maps a tiny helper window off the screen.
    const shown = async () => {
      const out = new Set();
      for (const w of (await h.searchWindows('--onlyvisible', '--pid', pid)).split('\n')) {
        if (!/Position: -/.test(await h.xdotool('getwindowgeometry', w))) out.add(w);
      }
      return out;
    };
    const textAt = await s.run(`window.__marker = 'kept';
      const e = document.getElementById('editor');
      e.textContent = 'hello world';
      e.focus();
      const text = document.createRange();
      text.selectNodeContents(e);
      const r = text.getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
    const before = await shown();

    // Off the text, the engine's menu was Back, Forward, Stop and Reload; Up and Return chose Reload.
    await s.run("window.__menus = 0; window.addEventListener('contextmenu', () => { window.__menus += 1; }, true);");
    await h.xdotool('mousemove', '--window', id, '700', '20');
    await h.xdotool('click', '3');
    // The page had its say about the click, the window took in what the page asked for, and any
    // menu it made would have been shown before it answered a ping.
    await waitUntil(s, 'return window.__menus === 1', { what: 'the right click to reach the page' });
    await shellCaughtUp(s);
    await h.pinged(id);
    assert.deepEqual([...(await shown())].filter((w) => !before.has(w)), [], 'no menu off the text');
    await h.xdotool('key', 'Up', 'Return');
    await h.xdotool('mousemove', '--window', id, '400', '400');
    await h.xdotool('click', '8');
    await h.xdotool('click', '9');
    // The window passed the buttons on to the page before it answered the ping; the script below
    // reaches the page after them.
    await h.pinged(id);
    await shellCaughtUp(s);
    assert.equal(await s.run('return window.__marker'), 'kept');

    await s.run("const e = document.getElementById('editor'); e.textContent = 'hello world'; getSelection().selectAllChildren(e);");
    await h.xdotool('mousemove', '--window', id, String(textAt[0]), String(textAt[1]));
    await h.xdotool('click', '3');
    const menus = await waitFor('a menu on the text', async () => {
      const now = [...(await shown())].filter((w) => !before.has(w));
      return now.length > 0 && now;
    });
    assert.equal(menus.length, 1, 'a menu on the text');
    const [x, y] = (await h.xdotool('getwindowgeometry', menus[0])).match(/Position: (\d+),(\d+)/).slice(1).map(Number);
    await h.xdotool('mousemove', String(x + 30), String(y + 16));
    // The item lit under the pointer before the click comes.
    await shellCaughtUp(s);
    await h.xdotool('click', '1');
    await waitUntil(s, "return document.getElementById('editor').textContent === ''", { what: 'the menu\'s first item to cut' })
      .catch(() => {});
    assert.equal(await s.run("return document.getElementById('editor').textContent"), '', 'its first item cuts');
  });
});

describe('drops', () => {
  test('a file dragged in from a file manager opens as Open does, and the page stays', async () => {
    // A clean document: the drop opens without the discard question (an edited one asks first).
    await s.run(`window.__marker = 'before the drop'; const m = await import('./main.js');
      m.editor.setHTML(''); m.state.dirty = false; m.refreshStatus();`);
    const file = h.path('dropped.html');
    writeFileSync(file, '<p>dropped</p>');
    const source = spawn(join(BUILD, 'tsl-drag-source'), [`file://${file}`], { env: h.env, stdio: 'ignore' });
    try {
      const src = await h.focusWindow('Drag Source');
      await h.xdotool('mousemove', '--window', src, '60', '60');
      await h.xdotool('mousedown', '1');
      for (const [x, y] of [[1150, 150], [1000, 250], [600, 300], [300, 200], [302, 204]]) {
        await h.xdotool('mousemove', String(x), String(y));
        await sleep(200);
      }
      await h.xdotool('mouseup', '1');
      await waitUntil(s, `return (await import('./main.js')).state.filePath === ${JSON.stringify(file)}`);
    } finally {
      source.kill();
    }
    const after = await s.run(`return { marker: window.__marker, href: location.href,
      html: (await import('./main.js')).editor.getHTML() }`);
    assert.deepEqual(after, { marker: 'before the drop', href: 'tessaline://app/index.html', html: '<p>dropped</p>' });
  });
});

describe('dialogs', () => {
  const filters = [{ name: 'HTML', extensions: ['html', 'htm'] }, { name: 'Text', extensions: ['txt', 'text'] }];

  test('open gives the chosen absolute path, or null when cancelled', async () => {
    const file = h.path('chosen.html');
    writeFileSync(file, '<p>x</p>');
    let pending = s.run('return __SHELL__.dialog.open(args[0])', { multiple: false, filters });
    await h.answerOpen(file);
    assert.equal(await pending, file);
    pending = s.run('return __SHELL__.dialog.open(args[0])', { multiple: false, filters });
    await h.cancelDialog('Open File');
    assert.equal(await pending, null);
  });

  test('save gives the typed path with no extension added, asking before replacing', async () => {
    let pending = s.run('return __SHELL__.dialog.save(args[0])', { defaultPath: 'Untitled.html', filters });
    await h.answerSave(h.path('typed-name'));
    assert.equal(await pending, h.path('typed-name'));

    writeFileSync(h.path('exists.txt'), 'old');
    pending = s.run('return __SHELL__.dialog.save(args[0])', { defaultPath: 'Untitled.html', filters });
    await h.answerSave(h.path('exists.txt'), { replace: true });
    assert.equal(await pending, h.path('exists.txt'));
  });

  test('confirm is true for OK and false when dismissed', async () => {
    let pending = s.run("return __SHELL__.dialog.confirm('Discard unsaved changes?', { title: 'Unsaved changes' })");
    await h.answerConfirm('Unsaved changes', true);
    assert.equal(await pending, true);
    pending = s.run("return __SHELL__.dialog.confirm('Discard unsaved changes?', { title: 'Unsaved changes' })");
    await h.answerConfirm('Unsaved changes', false);
    assert.equal(await pending, false);
  });
});

describe('grants', () => {
  test('the page reaches the files the writer gave the window and no other, and a refusal touches nothing', async () => {
    const given = h.path('given.txt');
    writeFileSync(given, 'given text');
    // Given as the writer gives a file: chosen in the Open dialog.
    const chosen = s.run('return __SHELL__.dialog.open({})');
    await h.answerOpen(given);
    assert.equal(await chosen, given);
    const pdf = h.path('given.pdf');
    await grant(s, pdf);
    // What a script in the page would be after.
    mkdirSync(h.path('home/.ssh'), { recursive: true });
    const secret = h.path('home/.ssh/id_ed25519');
    const canary = h.path('home/.bashrc');
    const autostart = h.path('home/autostart.desktop');
    writeFileSync(secret, 'SECRET KEY');
    writeFileSync(canary, 'canary');
    const recent = async () => (await call('desktop', 'recent')).ok.map((f) => f.path);

    const read = (path) => ({ code: 'read', path, cause: 'not a file opened in this window.' });
    const write = (path) => ({ code: 'write', path, cause: 'not a file chosen in this window.' });
    // Each operation that names a path: the path given, its answer, and a path that was not given.
    const cases = [
      [(p) => ['core', 'invoke', 'read_file', { path: p }], given, 'given text', secret, read],
      [(p) => ['core', 'invoke', 'read_bytes', { path: p }], given, btoa('given text'), secret, read],
      [(p) => ['core', 'invoke', 'read_file', { path: p }], given, 'given text', 'given.txt', read],
      [(p) => ['core', 'invoke', 'read_file', { path: p }], given, 'given text', `${h.path('home')}/../given.txt`, read],
      [(p) => ['core', 'invoke', 'write_file', { path: p, contents: 'written' }], given, null, canary, write],
      [(p) => ['core', 'invoke', 'write_bytes', { path: p, base64: btoa('bytes') }], given, null, autostart, write],
      [(p) => ['print', 'pdf', p], pdf, null, canary, write],
      [(p) => ['desktop', 'opened', p], given, { alsoOpen: false }, secret, read],
    ];
    for (const [args, path, answer, other, refusal] of cases) {
      const what = args(other).slice(1, 3).join(' ');
      const listed = await recent();
      const refused = refusal(other);
      assert.deepEqual(await call(...args(other)),
        { err: refused, text: `Couldn't ${refused.code} ${other}: ${refused.cause}` }, `${what}: refused`);
      assert.deepEqual(await recent(), listed, `${what}: the recent files as they were`);
      assert.deepEqual(await call(...args(path)), { ok: answer }, `${what}: given`);
    }
    assert.equal(readFileSync(given, 'utf8'), 'bytes');
    assert.match(readFileSync(pdf, 'latin1'), /^%PDF/);
    assert.equal(readFileSync(canary, 'utf8'), 'canary');
    assert.equal(existsSync(autostart), false);
    assert.ok((await recent()).includes(given), 'what was opened is among the recent files');
    assert.ok(!(await recent()).includes(secret));
  });
});

const runHelper = (name, ...args) => new Promise((resolveRun, reject) => {
  const p = spawn(join(BUILD, name), args, { env: h.env, stdio: 'ignore' });
  p.on('exit', (code) => (code === 0 ? resolveRun() : reject(new Error(`${name} exited with ${code}`))));
});

describe('the shipped executable', () => {
  // The shipped program takes no automation, so nothing outside it tells when its page has loaded or
  // taken the keys typed into it: the pauses after its start and after typing are the only waits
  // on time left in this file.
  async function startShipped() {
    const proc = spawn(APP, [], { env: h.env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    proc.stderr.on('data', (d) => { stderr += d; });
    const exited = new Promise((r) => proc.on('exit', (code, signal) => r({ code, signal, stderr })));
    const id = await h.focusWindow('Tessaline', { pid: proc.pid });
    await sleep(1500);
    return { proc, id, exited };
  }

  test('its window carries the icon, the minimum size and no application id', async () => {
    const { proc, id, exited } = await startShipped();
    try {
      const xprop = (...a) => new Promise((resolveX) => {
        const p = spawn('xprop', ['-id', id, ...a], { env: h.env });
        let out = '';
        p.stdout.on('data', (d) => { out += d; });
        p.on('exit', () => resolveX(out));
      });
      const icon = (await xprop('-f', '_NET_WM_ICON', '32c', ' = $0+', '_NET_WM_ICON')).split('=')[1].split(',').map(Number);
      assert.deepEqual(icon.slice(0, 2), [32, 32]);
      assert.equal(icon.length, 2 + 32 * 32);
      assert.ok(icon.slice(2).every((argb) => argb === 0xffb23a1f), 'every pixel #b23a1f, opaque');
      assert.match(await xprop('WM_NORMAL_HINTS'), /program specified minimum size: 640 by 420/);
      assert.match(await xprop('WM_NAME'), /"Tessaline"/);
      assert.match(await xprop('_GTK_APPLICATION_ID'), /not found|no such atom/);
    } finally {
      proc.kill();
      await exited;
    }
  });

  test('a second start opens a second, independent window', async () => {
    const first = await startShipped();
    const second = await startShipped();
    try {
      assert.notEqual(first.id, second.id);
      assert.equal(first.proc.exitCode, null);
      assert.equal(second.proc.exitCode, null);
    } finally {
      second.proc.kill();
      await second.exited;
      assert.equal(first.proc.exitCode, null, 'closing one leaves the other running');
      first.proc.kill();
      await first.exited;
    }
  });

  test('without a display it stops with status 101 and says why', async () => {
    const env = { ...h.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const proc = spawn(APP, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    proc.stderr.on('data', (d) => { stderr += d; });
    const code = await new Promise((r) => proc.on('exit', r));
    assert.equal(code, 101);
    assert.match(stderr, /^Failed to initialize gtk backend!/);
  });

  // The engine's web process of an application process (it sits beside the network process).
  const webProcessOf = (pid) => {
    const line = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)]).toString()
      .split('\n').find((l) => /WebKitWebProces/.test(l));
    return Number(line.trim().split(/\s+/)[0]);
  };
  const ended = (exited, ms = 10000) => Promise.race([exited, sleep(ms).then(() => 'still running')]);
  const close = (id) => runHelper('tsl-wm-close', id);

  // The close question: Save (the default), Close without Saving (Alt+W), Cancel (Escape).
  const closeWithoutSaving = async () => {
    await h.focusWindow('Unsaved changes');
    await h.xdotool('key', 'alt+w');
    await h.windowGone('Unsaved changes');
  };

  test('closing an edited document asks first: Cancel keeps it, Close without Saving ends with status 0', async () => {
    const { proc, id, exited } = await startShipped();
    try {
      await h.typeUntilEdited('unsaved words');
      await close(id);
      await h.focusWindow('Unsaved changes');
      await close(id);
      await h.pinged(id);
      const questions = (await h.searchWindows('--onlyvisible', '--name', '^Unsaved changes$')).split('\n');
      assert.equal(questions.length, 1, 'a second close request while asking asks nothing more');
      await h.answerConfirm('Unsaved changes', false);
      // A window that answers a ping after the answer is still there; its process too.
      await h.pinged(id);
      assert.equal(proc.exitCode, null, 'Cancel keeps the window');
      assert.ok(await h.windowShown('Tessaline'));

      await close(id);
      await closeWithoutSaving();
      const result = await ended(exited);
      assert.deepEqual(result, { code: 0, signal: null, stderr: result.stderr });
    } finally {
      if (proc.exitCode === null) proc.kill();
    }
  });

  test('a clean document closes at once with status 0', async () => {
    const { proc, id, exited } = await startShipped();
    try {
      await close(id);
      const result = await ended(exited, 3000);
      assert.deepEqual(result, { code: 0, signal: null, stderr: result.stderr });
      assert.equal(await h.windowShown('Unsaved changes'), false);
    } finally {
      if (proc.exitCode === null) proc.kill();
    }
  });

  test('a hung page does not keep the window from closing', async () => {
    const { proc, id, exited } = await startShipped();
    const web = webProcessOf(proc.pid);
    try {
      await h.typeUntilEdited('unsaved words');
      process.kill(web, 'SIGSTOP');
      await close(id);
      await closeWithoutSaving();
      const result = await ended(exited);
      assert.deepEqual(result, { code: 0, signal: null, stderr: result.stderr });
    } finally {
      if (proc.exitCode === null) proc.kill();
      try { process.kill(web, 'SIGKILL'); } catch { /* already gone */ }
    }
  });

  test('when the web process dies, the page comes back working and the window says so', async () => {
    const { proc, id, exited } = await startShipped();
    try {
      await h.typeUntilEdited('words before');
      process.kill(webProcessOf(proc.pid), 'SIGKILL');
      await h.focusWindow('The page was restarted');
      await h.xdotool('key', 'Return');
      await h.windowGone('The page was restarted');

      // Typing marks the restarted document edited, which only a working page notices.
      await h.focusWindow('Tessaline', { pid: proc.pid });
      await h.xdotool('mousemove', '--window', id, '400', '300');
      await h.xdotool('click', '1');
      await h.typeUntilEdited('words after');
      await close(id);
      await closeWithoutSaving();
      const result = await ended(exited);
      assert.deepEqual(result, { code: 0, signal: null, stderr: result.stderr });
    } finally {
      if (proc.exitCode === null) proc.kill();
    }
  });

  test('a page that keeps dying is restarted three times within a minute, then left with a message', async () => {
    const { proc, id, exited } = await startShipped();
    try {
      for (let i = 1; i <= 3; i++) {
        process.kill(webProcessOf(proc.pid), 'SIGKILL');
        await waitFor(`restart message number ${i}`, async () => (await h.countWindows('The page was restarted')) === i);
      }
      process.kill(webProcessOf(proc.pid), 'SIGKILL');
      await h.focusWindow('The page keeps stopping');
      await sleep(1500);
      assert.throws(() => webProcessOf(proc.pid), 'no fourth start');
      await close(id);
      const result = await ended(exited);
      assert.deepEqual(result, { code: 0, signal: null, stderr: result.stderr });
    } finally {
      if (proc.exitCode === null) proc.kill();
    }
  });
});
