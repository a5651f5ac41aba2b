// The spell checker knows the Bible: the words of the KJV text (names, archaic forms) typed in the
// writer's own prose are not marked, while a misspelling is. Read from the screen, as the writer sees it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { appForFile, waitFor } from '../lib/harness.mjs';
import { decode } from '../lib/png.mjs';

const { h, s } = appForFile();

// [word, whether the checker marks it]
const WORDS = [
  ['wrongg', true],
  ['recieve', true],
  ['Zerubbabel', false],
  ['Mephibosheth', false],
  ['Onesimus', false],
  ['Selah', false],
  ['commendeth', false],
  ['suffereth', false],
];

// Pixels of the checker's red underline below each word's text.
function marks(png, rects) {
  const { width, height, bpp, pixels } = decode(png);
  return rects.map((r) => {
    let n = 0;
    for (let y = Math.max(0, Math.floor(r.y)); y < Math.min(height, r.y + r.h + 6); y++) {
      for (let x = Math.max(0, Math.floor(r.x)); x < Math.min(width, r.x + r.w); x++) {
        const i = (y * width + x) * bpp;
        if (pixels[i] > 240 && pixels[i + 1] < 215 && Math.abs(pixels[i + 1] - pixels[i + 2]) < 8) n++;
      }
    }
    return n;
  });
}

test('typed in prose, misspellings are marked and the KJV\'s words are not', async () => {
  await s.run("const m = await import('./main.js'); m.editor.setHTML(''); m.editor.focus();");
  await h.focusWindow('Tessaline');
  await s.run("document.getElementById('editor').focus()");
  await h.xdotool('type', '--delay', '15', `${WORDS.map(([w]) => w).join(' ')}. `);
  await h.keysLanded(s);
  const rects = await s.run(`const t = document.querySelector('#editor p').firstChild;
    return args[0].map((w) => { const i = t.data.indexOf(w); const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + w.length);
      const b = r.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; });`, WORDS.map(([w]) => w));
  // The checker works after the keys: the misspellings' marks show first, then every word is judged.
  const seen = await waitFor('the misspellings marked', async () => {
    const counts = marks(await s.screenshot(), rects);
    return WORDS.every(([, marked], i) => !marked || counts[i] > 10) ? counts : null;
  });
  assert.deepEqual(Object.fromEntries(WORDS.map(([w], i) => [w, seen[i] > 10])), Object.fromEntries(WORDS));
  // The checker's word lists are the program's own, under the data folder of this run.
  const folder = join(h.path('data'), 'tessaline', 'spelling');
  const lists = readdirSync(folder).filter((f) => f.endsWith('.dic'));
  assert.ok(lists.length > 0);
  for (const f of lists) assert.match(readFileSync(join(folder, f), 'utf8'), /\nZerubbabel\n/);
});
