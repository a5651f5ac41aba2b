// Printing the document and exporting it as a PDF. Both print the page, which the stylesheet's print
// rules reduce to the document alone; the shell renders it, in GTK's print dialog or into a file, and
// puts the page numbers and the running title on every page of either.
import { askPath, baseName, exportName, state } from './file.js';
import { isHeading, isQuotation } from '../document/schema.js';
import { settleUnderlining } from '../references.js';
import { shell } from './shell.js';
import { flashInfo, tellFailure as tell, withProgress } from './status.js';

// The one editor, handed down by the page's entry.
let editor = null;

export function initPrinting(theEditor) {
  editor = theEditor;
}


// The document's highlights (references, found words) are marks of the screen, not of the text;
// they are taken off while the page is printed and put back after. The engine paints none of the
// ranges a highlight held when it was taken off, even once it is back, until each range is added
// anew: so they are.
function withoutHighlights() {
  if (typeof CSS === 'undefined' || !CSS.highlights) return () => {};
  // What is put back must be the underlining itself, not the copy shown while typing.
  settleUnderlining();
  const saved = [...CSS.highlights];
  CSS.highlights.clear();
  return () => {
    for (const [name, highlight] of saved) {
      if (!CSS.highlights.has(name)) CSS.highlights.set(name, highlight);
      const ranges = [...highlight];
      highlight.clear();
      for (const range of ranges) highlight.add(range);
    }
  };
}

const nextFrames = () => new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(resolve));
  // A window that is not shown draws no frames.
  setTimeout(resolve, 100);
});

const PDF_FILTERS = [{ name: 'PDF', extensions: ['pdf'] }];

// "{name}.pdf" from the document's base name less its last extension, in the document's folder: a
// PDF made to share or print is looked for beside its document.
export function pdfName(path) {
  return exportName(path, '.pdf', { beside: true });
}

// Large print: the document's text at about one and a half times its size, for reading at a
// pulpit, and the pages' marks with it. Chosen for the rest of the run; the status bar says so
// while it is on, since it changes nothing on screen.
const LARGE_PRINT = 1.5;
let largePrint = false;

export function toggleLargePrint() {
  largePrint = !largePrint;
  const item = document.querySelector('button[data-cmd="large-print"]');
  if (item) item.setAttribute('aria-checked', String(largePrint));
  document.getElementById('status-print').textContent = largePrint ? 'Large Print' : '';
}

// A quotation shorter than a third of a page is kept on one page; a longer one may break across
// pages (two lines at least on each side), rather than leave most of a page blank.
const THIRD_OF_A_PAGE_PX = 330;

// A line that leads into the quotation after it ("Jesus said:") is kept on the page of the
// quotation's start. The engine takes no notice of break-after: avoid, so the line is made to reach
// over the quotation's first lines (padding that a negative margin takes back, drawing nothing) and
// kept whole: where that does not fit, the line goes over to the next page with the quotation.
const LEAD_IN_REACH_PX = 3 * 16 * 1.6;

function leadInRule(el, i, scale) {
  const next = el.nextElementSibling;
  if (isQuotation(el) || !isQuotation(next) || !/:\s*$/.test(el.textContent)) return '';
  const margin = parseFloat(getComputedStyle(next).marginTop) || 0;
  const quoteHeight = next.getBoundingClientRect().height;
  // A quotation kept whole is reached over whole; a longer one, which may break, over its first lines.
  const reach = (margin + (quoteHeight * scale < THIRD_OF_A_PAGE_PX ? quoteHeight : LEAD_IN_REACH_PX)) * scale;
  return ` #editor > :nth-child(${i + 1}) { break-inside: avoid; padding-bottom: ${reach}px; margin-bottom: ${-reach}px; }`;
}

// What the pages carry beside the document: its name (the PDF's title), the running title at the
// head of every page from the second (the first heading, else the name) and the marks' scale. The
// rules for this one printing go in a style sheet of their own, outside the document.
function preparePages() {
  const name = baseName(state.filePath);
  const heading = Array.prototype.find.call(editor.el.children, (el) => isHeading(el) && el.textContent.trim());
  const title = heading ? heading.textContent.trim() : name;
  const scale = largePrint ? LARGE_PRINT : 1;
  const keep = [];
  let leadIns = '';
  Array.prototype.forEach.call(editor.el.children, (el, i) => {
    if (isQuotation(el) && el.getBoundingClientRect().height * scale < THIRD_OF_A_PAGE_PX) {
      keep.push(`#editor > :nth-child(${i + 1})`);
    }
    leadIns += leadInRule(el, i, scale);
  });
  const style = document.createElement('style');
  style.textContent = `@media print {${keep.length ? ` ${keep.join(', ')} { break-inside: avoid; }` : ''}${leadIns} }`;
  document.head.append(style);
  document.body.classList.toggle('large-print', largePrint);
  return {
    options: { name, title, scale },
    done: () => {
      style.remove();
      document.body.classList.remove('large-print');
    },
  };
}

export async function printDocument() {
  // A document still going in prints whole, once it is all in.
  if (editor.busy) await editor.settled();
  const restore = withoutHighlights();
  const pages = preparePages();
  try {
    // Without the shell, the browser's own printing.
    await shell.print.dialog(pages.options);
  } catch (e) {
    tell(e);
  } finally {
    pages.done();
    restore();
  }
}

export async function exportPDF() {
  const path = await askPath('save', { defaultPath: pdfName(state.filePath), filters: PDF_FILTERS });
  if (!path) return;
  if (editor.busy) await editor.settled();
  const restore = withoutHighlights();
  const pages = preparePages();
  try {
    // The engine draws nothing while it lays out the pages (a book-length document takes seconds),
    // so the message goes up, and is drawn, first.
    await withProgress('Exporting PDF…', async () => {
      await nextFrames();
      return shell.print.pdf(path, pages.options);
    }, 0);
  } catch (e) {
    tell(e);
    return;
  } finally {
    pages.done();
    restore();
  }
  flashInfo(`Exported ${baseName(path)}`);
}
