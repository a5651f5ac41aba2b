// Figures measured in the page's own engine (WebKitGTK), through the webdriver build.
import { Harness, bibleLoaded, sleep } from '../tests/lib/harness.mjs';
import { manuscript } from './doc.mjs';

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  await bibleLoaded(s);
  const load = await s.run(`
    const t = [];
    for (let i = 0; i < 7; i++) {
      const start = performance.now();
      const r = await fetch('assets/kjv.json');
      await r.json();
      t.push(performance.now() - start);
    }
    return t.sort((a, b) => a - b);`);
  console.log(`Bible text, request to parsed JSON: median ${load[3].toFixed(1)} ms (min ${load[0].toFixed(1)}, max ${load[6].toFixed(1)}; goal <= 120)`);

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
    for (let i = 0; i < 11; i++) {
      const start = performance.now();
      refreshReferences(el);
      t.push(performance.now() - start);
    }
    const refs = (await import('./references.js')).lastMatches.length;
    return { t: t.sort((a, b) => a - b), refs, chars: el.textContent.length };`, paragraphs);
  console.log(`refreshReferences, ${refresh.chars} characters, ${refresh.refs} references: median ${refresh.t[5].toFixed(1)} ms (min ${refresh.t[0].toFixed(1)}; goal <= 16)`);

  const scanOnly = await s.run(`
    const { collect } = await import('./references.js');
    const { scan } = await import('./bible.js');
    const el = document.getElementById('editor');
    const c = []; const sc = [];
    for (let i = 0; i < 11; i++) {
      let start = performance.now(); const { text } = collect(el); c.push(performance.now() - start);
      start = performance.now(); scan(text); sc.push(performance.now() - start);
    }
    return { collect: c.sort((a, b) => a - b)[5], scan: sc.sort((a, b) => a - b)[5] };`);
  console.log(`  of which walking the document ${scanOnly.collect.toFixed(1)} ms, scanning ${scanOnly.scan.toFixed(1)} ms`);

  const search = await s.run(`
    const { search } = await import('./bible.js');
    search('zq nothing matches');
    const t = [];
    for (let i = 0; i < 11; i++) { const start = performance.now(); search('zq nothing matches'); t.push(performance.now() - start); }
    return t.sort((a, b) => a - b);`);
  console.log(`search of a phrase that matches nothing: median ${search[5].toFixed(1)} ms (goal <= 8)`);

  // One hover evaluation: a frame callback queued before the mousemove and one after it bracket
  // the preview's own callback in the same frame.
  const hover = await s.run(`
    const el = document.getElementById('editor');
    const main = document.querySelector('main');
    main.scrollTop = main.scrollHeight;
    await new Promise((r) => requestAnimationFrame(r));
    const last = [...CSS.highlights.get('bible-ref')].pop();
    const b = last.getBoundingClientRect();
    const x = b.left + 3, y = b.top + b.height / 2;
    const t = [];
    for (let i = 0; i < 21; i++) {
      let start = 0;
      const done = new Promise((resolve) => {
        requestAnimationFrame(() => { start = performance.now(); });
        el.dispatchEvent(new MouseEvent('mousemove', { clientX: x + (i % 2), clientY: y, bubbles: true }));
        requestAnimationFrame(() => resolve(performance.now() - start));
      });
      t.push(await done);
    }
    return { t: t.sort((a, b) => a - b), shown: document.getElementById('ref-tip').classList.contains('on') };`);
  console.log(`hover evaluation at the end of that document: median ${hover.t[10].toFixed(2)} ms per frame, max ${hover.t[20].toFixed(2)} (preview shown: ${hover.shown}; goal <= 2)`);
} finally {
  await s.quit();
  await h.stop();
}
