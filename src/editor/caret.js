// Where the caret is drawn, and scrolling just far enough to show it. The engine's own scrolling
// on focus shows the top of the whole document, wherever the caret is.
import { nodeLength } from './history.js';

// Room kept between a revealed caret and the edge of the view.
const REVEAL_MARGIN = 8;

// Where a caret at this point is drawn, as a box with top and bottom in the viewport. A caret
// beside no text (an empty line, between blocks) has no box of its own: the line it stands on
// gives it.
function caretBox(node, offset) {
  const range = document.createRange();
  range.setStart(node, offset);
  const rect = range.getClientRects()[0];
  if (rect && rect.height > 0) return rect;
  const child = node.nodeType === Node.ELEMENT_NODE ? node.childNodes[offset] ?? null : null;
  const el = child && child.nodeType === Node.ELEMENT_NODE ? child
    : node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  if (!el) return null;
  const box = el.getBoundingClientRect();
  const line = parseFloat(getComputedStyle(el).lineHeight) || 20;
  return { top: box.top, bottom: Math.min(box.bottom, box.top + line) };
}

// Scrolls the document just far enough for the caret (the selection's moving end) to be seen.
export function revealCaret(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.focusNode)) return;
  const scroller = root.closest('main') ?? document.scrollingElement;
  const caret = caretBox(sel.focusNode, sel.focusOffset);
  if (!scroller || !caret) return;
  const frame = scroller.getBoundingClientRect();
  const top = frame.top + scroller.clientTop + REVEAL_MARGIN;
  const bottom = frame.top + scroller.clientTop + scroller.clientHeight - REVEAL_MARGIN;
  if (caret.top < top) scroller.scrollTop -= top - caret.top;
  else if (caret.bottom > bottom) scroller.scrollTop += Math.min(caret.bottom - bottom, caret.top - top);
}

// Whether a remembered selection still fits the document.
export function fits(root, s) {
  return !!s && root.contains(s.anchor) && root.contains(s.focus) &&
    s.anchorOffset <= nodeLength(s.anchor) && s.focusOffset <= nodeLength(s.focus);
}

// The remembered selection as a range, in document order; null when it no longer fits.
export function rangeOf(root, s) {
  if (!fits(root, s)) return null;
  const range = document.createRange();
  range.setStart(s.anchor, s.anchorOffset);
  if (range.comparePoint(s.focus, s.focusOffset) < 0) range.setStart(s.focus, s.focusOffset);
  else range.setEnd(s.focus, s.focusOffset);
  return range;
}
