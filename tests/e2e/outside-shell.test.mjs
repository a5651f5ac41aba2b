// The page opened in a plain browser, without the shell: a neutral editor.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, extname } from 'node:path';
import { Harness, ROOT, BUILD, waitUntil, framesDrawn } from '../lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());

test('outside the shell the page is a neutral editor whose file commands do nothing', async () => {
  const server = createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.json': 'application/json' };
    try {
      const body = readFileSync(join(ROOT, 'src', rel));
      res.writeHead(200, { 'Content-Type': types[extname(rel)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const plain = await h.launch({ binary: join(BUILD, 'tsl-bare-webview'), args: ['--automation', url],
    browserName: 'bare' });
  try {
    const r = await plain.run(`return { badge: document.getElementById('edition-badge').textContent,
      hidden: document.getElementById('bible-panel').hidden, title: document.title, shell: typeof __SHELL__ }`);
    assert.deepEqual(r, { badge: 'Editor', hidden: true, title: 'Untitled — Editor', shell: 'undefined' });
    await plain.type('#editor', 'draft');
    await plain.click('#toolbar button[data-cmd="save"]');
    await plain.click('#toolbar button[data-cmd="export-html"]');
    // Open asks with the engine's own confirm box, then finds no file to open.
    await plain.click('#toolbar button[data-cmd="open"]');
    assert.equal(await plain.cmd('GET', '/alert/text'), 'Discard unsaved changes?');
    await plain.cmd('POST', '/alert/accept', {});
    await framesDrawn(plain);
    assert.deepEqual(await plain.run(`return [document.title, document.getElementById('editor').textContent,
      document.getElementById('status-info').textContent]`), ['• Untitled — Editor', 'draft', '']);
    await plain.click('#toolbar button[data-cmd="new"]');
    assert.equal(await plain.cmd('GET', '/alert/text'), 'Discard unsaved changes?');
    await plain.cmd('POST', '/alert/dismiss', {});
    assert.equal(await plain.run("return document.getElementById('editor').textContent"), 'draft');
    // Save As and PDF export need the shell; printing falls back to the browser's own.
    await plain.run('window.printCalls = 0; window.print = () => { window.printCalls += 1; };');
    await plain.chord('\uE03C');
    await plain.chord('\uE009', '\uE008', 'e');
    await plain.chord('\uE009', 'p');
    await waitUntil(plain, 'return window.printCalls > 0', { what: 'the browser\'s own printing' });
    assert.deepEqual(await plain.run(`return [window.printCalls, document.title,
      document.getElementById('status-info').textContent, document.getElementById('status-words').textContent]`),
    [1, '• Untitled — Editor', '', '1 word · < 1 min']);
    assert.equal(await h.noWindow('Open File', 200), true);
    assert.equal(await h.noWindow('Save File', 0), true);
  } finally {
    await plain.quit();
    server.close();
  }
});

