// The spell checker knows the Bible: the words of the KJV text (names, archaic forms) and the
// pieces of a typed reference, in the writer's own prose, are not marked, while a misspelling is;
// a word the writer teaches it from the context menu is not marked from then on and is kept in the
// learned words file. Read from the screen, as the writer sees it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { appForFile, waitFor } from '../lib/harness.mjs';
import { decode } from '../lib/png.mjs';

const { h, s } = appForFile();

const PROSE = 'wrongg recieve Zerubbabel Mephibosheth Onesimus Selah commendeth suffereth, as Ps 23:1 and ' +
  'John 3:16 and 1 Cor 13:4 and Ps 119:176 say; Tessalinish and Scriptorial. ';

// [what is looked at, the text around it that finds it, whether the checker marks it]
const CASES = [
  ['wrongg', 'wrongg', true],
  ['recieve', 'recieve', true],
  ['Zerubbabel', 'Zerubbabel', false],
  ['Mephibosheth', 'Mephibosheth', false],
  ['Onesimus', 'Onesimus', false],
  ['Selah', 'Selah', false],
  ['commendeth', 'commendeth', false],
  ['suffereth', 'suffereth', false],
  ['Ps', 'Ps 23:1', false],
  ['23:1', 'Ps 23:1', false],
  ['3:16', 'John 3:16', false],
  ['Cor', '1 Cor 13:4', false],
  ['13:4', '1 Cor 13:4', false],
  ['119:176', 'Ps 119:176', false],
  ['Tessalinish', 'Tessalinish', true],
  ['Scriptorial', 'Scriptorial', true],
];

// Pixels of the checker's red underline below each box of text.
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

// The boxes of the cases' text in the document's last paragraph.
const boxes = (cases) => s.run(`const t = document.querySelector('#editor p:last-of-type').firstChild;
  return args[0].map(([what, around]) => { const i = t.data.indexOf(around) + around.indexOf(what);
    const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + what.length);
    const b = r.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; });`, cases);

// Waits until the screen shows the marks the cases expect, and gives what it showed when they did
// not come: the checker works after the keys, the misspellings' marks show first.
async function marked(cases) {
  const rects = await boxes(cases);
  let counts = [];
  await waitFor('the marks expected', async () => {
    counts = marks(await s.screenshot(), rects);
    return cases.every(([, , want], i) => (counts[i] > 10) === want);
  }).catch(() => {});
  return Object.fromEntries(cases.map(([what], i) => [what, counts[i] > 10]));
}

const expected = (cases) => Object.fromEntries(cases.map(([what, , want]) => [what, want]));

// The windows the application shows on the screen (a popup menu is one of its own; GTK also maps a
// tiny helper window off the screen).
async function shown(pid) {
  const out = new Set();
  for (const w of (await h.searchWindows('--onlyvisible', '--pid', pid)).split('\n')) {
    if (!/Position: -/.test(await h.xdotool('getwindowgeometry', w))) out.add(w);
  }
  return out;
}

// Opens the context menu over a word of the last paragraph and picks an item by its mnemonic.
async function fromMenu(word, key) {
  const [r] = await boxes([[word, word]]);
  const win = await h.focusWindow('Tessaline');
  const pid = await h.xdotool('getwindowpid', win);
  const before = await shown(pid);
  await h.xdotool('mousemove', '--window', win, String(Math.round(r.x + r.w / 2)), String(Math.round(r.y + r.h / 2)));
  await h.xdotool('click', '3');
  await waitFor('the context menu', async () => [...(await shown(pid))].some((w) => !before.has(w)));
  await h.xdotool('key', key);
  await waitFor('the context menu gone', async () => [...(await shown(pid))].every((w) => before.has(w)));
}

test('typed in prose, misspellings are marked, and the KJV\'s words, typed references and learned words are not', async () => {
  await s.run("const m = await import('./main.js'); m.editor.setHTML(''); m.editor.focus();");
  await h.focusWindow('Tessaline');
  await s.run("document.getElementById('editor').focus()");
  await h.xdotool('type', '--delay', '15', PROSE);
  await h.keysLanded(s);
  assert.deepEqual(await marked(CASES), expected(CASES));
  // The checker's word lists are the program's own, under the data folder of this run.
  const folder = join(h.path('data'), 'tessaline', 'spelling');
  const lists = readdirSync(folder).filter((f) => f.endsWith('.dic'));
  assert.ok(lists.length > 0);
  for (const f of lists) assert.match(readFileSync(join(folder, f), 'utf8'), /\nZerubbabel\n[^]*\nPs\n[^]*\n176\n/);

  // Learned, a word is known from then on and kept; ignored, it is known in this document only, and
  // not kept. A paragraph typed after is read afresh.
  const words = join(h.path('data'), 'tessaline', 'words');
  await fromMenu('Tessalinish', 'l');
  await waitFor('the learned word kept', () => existsSync(words) && readFileSync(words, 'utf8') === 'Tessalinish\n');
  await fromMenu('Scriptorial', 'i');
  await s.run(`const p = document.querySelector('#editor p:last-of-type'); const t = p.firstChild;
    getSelection().collapse(t, t.length);`);
  await h.focusWindow('Tessaline');
  await h.xdotool('key', 'End', 'Return');
  await h.xdotool('type', '--delay', '15', 'Tessalinish wrongg Scriptorial. ');
  await h.keysLanded(s);
  const again = [['Tessalinish', 'Tessalinish', false], ['wrongg', 'wrongg', true], ['Scriptorial', 'Scriptorial', false]];
  assert.deepEqual(await marked(again), expected(again));
  assert.equal(readFileSync(words, 'utf8'), 'Tessalinish\n');
  // The document keeps none of it.
  assert.equal(await s.run("return (await import('./main.js')).editor.getHTML().includes('spellcheck')"), false);
});
