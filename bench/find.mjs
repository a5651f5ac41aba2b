// Find in a book-length document (1 MB of HTML in 2,000 paragraphs): the time from a query to
// its count (the text read once and kept until the next edit, and read afresh after one), beside a plain pass over the same text (reading it and counting with indexOf), for
// a word with many matches, one with few and one with none. Goal: the count within 100 ms.
import { Harness } from '../tests/lib/harness.mjs';
import { manuscript } from './doc.mjs';

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  const paragraphs = manuscript();
  await s.run(`const { editor } = await import('./main.js');
    editor.setHTML(args[0].map((p) => '<p>' + p + '</p>').join(''));
    await editor.loading;
    editor.focus();
    (await import('./readers/find.js')).openFind(false);`, paragraphs);
  for (const query of ['the', 'Jerusalem', 'zzzz']) {
    const r = await s.run(`
      const input = document.getElementById('find-input');
      const el = document.getElementById('editor');
      const median = (t) => t.sort((a, b) => a - b)[t.length >> 1];
      const find = [];
      const cold = [];
      const plain = [];
      let count = '';
      for (let i = 0; i < 9; i++) {
        input.value = '';
        input.dispatchEvent(new Event('input'));
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        let start = performance.now();
        input.value = args[0];
        input.dispatchEvent(new Event('input'));
        find.push(performance.now() - start);
        count = document.getElementById('find-count').textContent;
        // Right after an edit the text is read afresh.
        input.value = '';
        input.dispatchEvent(new Event('input'));
        el.appendChild(document.createTextNode(''));
        el.lastChild.remove();
        await Promise.resolve();
        start = performance.now();
        input.value = args[0];
        input.dispatchEvent(new Event('input'));
        cold.push(performance.now() - start);
        start = performance.now();
        const text = el.textContent.toLowerCase();
        let n = 0;
        for (let at = text.indexOf(args[0].toLowerCase()); at !== -1; at = text.indexOf(args[0].toLowerCase(), at + args[0].length)) n++;
        plain.push(performance.now() - start);
      }
      // The frame that paints the highlights, once, beside a frame with nothing changed.
      let start = performance.now();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const idle = performance.now() - start;
      input.value = '';
      input.dispatchEvent(new Event('input'));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      start = performance.now();
      input.value = args[0];
      input.dispatchEvent(new Event('input'));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return { find: median(find), cold: median(cold), plain: median(plain), painted: performance.now() - start, idle, count };`, query);
    console.log(`find "${query}" in 1 MB (${r.count}): count ${r.find.toFixed(1)} ms (${r.cold.toFixed(1)} ms right after an edit), painted ${r.painted.toFixed(1)} ms (two frames unchanged ${r.idle.toFixed(1)} ms); ` +
      `plain pass ${r.plain.toFixed(1)} ms (goal: count <= 100 ms)`);
  }
  // A keystroke while the bar shows thousands of matches, beside one with the bar closed: the
  // edit and the layout it forces, and the frame that follows it.
  const keystroke = () => s.run(`
    const el = document.getElementById('editor');
    const mid = el.children[el.children.length >> 1].firstChild;
    el.focus();
    getSelection().collapse(mid, mid.length >> 1);
    const edit = [];
    const frame = [];
    for (let i = 0; i < 15; i++) {
      await new Promise((r) => setTimeout(r, 250));
      const start = performance.now();
      document.execCommand('insertText', false, 'x');
      void el.offsetHeight;
      edit.push(performance.now() - start);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      frame.push(performance.now() - start);
    }
    const median = (t) => t.sort((a, b) => a - b)[t.length >> 1];
    return { edit: median(edit), frame: median(frame) };`);
  const open = await s.run(`const input = document.getElementById('find-input');
    input.value = 'the'; input.dispatchEvent(new Event('input'));
    await new Promise((r) => setTimeout(r, 1500));
    return document.getElementById('find-count').textContent;`);
  const withBar = await keystroke();
  await s.run("(await import('./readers/find.js')).closeFind()");
  const without = await keystroke();
  console.log(`keystroke in 1 MB with the bar showing "the" (${open}): edit ${withBar.edit.toFixed(1)} ms, ` +
    `to the frame after ${withBar.frame.toFixed(1)} ms; bar closed: ${without.edit.toFixed(1)} ms, ${without.frame.toFixed(1)} ms`);
} finally {
  await s.quit();
  await h.stop();
}
