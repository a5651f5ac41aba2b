// Scripture in the writer's translation and style: the World English Bible loaded only when first
// used, chosen in the panel and kept across a restart; quotations made in each translation and
// style; each quotation checked and restored against the translation its citation names. The XDG
// folders are the harness's own, kept across the restarts of the one test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, Harness, bibleLoaded, waitFor, waitUntil } from '../lib/harness.mjs';
import { loadMarked } from '../lib/marked.mjs';
import { KJV, passage, quote } from '../lib/quotations.mjs';

const WEB = JSON.parse(readFileSync(join(BUILD, 'shell', 'generated', 'web.json'), 'utf8'));

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const inWeb = (q) => q.replace(/ \(KJV\)<\/cite>/, ' (WEB)</cite>');
const html = (s) => s.run("return (await import('./main.js')).editor.getHTML()");
const status = (s) => s.run("return document.getElementById('status-info').textContent");
const chooseTranslation = (s, id) => s.run(`const select = document.getElementById('translation');
  select.value = '${id}'; select.dispatchEvent(new Event('change'));`);
// Through the style menu's own entries, as a click on each.
const chooseStyle = (s, entries) => s.run(`for (const [key, value] of ${JSON.stringify(entries)}) {
  const item = document.querySelector(value === null ? '[data-style="' + key + '"]' : '[data-style="' + key + '"][data-value="' + value + '"]');
  item.click();
}`);
const styleShown = (s) => s.run(`return [...document.querySelectorAll('#style-menu [aria-checked="true"]')].map((b) => b.textContent)`);
const insertRef = (s, typed) => s.run(`document.getElementById('ref-input').value = ${JSON.stringify(typed)};
  await (await import('./main.js')).insertPassage();`);
const insertHit = (s, phrase) => s.run(`document.getElementById('search-input').value = ${JSON.stringify(phrase)};
  await (await import('./main.js')).runSearch();
  document.querySelector('#bible-results .verse').click();`);
const differing = (s) => s.run(`const m = await import('./readers/fidelity-marks.js');
  await (await import('./main.js')).editor.whenPaused();
  return m.differingQuotations().map((d) => m.differenceText(d));`);

const numbered = (verses) => verses.map(([v, t]) => `<sup>${v}</sup> ${t}`);

test('the WEB is loaded on first use; quotations in each translation and style; checked, restored and kept across a restart', async () => {
  let s = await h.launch();
  try {
    await bibleLoaded(s);
    await s.run("document.getElementById('bible-panel').hidden = false");
    assert.equal(await s.run("return (await import('./bible.js')).isLoaded('WEB')"), false, 'start-up fetches no WEB text');
    assert.deepEqual(await styleShown(s), ['As now', 'In brackets']);

    const gen = (v) => KJV.Genesis[0][v - 1];
    const italic = (t) => t.replace(/\[([^\]]*)\]/g, '<i>$1</i>');
    // [translation, style entries chosen before, how it is asked for, the quotation expected]
    const CASES = [
      ['KJV', [], ['ref', 'John 3:16'], passage('John', 3, 16)],
      ['KJV', [], ['hit', 'jesus wept'], quote('John 11:35', 'Jesus wept.')],
      ['KJV', [['numbers', 'always']], ['hit', 'jesus wept'], quote('John 11:35', '<sup>35</sup> Jesus wept.')],
      ['KJV', [['numbers', 'never'], ['perLine', null], ['supplied', 'italics']], ['ref', 'Genesis 1:2-3'],
        quote('Genesis 1:2-3', `${italic(gen(2))}<br>${italic(gen(3))}`)],
      ['KJV', [['numbers', 'as-now'], ['supplied', 'brackets']], ['ref', 'Gen 1:2-3'],
        quote('Genesis 1:2-3', numbered([[2, gen(2)], [3, gen(3)]]).join('<br>'))],
      ['WEB', [['perLine', null]], ['ref', 'Psalm 23:1-2'],
        inWeb(quote('Psalms 23:1-2', numbered([[1, WEB.Psalms[22][0]], [2, WEB.Psalms[22][1]]]).join(' ')))],
      ['WEB', [], ['hit', 'jesus wept'], inWeb(quote('John 11:35', WEB.John[10][34]))],
      ['WEB', [], ['ref', 'Acts 8:36-38'],
        inWeb(quote('Acts 8:36-38', numbered([[36, WEB.Acts[7][35]], [38, WEB.Acts[7][37]]]).join(' ')))],
      ['WEB', [['numbers', 'never']], ['ref', 'John 3:16-17'],
        inWeb(quote('John 3:16-17', `${WEB.John[2][15]} ${WEB.John[2][16]}`))],
    ];
    for (const [translation, style, [how, asked], expected] of CASES) {
      const name = `${translation} ${JSON.stringify(style)} ${asked}`;
      await loadMarked(s, '|');
      await chooseTranslation(s, translation);
      await chooseStyle(s, style);
      if (how === 'ref') await insertRef(s, asked);
      else await insertHit(s, asked);
      assert.equal(await html(s), `${expected}<p><br></p>`, name);
      assert.deepEqual(await differing(s), [], `${name}: reads as its translation`);
    }
    assert.equal(WEB.John[10][34], 'Jesus wept.');
    assert.equal(await s.run("return document.querySelector('#bible-results .results-source').textContent"), 'World English Bible');

    // A verse the WEB does not have is said so, and nothing goes in.
    await loadMarked(s, '<p>x|</p>');
    await insertRef(s, 'Acts 8:37');
    assert.equal(await html(s), '<p>x</p>');
    assert.equal(await status(s), 'Acts 8:37 is not in the World English Bible.');

    // Both translations in one document: each quotation checked against its own, one of a
    // translation this build does not have left unchecked; the edited WEB one restored in its own.
    const kjv316 = passage('John', 3, 16);
    const web316 = inWeb(quote('John 3:16', `<sup>16</sup> ${WEB.John[2][15]}`));
    const niv = quote('John 3:16', '<sup>16</sup> Anything at all.').replace('(KJV)', '(NIV)');
    await loadMarked(s, `${kjv316}${web316.replace('only born Son', 'only Son')}${niv}<p>|end</p>`);
    assert.deepEqual(await differing(s), ['John 3:16 differs from the WEB text']);
    assert.equal(await s.run("return document.querySelector('#cited-list .cited .differs').textContent"),
      '— differs from the WEB text');
    await s.run(`const q = document.querySelectorAll('#editor blockquote')[1];
      getSelection().collapse(q.firstChild.nextSibling, 3);
      (await import('./main.js')).runCommand('restore-quotation');`);
    assert.equal(await html(s), `${kjv316}${web316}${niv}<p>end</p>`);
    assert.equal(await status(s), 'Restored the WEB text of John 3:16.');
    assert.deepEqual(await differing(s), []);
    await s.run(`const q = document.querySelector('#editor blockquote');
      getSelection().collapse(q.firstChild.nextSibling, 3); document.execCommand('insertText', false, 'X');`);
    assert.deepEqual(await differing(s), ['John 3:16 differs from the KJV text']);

    await chooseStyle(s, [['numbers', 'never'], ['supplied', 'italics']]);
    await s.quit();
  } catch (e) {
    await s.quit();
    throw e;
  }
  const settings = join(h.env.XDG_CONFIG_HOME, 'tessaline', 'settings.ini');
  const kept = /\[scripture\]\ntranslation=WEB\nverse_numbers=never\none_verse_per_line=false\nsupplied_words=italics\n/;
  await waitFor('the choices written', () => existsSync(settings) && kept.test(readFileSync(settings, 'utf8')));

  s = await h.launch();
  try {
    await bibleLoaded(s);
    assert.equal(await s.run("return document.getElementById('translation').value"), 'WEB');
    assert.deepEqual(await styleShown(s), ['Never', 'In italics']);
    await loadMarked(s, '|');
    await insertRef(s, 'John 3:16');
    await waitUntil(s, "return document.querySelector('#editor blockquote')");
    assert.equal(await html(s), `${inWeb(quote('John 3:16', WEB.John[2][15]))}<p><br></p>`);
  } finally {
    await s.quit();
  }
});
