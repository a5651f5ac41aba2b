// Figures measured in the page's own engine (WebKitGTK), through the webdriver build.
import { Harness, bibleLoaded, sleep } from '../tests/lib/harness.mjs';
import { manuscript } from './doc.mjs';

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  await bibleLoaded(s);
  const paragraphs = manuscript();
  const refresh = await s.run(`
    const { editor } = await import('./main.js');
    const { refreshReferences, lastMatches } = await import('./references.js');
    const el = document.getElementById('editor');
    const frag = document.createDocumentFragment();
    for (const text of args[0]) { const p = document.createElement('p'); p.textContent = text; frag.appendChild(p); }
    el.replaceChildren(frag);
    refreshReferences(el);
    const t = [];
    for (let i = 0; i < 31; i++) {
      const start = performance.now();
      refreshReferences(el);
      t.push(performance.now() - start);
    }
    const refs = (await import('./references.js')).lastMatches.length;
    return { t: t.sort((a, b) => a - b), refs, chars: el.textContent.length };`, paragraphs);
  console.log(`refreshReferences, ${refresh.chars} characters in ${paragraphs.length} paragraphs, ${refresh.refs} references: ` +
    `median ${refresh.t[15].toFixed(0)} ms (best ${refresh.t[0].toFixed(0)}; goal <= 16)`);

  const scanOnly = await s.run(`
    const { collect } = await import('./references.js');
    const { scan } = await import('./bible.js');
    const el = document.getElementById('editor');
    const c = []; const sc = [];
    for (let i = 0; i < 31; i++) {
      let start = performance.now(); const { text } = collect(el); c.push(performance.now() - start);
      start = performance.now(); scan(text); sc.push(performance.now() - start);
    }
    return { collect: c.sort((a, b) => a - b)[15], scan: sc.sort((a, b) => a - b)[15] };`);
  console.log(`  of which walking the document ${scanOnly.collect.toFixed(0)} ms, scanning ${scanOnly.scan.toFixed(0)} ms; the rest keeps each block's matches, the counts and the ranges in view`);

  const search = await s.run(`
    const { search } = await import('./bible.js');
    search('zq nothing matches');
    const t = [];
    for (let i = 0; i < 21; i++) { const start = performance.now(); search('zq nothing matches'); t.push(performance.now() - start); }
    return t.sort((a, b) => a - b);`);
  console.log(`search of a phrase that matches nothing: median ${search[10].toFixed(0)} ms (goal <= 8)`);

  // Hover evaluation: a frame callback queued before each mousemove and one after it bracket the
  // preview's own callback in the same frame; averaged over many frames, since the engine's clock
  // is coarse. The first frames, which lay the long document out, are left out.
  const hover = await s.run(`
    const el = document.getElementById('editor');
    const main = document.querySelector('main');
    main.scrollTop = main.scrollHeight;
    await new Promise((r) => requestAnimationFrame(r));
    const all = [...CSS.highlights.get('bible-ref')];
    const at = (range) => { const b = range.getBoundingClientRect(); return [b.left + 3, b.top + b.height / 2]; };
    const spots = [at(all[all.length - 1]), at(all[all.length - 2])];
    const frames = async (pick) => {
      let sum = 0; let worst = 0; const n = 60;
      for (let i = -5; i < n; i++) {
        const [x, y] = pick(i);
        let start = 0;
        const spent = await new Promise((resolve) => {
          requestAnimationFrame(() => { start = performance.now(); });
          el.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y, bubbles: true }));
          requestAnimationFrame(() => resolve(performance.now() - start));
        });
        if (i >= 0) { sum += spent; worst = Math.max(worst, spent); }
      }
      return { mean: sum / n, worst };
    };
    const along = await frames((i) => [spots[0][0] + (i % 2), spots[0][1]]);
    const between = await frames((i) => spots[i & 1]);
    return { along, between, shown: document.getElementById('ref-tip').classList.contains('on') };`);
  const f = (r) => `mean ${r.mean.toFixed(2)} ms, worst ${r.worst.toFixed(0)}`;
  console.log(`hover evaluation at the end of that document (goal <= 2 ms per frame; preview shown: ${hover.shown}):`);
  console.log(`  moving along one reference: ${f(hover.along)}`);
  console.log(`  jumping between two references every frame: ${f(hover.between)}`);
  const load = await s.run(`
    const total = []; const body = []; const parse = [];
    for (let i = 0; i < 9; i++) {
      const t0 = performance.now();
      const r = await fetch('assets/kjv.json');
      const text = await r.text();
      const t1 = performance.now();
      JSON.parse(text);
      const t2 = performance.now();
      total.push(t2 - t0); body.push(t1 - t0); parse.push(t2 - t1);
    }
    const med = (a) => a.sort((x, y) => x - y)[4];
    return { total: med(total), min: Math.min(...total), body: med(body), parse: med(parse) };`);
  console.log(`Bible text, request to parsed JSON: median ${load.total.toFixed(0)} ms, best ${load.min.toFixed(0)} ` +
    `(body ${load.body.toFixed(0)}, parse ${load.parse.toFixed(0)}; goal <= 120)`);
} finally {
  await s.quit();
  await h.stop();
}
