// How large the document shows: the zoom keys and Ctrl+scroll step through the usual sizes, the
// chrome keeps its own, the status bar tells a zoom other than 100%, and the zoom and smart
// punctuation are kept across a restart. The XDG folders are the harness's own, kept across the
// restarts of the one test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, waitUntil } from '../lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());

// The zoom applied to the document area, the status bar's word of it, and the sizes of a toolbar
// button and of the document's first line as drawn.
const view = (s) => s.run(`const editor = document.getElementById('editor');
  const line = editor.firstElementChild.getBoundingClientRect();
  const zoom = Number(getComputedStyle(document.querySelector('main')).zoom);
  const bold = document.querySelector('button[data-cmd="bold"]').getBoundingClientRect();
  return { zoom: Math.round(zoom * 100), status: document.getElementById('status-zoom').textContent,
    button: [bold.width, bold.height], line: Math.round(line.height * zoom) };`);

test('the zoom keys and Ctrl+scroll step through the usual sizes; zoom and smart punctuation are kept across a restart', async () => {
  let s = await h.launch();
  try {
    await s.run("(await import('./main.js')).editor.setHTML('<p>In the beginning</p>')");
    await h.focusWindow('Tessaline');
    const first = await view(s);
    assert.deepEqual([first.zoom, first.status], [100, '']);
    // [keys, the zoom after them]
    const steps = [
      [['ctrl+equal'], 110], [['ctrl+plus'], 120], [['ctrl+minus'], 110], [['ctrl+0'], 100],
      [['ctrl+minus', 'ctrl+minus', 'ctrl+minus', 'ctrl+minus'], 50], [['ctrl+minus'], 50], [['ctrl+KP_Add'], 67],
      [Array(12).fill('ctrl+plus'), 300], [['ctrl+plus'], 300], [['ctrl+0', 'wheel up'], 110], [['wheel down', 'wheel down'], 90],
      [['ctrl+0', 'ctrl+plus', 'ctrl+plus', 'ctrl+plus', 'ctrl+plus'], 150],
    ];
    for (const [keys, zoom] of steps) {
      for (const key of keys) {
        if (key.startsWith('wheel')) {
          await h.xdotool('keydown', 'ctrl');
          await h.xdotool('click', key === 'wheel up' ? '4' : '5');
          await h.xdotool('keyup', 'ctrl');
        } else {
          await h.xdotool('key', key);
        }
      }
      await h.keysLanded(s);
      const now = await view(s);
      assert.deepEqual([now.zoom, now.status, now.button], [zoom, zoom === 100 ? '' : `Zoom ${zoom}%`, first.button], keys.join(' '));
      assert.ok(Math.abs(now.line - first.line * zoom / 100) <= 2, `${keys}: a line ${now.line} high, ${first.line} at 100%`);
    }
    // Smart punctuation off, to be kept too.
    await s.run("(await import('./main.js')).COMMANDS['smart-punctuation']()");
  } finally {
    await s.quit();
  }
  const settings = readFileSync(join(h.env.XDG_CONFIG_HOME, 'tessaline', 'settings.ini'), 'utf8');
  assert.match(settings, /^zoom=150$/m);
  assert.match(settings, /^smart_punctuation=false$/m);

  s = await h.launch();
  try {
    await s.run("(await import('./main.js')).editor.setHTML('<p>In the beginning</p>')");
    const again = await view(s);
    assert.deepEqual([again.zoom, again.status], [150, 'Zoom 150%']);
    await waitUntil(s, `return document.querySelector('button[data-cmd="smart-punctuation"]').getAttribute('aria-checked') === 'false'`);
    await s.run(`const { editor } = await import('./main.js'); editor.focus();
      getSelection().collapse(editor.el.firstChild.firstChild, 16);`);
    await h.focusWindow('Tessaline');
    await h.xdotool('type', '--delay', '30', ' "said"');
    await h.keysLanded(s);
    assert.equal(await s.run("return (await import('./main.js')).editor.getHTML()"), '<p>In the beginning "said"</p>');
  } finally {
    await s.quit();
  }
});
