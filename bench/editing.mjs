// Editing a book-length document in the page's own engine (WebKitGTK): keystrokes in 1 MB of HTML
// and of plain text next to a bare editable element holding the same content, opening a 1 MB text
// file, a quotation inserted in the middle and taken back, the word count's update and a PDF export.
import { writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { BUILD, Harness, bibleLoaded, grant } from '../tests/lib/harness.mjs';
import { manuscript } from './doc.mjs';

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  await bibleLoaded(s);
  const paragraphs = manuscript();
  const text = paragraphs.join('\n');
  const file = h.path('book.txt');
  writeFileSync(file, text);
  await grant(s, file);

  // Median cost of one keystroke in the middle of the element: the edit, everything listening to
  // it, and the layout it forces, measured apart from the frames around it.
  const keystrokes = (target) => s.run(`
    const target = document.querySelector(args[0]);
    const w = document.createTreeWalker(target, NodeFilter.SHOW_TEXT);
    const texts = []; for (let n = w.nextNode(); n; n = w.nextNode()) texts.push(n);
    const mid = texts[texts.length >> 1];
    target.focus();
    getSelection().collapse(mid, mid.length >> 1);
    const t = [];
    const began = performance.now();
    for (let i = 0; i < 21 && performance.now() - began < 20000; i++) {
      await new Promise((r) => setTimeout(r, 30));
      const start = performance.now();
      document.execCommand('insertText', false, 'x');
      void target.offsetHeight;
      t.push(performance.now() - start);
    }
    return t.sort((a, b) => a - b)[t.length >> 1];`, target);

  const figures = {};
  for (const kind of ['html', 'text']) {
    await s.run(`
      const { editor } = await import('./main.js');
      const el = document.getElementById('editor');
      document.querySelector('.bare')?.remove();
      el.hidden = false;
      if (args[0] === 'html') editor.setHTML(args[1].map((p) => '<p>' + p + '</p>').join(''));
      else editor.setText(args[2]);
      await editor.loading;
      await new Promise((r) => setTimeout(r, 300));`, kind, paragraphs, text);
    figures[kind] = await keystrokes('#editor');
    // The same content in a bare editable element: no history, no listeners, the same styles.
    await s.run(`
      const el = document.getElementById('editor');
      const bare = document.createElement('div');
      bare.contentEditable = 'true';
      bare.className = 'bare ' + el.className;
      bare.style.cssText = 'outline:none;width:100%;max-width:760px;padding:48px 56px;font:16px/1.6 Georgia,serif;' +
        (el.classList.contains('plain') ? 'white-space:pre-wrap' : '');
      bare.innerHTML = el.innerHTML;
      el.hidden = true;
      el.after(bare);
      await new Promise((r) => setTimeout(r, 300));`);
    figures[`${kind}Bare`] = await keystrokes('.bare');
    await s.run("document.querySelector('.bare').remove(); document.getElementById('editor').hidden = false;");
  }
  const ratio = (a, b) => (a / b).toFixed(2);
  console.log(`keystroke in 1 MB of HTML: median ${figures.html.toFixed(1)} ms, bare element ${figures.htmlBare.toFixed(1)} ms ` +
    `(ratio ${ratio(figures.html, figures.htmlBare)}; goal <= 1.2)`);
  console.log(`keystroke in 1 MB of plain text: median ${figures.text.toFixed(1)} ms, bare element ${figures.textBare.toFixed(1)} ms ` +
    `(ratio ${ratio(figures.text, figures.textBare)}; goal <= 1.2)`);

  // The word count's update after a keystroke (taking in the engine's change records and recounting
  // the blocks they touched), next to counting the whole document afresh and to the bare keystroke.
  const words = await s.run(`
    const { editor } = await import('./main.js');
    const { WordCounter, countNode } = await import('./readers/words.js');
    const el = document.getElementById('editor');
    editor.setHTML(args[0].map((p) => '<p>' + p + '</p>').join(''));
    await editor.loading;
    await new Promise((r) => setTimeout(r, 300));
    const counter = new WordCounter(editor);
    counter.count();
    const p = el.children[el.children.length >> 1];
    el.focus();
    getSelection().collapse(p.firstChild, p.firstChild.length >> 1);
    const update = [];
    const full = [];
    for (let i = 0; i < 21; i++) {
      document.execCommand('insertText', false, i % 5 === 4 ? ' ' : 'x');
      await new Promise((r) => setTimeout(r, 20));
      let start = performance.now();
      counter.count();
      update.push(performance.now() - start);
      start = performance.now();
      countNode(el);
      full.push(performance.now() - start);
    }
    // The engine's clock is coarse (whole milliseconds here): the update's mean over the run says
    // more than a median of zeros.
    const mean = (t) => t.reduce((a, b) => a + b, 0) / t.length;
    const median = (t) => t.sort((a, b) => a - b)[t.length >> 1];
    return { update: mean(update), full: median(full), words: counter.count() };`, paragraphs);
  console.log(`word count after a keystroke in 1 MB of HTML (${words.words.toLocaleString('en-US')} words): ` +
    `update ${words.update.toFixed(2)} ms (mean), counting the whole document ${words.full.toFixed(1)} ms, ` +
    `bare keystroke ${figures.htmlBare.toFixed(1)} ms (goal: update well under the bare keystroke)`);

  // A book-length document as PDF, against the engine's own PDF of the same page (its document and
  // its styles, none of the program's), each made three times in turn: what numbering the pages
  // costs. The text's digest and the page count tell one build's PDF from another's.
  const bookFile = h.path('book.pdf');
  const enginePdf = h.path('engine.pdf');
  const pageFile = h.path('book-page.html');
  await grant(s, bookFile);
  writeFileSync(pageFile, await s.run(`
    const { editor } = await import('./main.js');
    editor.setHTML(args[0]);
    await editor.loading;
    await new Promise((r) => setTimeout(r, 300));
    const css = [...document.styleSheets].map((sheet) => [...sheet.cssRules].map((r) => r.cssText).join('\\n')).join('\\n');
    const copy = document.documentElement.cloneNode(true);
    copy.querySelectorAll('script, link, style').forEach((n) => n.remove());
    const style = document.createElement('style');
    style.textContent = css;
    copy.querySelector('head').append(style);
    return '<!doctype html>\\n' + copy.outerHTML;`, paragraphs.map((p) => `<p>${p}</p>`).join('')));
  const ours = [];
  const engine = [];
  for (let i = 0; i < 3; i++) {
    ours.push(await s.run(`
      const start = performance.now();
      await __SHELL__.print.pdf(args[0]);
      return performance.now() - start;`, bookFile));
    engine.push(Number(execFileSync(join(BUILD, 'tsl-engine-pdf'), [pageFile, enginePdf], { env: h.env, encoding: 'utf8' })));
  }
  const pagesOf = (f) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [f], { encoding: 'utf8' }))[1]);
  const digest = createHash('sha256').update(execFileSync('pdftotext', [bookFile, '-'])).digest('hex').slice(0, 12);
  const mid = (t) => t.sort((x, y) => x - y)[1];
  console.log(`PDF export of 1 MB of HTML: ${(mid(ours) / 1000).toFixed(2)} s for ${pagesOf(bookFile)} pages (text ${digest}), ` +
    `the engine's own PDF of the same page ${(mid(engine) / 1000).toFixed(2)} s for ${pagesOf(enginePdf)} pages: ` +
    `${(mid(ours) / mid(engine)).toFixed(2)}x (goal at most 1.3x)`);

  const open = await s.run(`
    const { editor } = await import('./main.js');
    const { refreshReferences } = await import('./references.js');
    const el = document.getElementById('editor');
    const t = [];
    for (let i = 0; i < 5; i++) {
      editor.setHTML('');
      await new Promise((r) => setTimeout(r, 100));
      const start = performance.now();
      const text = await __SHELL__.core.invoke('read_file', { path: args[0] });
      const read = performance.now();
      editor.setText(text);
      void el.offsetHeight;
      await editor.loading;
      const shown = performance.now();
      refreshReferences(el);
      t.push([read - start, shown - read, performance.now() - shown]);
    }
    t.sort((a, b) => (a[0] + a[1] + a[2]) - (b[0] + b[1] + b[2]));
    return t[2];`, file);
  console.log(`open a 1 MB text file: ${(open[0] + open[1] + open[2]).toFixed(0)} ms (read ${open[0].toFixed(0)}, ` +
    `shown ${open[1].toFixed(0)}, underlined ${open[2].toFixed(0)}; goal < 1000)`);

  const quote = await s.run(`
    const m = await import('./main.js');
    const el = document.getElementById('editor');
    const out = { insert: [], undo: [] };
    for (let i = 0; i < 7; i++) {
      m.editor.setHTML(args[0].map((p) => '<p>' + p + '</p>').join(''));
      await m.editor.loading;
      await new Promise((r) => setTimeout(r, 200));
      const p = el.children[el.children.length >> 1];
      getSelection().collapse(p.firstChild, p.firstChild.length >> 1);
      let start = performance.now();
      m.insertVerseHTML('John 11:35', 'Jesus wept.');
      void el.offsetHeight;
      out.insert.push(performance.now() - start);
      await new Promise((r) => setTimeout(r, 50));
      start = performance.now();
      m.editor.undo();
      void el.offsetHeight;
      out.undo.push(performance.now() - start);
    }
    return { insert: out.insert.sort((a, b) => a - b)[3], undo: out.undo.sort((a, b) => a - b)[3] };`, paragraphs);
  console.log(`quotation in the middle of 1 MB of HTML: insert ${quote.insert.toFixed(1)} ms, undo ${quote.undo.toFixed(1)} ms (goal < 50 each)`);
} finally {
  await s.quit();
  await h.stop();
}
