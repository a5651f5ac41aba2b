// Save As, printing, PDF export and the word count, as a writer uses them.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, existsSync, writeFileSync, symlinkSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { appForFile, findAccessible, waitFor, waitUntil, sleep, shellCaughtUp } from '../lib/harness.mjs';
import { Key } from '../lib/webdriver.mjs';
import { seeded, seedFrom } from '../lib/random.mjs';
import { countColour } from '../lib/png.mjs';
import { passage } from '../lib/quotations.mjs';

const { h, s } = appForFile({ bible: true });

const F12 = '\uE03C';

const reset = () => s.run(`
  const m = await import('./main.js');
  m.editor.setHTML(''); m.state.filePath = null; m.state.dirty = false; m.refreshStatus(); m.flashInfo('');
  m.editor.focus();`);
const load = (html, path = null, dirty = true, session = s) => session.run(`
  const m = await import('./main.js');
  m.editor.setHTML(args[0]); m.state.filePath = args[1]; m.state.dirty = args[2]; m.refreshStatus(); m.editor.focus();`,
html, path, dirty);
const status = () => s.run(`return { file: document.getElementById('status-file').textContent,
  dirty: document.getElementById('status-dirty').textContent, info: document.getElementById('status-info').textContent,
  title: document.title, path: (await import('./main.js')).state.filePath }`);
let dirCount = 0;
const freshDir = () => {
  const d = h.path(`out${++dirCount}`);
  mkdirSync(d);
  return d;
};
const pdfText = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
const pageText = (file, n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), file, '-'], { encoding: 'utf8' })
  .replace(/\s+/g, ' ');
const pdfInfo = (file) => execFileSync('pdfinfo', [file], { encoding: 'utf8' });
const pdfPages = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);

// The text of a PDF that a print job is still writing, once it is whole.
async function settledPdfText(file) {
  for (let i = 0; ; i++) {
    try {
      return pdfText(file);
    } catch (e) {
      if (i > 300) throw e;
      await sleep(100);
    }
  }
}

// Every piece in the text, each after the one before.
function assertInOrder(text, pieces) {
  let at = 0;
  for (const piece of pieces) {
    const found = text.indexOf(piece, at);
    assert.ok(found >= 0, `"${piece}" missing after offset ${at} in: ${text}`);
    at = found + piece.length;
  }
}

describe('Save As', () => {
  beforeEach(reset);

  test('writes the format the new name names and carries the new path: HTML to text and back', async () => {
    const dir = freshDir();
    const fragment = '<h1>Grace</h1><p>First <b>bold</b> line</p><ul><li>one</li></ul>';
    await load(fragment, join(dir, 'sermon.html'));
    await s.chord(F12);
    await h.answerSave(join(dir, 'sermon.txt'));
    // A formatted document going to a text path for the first time asks once.
    await h.focusWindow('Save as plain text\\?');
    await h.xdotool('key', 'alt+t');
    await h.windowGone('Save as plain text\\?');
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'sermon.txt'");
    assert.match(readFileSync(join(dir, 'sermon.txt'), 'utf8'), /^Grace\n[\s\S]*First bold line[\s\S]*• one/);
    assert.deepEqual(await status(), { file: 'sermon.txt', dirty: '', info: '', title: 'sermon.txt — Tessaline',
      path: join(dir, 'sermon.txt') });
    assert.equal(existsSync(join(dir, 'sermon.html')), false);

    await s.type('#editor', 'more');
    await s.click('#more-button');
    await s.click('#more-menu button[data-cmd="save-as"]');
    await h.answerSave(join(dir, 'copy.HTM'));
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'copy.HTM'");
    assert.equal(readFileSync(join(dir, 'copy.HTM'), 'utf8'), await s.run("return (await import('./main.js')).editor.getHTML()"));
    assert.match(readFileSync(join(dir, 'copy.HTM'), 'utf8'), /^<h1>[^<]*Grace<\/h1><p>[^<]*First <b>bold<\/b>/);
    assert.equal((await status()).dirty, '');
    // Save goes on writing to the new path.
    await s.type('#editor', '!');
    await s.chord(Key.CONTROL, 's');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.match(readFileSync(join(dir, 'copy.HTM'), 'utf8'), /!/);
  });

  test('a text file saved as HTML opens again as it was shown, runs of spaces and tabs included', async () => {
    const dir = freshDir();
    const text = 'Outline\n\tfirst  point\n\tsecond point';
    writeFileSync(join(dir, 'outline.txt'), text);
    await s.chord(Key.CONTROL, 'o');
    await h.answerOpen(join(dir, 'outline.txt'));
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'outline.txt'");
    await s.chord(F12);
    await h.answerSave(join(dir, 'outline.html'));
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'outline.html'");
    await s.chord(Key.CONTROL, 'o');
    await h.answerOpen(join(dir, 'outline.html'));
    await waitUntil(s, "return (await import('./main.js')).state.dirty === false && !document.getElementById('editor').classList.contains('plain')");
    assert.equal((await status()).info, '');
    assert.equal(await s.run("return document.getElementById('editor').innerText"), `${text.replaceAll('\n', '\n\n')}\n\n`);
  });

  test('proposes the current file, asking before replacing it; an untitled document proposes its first words', async () => {
    const dir = freshDir();
    writeFileSync(join(dir, 'notes.html'), 'old');
    await load('<p>new words</p>', join(dir, 'notes.html'));
    await s.chord(F12);
    await h.focusWindow('Save File');
    const shown = await h.shownWindows();
    await h.xdotool('key', 'Return');
    await h.newWindowShown(shown, 'the question whether to replace notes.html');
    await h.xdotool('key', 'Return');
    await h.windowGone('Save File');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.equal(readFileSync(join(dir, 'notes.html'), 'utf8'), '<p>new words</p>');

    await load('<p>fresh</p>');
    await s.chord(F12);
    await h.answerSaveKeepingName(dir);
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'fresh.html'");
    assert.equal(readFileSync(join(dir, 'fresh.html'), 'utf8'), '<p>fresh</p>');
  });

  test('Cancel changes nothing; a failure is told and keeps the old path and the edited mark', async () => {
    const dir = freshDir();
    await load('<p>keep me</p>', join(dir, 'kept.html'));
    const before = await status();
    await s.chord(F12);
    await h.cancelDialog('Save File');
    await shellCaughtUp(s);
    assert.deepEqual(await status(), before);
    assert.deepEqual(readdirSync(dir), []);

    // The file chooser only takes folders that exist: a link into a missing one fails the write.
    const link = join(dir, 'elsewhere.txt');
    symlinkSync(join(dir, 'missing', 'elsewhere.txt'), link);
    await s.chord(F12);
    await h.answerSave(link, { replace: true });
    await waitUntil(s, "return document.getElementById('status-info').textContent !== ''");
    assert.deepEqual(await status(), { ...before, info: `Couldn't write ${link}: No such file or directory (os error 2)` });
    assert.equal(existsSync(join(dir, 'missing')), false);
  });
});

const SERMON = `<h1>The Good Shepherd</h1><p>Opening words about sheep.</p>
<ul><li>First point listed</li><li>Second point listed</li></ul><h2>Closing thoughts</h2><p>Final paragraph here.</p>`;

async function sermonWithQuotes(session = s) {
  await load(SERMON, '/docs/sermon.notes.html', true, session);
  // Two quotations, inserted through the panel as a writer would.
  for (const [ref, after] of [['John 10:11', 'Opening words about sheep.'], ['Psalm 23:1', 'Final paragraph here.']]) {
    await session.run(`const p = [...document.querySelectorAll('#editor p')].find((e) => e.textContent === args[0]);
      const r = document.createRange(); r.setStart(p.firstChild, p.firstChild.length); r.collapse(true);
      getSelection().removeAllRanges(); getSelection().addRange(r);`, after);
    await session.run("document.getElementById('ref-input').value = args[0]; document.getElementById('ref-insert').click();", ref);
  }
  await waitUntil(session, "return document.querySelectorAll('#editor blockquote').length === 2");
  // The citations are underlined on screen; the page is ready as the writer sees it.
  await waitUntil(session, "const h = CSS.highlights.get('bible-ref'); return !!h && h.size >= 2");
}

// The citations' underline as the screen shows it (the accent seen through the citation's opacity).
async function citationUnderlinePixels() {
  await s.run("document.querySelector('main').scrollTop = 0; getSelection().removeAllRanges();");
  await s.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  const rects = await s.run(`return [...document.querySelectorAll('#editor cite')].map((c) => {
    const b = c.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; })`);
  const png = await s.screenshot();
  return rects.reduce((n, rect) => n + countColour(png, rect, [201, 117, 98], 60), 0);
}

describe('PDF export', () => {
  beforeEach(reset);

  test('proposes {name}.pdf and writes the document alone: words in order, citations, none of the controls', async () => {
    const dir = freshDir();
    await sermonWithQuotes();
    const underlined = await citationUnderlinePixels();
    assert.ok(underlined > 20, `underline pixels before the export: ${underlined}`);
    await s.chord(Key.CONTROL, Key.SHIFT, 'e');
    await h.answerSaveKeepingName(dir);
    await waitUntil(s, "return document.getElementById('status-info').textContent === 'Exported sermon.notes.pdf'",
      { timeout: 30000 });
    const file = join(dir, 'sermon.notes.pdf');
    const text = pdfText(file);
    assertInOrder(text, ['The Good Shepherd', 'Opening words about sheep.', 'I am the good shepherd',
      'John 10:11 (KJV)', 'First point listed', 'Second point listed', 'Closing thoughts', 'Final paragraph here.',
      'The LORD [is] my shepherd', 'Psalms 23:1 (KJV)']);
    for (const control of ['Save', 'Bible', 'Untitled', 'words ·', ' min', 'Edited', 'Tessaline', 'Start writing', 'Insert', 'Search']) {
      assert.equal(text.includes(control), false, `${control} printed in: ${text}`);
    }
    // Export leaves the document as it was, underlining included: drawn on screen again.
    const st = await status();
    assert.deepEqual([st.path, st.dirty], ['/docs/sermon.notes.html', '• Edited']);
    const after = await citationUnderlinePixels();
    assert.ok(after >= underlined * 0.8, `underline pixels: ${underlined} before the export, ${after} after`);
  });

  test('a long document flows over pages, all of it, into a PDF proposed beside it', async () => {
    const dir = freshDir();
    const paragraphs = Array.from({ length: 150 }, (_, i) =>
      `<p>Paragraph number ${i + 1} goes on for a while so that it wraps over more than one line of the printed page, as sermons do.</p>`);
    await load(paragraphs.join(''), join(dir, 'long.txt'));
    await s.run("(await import('./app/printing.js')).exportPDF()");
    // Proposed beside the document: accepted as it is.
    await h.focusWindow('Save File');
    await h.xdotool('key', 'Return');
    await h.windowGone('Save File');
    await waitUntil(s, "return document.getElementById('status-info').textContent === 'Exported long.pdf'", { timeout: 30000 });
    const file = join(dir, 'long.pdf');
    const pages = pdfPages(file);
    assert.ok(pages >= 5, `pages: ${pages}`);
    assertInOrder(pdfText(file), ['Paragraph number 1 ', 'Paragraph number 75 ', 'Paragraph number 150 goes on']);
    // Each page carries its number at the foot, and from the second on the document's name at the head;
    // the file's title is the document's name alone.
    for (const n of [1, 2, pages]) {
      const text = pageText(file, n);
      assert.ok(text.trimEnd().endsWith(`${n} of ${pages}`), `page ${n}: ${text}`);
      assert.equal(text.trimStart().startsWith('long.txt '), n > 1, `page ${n}: ${text}`);
    }
    assert.match(pdfInfo(file), /^Title:\s+long\.txt$/m);
  });

  test('the first heading runs at the head of the pages; Large Print sets the text half as large again', async () => {
    const dir = freshDir();
    const paragraphs = Array.from({ length: 60 }, (_, i) =>
      `<p>Paragraph number ${i + 1} goes on for a while so that it wraps over more than one line of the printed page.</p>`);
    await load(`<h1>Grace Abounding</h1>${paragraphs.join('')}`, join(dir, 'grace.html'));
    const exportTo = async (name) => {
      await s.run("(await import('./app/printing.js')).exportPDF()");
      await h.answerSave(join(dir, name));
      await waitUntil(s, `return document.getElementById('status-info').textContent === 'Exported ${name}'`, { timeout: 30000 });
      return join(dir, name);
    };
    const normal = await exportTo('normal.pdf');
    await s.click('#more-button');
    await s.click('button[data-cmd="large-print"]');
    // Checked, the menu gone, and the status bar saying so while it is on.
    assert.deepEqual(await s.run(`return [document.querySelector('button[data-cmd="large-print"]').getAttribute('aria-checked'),
      document.getElementById('more-menu').hidden, document.getElementById('status-print').textContent]`), ['true', true, 'Large Print']);
    const large = await exportTo('large.pdf');
    await s.run("(await import('./main.js')).COMMANDS['large-print']()");
    assert.equal(await s.run("return document.getElementById('status-print').textContent"), '');
    assert.ok(pdfPages(large) >= pdfPages(normal) * 1.4, `pages: ${pdfPages(normal)} normal, ${pdfPages(large)} large`);
    // The page numbers grow with the text: the height of the foot's "of", the page's last word.
    const footHeight = (file) => {
      const words = [...execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', file, '-'], { encoding: 'utf8' })
        .matchAll(/<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<\/word>/g)];
      const [, top, bottom, word] = words[words.length - 2];
      assert.equal(word, 'of');
      return Number(bottom) - Number(top);
    };
    const [normalFoot, largeFoot] = [footHeight(normal), footHeight(large)];
    assert.ok(largeFoot > normalFoot * 1.4 && largeFoot < normalFoot * 1.6, `the foot ${normalFoot} high, ${largeFoot} in large print`);
    for (const file of [normal, large]) {
      assert.ok(pageText(file, 2).trimStart().startsWith('Grace Abounding '), pageText(file, 2));
      assert.equal(pageText(file, 1).trimStart().startsWith('Grace Abounding Grace Abounding'), false);
      assert.match(pdfInfo(file), /^Title:\s+grace\.html$/m);
    }
  });

  test('outlines are numbered 1., a., i.; a line leading into a quotation stays on its page; the zoom changes nothing', async () => {
    const dir = freshDir();
    const outline = '<ol><li>One<ol><li>Sub<ol><li>Subsub<ol><li>Deep</li></ol></li></ol></li></ol></li><li>Two</li></ol>';
    const exportTo = async (name) => {
      await s.run("(await import('./app/printing.js')).exportPDF()");
      await h.answerSave(join(dir, name));
      await waitUntil(s, `return document.getElementById('status-info').textContent === 'Exported ${name}'`, { timeout: 30000 });
      return join(dir, name);
    };
    const pageOf = (file, piece) => {
      for (let n = 1; n <= pdfPages(file); n++) if (pageText(file, n).includes(piece)) return n;
      return 0;
    };
    // The lead-in comes nearer the foot of the first page with each paragraph before it: on one of
    // these counts the quotation would start the next page without it.
    for (let count = 15; count <= 19; count++) {
      const paragraphs = Array.from({ length: count }, (_, i) =>
        `<p>Paragraph ${i + 1} goes on for a while so that it wraps over more than one line of the page.</p>`);
      await load(`${outline}${paragraphs.join('')}<p>And God said:</p>${passage('Genesis', 1, 3)}<p>After.</p>`,
        join(dir, `lead-${count}.html`));
      const file = await exportTo(`lead-${count}.pdf`);
      if (count === 15) assertInOrder(pdfText(file), ['1. One', 'a. Sub', 'i. Subsub', '1. Deep', '2. Two']);
      assert.equal(pageOf(file, 'And God said:'), pageOf(file, 'Let there be light'), `${count} paragraphs`);
    }
    // Zoomed, the document prints as it did.
    const plain = join(dir, 'lead-19.pdf');
    await s.run("for (let i = 0; i < 5; i++) (await import('./main.js')).COMMANDS['zoom-in']()");
    assert.equal(await s.run("return document.getElementById('status-zoom').textContent"), 'Zoom 170%');
    const zoomed = await exportTo('zoomed.pdf');
    await s.run("(await import('./main.js')).COMMANDS['zoom-reset']()");
    assert.equal(pdfText(zoomed), pdfText(plain));
    assert.equal(pdfPages(zoomed), pdfPages(plain));
  });

  test('a failure is told, and neither the file nor the document changes', async () => {
    const dir = freshDir();
    await load('<p>text</p>', join(dir, 'a.html'));
    const link = join(dir, 'a.pdf');
    symlinkSync(join(dir, 'gone', 'a.pdf'), link);
    await s.chord(Key.CONTROL, Key.SHIFT, 'e');
    await h.answerSave(link, { replace: true });
    // "Exporting PDF…" shows while the export runs; the failure replaces it.
    await waitUntil(s, "return !['', 'Exporting PDF…'].includes(document.getElementById('status-info').textContent)",
      { timeout: 30000 });
    const st = await status();
    assert.equal(st.info, `Couldn't export ${link}: No such file or directory (os error 2)`);
    assert.deepEqual([st.path, st.dirty], [join(dir, 'a.html'), '• Edited']);
    assert.deepEqual(readdirSync(dir), ['a.pdf']);
    assert.equal(existsSync(join(dir, 'gone')), false);
  });
});

describe('printing', () => {
  beforeEach(reset);

  // GTK's print dialog is read through the accessibility bus, in an application of its own: only
  // this test has the bus and what it costs the toolkit.
  const { h: ah, s: as } = appForFile({ bible: true, a11y: true });

  test('GTK\'s print dialog, driven to print to a file, prints the document alone', async () => {
    await sermonWithQuotes(as);
    const out = ah.path('printed.pdf');
    await as.chord(Key.CONTROL, 'p');
    // The dialog as a user goes through it: the "Print to File" printer, its file, then Print.
    await ah.focusWindow('Print');
    // The printers come in from their back ends after the dialog shows; each key waits for what it acts on.
    const printers = (tree) => findAccessible(tree, (n) => n.role === 'table' && n.rows?.some((r) => r.includes('Print to File')));
    const fileButton = (tree) => findAccessible(tree, (n) => n.role === 'push button' && n.name.endsWith('.pdf'));
    await waitFor('the Print dialog to list "Print to File"', async () => printers(await ah.accessibleTree('Print')));
    await ah.xdotool('key', 'Down');
    await waitFor('"Print to File" chosen and its file button shown', async () => {
      const tree = await ah.accessibleTree('Print');
      const list = printers(tree);
      return list?.focused && list.rows[list.selectedRows[0]]?.includes('Print to File') && fileButton(tree);
    });
    await ah.xdotool('key', 'Tab');
    await waitFor('the file button to have the keyboard', async () => fileButton(await ah.accessibleTree('Print'))?.focused);
    await ah.xdotool('key', 'space');
    await ah.focusWindow('Select a filename');
    await ah.xdotool('key', 'ctrl+a');
    await ah.xdotool('type', '--delay', '5', out);
    await ah.xdotool('key', 'Return');
    await ah.windowGone('Select a filename');
    await ah.focusWindow('Print');
    await ah.xdotool('key', 'alt+p');
    await ah.windowGone('Print');
    const text = await settledPdfText(out);
    assertInOrder(text, ['The Good Shepherd', 'I am the good shepherd', 'John 10:11 (KJV)', 'Psalms 23:1 (KJV)']);
    // Paper takes the same path as a PDF: numbered pages.
    assert.ok(pageText(out, 1).trimEnd().endsWith(`1 of ${pdfPages(out)}`), pageText(out, 1));
    assert.equal(text.includes('Bible'), false);
    assert.ok(await as.run("const h = CSS.highlights.get('bible-ref'); return !!h && h.size >= 2"));
  });

  test('cancelled, it prints nothing and tells nothing', async () => {
    await load('<p>text</p>');
    await s.run("window.printed = (await import('./app/printing.js')).printDocument().then(() => 'done')");
    await h.cancelDialog('Print');
    assert.equal(await s.run('return await window.printed'), 'done');
    assert.equal((await status()).info, '');
  });
});

describe('the More menu', () => {
  beforeEach(reset);

  test('Escape closes it, opened by the mouse or by the keyboard, and the focus goes back to the document', async () => {
    const menu = () => s.run(`const b = document.getElementById('more-button');
      return { open: !document.getElementById('more-menu').hidden, expanded: b.getAttribute('aria-expanded'),
        focus: document.activeElement.id || document.activeElement.dataset.cmd || document.activeElement.localName }`);
    await load('<p>Notes</p>');
    await s.click('#more-button');
    assert.deepEqual(await menu(), { open: true, expanded: 'true', focus: 'editor' });
    await s.chord(Key.ESCAPE);
    assert.deepEqual(await menu(), { open: false, expanded: 'false', focus: 'editor' });
    assert.equal(await s.run("return (await import('./main.js')).editor.getHTML()"), '<p>Notes</p>');

    await s.run("document.getElementById('more-button').focus()");
    await s.chord(Key.ENTER);
    assert.deepEqual(await menu(), { open: true, expanded: 'true', focus: 'new-window' });
    await s.chord(Key.ARROW_UP);
    assert.equal((await menu()).focus, 'quote-reference');
    await s.chord(Key.ESCAPE);
    assert.deepEqual(await menu(), { open: false, expanded: 'false', focus: 'editor' });
  });
});

describe('word count', () => {
  beforeEach(reset);

  test('the status bar counts as the writer types and selects', async () => {
    const words = () => s.run("return document.getElementById('status-words').textContent");
    await waitUntil(s, "return document.getElementById('status-words').textContent === '0 words'");
    await s.type('#editor', 'Amen');
    await waitUntil(s, "return document.getElementById('status-words').textContent === '1 word · < 1 min'");
    await s.type('#editor', ' and amen, see John 3:16');
    await waitUntil(s, "return document.getElementById('status-words').textContent === '6 words · < 1 min'");
    await s.chord(Key.CONTROL, 'a');
    await waitUntil(s, "return document.getElementById('status-words').textContent === '6 of 6 words · < 1 min'");
    await load(`<p>${'word '.repeat(1300)}</p>`);
    await waitUntil(s, "return document.getElementById('status-words').textContent.startsWith('1,300 words')");
    assert.equal(await words(), '1,300 words · 10 min');
  });

  test('the kept count matches a full count after every step of a random editing run', async (t) => {
    const seed = seedFrom(t, 'SEED', () => Date.now() % 100000);
    const rand = seeded(seed);
    const steps = ['type', 'enter', 'backspace', 'delete', 'undo', 'redo', 'select-delete', 'quote', 'paste', 'load'];
    const starts = [
      '<p>Start of the text</p><blockquote>quoted words <cite>— John 1:1 (KJV)</cite></blockquote><p>end</p>',
      // As a large document is loaded: blocks inside slices, which are containers only.
      '<div data-slice=""><p>first slice</p><p>of two</p></div><div data-slice=""><p>second slice</p><ul><li>item</li></ul></div>',
    ];
    for (const start of starts) {
      await load('');
      await s.run(`const { WordCounter } = await import('./readers/words.js');
        const { editor } = await import('./main.js');
        editor.el.innerHTML = args[0];
        await editor.whenPaused();
        window.kept = new WordCounter(editor);`, start);
      const log = [];
      for (let i = 0; i < 40; i++) {
        const step = steps[rand(steps.length)];
        log.push(step);
        const r = await s.run(`
          const m = await import('./main.js');
          const { countNode } = await import('./readers/words.js');
          const el = document.getElementById('editor');
          const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          const texts = []; for (let n = w.nextNode(); n; n = w.nextNode()) texts.push(n);
          m.editor.focus();
          if (texts.length) {
            const t = texts[Math.floor(args[1] * texts.length)];
            getSelection().collapse(t, Math.floor(args[1] * t.length));
          }
          switch (args[0]) {
            case 'type': document.execCommand('insertText', false, 'new words here'); break;
            case 'enter': document.execCommand('insertParagraph'); break;
            case 'backspace': document.execCommand('delete'); break;
            case 'delete': document.execCommand('forwardDelete'); break;
            case 'undo': m.editor.undo(); break;
            case 'redo': m.editor.redo(); break;
            case 'select-delete': getSelection().modify('extend', 'forward', 'word');
              getSelection().modify('extend', 'forward', 'line'); document.execCommand('delete'); break;
            case 'quote': m.insertVerseHTML('Jude 1:25', 'To the only wise God our Saviour'); break;
            case 'paste': document.execCommand('insertHTML', false, '<p>pasted <b>bo</b>ld</p><p>two</p>'); break;
            case 'load': m.editor.setHTML('<h2>Loaded anew</h2><p>with some words</p>'); break;
          }
          await new Promise((r) => setTimeout(r, 0));
          return [window.kept.count(), countNode(el)];`, step, rand(1000) / 1000);
        assert.equal(r[0], r[1], `seed ${seed} (SEED=${seed} to repeat), after steps ${log.join(', ')}`);
      }
    }
  });
});
