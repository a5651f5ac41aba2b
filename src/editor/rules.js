// What every change of the document must keep. A rule is registered once, with the editor, and the
// editor runs it on every change whoever makes it: typing and the engine's own editing, paste,
// drop, formatting, size steps, headings and lists, Tab, replace, restore, undo and redo. No
// caller passes a rule what it must look at; the editor hands it the places the change acts on.
//
// A rule has two steps:
//   before(root, ranges)                   what it needs to know before the change, read at the
//                                          ranges the change acts on (the selection, a drop point)
//   keeps(root, records, known, change)    after the change, from its mutation records: whether it
//                                          kept the rule; false takes the whole change back
// `change` is { kind }: the input type or the command's name.
import {
  blockAt, holdsQuotation, isQuotation, isWholeQuotation, quotationAt, quotationsWithin,
} from '../document/schema.js';

// Changes that bring content in: the only ones that may add a quotation to the document.
const BRINGS_IN = new Set(['insertFromPaste', 'insertFromDrop', 'insertFromPasteAsQuotation', 'restore-quotation']);
// Undo and redo put back what the document was: every state they bring was accepted when it was
// made, or loaded as it is. Judging them again could only refuse the writer's own way back (a
// quotation the writer made whole by an edit must come apart again on undo).
const REPLAYS = new Set(['historyUndo', 'historyRedo']);

// The whole quotations an edit at the range may reach: those at its ends and within it, and those
// beside the lines its ends stand on (Backspace or Delete there would join a line to one).
function reachable(root, range, found) {
  for (const quote of quotationsWithin(root, range)) found.add(quote);
  for (const node of [range.startContainer, range.endContainer]) {
    if (!root.contains(node)) continue;
    const quote = quotationAt(root, node);
    if (quote) found.add(quote);
    const line = blockAt(root, node);
    if (line !== root) {
      if (isQuotation(line.previousElementSibling)) found.add(line.previousElementSibling);
      if (isQuotation(line.nextElementSibling)) found.add(line.nextElementSibling);
    }
  }
}

// Whether the node (a quotation added by the change) was in the document before it: it, or
// something holding it now, was taken out earlier in the same change and put back (an item
// moved in a list, a block moved out of one).
function moved(node, records) {
  for (const r of records) {
    for (const gone of r.removed) if (gone === node || (gone.nodeType === Node.ELEMENT_NODE && gone.contains(node))) return true;
  }
  return false;
}

const quotationsIn = (n) => (isQuotation(n) ? [n] : Array.prototype.filter.call(n.getElementsByTagName('blockquote'), isQuotation));

// A Scripture quotation is never split, merged with the text around it, nested, emptied of its
// citation or given letters in a verse number; a new one comes only from content brought in, and
// what is brought in is whole.
export const quotationsStayWhole = {
  before(root, ranges) {
    const found = new Set();
    for (const range of ranges) if (root.contains(range.commonAncestorContainer)) reachable(root, range, found);
    return [...found].filter((quote) => isWholeQuotation(root, quote));
  },

  keeps(root, records, guarded, { kind }) {
    if (REPLAYS.has(kind)) return true;
    for (const quote of guarded) {
      if (quote.isConnected && root.contains(quote) && !isWholeQuotation(root, quote)) return false;
    }
    const bringsIn = BRINGS_IN.has(kind);
    for (const r of records) {
      for (const n of r.added) {
        if (!n.isConnected || !holdsQuotation(n)) continue;
        if (bringsIn) {
          if (isQuotation(n) && !isWholeQuotation(root, n)) return false;
        } else if (guarded.length > 0 && quotationsIn(n).some((q) => !moved(q, records))) {
          // A quotation that was not there before: the engine split one in two.
          return false;
        }
      }
    }
    return true;
  },
};
