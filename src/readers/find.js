// Find and replace: the bar over the document, its matches painted as highlights (display only,
// so nothing of them is ever saved), and replacing as steps of the document's history. Quotations
// are found like any text, but Scripture is quoted, not edited: replacing leaves them alone.
// Matching reads the text as a reader does (matching.js): a no-break space is a space, and with
// "Aa" off neither capitals nor diacritics make a difference.

import { locate as locateEnd, locateStart, textOf } from '../document/doctext.js';
import { caseLike, findAll, prepare } from './matching.js';
import { isBlock, quotationAt } from '../document/schema.js';
import { layerOrigin, markGroup } from './marks.js';

const $ = (id) => document.getElementById(id);

const hasHighlights = typeof CSS !== 'undefined' && !!CSS.highlights && typeof Highlight === 'function';

let editor = null;
let tell = () => {};
// The document's text (doctext.js) and its searchable form for the letter-case mode in use, kept
// until the next update: a query typed a letter at a time searches the same text again and again,
// and folding 1 MB of text is what a search costs most.
let flat = null;
// In document order, the [start, end] offsets of each match in the text, and their ranges as they
// are asked for: static ones, since thousands of live ranges would each be updated by every edit.
let matches = [];
let ranges = [];
// The current match as a live range, so that it follows edits made before the next recount.
let live = null;
let current = -1;
// Set when edits made the matches stale: they are found again at the editor's pause.
let recountDue = false;
let matchCase = false;
let wholeWords = false;

const bar = () => $('find-bar');
const isOpen = () => !!bar() && !bar().hidden;

// The document's text, a separator between blocks, and where each text node stands.
export function flatten(root) {
  return textOf([root], root);
}

// The text node and offset of a position in the text; a position where one node ends and the
// next begins belongs to the first for an end, the second for a start.
function locate(text, pos, isEnd) {
  const at = isEnd ? locateEnd(text.spans, pos) : locateStart(text.spans, pos);
  return [at.node, at.offset];
}

const insideQuote = (node) => quotationAt(editor.el, node) !== null;

function flattened() {
  if (!flat) flat = flatten(editor.el);
  return flat;
}

function prepared() {
  const f = flattened();
  const key = matchCase ? 'exact' : 'loose';
  if (!f[key]) f[key] = prepare(f.text, { matchCase });
  return f[key];
}

function forget() {
  flat = null;
}

function rangeOf(i) {
  if (!ranges[i]) {
    const [start, end] = matches[i];
    const [startContainer, startOffset] = locate(flat, start, false);
    const [endContainer, endOffset] = locate(flat, end, true);
    ranges[i] = new StaticRange({ startContainer, startOffset, endContainer, endOffset });
  }
  return ranges[i];
}

// Only the matches in and around the view are painted, and the painting follows the scrolling: the
// engine visits every range of a highlight at each frame, and 23,000 matches of "the" in 1 MB made
// each key take half a second with the bar open.
const VIEW_LIMIT = 2000;

// The matches within a screen above and below the view, found by bisection: matches stand in
// document order, so their boxes stand one below the other.
function spanInView() {
  const measure = document.createRange();
  const rectOf = (i) => {
    const r = rangeOf(i);
    measure.setStart(r.startContainer, r.startOffset);
    measure.setEnd(r.endContainer, r.endOffset);
    return measure.getBoundingClientRect();
  };
  const top = -window.innerHeight;
  const bottom = 2 * window.innerHeight;
  let lo = 0;
  let hi = matches.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (rectOf(mid).bottom < top) lo = mid + 1;
    else hi = mid;
  }
  let end = lo;
  while (end < matches.length && end - lo < VIEW_LIMIT && rectOf(end).top <= bottom) end++;
  return [lo, end];
}

// The highlight of that name, registered and emptied. One highlight is kept and refilled: the
// engine repaints only part of what a replaced or deleted highlight covered, leaving old matches
// painted.
function emptied(name, priority) {
  let h = CSS.highlights.get(name);
  if (h) {
    h.clear();
  } else {
    h = new Highlight();
    h.priority = priority;
    CSS.highlights.set(name, h);
  }
  return h;
}

// The engine paints no highlight on text that shares its block with a block child, as the
// verses of a quotation share theirs with the citation: such matches are marked by boxes laid
// over the text instead, outside the document.
let marked = [];
let marks = null;
let mixedBlocks = new Map();

// Told from the markup, not the computed style, which would lay out the whole document again
// after each edit: a document's elements carry no classes, only their own style attributes.
function isBlockBox(el) {
  const display = el.style.display;
  if (display) return !display.startsWith('inline') && display !== 'none' && display !== 'contents';
  return isBlock(el);
}

function inMixedBlock(node) {
  let block = node.parentElement;
  while (block !== editor.el && !isBlockBox(block)) block = block.parentElement;
  let mixed = mixedBlocks.get(block);
  if (mixed === undefined) {
    mixed = Array.prototype.some.call(block.children, isBlockBox);
    mixedBlocks.set(block, mixed);
  }
  return mixed;
}

function drawMarks() {
  if (!marks) marks = markGroup('find-marks', () => { if (marked.length > 0) drawMarks(); });
  const boxes = [];
  const { left, top } = layerOrigin();
  const measure = document.createRange();
  for (const i of marked) {
    const range = i === current ? liveCurrent() : rangeOf(i);
    measure.setStart(range.startContainer, range.startOffset);
    measure.setEnd(range.endContainer, range.endOffset);
    for (const r of measure.getClientRects()) {
      const box = document.createElement('div');
      box.className = i === current ? 'find-mark current' : 'find-mark';
      box.style.cssText = `left:${r.left + left}px;top:${r.top + top}px;width:${r.width}px;height:${r.height}px`;
      boxes.push(box);
    }
  }
  marks.replaceChildren(...boxes);
}

function paintCurrent() {
  if (!hasHighlights) return;
  const now = emptied('find-current', 1);
  if (current >= 0) now.add(liveCurrent());
  drawMarks();
}

function paint() {
  if (!hasHighlights) return;
  const all = emptied('find-match', 0);
  marked = [];
  mixedBlocks = new Map();
  if (flat) {
    const [from, to] = spanInView();
    for (let i = from; i < to; i++) {
      const range = rangeOf(i);
      if (inMixedBlock(range.startContainer)) marked.push(i);
      else all.add(range);
    }
  }
  paintCurrent();
}

// Scroll events come at most once a frame, before its frame callbacks: the matches brought into
// view are painted in the frame that shows them.
function followView() {
  if (isOpen() && flat && matches.length > 0) paint();
}

function showCount() {
  const query = $('find-input').value;
  const count = $('find-count');
  if (!query) count.textContent = '';
  else if (matches.length === 0) count.textContent = 'No matches';
  else count.textContent = `${current + 1} of ${matches.length}`;
  const none = !!query && matches.length === 0;
  count.classList.toggle('none', none);
  $('find-input').classList.toggle('none', none);
}

// The current match as a live range, made when it is first asked for.
function liveCurrent() {
  if (current < 0) return null;
  if (!live) {
    const { startContainer, startOffset, endContainer, endOffset } = rangeOf(current);
    live = document.createRange();
    live.setStart(startContainer, startOffset);
    live.setEnd(endContainer, endOffset);
  }
  return live;
}

function setCurrent(index) {
  current = index;
  live = null;
}

// The first match that starts at or after the given position (a collapsed range), or the first.
function firstFrom(anchor) {
  if (!anchor || matches.length === 0) return matches.length ? 0 : -1;
  let lo = 0;
  let hi = matches.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const [node, offset] = locate(flat, matches[mid][0], false);
    if (anchor.comparePoint(node, offset) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo < matches.length ? lo : 0;
}

// Finds every match again; the current one is the first at or after `anchor`.
function search(anchor) {
  const query = $('find-input').value;
  matches = [];
  ranges = [];
  if (query) {
    matches = findAll(prepared(), query, { matchCase, wholeWords });
  }
  setCurrent(firstFrom(anchor));
  paint();
  showCount();
}

function caretRange() {
  const sel = window.getSelection();
  if (sel && sel.rangeCount > 0 && editor.el.contains(sel.anchorNode)) {
    const r = sel.getRangeAt(0).cloneRange();
    r.collapse(true);
    return r;
  }
  const r = editor.selectionRange();
  if (!r) return null;
  const at = r.cloneRange();
  at.collapse(true);
  return at;
}

function currentAnchor() {
  if (current < 0 || !matches[current]) return null;
  const r = liveCurrent().cloneRange();
  r.collapse(true);
  return r;
}

function reveal() {
  if (current < 0) return;
  const scroller = editor.el.parentElement;
  const rect = liveCurrent().getBoundingClientRect();
  const box = scroller.getBoundingClientRect();
  // The bar lies over the top of the document area: a match under it counts as hidden.
  const top = box.top + bar().offsetHeight + 16;
  if (rect.top < top || rect.bottom > box.bottom - 16) {
    scroller.scrollTop += rect.top - box.top - box.height / 3;
  }
}

function step(by) {
  freshen();
  if (matches.length === 0) return;
  setCurrent((current + by + matches.length) % matches.length);
  paintCurrent();
  showCount();
  reveal();
}

// Edits go on while the bar is open; the matches follow them once the updates rest, at the
// editor's pause.
function recountAtPause() {
  if (!recountDue) return;
  recountDue = false;
  if (isOpen()) search(currentAnchor() ?? caretRange());
}

// The selected words, when they make a sensible query: one line, not too long.
function selectedQuery() {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || sel.isCollapsed || !editor.el.contains(sel.anchorNode)) return '';
  const text = sel.toString();
  return text.length <= 200 && !/[\n\r]/.test(text) ? text : '';
}

// The document area starts below the bar while it shows.
function makeRoom() {
  const workspace = bar().parentElement;
  workspace.classList.toggle('finding', isOpen());
  workspace.style.setProperty('--find-h', `${bar().offsetHeight}px`);
}

export function openFind(withReplace) {
  const wasOpen = isOpen();
  const chosen = selectedQuery();
  bar().hidden = false;
  $('replace-row').hidden = !withReplace;
  makeRoom();
  const input = $('find-input');
  if (chosen) input.value = chosen;
  if (!wasOpen) forget();
  if (!wasOpen || chosen) search(caretRange());
  reveal();
  // Words taken from the selection are the query already: what is left to type is the replacement.
  const target = withReplace && chosen ? $('replace-input') : input;
  target.focus();
  target.select();
}

// Closes the bar; the document gets the focus back, with the current match selected.
export function closeFind() {
  if (!isOpen()) return;
  const at = liveCurrent();
  bar().hidden = true;
  makeRoom();
  recountDue = false;
  matches = [];
  ranges = [];
  forget();
  setCurrent(-1);
  paint();
  if (at && editor.el.contains(at.startContainer)) {
    editor.el.focus({ preventScroll: true });
    window.getSelection().setBaseAndExtent(at.startContainer, at.startOffset, at.endContainer, at.endOffset);
  } else {
    editor.focus();
  }
}

// Removes the text of a range that lies within one block and puts `text` at its start, leaving
// no empty inline elements behind.
function replaceRange(range, text) {
  const { startContainer: first, startOffset: from, endContainer: last, endOffset: to } = range;
  if (first === last) {
    first.replaceData(from, to - from, text);
    return first;
  }
  const between = [];
  const walker = document.createTreeWalker(editor.el, NodeFilter.SHOW_TEXT);
  walker.currentNode = first;
  for (let n = walker.nextNode(); n && n !== last; n = walker.nextNode()) between.push(n);
  first.replaceData(from, first.length - from, text);
  last.deleteData(0, to);
  for (const n of [...between, last]) if (n.data === '') removeEmpty(n);
  return first;
}

function removeEmpty(node) {
  let n = node;
  while (n.parentNode && n.parentNode !== editor.el && !isBlock(n.parentNode) &&
         n.parentNode.childNodes.length === 1) n = n.parentNode;
  n.remove();
}

function caretAt(node, offset) {
  return { anchor: node, anchorOffset: offset, focus: node, focusOffset: offset };
}

// Edits since the last count would leave the matches out of date.
function freshen() {
  if (!recountDue) return;
  recountDue = false;
  search(currentAnchor() ?? caretRange());
}

// The replacement for a match: as typed, or with "Aa" off in the capitals of what it replaces
// ("Love" gives "Grace", "LOVE" gives "GRACE"). The match's text is read from the document's text,
// which the matches were found in.
function replacementFor(i) {
  const typed = $('replace-input').value;
  const [start, end] = matches[i];
  return caseLike(flat.text.slice(start, end), typed, { matchCase });
}

function replaceOne() {
  if (editor.busy) return;
  freshen();
  if (matches.length === 0) return;
  if (current < 0) setCurrent(0);
  const m = { range: liveCurrent() };
  if (insideQuote(m.range.startContainer)) {
    tell('That match is in a quotation, which is left as it is.');
    step(1);
    return;
  }
  const text = replacementFor(current);
  const { startContainer, startOffset } = m.range;
  let after = null;
  editor.transact('replace', () => {
    const node = replaceRange(m.range, text);
    after = document.createRange();
    after.setStart(node, startOffset + text.length);
  }, { caret: caretAt(startContainer, startOffset) });
  search(after);
  reveal();
}

function skippedText(skipped) {
  return skipped === 1 ? '1 in a quotation left as it is' : `${skipped} in quotations left as they are`;
}

function replaceAll() {
  if (editor.busy) return;
  freshen();
  if (matches.length === 0) {
    tell('No matches.');
    return;
  }
  const open = [];
  matches.forEach((_, i) => {
    const range = rangeOf(i);
    if (!insideQuote(range.startContainer)) open.push({ range, text: replacementFor(i) });
  });
  const skipped = matches.length - open.length;
  if (open.length > 0) {
    const { startContainer, startOffset } = open[0].range;
    editor.transact('replace-all', () => {
      // Last to first, so that the positions of those still to come stay as they were.
      for (let i = open.length - 1; i >= 0; i--) replaceRange(open[i].range, open[i].text);
    }, { caret: caretAt(startContainer, startOffset) });
  }
  if (skipped === 0) tell(`Replaced ${open.length}.`);
  else if (open.length === 0) tell(`Nothing replaced: ${skippedText(skipped)}.`);
  else tell(`Replaced ${open.length}; ${skippedText(skipped)}.`);
  search(caretRange());
}

export function initFind(options) {
  ({ editor, tell } = options);
  // The text goes stale with every update; the matches follow once the updates rest.
  editor.onUpdate(() => {
    forget();
    if (isOpen()) recountDue = true;
  });
  editor.onPause(recountAtPause);
  editor.el.parentElement.addEventListener('scroll', followView, { passive: true });
  window.addEventListener('resize', followView);
  const input = $('find-input');
  const replacement = $('replace-input');
  options.keepHistory(input);
  options.keepHistory(replacement);
  input.addEventListener('input', () => {
    search(currentAnchor() ?? caretRange());
    reveal();
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      step(e.shiftKey ? -1 : 1);
    }
  });
  replacement.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      replaceOne();
    }
  });
  bar().addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    closeFind();
  });
  // The bar's buttons leave the focus in the box the writer is typing in.
  bar().addEventListener('mousedown', (e) => {
    if (e.target.closest('button')) e.preventDefault();
  });
  // A narrow window can make the bar taller.
  new ResizeObserver(makeRoom).observe(bar());
  $('find-next').addEventListener('click', () => step(1));
  $('find-prev').addEventListener('click', () => step(-1));
  $('find-close').addEventListener('click', closeFind);
  $('replace-one').addEventListener('click', replaceOne);
  $('replace-all').addEventListener('click', replaceAll);
  $('find-case').addEventListener('click', (e) => {
    matchCase = !matchCase;
    e.currentTarget.setAttribute('aria-pressed', String(matchCase));
    search(currentAnchor() ?? caretRange());
    reveal();
  });
  $('find-words').addEventListener('click', (e) => {
    wholeWords = !wholeWords;
    e.currentTarget.setAttribute('aria-pressed', String(wholeWords));
    search(currentAnchor() ?? caretRange());
    reveal();
  });
}
