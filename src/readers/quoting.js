// Which reference a point or a selection of the document stands on, found the way the
// underlining finds references: in the text of the unit that holds it.
import { scan } from '../bible.js';
import { groupOf, offsetAt, textOf, unitLevel } from '../document/doctext.js';
import { blockAt, quotationAt } from '../document/schema.js';

// The nodes read for a point: the whole quotation around it, else its block, else the run of
// loose text it stands in.
function around(root, node) {
  const quote = quotationAt(root, node);
  if (quote) return [quote];
  const block = blockAt(root, node);
  if (block !== root) return [block];
  const level = unitLevel(root, node);
  return level ? groupOf(level) : [root];
}

// The reference under a collapsed range, or the first one a selection touches, in the block of
// the range's start; with the point the quotation goes after. Null when there is none.
export function referenceIn(root, range) {
  const node = range.startContainer;
  if (!root.contains(node)) return null;
  const members = node === root ? [root] : around(root, node);
  // Only the one block is read: a reference never runs from one block into the next.
  const { text, spans } = textOf(members, root);
  const inUnit = (n) => members.some((m) => m === n || m.contains(n));
  const from = offsetAt(spans, text.length, node, range.startOffset);
  let to = from;
  if (!range.collapsed) {
    to = inUnit(range.endContainer) ? offsetAt(spans, text.length, range.endContainer, range.endOffset) : text.length;
  }
  const match = scan(text).find((m) => (from === to ? m.start <= from && from <= m.end : m.start < to && m.end > from));
  return match ? { ref: match.ref, node, offset: range.startOffset } : null;
}
