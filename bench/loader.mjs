// What the loader costs on a large foreign HTML document: the engine's inert parse alone, then the
// whole load (parse, cleaning, adoption), then the engine's layout of the result up to the next frame.
import { Harness } from '../tests/lib/harness.mjs';
import { manuscript } from './doc.mjs';

// About 20 MB of paragraphs, a third of them carrying a style and a class (which the loader drops),
// the rest a bold word.
function foreignDocument(bytes) {
  const once = manuscript().map((p, i) => (i % 3
    ? `<p>${p.replace(/ (\w+) /, ' <b>$1</b> ')}</p>`
    : `<p class="body" style="margin: 0 0 1em; font-size: 17px; position: relative">${p}</p>`)).join('\n');
  return once.repeat(Math.ceil(bytes / once.length));
}

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  const html = foreignDocument(20_000_000);
  const r = await s.run(`
    const { editor } = await import('./main.js');
    const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
    let start = performance.now();
    const t = document.createElement('template');
    t.innerHTML = args[0];
    const elements = t.content.querySelectorAll('*').length;
    const parse = performance.now() - start;
    start = performance.now();
    editor.setHTML(args[0]);
    const load = performance.now() - start;
    start = performance.now();
    await frame();
    const layout = performance.now() - start;
    // The rest goes in a slice a frame: the longest time between two frames is how long the window
    // stops drawing at most.
    let longest = 0;
    let settled = false;
    editor.loading.then(() => { settled = true; });
    for (let last = performance.now(); !settled;) {
      await frame();
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }
    // From the end of the load, as the first frame's time is: that frame is already in it.
    const total = performance.now() - start;
    const leftOut = editor.removed;
    start = performance.now();
    const pasted = (await import('./editor.js')).cleanHTML(args[0].slice(0, 1_000_000)).length;
    const paste = performance.now() - start;
    editor.setHTML('');
    return { elements, parse, load, removed: leftOut, layout, paste, pasted, longest, total };`, html);
  const mb = (html.length / 1e6).toFixed(1);
  console.log(`loading ${mb} MB of HTML, ${r.elements} elements: ${r.load.toFixed(0)} ms ` +
    `(the engine's parse alone ${r.parse.toFixed(0)} ms), ${r.removed} things left out; ` +
    `first frame after it ${r.layout.toFixed(0)} ms later; all in after ${r.total.toFixed(0)} ms, ` +
    `the longest wait between two frames meanwhile ${r.longest.toFixed(0)} ms`);
  console.log(`cleaning 1 MB of pasted HTML (two passes): ${r.paste.toFixed(0)} ms`);
} finally {
  await s.quit();
  await h.stop();
}
