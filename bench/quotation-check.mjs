// The quotation check's cost per key, in the real window with real keys: a document of 200
// quotations typed into with the check on, and the same document with the check off, in turns in
// the same run. Keys come slower than the pause in typing, so that every key is followed by a
// check (the worst case: the check runs once per pause, on the quotation the keys touched). Timed
// in the page from the key's keydown to the end of the frame that shows it, beside the processor
// time of the application's processes per key; then the page's time for the check itself, for
// the one touched quotation and for all 200 (as after a load). Run: node bench/quotation-check.mjs
import { readFileSync } from 'node:fs';
import { Harness, bibleLoaded, sleep } from '../tests/lib/harness.mjs';
import { children } from './procs.mjs';

const KEYS = process.env.KEYS || 'and so ';
const DELAY = 220; // more than the pause (160 ms): each key gets its check
const ROUNDS = Number(process.env.ROUNDS || 3);

const KJV = JSON.parse(readFileSync(new URL('../src/assets/kjv.json', import.meta.url), 'utf8'));
const books = Object.keys(KJV);
const cite = 'style="display:block;font-style:normal;opacity:.7;font-size:.85em;"';
// 200 quotations of up to 6 verses from across the text, each after a paragraph of prose.
function document200() {
  const parts = [];
  for (let i = 0; i < 200; i++) {
    const book = books[(i * 7) % books.length];
    const chapter = 1 + ((i * 3) % KJV[book].length);
    const verses = KJV[book][chapter - 1];
    const last = Math.min(verses.length, 1 + (i % 6));
    const body = verses.slice(0, last).map((t, k) => `<sup>${k + 1}</sup> ${t}`).join(' ');
    const label = `${book} ${chapter}:${last === 1 ? 1 : `1-${last}`}`;
    parts.push(`<p>Paragraph ${i} of the sermon, in plain words, before the next passage.</p>`);
    parts.push(`<blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">${body} ` +
      `<cite ${cite}>— ${label} (KJV)</cite></blockquote>`);
  }
  return parts.join('');
}

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  await bibleLoaded(s);
  const win = await h.focusWindow('Tessaline');
  const appPid = Number(await h.xdotool('getwindowpid', win));
  const ticks = () => [appPid, ...children(appPid)].reduce((sum, pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return sum + Number(f[11]) + Number(f[12]);
    } catch {
      return sum;
    }
  }, 0);
  await s.run(`
    const times = window.__keyTimes = [];
    const ch = new MessageChannel();
    const framed = [];
    ch.port1.onmessage = () => { const t = framed.shift(); t.done = performance.now(); times.push(t); };
    addEventListener('keydown', () => {
      const t = { t0: performance.now() };
      requestAnimationFrame(() => { framed.push(t); ch.port2.postMessage(0); });
    }, true);`);

  // The caret in the middle of quotation 100's verse text, in view; the check on or off.
  const load = (on) => s.run(`
    const { editor } = await import('./main.js');
    const { setQuotationCheck } = await import('./readers/fidelity-marks.js');
    setQuotationCheck(true);
    editor.setHTML(args[0]);
    await editor.loading;
    await editor.settled();
    setQuotationCheck(args[1]);
    editor.focus();
    const q = document.querySelectorAll('#editor blockquote')[100];
    const t = q.querySelector('sup').nextSibling;
    getSelection().collapse(t, t.length >> 1);
    q.scrollIntoView({ block: 'center' });
    await new Promise((r) => setTimeout(r, 600));`, document200(), on);

  const type = async () => {
    await s.run('window.__keyTimes.length = 0;');
    const cpu0 = ticks();
    await h.xdotool('type', '--delay', String(DELAY), KEYS);
    for (let i = 0; i < 200 && (await s.run('return window.__keyTimes.length')) < KEYS.length; i++) await sleep(20);
    await sleep(400);
    const cpu = ((ticks() - cpu0) * 10) / KEYS.length;
    const t = (await s.run('return window.__keyTimes')).map((k) => k.done - k.t0).sort((a, b) => a - b);
    return { total: t[t.length >> 1], cpu };
  };

  await load(true);
  await type();
  const on = [];
  const off = [];
  for (let i = 0; i < ROUNDS; i++) {
    await load(true);
    on.push(await type());
    await load(false);
    off.push(await type());
  }
  const mean = (rs, k) => rs.reduce((sum, r) => sum + r[k], 0) / rs.length;
  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log(`200 quotations, a key typed in one of them (${ROUNDS} rounds, ${KEYS.length} keys each, one check a key):`);
  console.log(`  key down to frame: check on ${ms(mean(on, 'total'))}, off ${ms(mean(off, 'total'))} ` +
    `(ratio ${(mean(on, 'total') / mean(off, 'total')).toFixed(2)})`);
  console.log(`  processor time a key: check on ${ms(mean(on, 'cpu'))}, off ${ms(mean(off, 'cpu'))} ` +
    `(ratio ${(mean(on, 'cpu') / mean(off, 'cpu')).toFixed(2)})`);

  // The check by itself, in the page: one quotation (a pause after a key; timed over all 200, as the
  // page's clock is coarse), all 200 with their badges (a load).
  const own = await s.run(`
    const { differenceOf, checkAllQuotations, setQuotationCheck } = await import('./readers/fidelity-marks.js');
    setQuotationCheck(true);
    const qs = [...document.querySelectorAll('#editor blockquote')];
    const best = (fn) => { let b = Infinity; for (let i = 0; i < 20; i++) { const t = performance.now(); fn(); b = Math.min(b, performance.now() - t); } return b; };
    return { one: best(() => qs.forEach((q) => differenceOf(q))) / qs.length, all: best(() => checkAllQuotations()) };`);
  console.log(`  the check itself: one quotation ${own.one.toFixed(3)} ms, all 200 with their badges ${ms(own.all)}`);
} finally {
  await s.quit();
  await h.stop();
}
