// More ▸ Spelling: the dictionaries installed, each by its language's own name; the locale's
// language checked with at first; another chosen beside it checks its words from then on and is
// remembered for the next start, where a dictionary no longer installed is passed over in silence.
import { before, after, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, waitFor, waitUntil } from '../lib/harness.mjs';
import { decode } from '../lib/png.mjs';

const h = new Harness();
// The writer's locale is British English.
before(() => h.start({ env: { LANGUAGE: 'en_GB', LC_ALL: '', LC_MESSAGES: '', LANG: 'en_GB.UTF-8' } }));
after(() => h.stop());

// The submenu opened as the writer opens it, each of its levels only when it is not open already
// (typing in the document may have closed the menu, or left it open).
async function openSpellingMenu(s) {
  if (await s.run("return document.getElementById('more-menu').hidden")) await s.click('#more-button');
  if (await s.run("return document.getElementById('spelling-menu').hidden")) await s.click('#spelling-button');
  await waitUntil(s, "return !document.getElementById('spelling-menu').hidden && !!document.querySelector('#spelling-menu button')");
}

// The entries of the submenu: [name, ticked].
async function spellingMenu(s) {
  await openSpellingMenu(s);
  return s.run(`return [...document.querySelectorAll('#spelling-menu button[data-value]')]
    .map((b) => [b.textContent, b.getAttribute('aria-checked') === 'true'])`);
}

// Chooses an entry, brought into the menu's view first: a machine with many dictionaries makes a
// long list.
async function chooseLanguage(s, code) {
  await openSpellingMenu(s);
  const entry = `#spelling-menu button[data-value="${code}"]`;
  await s.run(`document.querySelector('${entry}').scrollIntoView({ block: 'nearest' })`);
  await s.click(entry);
}

const ticked = (entries) => entries.filter(([, on]) => on).map(([name]) => name);

// Whether the checker's red underline shows under each word of the editor's last paragraph.
async function marked(s, words, expected) {
  const rects = await s.run(`const t = document.querySelector('#editor p:last-of-type').firstChild;
    return args[0].map((w) => { const i = t.data.indexOf(w); const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + w.length);
      const b = r.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; });`, words);
  let seen = [];
  await waitFor('the marks expected', async () => {
    const { width, height, bpp, pixels } = decode(await s.screenshot());
    seen = rects.map((r) => {
      let n = 0;
      for (let y = Math.max(0, Math.floor(r.y)); y < Math.min(height, r.y + r.h + 6); y++) {
        for (let x = Math.max(0, Math.floor(r.x)); x < Math.min(width, r.x + r.w); x++) {
          const i = (y * width + x) * bpp;
          if (pixels[i] > 240 && pixels[i + 1] < 215 && Math.abs(pixels[i + 1] - pixels[i + 2]) < 8) n++;
        }
      }
      return n > 10;
    });
    return seen.every((m, i) => m === expected[i]);
  }).catch(() => {});
  return seen;
}

async function typeInto(s, text) {
  await s.run("const m = await import('./main.js'); m.editor.setHTML(''); m.editor.focus();");
  await h.focusWindow('Tessaline');
  await s.run("document.getElementById('editor').focus()");
  await h.xdotool('type', '--delay', '15', text);
  await h.keysLanded(s);
}

test('a language chosen in More ▸ Spelling is checked with and remembered; a missing one leaves the rest working', async () => {
  const settings = join(h.path('config'), 'tessaline', 'settings.ini');
  let s = await h.launch();
  try {
    const entries = await spellingMenu(s);
    const names = entries.map(([name]) => name);
    for (const name of ['English (United States)', 'English (United Kingdom)', 'Español (España)', 'Ελληνικά', 'עברית']) {
      assert.ok(names.includes(name), `${name} among ${names}`);
    }
    assert.deepEqual(ticked(entries), ['English (United Kingdom)']);
    await typeInto(s, 'neighbour ciudad wrongg ');
    assert.deepEqual(await marked(s, ['neighbour', 'ciudad', 'wrongg'], [false, true, true]), [false, true, true]);

    await chooseLanguage(s, 'es_ES');
    await waitFor('the choice kept', () => existsSync(settings) && /\[spelling\]\nlanguages=en_GB;es_ES;\n/.test(readFileSync(settings, 'utf8')));
    await typeInto(s, 'neighbour ciudad wrongg ');
    assert.deepEqual(await marked(s, ['neighbour', 'ciudad', 'wrongg'], [false, false, true]), [false, false, true]);
  } finally {
    await s.quit();
  }

  // A dictionary the machine no longer has, kept from before, is passed over without a word.
  writeFileSync(settings, readFileSync(settings, 'utf8').replace('languages=en_GB;es_ES;', 'languages=xx_YY;en_GB;es_ES;'));
  s = await h.launch();
  try {
    assert.deepEqual(ticked(await spellingMenu(s)), ['English (United Kingdom)', 'Español (España)']);
    await typeInto(s, 'neighbour ciudad wrongg ');
    assert.deepEqual(await marked(s, ['neighbour', 'ciudad', 'wrongg'], [false, false, true]), [false, false, true]);
    assert.equal(await s.run("return document.getElementById('status-info')?.textContent ?? ''"), '');
  } finally {
    await s.quit();
  }
});
