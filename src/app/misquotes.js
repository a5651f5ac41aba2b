// A quotation whose words were changed still names the KJV in its citation: on paper, in a PDF or in
// a word processor's file it would pass for the KJV's text, since its "edited" mark is the screen's
// alone. So printing and every export that carries the quotations as they stand ask first, through
// the shell's question: the writer reviews the first such quotation, or sends the document anyway.
// The question is the writer's; nothing of it goes into any file.
import { differingNow } from '../readers/fidelity-marks.js';
import { askConfirm } from './shell.js';
import { tellFailure } from './status.js';

export const MISQUOTES_TITLE = 'Quotations differ from the KJV';

// What the question says of `count` differing quotations: the plural, or the singular for one.
export function misquotesText(count) {
  return count === 1
    ? '1 quotation no longer reads as the KJV text of its citation.'
    : `${count} quotations no longer read as the KJV text of their citation.`;
}

// Selects the quotation and brings it into view, the document focused.
function review(editor, quote) {
  editor.focus();
  const range = document.createRange();
  range.selectNodeContents(quote);
  const sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  quote.scrollIntoView({ block: 'center' });
}

// Whether the document may go out as it is: at once when every quotation reads as its citation says;
// else as the writer answers. `anyway` names the button that goes ahead ("_Export Anyway"); Review,
// the default, selects the first differing quotation and gives false.
export async function clearToSend(editor, { anyway = '_Export Anyway' } = {}) {
  const differing = differingNow();
  if (differing.length === 0) return true;
  let go;
  try {
    go = await askConfirm(misquotesText(differing.length), MISQUOTES_TITLE, { ok: anyway, cancel: '_Review' });
  } catch (e) {
    tellFailure(e);
    return false;
  }
  if (go) return true;
  // The first that differs once the question is answered: the document is the writer's meanwhile.
  const first = differingNow()[0];
  if (first) review(editor, first.quote);
  return false;
}
