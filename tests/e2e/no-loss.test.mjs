// Edge paths that used to lose work: closing a busy page, the close question's answers, a read that
// never ends, keys typed at start, a web process that dies, drags that are not files.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, APP, BUILD, grant, sleep, waitUntil, waitFor, shellCaughtUp } from '../lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};
const gone = async (pid, ms = 10000) => {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (!alive(pid)) return true;
  return false;
};
const children = (pid) => execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)]).toString()
  .split('\n').map((l) => l.trim().split(/\s+/)).filter((p) => p.length === 2);
const webProcessOf = (pid) => Number(children(pid).find(([, comm]) => /WebKitWebProces/.test(comm))[0]);
const close = (id) => new Promise((resolve, reject) => {
  const p = spawn(join(BUILD, 'tsl-wm-close'), [id], { env: h.env, stdio: 'ignore' });
  p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`tsl-wm-close exited with ${code}`))));
});

// The test build under WebDriver, with its process id and window; ended whatever happens.
async function withApp(fn) {
  const s = await h.launch();
  const [pid] = children(h.driver.pid).find(([, comm]) => /^tessaline/.test(comm)).map(Number);
  const id = (await h.searchWindows('--onlyvisible', '--pid', String(pid), '--name', '^Tessaline$')).split('\n').pop();
  try {
    await fn({ s, pid, id });
  } finally {
    await s.quit().catch(() => {});
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // it ended by itself meanwhile
    }
  }
}

const edit = async (s, text) => {
  await s.type('#editor', text);
  await waitUntil(s, "return (await import('./main.js')).state.dirty");
};
// Waits until the shell holds a copy of the document as it is now.
const reported = (s) => waitUntil(s, `const m = await import('./main.js');
  const copy = await __SHELL__.session.restore();
  return copy !== null && copy.content === (copy.kind === 'html' ? m.editor.getHTML() : m.editor.getText());`);
const page = (s) => s.run(`const m = await import('./main.js');
  return { html: m.editor.getHTML(), path: m.state.filePath, dirty: m.state.dirty,
    shown: document.getElementById('status-dirty').textContent };`);

describe('closing', () => {
  test('an edited document asks even while the page is busy; each answer does what it says', async () => {
    await withApp(async ({ s, pid, id }) => {
      await edit(s, 'unsaved words');
      // 2.5 s of script: the page cannot answer anything meanwhile.
      await s.run('setTimeout(() => { for (const end = Date.now() + 2500; Date.now() < end;); }, 0)');
      await close(id);
      await h.focusWindow('Unsaved changes');
      await close(id);
      await h.pinged(id);
      assert.equal((await h.searchWindows('--onlyvisible', '--name', '^Unsaved changes$')).split('\n').length, 1,
        'a second close request asks nothing more');
      await h.xdotool('key', 'Escape');
      await h.windowGone('Unsaved changes');
      await h.pinged(id);
      assert.ok(alive(pid), 'Cancel keeps the window');

      // Save without a path asks for one; cancelling that dialog keeps the window.
      await close(id);
      await h.focusWindow('Unsaved changes');
      await h.xdotool('key', 'Return');
      await h.cancelDialog('Save File');
      await h.pinged(id);
      assert.ok(alive(pid), 'a cancelled save keeps the window');
      assert.equal((await page(s)).dirty, true);

      // Save with a path chosen: written, then closed.
      const file = h.path('closing.html');
      await close(id);
      await h.focusWindow('Unsaved changes');
      await h.xdotool('key', 'Return');
      await h.answerSave(file);
      assert.ok(await gone(pid), 'closed once saved');
      assert.equal(readFileSync(file, 'utf8'), '<p>unsaved words</p>');
    });
  });

  // To a file the window was given, the copy is written and the window closes; to any other path the
  // page names, nothing is written and the window stays, saying so.
  for (const given of [true, false]) {
    test(`a hung page: Save writes the copy of the document the shell holds, then closes (a file ${given ? '' : 'not '}given)`, async () => {
      await withApp(async ({ s, pid, id }) => {
        const file = h.path(given ? 'hung.html' : 'hung-not-given.html');
        if (given) await grant(s, file);
        await s.run("const m = await import('./main.js'); m.state.filePath = args[0]; m.refreshStatus();", file);
        await edit(s, 'kept although the page hangs');
        await reported(s);
        const web = webProcessOf(pid);
        process.kill(web, 'SIGSTOP');
        try {
          await close(id);
          await h.focusWindow('Unsaved changes');
          await h.xdotool('key', 'Return');
          if (given) {
            assert.ok(await gone(pid, 20000), 'saved and closed');
            assert.equal(readFileSync(file, 'utf8'), '<p>kept although the page hangs</p>');
          } else {
            await h.focusWindow('Not saved');
            assert.ok(alive(pid), 'the window stays');
            assert.equal(existsSync(file), false);
          }
        } finally {
          try { process.kill(web, 'SIGKILL'); } catch { /* gone with the application */ }
        }
      });
    });
  }

  test('Close without Saving ends at once, without writing anything', async () => {
    await withApp(async ({ s, pid, id }) => {
      await edit(s, 'thrown away');
      await close(id);
      await h.focusWindow('Unsaved changes');
      await h.xdotool('key', 'alt+w');
      assert.ok(await gone(pid));
    });
  });

  test('Enter on the discard question of Open keeps the document', async () => {
    await withApp(async ({ s }) => {
      await edit(s, 'kept by Enter');
      await s.click('#toolbar button[data-cmd="open"]');
      await h.focusWindow('Unsaved changes');
      await h.xdotool('key', 'Return');
      await h.windowGone('Unsaved changes');
      await shellCaughtUp(s);
      assert.equal(await h.noWindow('Open File', 300), true);
      assert.deepEqual(await page(s), { html: '<p>kept by Enter</p>', path: null, dirty: true, shown: '• Edited' });
    });
  });
});

describe('files that never answer', () => {
  test('a named pipe being read holds up neither a save of another file nor the exit', async () => {
    await withApp(async ({ s, pid, id }) => {
      const pipe = h.path('no-writer');
      execFileSync('mkfifo', [pipe]);
      const other = h.path('other.txt');
      await grant(s, pipe, other);
      const took = await s.run(`
        window.__pipe = __SHELL__.core.invoke('read_file', { path: args[0] }).then((t) => t, (e) => e);
        const start = Date.now();
        await __SHELL__.core.invoke('write_file', { path: args[1], contents: 'written meanwhile' });
        return Date.now() - start;`, pipe, other);
      assert.ok(took < 5000, `the save waited ${took} ms behind the pipe`);
      assert.equal(readFileSync(other, 'utf8'), 'written meanwhile');
      await close(id);
      assert.ok(await gone(pid, 5000), 'the process ends although a read is still blocked');
    });
  });
});

describe('keys typed at start', () => {
  test('keys typed as soon as the window shows all reach the document', async () => {
    const proc = spawn(APP, [], { env: h.env, stdio: 'ignore' });
    try {
      const id = (await h.searchWindows('--sync', '--onlyvisible', '--pid', String(proc.pid), '--name', '^Tessaline$'))
        .split('\n').pop();
      await h.xdotool('mousemove', '--window', id, '400', '300');
      await h.xdotool('type', '--delay', '15', 'abcdefghijklmnop A short note');
      await h.xdotool('key', 'ctrl+s');
      const file = h.path('typed-at-start.txt');
      await h.answerSave(file);
      await waitFor(`${file} written`, () => existsSync(file));
      assert.equal(readFileSync(file, 'utf8').trimEnd(), 'abcdefghijklmnop A short note');
    } finally {
      proc.kill('SIGKILL');
    }
  });
});

describe('a web process that dies', () => {
  // An HTML document, and a plain text with its own line ends and tabs; and a long one, which goes in
  // a slice at a time and reaches the shell in several parts.
  const cases = [
    ['sermon.html', "m.editor.setHTML('<p>A sermon of <b>many</b> words</p><ul><li>first</li></ul>')"],
    ['notes.txt', "m.editor.setText('first line\\r\\n\\tindented  twice\\r\\n\\r\\nlast')"],
    ['long.txt', "m.editor.setText(Array.from({ length: 40000 }, (_, i) => `line ${i}\\t\"${'é✝ '.repeat(15)}`).join('\\r\\n'))"],
  ];
  for (const [name, load] of cases) {
    test(`the restarted page shows the document as it was: content, path and edited mark (${name})`, async () => {
      await withApp(async ({ s, pid, id }) => {
        const file = h.path(name);
        await grant(s, file);
        await s.run(`const m = await import('./main.js'); ${load};
          await m.editor.settled();
          m.state.filePath = args[0]; m.refreshStatus();`, file);
        await edit(s, ' and more');
        const before = await s.run(`const m = await import('./main.js');
          return m.isHTML(m.state.filePath) ? m.editor.getHTML() : m.editor.getText();`);
        await reported(s);
        process.kill(webProcessOf(pid), 'SIGKILL');
        await h.focusWindow('The page was restarted');
        await h.xdotool('key', 'Return');
        await h.windowGone('The page was restarted');
        // The driver lets go of a page that crashed: the restored one is seen through the questions
        // (asked only for an edited document) and its save (to the document's own path).
        await h.focusWindow('Tessaline', { pid });
        await h.typeUntilEdited();
        await close(id);
        await h.focusWindow('Unsaved changes');
        await h.xdotool('key', 'Return');
        assert.ok(await gone(pid), 'saved and closed');
        assert.equal(readFileSync(file, 'utf8'), before);
      });
    });
  }
});

describe('drags that are not files', () => {
  // Drags a thing of the document, by the mouse, to the end of its last paragraph.
  async function dragWithin(s, id, selector) {
    const at = await s.run(`const e = document.getElementById('editor');
      e.focus();
      const a = e.querySelector(args[0]).getBoundingClientRect();
      const t = document.createRange();
      t.selectNodeContents(e.lastElementChild.firstChild);
      const b = t.getBoundingClientRect();
      return [Math.round(a.left + a.width / 2), Math.round(a.top + a.height / 2), Math.round(b.right - 2),
        Math.round(b.top + b.height / 2)];`, selector);
    const [wx, wy] = (await h.xdotool('getwindowgeometry', id)).match(/Position: (\d+),(\d+)/).slice(1).map(Number);
    await h.xdotool('mousemove', String(wx + at[0]), String(wy + at[1]));
    await h.xdotool('mousedown', '1');
    for (let i = 1; i <= 8; i++) {
      await h.xdotool('mousemove', String(Math.round(wx + at[0] + ((at[2] - at[0]) * i) / 8)),
        String(Math.round(wy + at[1] + ((at[3] - at[1]) * i) / 8)));
      await sleep(120);
    }
    await h.xdotool('mouseup', '1');
  }

  test('a picture dragged within the document is moved by the engine', async () => {
    await withApp(async ({ s, id }) => {
      await s.run(`const m = await import('./main.js');
        const c = document.createElement('canvas'); c.width = 60; c.height = 60;
        const g = c.getContext('2d'); g.fillStyle = '#2050c0'; g.fillRect(0, 0, 60, 60);
        m.editor.setHTML('<p>A picture <img src="' + c.toDataURL() + '" alt="blue"></p><p>Drop here</p>');
        await m.editor.settled();`);
      await dragWithin(s, id, '#editor p:first-child img');
      await waitUntil(s, "return document.querySelector('#editor p:last-child img') !== null", { timeout: 5000 });
    });
  });

  test('a link dragged in from a browser lands in the document', async () => {
    await withApp(async ({ s, id }) => {
      await s.run(`const m = await import('./main.js'); m.editor.setHTML('<p>Drop here</p>'); await m.editor.settled();
        document.getElementById('editor').focus();`);
      const at = await s.run(`const r = document.createRange();
        r.selectNodeContents(document.querySelector('#editor p').firstChild);
        const b = r.getBoundingClientRect(); return [Math.round(b.right - 2), Math.round(b.top + b.height / 2)];`);
      const [wx, wy] = (await h.xdotool('getwindowgeometry', id)).match(/Position: (\d+),(\d+)/).slice(1).map(Number);
      const source = spawn(join(BUILD, 'tsl-drag-source'), ['--link', 'https://example.com/dragged'],
        { env: h.env, stdio: 'ignore' });
      try {
        const src = await h.focusWindow('Drag Source');
        await h.xdotool('mousemove', '--window', src, '60', '60');
        await h.xdotool('mousedown', '1');
        for (const [x, y] of [[1150, 150], [900, 250], [wx + at[0] + 40, wy + at[1]], [wx + at[0] + 2, wy + at[1]],
          [wx + at[0], wy + at[1]]]) {
          await h.xdotool('mousemove', String(x), String(y));
          await sleep(200);
        }
        await h.xdotool('mouseup', '1');
        await waitUntil(s, "return (await import('./main.js')).editor.getHTML().includes('example.com/dragged')",
          { timeout: 5000 });
      } finally {
        source.kill();
      }
      assert.match(await s.run("return (await import('./main.js')).editor.getHTML()"), /example\.com\/dragged/);
      assert.equal(await s.run('return location.href'), 'tessaline://app/index.html');
    });
  });
});
