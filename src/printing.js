// Printing the document and exporting it as a PDF. Both print the page, which the stylesheet's print
// rules reduce to the document alone; the shell renders it, in GTK's print dialog or into a file.
import { askPath, baseName, editor, state } from './file.js';
import { settleUnderlining } from './references.js';
import { printer } from './shell.js';
import { flashInfo, tellFailure as tell, withProgress } from './status.js';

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
  const base = baseName(path) || 'Untitled';
  const slash = path ? path.lastIndexOf('/') : -1;
  const folder = slash >= 0 && slash > path.lastIndexOf('\\') ? path.slice(0, slash + 1) : '';
  return `${folder}${base.replace(/\.[^.]+$/, '')}.pdf`;
}

export async function printDocument() {
  // A document still going in prints whole, once it is all in.
  if (editor.busy) await editor.settled();
  const restore = withoutHighlights();
  try {
    if (printer) await printer.dialog();
    else window.print();
  } catch (e) {
    tell(e);
  } finally {
    restore();
  }
}

export async function exportPDF() {
  if (!printer) return;
  const path = await askPath('save', { defaultPath: pdfName(state.filePath), filters: PDF_FILTERS });
  if (!path) return;
  if (editor.busy) await editor.settled();
  const restore = withoutHighlights();
  try {
    // The engine draws nothing while it lays out the pages (a book-length document takes seconds),
    // so the message goes up, and is drawn, first.
    await withProgress('Exporting PDF…', async () => {
      await nextFrames();
      return printer.pdf(path);
    }, 0);
  } catch (e) {
    tell(e);
    return;
  } finally {
    restore();
  }
  flashInfo(`Exported ${baseName(path)}`);
}
