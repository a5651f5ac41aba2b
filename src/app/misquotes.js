// A quotation whose words were changed still names its translation in its citation: on paper, in a
// PDF or in a word processor's file it would pass for that translation's text, since its "edited" mark is the screen's
// alone. So printing and every export that carries the quotations as they stand ask first, through
// the shell's question: the writer reviews the first such quotation, or sends the document anyway.
// The question is the writer's; nothing of it goes into any file.
import { differingNow } from '../readers/fidelity-marks.js';
import { askConfirm } from './shell.js';
import { tellFailure } from './status.js';

// The question names the translation the differing quotations cite ("the KJV"), or none when they
// cite more than one.
export function misquotesTitle(translations = ['KJV']) {
  return translations.length === 1 ? `Quotations differ from the ${translations[0]}` : 'Quotations differ from their translations';
}

// What the question says of `count` differing quotations: the plural, or the singular for one.
export function misquotesText(count, translations = ['KJV']) {
  const text = translations.length === 1 ? `the ${translations[0]} text` : 'the text';
  return count === 1
    ? `1 quotation no longer reads as ${text} of its citation.`
    : `${count} quotations no longer read as ${text} of their citation.`;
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
    const translations = [...new Set(differing.map((d) => d.translation))];
    go = await askConfirm(misquotesText(differing.length, translations), misquotesTitle(translations),
      { ok: anyway, cancel: '_Review' });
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
