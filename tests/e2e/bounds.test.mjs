// Nothing a file can bring takes the machine: office files that inflate to gigabytes, text files
// larger than the page opens. Each is opened the writer's way and must be refused (or opened) at
// once, the page's memory staying within bounds.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, openSync, ftruncateSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { ROOT, appForFile, grant, waitUntil } from '../lib/harness.mjs';
import { PYTHON } from '../lib/python.mjs';
import { children } from '../../bench/procs.mjs';

const { h, s } = appForFile();

const MB = 1024 * 1024;

// The resident memory of the window's web process, in bytes.
async function webProcessMemory() {
  const win = await h.focusWindow('Tessaline');
  const app = Number(await h.xdotool('getwindowpid', win));
  const web = children(app).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProc');
    } catch {
      return false;
    }
  });
  return () => {
    const status = readFileSync(`/proc/${web}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) * 1024;
  };
}

// Opens the file as a path the shell gave the page (a drop, Open Recent) and waits until the status
// bar or the title says how it went; gives what it said, how long it took and the web process's
// highest memory meanwhile above what it held before.
async function openMeasured(path, memory) {
  await grant(s, path);
  await s.run(`const m = await import('./main.js'); m.editor.setHTML(''); m.state.dirty = false; m.refreshStatus();
    document.getElementById('status-info').textContent = '';`);
  const base = memory();
  let peak = base;
  const sampler = setInterval(() => { peak = Math.max(peak, memory()); }, 50);
  const started = Date.now();
  try {
    await s.run("(await import('./main.js')).openPath(args[0])", path);
    const said = await waitUntil(s, `const info = document.getElementById('status-info').textContent;
      if (info && !info.endsWith('…')) return info;
      return document.getElementById('editor').textContent.includes('sermon') ? 'opened' : null;`,
    { timeout: 120000, what: `how opening ${path} went` });
    return { said, seconds: (Date.now() - started) / 1000, grew: (peak - base) / MB };
  } finally {
    clearInterval(sampler);
  }
}

describe('office files within bounds', () => {
  before(() => execFileSync(PYTHON, [join(ROOT, 'tests', 'tools', 'hostile_office.py'), h.path('hostile')]));

  test('a package too large to open is refused at once; pictures it does not need are never inflated', async () => {
    const memory = await webProcessMemory();
    const unpacked = (size) => `it is larger than this program can open (${size} when unpacked).`;
    // [file, what the status bar says, whether it opens]
    const cases = [
      ['small.docx', 'opened'],
      ['bomb.docx', unpacked('300 MB')],
      ['liar.docx', 'it is not a Word document this program can read.'],
      ['pictures.docx', 'opened'],
      ['gallery.docx', unpacked('400 MB')],
      ['long.docx', unpacked('50 MB')],
    ];
    for (const [file, expected] of cases) {
      const path = h.path(`hostile/${file}`);
      const got = await openMeasured(path, memory);
      const said = expected.startsWith('it is') ? `Couldn't open ${path}: ${expected}` : expected;
      assert.equal(got.said, said, file);
      assert.ok(got.seconds < 20, `${file}: ${got.seconds} s`);
      assert.ok(got.grew < 150, `${file}: the web process grew by ${got.grew.toFixed(0)} MB`);
    }
  });
});

describe('text within what the page opens', () => {
  test('a text file above the limit is refused before it is read', async () => {
    const path = h.path('huge.txt');
    // Sparse: its size is all there is to it, and reading it would take long.
    const fd = openSync(path, 'w');
    ftruncateSync(fd, 300 * MB);
    closeSync(fd);
    const memory = await webProcessMemory();
    const got = await openMeasured(path, memory);
    assert.match(got.said, new RegExp(`^Couldn't open ${path}: the file is too large to open \\(300 MB; the limit is \\d+ MB\\)\\.$`));
    assert.ok(got.seconds < 5, `${got.seconds} s`);
  });
});

describe('nothing from the network', () => {
  test('no opened or pasted document reaches a listener; remote pictures stand as their addresses', async () => {
    const asked = [];
    const server = createServer((req, res) => { asked.push(req.url); res.end(); });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const at = `127.0.0.1:${server.address().port}`;
    try {
      const path = h.path('handout.html');
      writeFileSync(path, `<p>Psalm 23 <img src="http://${at}/open.png" alt="shepherd"> and <img src="//${at}/bare.png"></p>` +
        `<p style="background-image: url(http://${at}/style.png)">styled</p><link rel="stylesheet" href="http://${at}/x.css">`);
      const memory = await webProcessMemory();
      const got = await openMeasured(path, memory);
      assert.equal(got.said, 'Parts of handout.html were left out: only text, formatting, lists, tables, links and ' +
        'pictures are kept. Remote pictures in handout.html are not loaded.');
      assert.equal(await s.run("return (await import('./main.js')).editor.getHTML()"),
        `<p>Psalm 23 [Picture: http://${at}/open.png] and [Picture: //${at}/bare.png]</p><p>styled</p>`);
      // Pasted: the same markup on the real clipboard, and Ctrl+V.
      await s.run(`const box = document.getElementById('bible-results'); const src = document.createElement('div');
        src.contentEditable = 'true'; src.innerHTML = args[0]; box.replaceChildren(src); src.focus();
        const r = document.createRange(); r.selectNodeContents(src); getSelection().removeAllRanges(); getSelection().addRange(r);`,
      `<p>pasted <img src="http://${at}/paste.png"></p>`);
      await h.focusWindow('Tessaline');
      await h.xdotool('key', 'ctrl+c');
      await s.run("document.getElementById('bible-results').replaceChildren(); (await import('./main.js')).editor.focus();");
      await h.xdotool('key', 'ctrl+v');
      await waitUntil(s, "return document.getElementById('editor').textContent.includes('pasted')");
      await s.run("await (await import('./main.js')).editor.whenPaused()");
      assert.deepEqual(asked, []);
    } finally {
      server.close();
    }
  });
});
