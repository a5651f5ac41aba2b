// Underlines every valid Scripture reference in the document, and previews one under the pointer.
// Display only: the document's nodes, caret and selection are never touched.
import { escapeHTML, isLoaded, refDisplay, scan, versesForRef } from './bible.js';

export const BLOCK_SEL = 'p,div,blockquote,h1,h2,h3,h4,h5,h6,li,pre,section,figure';
const SEP = '\u0000';
const HIGHLIGHT = 'bible-ref';
const supported = typeof CSS !== 'undefined' && !!CSS.highlights && typeof Highlight === 'function';

export let lastMatches = [];
export let lastNodes = [];

// Flattens the document's text: text nodes in order, SEP between nodes of different blocks.
export function collect(editorEl) {
  const walker = document.createTreeWalker(editorEl, NodeFilter.SHOW_TEXT);
  const parts = [];
  const nodes = [];
  let length = 0;
  let prevBlock = null;
  let prevParent = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentNode;
    // Sibling text nodes share a block; finding it once per parent keeps the walk linear.
    const block = parent === prevParent ? prevBlock : parent.closest(BLOCK_SEL);
    if (nodes.length > 0 && block !== prevBlock) {
      parts.push(SEP);
      length += 1;
    }
    const start = length;
    parts.push(node.data);
    length += node.data.length;
    nodes.push({ node, start, end: length });
    prevBlock = block;
    prevParent = parent;
  }
  return { text: parts.join(''), nodes };
}

// The first span with start <= pos <= end. Ends never decrease along the list, so the first span
// whose end reaches pos is found by bisection; a boundary between two spans falls in the earlier.
export function locate(nodes, pos) {
  let lo = 0;
  let hi = nodes.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (nodes[mid].end < pos) lo = mid + 1;
    else hi = mid;
  }
  const span = nodes[lo];
  if (!span || span.start > pos) return null;
  return { node: span.node, offset: pos - span.start };
}

export function makeRange(nodes, start, end, range = document.createRange()) {
  const a = locate(nodes, start);
  const b = locate(nodes, end);
  range.setStart(a.node, a.offset);
  range.setEnd(b.node, b.offset);
  return range;
}

// The live ranges of the current highlight. A refresh sets them anew rather than allocating
// thousands more each time: every live range is kept up to date by the engine on every edit
// until it is collected, so a book-length document would otherwise carry several generations.
let rangePool = [];

export function refreshReferences(editorEl) {
  if (!supported || !isLoaded()) return;
  const { text, nodes } = collect(editorEl);
  const matches = scan(text);
  lastMatches = matches;
  lastNodes = nodes;
  rangePool.length = Math.min(rangePool.length, matches.length);
  if (matches.length === 0) {
    CSS.highlights.delete(HIGHLIGHT);
    return;
  }
  const ranges = matches.map((m, i) => (rangePool[i] = makeRange(nodes, m.start, m.end, rangePool[i])));
  CSS.highlights.set(HIGHLIGHT, new Highlight(...ranges));
}

// Hover preview

const TIP_MARGIN = 14;
const TIP_RIGHT = 12;
const TIP_ABOVE = 10;
const TIP_BELOW = 18;
let tip = null;
let tipHTML = '';

function tipElement() {
  if (!tip) tip = document.getElementById('ref-tip');
  return tip;
}

function caretFromPoint(x, y) {
  if (document.caretRangeFromPoint) {
    const range = document.caretRangeFromPoint(x, y);
    return range ? { node: range.startContainer, offset: range.startOffset } : null;
  }
  if (document.caretPositionFromPoint) {
    const pos = document.caretPositionFromPoint(x, y);
    return pos ? { node: pos.offsetNode, offset: pos.offset } : null;
  }
  return null;
}

function globalOffset(node, offset) {
  for (const span of lastNodes) {
    if (span.node === node) return span.start + offset;
  }
  return -1;
}

function showTip(ref, x, y) {
  const el = tipElement();
  const verses = versesForRef(ref).slice(0, 4);
  const body = verses.map((v) => `<sup>${v.verse}</sup> ${escapeHTML(v.text)}`).join(' ');
  const html = `<div class="r">${escapeHTML(refDisplay(ref))} <span class="kjv">KJV</span></div>` +
    `<div class="v">${body}</div>`;
  // While the pointer moves along one reference the content stays the same; setting it again
  // would only make the engine lay it out again in every frame.
  if (html !== tipHTML) {
    el.innerHTML = html;
    tipHTML = html;
  }
  el.classList.add('on');
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  let left = x + TIP_RIGHT;
  let top = y - h - TIP_ABOVE;
  if (left + w + TIP_MARGIN > window.innerWidth) left = window.innerWidth - w - TIP_MARGIN;
  if (top < TIP_MARGIN) top = y + TIP_BELOW;
  el.style.left = `${Math.max(TIP_MARGIN, left)}px`;
  el.style.top = `${top}px`;
}

function hideTip() {
  const el = tipElement();
  if (el) el.classList.remove('on');
}

function evaluate(x, y) {
  if (lastMatches.length === 0) return hideTip();
  const caret = caretFromPoint(x, y);
  if (!caret) return hideTip();
  const pos = globalOffset(caret.node, caret.offset);
  if (pos < 0) return hideTip();
  const hit = lastMatches.find((m) => m.start <= pos && m.end > pos);
  if (hit) showTip(hit.ref, x, y);
  else hideTip();
}

export function initReferenceHover(editorEl) {
  let requested = false;
  let x = 0;
  let y = 0;
  editorEl.addEventListener('mousemove', (e) => {
    if (requested) return;
    requested = true;
    x = e.clientX;
    y = e.clientY;
    requestAnimationFrame(() => {
      requested = false;
      evaluate(x, y);
    });
  });
  editorEl.addEventListener('mouseleave', hideTip);
  editorEl.addEventListener('scroll', hideTip, true);
  // A preview left standing while the user types covers the line being written; it comes back
  // when the pointer next moves over a reference.
  editorEl.addEventListener('keydown', hideTip);
  editorEl.addEventListener('input', hideTip);
  document.addEventListener('selectionchange', hideTip);
}
