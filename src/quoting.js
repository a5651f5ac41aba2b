// Which reference a point or a selection of the document stands on, found the way the
// highlighting finds references: in the text of the block that holds it.
import { scan } from './bible.js';
import { BLOCK_SEL, collect } from './references.js';

// The outermost quotation around the node, else its nearest block, inside root.
function blockOf(root, node) {
  const start = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  let quote = null;
  for (let n = start; n && n !== root; n = n.parentElement) if (n.localName === 'blockquote') quote = n;
  if (quote) return quote;
  const block = start && start !== root ? start.closest(BLOCK_SEL) : null;
  return block && root.contains(block) && block !== root ? block : root;
}

// A point's offset in the flattened text of its block: inside a text node, where it stands; at an
// element boundary, where the next text begins.
function textOffset(spans, text, node, offset) {
  if (node.nodeType === Node.TEXT_NODE) {
    const span = spans.find((sp) => sp.node === node);
    if (span) return span.start + offset;
  }
  const at = document.createRange();
  at.setStart(node, offset);
  const after = spans.find((sp) => at.comparePoint(sp.node, 0) >= 0);
  return after ? after.start : text.length;
}

// The reference under a collapsed range, or the first one a selection touches, in the block of
// the range's start; with the point the quotation goes after. Null when there is none.
export function referenceIn(root, range) {
  const node = range.startContainer;
  if (!root.contains(node)) return null;
  const block = blockOf(root, node);
  // Only the one block is read: a reference never runs from one block into the next.
  const { text, nodes } = collect(block);
  const from = textOffset(nodes, text, node, range.startOffset);
  let to = from;
  if (!range.collapsed) {
    to = block.contains(range.endContainer) ? textOffset(nodes, text, range.endContainer, range.endOffset) : text.length;
  }
  const match = scan(text).find((m) => (from === to ? m.start <= from && from <= m.end : m.start < to && m.end > from));
  return match ? { ref: match.ref, node, offset: range.startOffset } : null;
}
