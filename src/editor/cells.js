// Moving between the cells of a table, as a word processor's Tab does: to the next cell in reading
// order (along the row, then down to the next row) or back, with the cell's content selected so that
// typing replaces it. Only the selection moves; the document is not changed.
import { placeCaret } from './positions.js';

// The table cell the caret stands in, the innermost one, below root; null outside any.
export function cellAt(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  for (let n = sel.focusNode; n && n !== root; n = n.parentNode) {
    if (n.nodeType === Node.ELEMENT_NODE && (n.localName === 'td' || n.localName === 'th')) return root.contains(n) ? n : null;
  }
  return null;
}

// The cells of the cell's own table (not those of a table inside a cell), in reading order.
function cellsOf(cell) {
  const table = cell.closest('table');
  const out = [];
  for (const row of table.rows) for (const c of row.cells) out.push(c);
  return out;
}

// Selects the next cell's content (the previous one's, `backwards`); gives whether there was one.
export function moveToCell(root, backwards) {
  const cell = cellAt(root);
  if (!cell) return false;
  const cells = cellsOf(cell);
  const next = cells[cells.indexOf(cell) + (backwards ? -1 : 1)];
  if (!next) return false;
  if (next.textContent === '') {
    const deepest = next.lastElementChild && next.lastElementChild.localName === 'p' ? next.lastElementChild : next;
    placeCaret(deepest, 0);
    return true;
  }
  const range = document.createRange();
  range.selectNodeContents(next);
  const sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  return true;
}
