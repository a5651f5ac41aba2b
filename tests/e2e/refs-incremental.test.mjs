// Underlining kept up to date a block at a time, the panel's list of cited passages, and the
// preview after such updates: each checked against a full rescan of the same document.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile, sleep } from '../lib/harness.mjs';
import { seeded } from '../lib/random.mjs';

const { h, s } = appForFile({ bible: true });

const FIXTURE = '<p>Read John 3:16 and <b>Rom</b> 8:28 today.</p><p>Psalm 23 and Gen 1:1-3</p>' +
  '<blockquote>Jesus wept. <cite>— John 11:35 (KJV)</cite></blockquote><ul><li>Ex. 20</li><li>Jude 5</li></ul>' +
  'Job 3 <i>plain</i> Acts 2<p>is 5 and John 3:16 again</p>Mark 2';

// What the incremental state holds next to what a full rescan of the document finds now: the
// matches (offsets and references), the highlight's ranges (text and boundary points, the document
// being all in view) and the cited counts.
const compare = () => s.run(`
  const R = await import('./references.js');
  const { scan, refDisplay, referenceLabel, versesForRef } = await import('./bible.js');
  const el = document.getElementById('editor');
  R.updateReferences(el);
  const inc = R.referencesNow().matches.map((m) => [m.start, m.end, refDisplay(m.ref)]);
  const { text, nodes } = R.collect(el);
  const full = scan(text);
  const want = full.map((m) => [m.start, m.end, refDisplay(m.ref)]);
  const key = (r) => [r.toString(), nodes.findIndex((n) => n.node === r.startContainer), r.startOffset,
    nodes.findIndex((n) => n.node === r.endContainer), r.endOffset].join('|');
  const hl = CSS.highlights.get('bible-ref');
  const ranges = hl ? [...hl].map(key).sort() : [];
  const wantRanges = full.map((m) => key(R.makeRange(nodes, m.start, m.end))).sort();
  const counts = {};
  for (const m of full) {
    const label = referenceLabel({ book: m.ref.book, chapter: m.ref.chapter, verses: versesForRef(m.ref) });
    counts[label] = (counts[label] || 0) + 1;
  }
  const cited = Object.fromEntries(R.citedReferences().map((c) => [c.label, c.count]));
  return { inc, want, ranges, wantRanges, cited, counts, html: el.innerHTML };`);

// Puts the caret (or a selection of `len`) at a random text position of the document.
const place = (pick, len = 0) => s.run(`
  const el = document.getElementById('editor');
  el.focus();
  const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const texts = []; for (let n = w.nextNode(); n; n = w.nextNode()) texts.push(n);
  if (texts.length === 0) { getSelection().collapse(el, 0); return; }
  const t = texts[args[0] % texts.length];
  const at = args[1] % (t.length + 1);
  const end = texts[(args[0] + (args[2] ? 1 : 0)) % texts.length];
  if (args[2]) getSelection().setBaseAndExtent(t, at, end, Math.min(end.length, args[2]));
  else getSelection().collapse(t, at);`, pick(1000), pick(1000), len);

describe('underlining a block at a time', () => {
  test('a seeded run of edits underlines exactly what a full rescan finds, after every step', async () => {
    const seed = Number(process.env.TEST_SEED || Date.now() % 1e9);
    const pick = seeded(seed);
    await s.run(`const { editor } = await import('./main.js'); const R = await import('./references.js');
      editor.setHTML(args[0]); R.refreshReferences(document.getElementById('editor')); editor.focus();`, FIXTURE);
    await h.focusWindow('Tessaline');
    const pieces = ['John 3:16', ' Gen 1:1 ', 'x', '1 ', ':2', ' and ', 'Ps 23', '9', 'Rev 22:21'];
    const steps = [
      ['type', async () => { await place(pick); await h.xdotool('type', '--delay', '15', pieces[pick(pieces.length)]); }],
      ['delete', async () => { await place(pick); await h.xdotool('key', '--delay', '15', ...Array(1 + pick(4)).fill(pick(2) ? 'BackSpace' : 'Delete')); }],
      ['paste', async () => {
        await place(pick, 1 + pick(12));
        await h.xdotool('key', 'ctrl+c');
        await place(pick);
        await h.xdotool('key', 'ctrl+v');
      }],
      ['split', async () => { await place(pick); await h.xdotool('key', 'Return'); }],
      ['join', async () => {
        await s.run(`const ps = document.querySelectorAll('#editor p, #editor li');
          const p = ps[args[0] % ps.length]; if (p) { document.getElementById('editor').focus(); getSelection().collapse(p, 0); }`, pick(100));
        await h.xdotool('key', 'BackSpace');
      }],
      ['bold', async () => { await place(pick, 1 + pick(10)); await h.xdotool('key', 'ctrl+b'); }],
      ['undo', async () => { await h.xdotool('key', 'ctrl+z'); }],
      ['redo', async () => { await h.xdotool('key', 'ctrl+shift+z'); }],
      ['wait', async () => { await sleep(200); }],
    ];
    const log = [];
    for (let i = 0; i < 45; i++) {
      const [name, run] = steps[pick(steps.length)];
      log.push(name);
      await run();
      // A pause lets the debounced update run by itself now and then; otherwise it is asked for.
      const r = await compare();
      const where = `seed ${seed} (TEST_SEED=${seed} to repeat), steps ${log.join(', ')}; document ${r.html}`;
      assert.deepEqual(r.inc, r.want, `matches differ: ${where}`);
      assert.deepEqual(r.ranges, r.wantRanges, `underlined ranges differ: ${where}`);
      assert.deepEqual(r.cited, r.counts, `cited counts differ: ${where}`);
    }
  });

  test('a long document underlines only around the view, and follows the scrolling', async () => {
    const r = await s.run(`
      const { editor } = await import('./main.js');
      const R = await import('./references.js');
      const el = document.getElementById('editor');
      const main = document.querySelector('main');
      editor.setHTML(Array.from({ length: 3000 }, (_, i) => '<p>Paragraph ' + i + ' cites John 3:' + (1 + i % 36) + '.</p>').join(''));
      R.refreshReferences(el);
      main.scrollTop = 0;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const first = CSS.highlights.get('bible-ref').size;
      const last = el.lastElementChild;
      last.scrollIntoView();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const texts = [...CSS.highlights.get('bible-ref')].map((x) => x.toString());
      return { first, after: texts.length, hasLast: texts.includes('John 3:' + (1 + 2999 % 36)),
        all: R.referencesNow().matches.length };`);
    assert.equal(r.all, 3000);
    assert.ok(r.first > 5 && r.first < 400, `ranges at the top: ${r.first}`);
    assert.ok(r.after < 400 && r.hasLast, JSON.stringify(r));
  });
});
