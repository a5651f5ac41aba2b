// Places in the document the editor's inside works with: where a caret can stand in a block, what
// lies between two points, and the small reshapings an insertion needs (a run of loose text made a
// paragraph, the white space where a block now splits a line).
import { isBlock } from '../document/schema.js';

export function emptyParagraph() {
  const p = document.createElement('p');
  p.appendChild(document.createElement('br'));
  return p;
}

// The nearest element with that tag around the node, below root.
export function enclosing(root, node, tag) {
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (n.nodeType === Node.ELEMENT_NODE && n.localName === tag) return n;
  }
  return null;
}

// Puts the run of inline nodes around a position of host into a new paragraph, so that it can be
// split like any other; the position is returned as it stands afterwards.
export function wrapRun(host, node, offset) {
  let index;
  if (node === host) {
    index = offset;
  } else {
    let child = node;
    while (child.parentNode !== host) child = child.parentNode;
    index = Array.prototype.indexOf.call(host.childNodes, child);
  }
  const kids = host.childNodes;
  let from = Math.min(index, kids.length);
  let to = from;
  if (node !== host) to = from + 1;
  while (from > 0 && !isBlock(kids[from - 1])) from--;
  while (to < kids.length && !isBlock(kids[to])) to++;
  const p = document.createElement('p');
  host.insertBefore(p, kids[from] ?? null);
  const run = Array.prototype.slice.call(kids, from + 1, to + 1);
  for (const n of run) p.appendChild(n);
  if (node === host) return { host: p, node: p, offset: offset - from };
  return { host: p, node, offset };
}

// Removes white space matching the pattern from el's last (or first) text, where one half of a
// split block now meets the inserted block.
export function trimEdge(el, pattern) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const atEnd = pattern.source.endsWith('$');
  let text = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.data === '') continue;
    text = n;
    if (!atEnd) break;
  }
  if (!text) return;
  const trimmed = text.data.replace(pattern, '');
  if (trimmed !== text.data) text.data = trimmed;
}

// The first place a caret can stand inside el.
export function startOf(el) {
  let n = el;
  while (n.firstChild && n.firstChild.nodeType === Node.ELEMENT_NODE && n.firstChild.localName !== 'br' &&
         !['img', 'hr'].includes(n.firstChild.localName)) {
    n = n.firstChild;
  }
  if (n.firstChild && n.firstChild.nodeType === Node.TEXT_NODE) return { node: n.firstChild, offset: 0 };
  return { node: n, offset: 0 };
}

// The last place a caret can stand inside el.
export function endOf(el) {
  let n = el;
  while (n.lastChild && n.lastChild.nodeType === Node.ELEMENT_NODE && !['br', 'img', 'hr'].includes(n.lastChild.localName)) {
    n = n.lastChild;
  }
  const last = n.lastChild;
  if (last && last.nodeType === Node.TEXT_NODE) return { node: last, offset: last.length };
  if (last && last.localName === 'br') return { node: n, offset: n.childNodes.length - 1 };
  return { node: n, offset: n.childNodes.length };
}

export function placeCaret(node, offset) {
  const sel = window.getSelection();
  sel.setBaseAndExtent(node, offset, node, offset);
}

// Whether nothing but empty markup stands between a and b.
export function nothingBetween(startNode, startOffset, endNode, endOffset) {
  const r = document.createRange();
  r.setStart(startNode, startOffset);
  r.setEnd(endNode, endOffset);
  return r.toString() === '' && !r.cloneContents().querySelector('br,img,hr,table');
}

// Whether only white space that never shows stands between a and b.
export function onlySpaceBetween(startNode, startOffset, endNode, endOffset) {
  const r = document.createRange();
  r.setStart(startNode, startOffset);
  r.setEnd(endNode, endOffset);
  return /^[ \t\n\r]*$/.test(r.toString()) && !r.cloneContents().querySelector('br,img,hr,table');
}

// Inline nodes in paragraphs: what goes beside a quotation is always blocks.
export function asBlocks(nodes) {
  const blocks = [];
  let run = null;
  for (const n of nodes) {
    if (isBlock(n)) {
      blocks.push(n);
      run = null;
    } else {
      if (!run) {
        run = document.createElement('p');
        blocks.push(run);
      }
      run.appendChild(n);
    }
  }
  return blocks;
}

