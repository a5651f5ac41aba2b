// Every valid Scripture reference in the document, underlined while the writer types and previewed
// under the pointer: the face of three readers of the document. The index finds and counts the
// references, a unit of the document at a time (readers/reference-index.js); the underlining draws
// those in view (readers/underline.js); the preview shows a reference's verses (readers/hover.js).
// Display only: the document's nodes, caret and selection are never touched.
import { BLOCK_SELECTOR } from './document/schema.js';
import { hideTip, initReferenceHover } from './readers/hover.js';
import { initReferenceIndex } from './readers/reference-index.js';
import { initUnderline } from './readers/underline.js';

export {
  citedEntry, citedReferences, collect, lastMatches, lastNodes, locate, makeRange, nextOccurrence, onCitedChange,
  referencesNow, refreshReferences, updateReferences,
} from './readers/reference-index.js';
export { settleUnderlining, underlining } from './readers/underline.js';
export { initReferenceHover };

export const BLOCK_SEL = BLOCK_SELECTOR;

// Subscribes the three to the editor: the underlining first, so that it sees each edit before the
// index reads it.
export function initReferences(editor) {
  initUnderline(editor);
  initReferenceIndex(editor);
  // A preview left standing over a change would show what is no longer there.
  editor.onUpdate(() => hideTip());
}
