// Underlines every valid Scripture reference in the document, and previews one under the pointer.
// Display only: the document's nodes, caret and selection are never touched.
//
// The document is read as units (doctext.js): no reference can cross from one unit to the next, so
// a unit is scanned alone, and an update re-scans only the units it touched, at the pause.
// Underlining costs the engine on every key in proportion to the ranges it holds: on any change to
// any text of the document the engine takes every live range of a highlight as changed, works out
// its place again and repaints the whole text it lies in, even a paragraph a screen away. So the
// highlight holds only the ranges of the units in view and just around it, and follows the
// scrolling.
import { BOOK_ALIASES, escapeHTML, isLoaded, refDisplay, referenceLabel, scan, versesForRef } from './bible.js';
import { Gathered } from './editor/changes.js';
import { UnitIndex, groupOf, locate, makeRange, textOf, unitsOf } from './document/doctext.js';
import { BLOCK_TAGS, isBlock, isSlice } from './document/schema.js';

export { locate, makeRange };

export const BLOCK_SEL = [...BLOCK_TAGS].join(',');
const HIGHLIGHT = 'bible-ref';
const supported = typeof CSS !== 'undefined' && !!CSS.highlights && typeof Highlight === 'function';

export let lastMatches = [];
export let lastNodes = [];

export function collect(editorEl) {
  const { text, spans } = textOf([editorEl], editorEl);
  return { text, nodes: spans };
}

let root = null;
let editor = null;
// What the updates since the last refresh touched.
const pending = new Gathered();
// Unit head -> { members, nodes, matches, ranges }: the unit's spans and matches in its own
// offsets, and its ranges while it is in view.
let units = null;

// Labels as the panel writes them for the passage, and their counts over the document.
const BOOK_ORDER = new Map(Object.keys(BOOK_ALIASES).map((b, i) => [b, i]));
const labels = new Map();
const cited = new Map();
let changedLabels = new Set();
const citedListeners = [];

function labelOf(ref) {
  const raw = `${ref.book}|${ref.chapter}|${ref.startVerse}|${ref.endVerse}`;
  let label = labels.get(raw);
  if (label === undefined) {
    label = referenceLabel({ book: ref.book, chapter: ref.chapter, verses: versesForRef(ref) });
    labels.set(raw, label);
  }
  return label;
}

function count(label, ref, by) {
  let c = cited.get(label);
  if (!c) {
    const verses = versesForRef(ref);
    c = { label, count: 0, order: [BOOK_ORDER.get(ref.book), ref.chapter, verses[0].verse, verses[verses.length - 1].verse] };
    cited.set(label, c);
  }
  c.count += by;
  if (c.count === 0) cited.delete(label);
  changedLabels.add(label);
}

// A unit's references, scanned anew. Typing mostly leaves a unit's references as they were: their
// counts and their ranges in the highlight then stay untouched, so neither the list nor the
// painting has work.
function makeUnit(members, old) {
  const { text, spans: nodes } = textOf(members, root);
  const matches = scan(text);
  const unit = { members, nodes, matches, ranges: null };
  const net = new Map();
  if (old) {
    for (const m of old.matches) {
      const n = net.get(m.label);
      if (n) n.by -= 1;
      else net.set(m.label, { ref: m.ref, by: -1 });
    }
  }
  for (const m of matches) {
    m.label = labelOf(m.ref);
    const n = net.get(m.label);
    if (n) {
      n.by += 1;
      n.ref = m.ref;
    } else {
      net.set(m.label, { ref: m.ref, by: 1 });
    }
  }
  for (const [label, n] of net) if (n.by !== 0) count(label, n.ref, n.by);
  total += matches.length - (old ? old.matches.length : 0);
  if (old && old.ranges) {
    const byStart = new Map();
    for (const r of old.ranges) {
      const list = byStart.get(r.startContainer);
      if (list) list.push(r);
      else byStart.set(r.startContainer, [r]);
    }
    unit.ranges = matches.map((m) => {
      const a = locate(nodes, m.start);
      const b = locate(nodes, m.end);
      const list = byStart.get(a.node);
      const i = list ? list.findIndex((r) => r.startOffset === a.offset && r.endContainer === b.node && r.endOffset === b.offset) : -1;
      if (i >= 0) return list.splice(i, 1)[0];
      const range = makeRange(nodes, m.start, m.end, spare.pop());
      highlight.add(range);
      return range;
    });
    for (const list of byStart.values()) for (const r of list) retire(r);
    shown.delete(old);
    if (unit.ranges.length > 0) shown.add(unit);
    else unit.ranges = null;
  }
  return unit;
}

function dropUnit(unit) {
  for (const m of unit.matches) count(m.label, m.ref, -1);
  total -= unit.matches.length;
  hide(unit);
}

function retire(range) {
  highlight.delete(range);
  range.setStart(root, 0);
  range.collapse(true);
  spare.push(range);
}

// The view: the highlight holds the ranges of the units that show, not one more. The engine keeps
// the page painted a little beyond the view, and every range there cost each key a repaint out of
// sight: in a document dense with references, holding those of a quarter view beyond took a
// third more processor time a key. A unit that an edit (not a scroll) brings into view is
// underlined at the next update.

let highlight = null;
let total = 0;
const shown = new Set();
// Live ranges out of use; kept rather than dropped, since a dropped one still costs every edit
// until it is collected.
const spare = [];

function show(unit) {
  if (unit.ranges || unit.matches.length === 0) return;
  const ranges = [];
  try {
    for (const m of unit.matches) ranges.push(makeRange(unit.nodes, m.start, m.end, spare.pop()));
  } catch {
    // An edit changed the unit after its scan (the view moved before the pause ended); it shows
    // once it is scanned again.
    spare.push(...ranges);
    return;
  }
  for (const range of ranges) highlight.add(range);
  unit.ranges = ranges;
  shown.add(unit);
}

function hide(unit) {
  if (!unit.ranges) return;
  for (const range of unit.ranges) retire(range);
  unit.ranges = null;
  shown.delete(unit);
}

// Heads of the units in view, found by bisection over each unit parent's
// elements, which stand one below the other.
function unitsInView() {
  const heads = new Set();
  const scroller = root.closest('main');
  const box = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
  const { top, bottom } = box;
  const addGroup = (n) => {
    if (n && !isBlock(n) && !isSlice(n)) heads.add(groupOf(n)[0]);
  };
  const visit = (parent) => {
    const kids = parent.children;
    if (kids.length === 0) {
      for (const group of unitsOf(root, parent)) heads.add(group[0]);
      return;
    }
    let lo = 0;
    let hi = kids.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (kids[mid].getBoundingClientRect().bottom < top) lo = mid + 1;
      else hi = mid;
    }
    let last = null;
    for (let i = Math.max(0, lo - 1); i < kids.length; i++) {
      const kid = kids[i];
      if (i > lo && kid.getBoundingClientRect().top > bottom) break;
      addGroup(kid.previousSibling);
      if (parent === root && isSlice(kid)) visit(kid);
      else if (isBlock(kid)) heads.add(kid);
      else addGroup(kid);
      last = kid;
    }
    if (last) addGroup(last.nextSibling);
  };
  visit(root);
  return heads;
}

function updateView() {
  if (!highlight) return;
  release();
  const want = new Set();
  for (const head of unitsInView()) {
    const unit = units.get(head);
    if (unit && unit.matches.length > 0) want.add(unit);
  }
  for (const unit of [...shown]) if (!want.has(unit)) hide(unit);
  for (const unit of want) show(unit);
  if (total > 0 && CSS.highlights.get(HIGHLIGHT) !== highlight) CSS.highlights.set(HIGHLIGHT, highlight);
  else if (total === 0) CSS.highlights.delete(HIGHLIGHT);
}

// Scroll events come at most once a frame, before its frame callbacks: the highlight is up to date
// in the frame that shows the new place.
function followView() {
  updateView();
}

function watchView() {
  const scroller = root.closest('main') || window;
  scroller.addEventListener('scroll', followView, { passive: true });
  window.addEventListener('resize', followView);
  highlight = new Highlight();
}

// Subscribes to the editor's updates: they are gathered until the pause, a load is read at once.
export function initReferences(theEditor) {
  editor = theEditor;
  root = editor.el;
  units = new UnitIndex(root, makeUnit, dropUnit);
  if (supported) watchView();
  // Before the editor's own handler, which may carry out the edit itself.
  root.addEventListener('beforeinput', beforeEdit, true);
  editor.onUpdate((update) => {
    hideTip();
    if (held) checkHeld(update.records);
    pending.add(update);
    if (update.whole) refreshReferences(root);
  });
  editor.onPause(() => updateReferences(root));
}

// Typing. On every change to any text of the document the engine takes each live range of a
// registered highlight as moved: it works out its place again and repaints the whole text it lies
// in, so with a dozen references in view every key repainted the view (typing a sermon written as
// one paragraph took a third longer a key than the same words without references). While the
// writer types, the registry therefore holds a copy of the highlight in which every range the
// edit cannot move is a static range, which the engine places once and then leaves alone; only
// the ranges after the edit in its own text stay live. The live highlight goes on being kept, and
// goes back into the registry at the next update, scroll or resize, or as soon as an edit changes
// text under one of the copies (the mutation records show that before the frame is painted).

// A static range that reads like the live one it copies, for whoever looks at the registry. (An
// engine without static ranges keeps the live highlight throughout.)
const HeldRange = typeof StaticRange !== 'function' ? null : class extends StaticRange {
  live() {
    const r = document.createRange();
    r.setStart(this.startContainer, this.startOffset);
    r.setEnd(this.endContainer, this.endOffset);
    return r;
  }

  toString() {
    return this.live().toString();
  }

  getBoundingClientRect() {
    return this.live().getBoundingClientRect();
  }

  getClientRects() {
    return this.live().getClientRects();
  }
};

// { copy, nodes }: the highlight in the registry, and for each text node holding a boundary of a
// static range, the furthest such boundary in it.
let held = null;
const TYPING = new Set(['insertText', 'insertReplacementText', 'insertParagraph', 'insertLineBreak',
  'deleteContentBackward', 'deleteContentForward', 'deleteWordBackward', 'deleteWordForward']);

// Where the coming edit starts.
function editPoint(e) {
  const targets = e.getTargetRanges ? e.getTargetRanges() : [];
  if (targets.length > 0) return { node: targets[0].startContainer, offset: targets[0].startOffset };
  const sel = getSelection();
  if (sel.rangeCount === 0) return null;
  const r = sel.getRangeAt(0);
  return { node: r.startContainer, offset: r.startOffset };
}

function beforeEdit(e) {
  if (!TYPING.has(e.inputType)) return;
  const at = editPoint(e);
  if (!at) return;
  // The edit would move a copy (the caret went back, or to another text): the copy is made anew.
  if (held && (held.nodes.get(at.node) ?? -1) > at.offset) release();
  if (!held) hold(at);
}

function hold(at) {
  if (!HeldRange || !highlight || shown.size === 0 || CSS.highlights.get(HIGHLIGHT) !== highlight) return;
  const copy = new Highlight();
  const nodes = new Map();
  const mark = (node, offset) => nodes.set(node, Math.max(nodes.get(node) ?? 0, offset));
  for (const unit of shown) {
    for (const r of unit.ranges) {
      const moves = (r.startContainer === at.node && r.startOffset > at.offset) ||
        (r.endContainer === at.node && r.endOffset > at.offset);
      if (moves) {
        copy.add(r);
        continue;
      }
      copy.add(new HeldRange({ startContainer: r.startContainer, startOffset: r.startOffset,
        endContainer: r.endContainer, endOffset: r.endOffset }));
      mark(r.startContainer, r.startOffset);
      mark(r.endContainer, r.endOffset);
    }
  }
  if (nodes.size === 0) return;
  held = { copy, nodes };
  CSS.highlights.set(HIGHLIGHT, copy);
}

// Puts the live highlight back in the registry.
function release() {
  if (!held) return;
  const { copy } = held;
  held = null;
  const registered = CSS.highlights.get(HIGHLIGHT) === copy;
  // Emptied first, so that the engine repaints wherever a copy was painted.
  copy.clear();
  if (registered) CSS.highlights.set(HIGHLIGHT, highlight);
}

// A copy stays right while the text before its furthest boundary is unchanged and its node stays
// where it is; anything else puts the live highlight back before the frame.
function checkHeld(records) {
  const { nodes } = held;
  for (const r of records) {
    if (r.type === 'characterData') {
      const furthest = nodes.get(r.target);
      if (furthest === undefined) continue;
      const now = r.target.data;
      if (r.oldValue === null || now.length < furthest || r.oldValue.length < furthest ||
          now.substring(0, furthest) !== r.oldValue.substring(0, furthest)) {
        release();
        return;
      }
    } else if (r.type === 'childList') {
      for (const n of r.removedNodes) {
        if (n.nodeType === Node.TEXT_NODE ? nodes.has(n) : [...nodes.keys()].some((t) => n.contains(t))) {
          release();
          return;
        }
      }
    }
  }
}

// Flat matches and spans of the whole document, made from the units when asked for.
let flatFresh = false;

function flattenUnits() {
  if (flatFresh || !root) return;
  const matches = [];
  const nodes = [];
  let length = 0;
  for (const [, unit] of units.inOrder()) {
    if (unit.nodes.length === 0) continue;
    if (nodes.length > 0) length += 1;
    for (const s of unit.nodes) nodes.push({ node: s.node, start: s.start + length, end: s.end + length });
    for (const m of unit.matches) matches.push({ start: m.start + length, end: m.end + length, ref: m.ref });
    length += unit.nodes[unit.nodes.length - 1].end;
  }
  lastMatches = matches;
  lastNodes = nodes;
  flatFresh = true;
}

export { release as settleUnderlining };

// The ranges the highlight holds now, live, and whether the registry shows a copy of them.
export function underlining() {
  const live = [];
  for (const unit of shown) live.push(...unit.ranges);
  return { live, copied: held !== null };
}

// lastMatches and lastNodes brought up to the last update, as the preview reads them.
export function referencesNow() {
  flattenUnits();
  return { matches: lastMatches, nodes: lastNodes };
}

function announceCited() {
  if (changedLabels.size === 0) return;
  const changed = changedLabels;
  changedLabels = new Set();
  for (const fn of citedListeners) fn(changed);
}

// The element whose references are read; a refresh for another element starts over with it.
function attach(editorEl) {
  if (root === editorEl && units) return;
  root = editorEl;
  units = new UnitIndex(root, makeUnit, dropUnit);
  if (supported && !highlight) watchView();
}

// Rescans the whole document and replaces the highlight: after a new or opened document.
export function refreshReferences(editorEl) {
  if (!supported || !isLoaded()) return;
  attach(editorEl);
  release();
  pending.clear();
  for (const label of cited.keys()) changedLabels.add(label);
  units.rebuild();
  flatFresh = false;
  flattenUnits();
  updateView();
  announceCited();
}

// Rescans only the units that updates touched since the last refresh, and changes only their
// ranges.
export function updateReferences(editorEl) {
  if (!supported || !isLoaded()) return;
  if (root !== editorEl || !units || pending.whole) {
    refreshReferences(editorEl);
    return;
  }
  release();
  if (pending.empty) return;
  units.update(pending.touched, pending.gone);
  pending.clear();
  flatFresh = false;
  updateView();
  announceCited();
}

// The unit-local position of a boundary point: in a text node its place in the text; elsewhere
// the end of the last text before the point.
function localPosition(unit, node, offset) {
  for (const span of unit.nodes) if (span.node === node) return span.start + offset;
  const point = document.createRange();
  point.setStart(node, offset);
  let pos = 0;
  for (const span of unit.nodes) {
    if (point.comparePoint(span.node, 0) > 0) break;
    pos = span.end;
  }
  return pos;
}

// The distinct references of the document in canonical order, each with its label and count.
export function citedReferences() {
  const list = [...cited.values()];
  list.sort((a, b) => a.order[0] - b.order[0] || a.order[1] - b.order[1] || a.order[2] - b.order[2] ||
    a.order[3] - b.order[3]);
  return list.map(({ label, count: n, order }) => ({ label, count: n, order }));
}

export function citedEntry(label) {
  const c = cited.get(label);
  return c ? { label: c.label, count: c.count, order: c.order } : null;
}

// Calls fn with the set of labels whose count changed, after every refresh that changed any.
export function onCitedChange(fn) {
  citedListeners.push(fn);
}

// The range of the first occurrence of a label that starts after the point, wrapping around to
// the first in the document; null when there is none.
export function nextOccurrence(label, node, offset) {
  if (!root) return null;
  updateReferences(root);
  const here = node && root.contains(node) ? units.at(node) ?? null : null;
  const pos = here ? localPosition(here, node, offset) : -1;
  const point = document.createRange();
  if (node && root.contains(node)) point.setStart(node, offset);
  let first = null;
  let passed = !node || !root.contains(node);
  for (const [, unit] of units.inOrder()) {
    if (!passed && unit !== here && unit.nodes.length > 0 && point.comparePoint(unit.nodes[0].node, 0) > 0) passed = true;
    for (const m of unit.matches) {
      if (m.label !== label) continue;
      if (!first) first = { unit, m };
      if (passed || (unit === here && m.start > pos)) return makeRange(unit.nodes, m.start, m.end);
    }
    if (unit === here) passed = true;
  }
  return first ? makeRange(first.unit.nodes, first.m.start, first.m.end) : null;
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
  flattenUnits();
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
  // Where the context menu opened: the preview would stand beside the menu, and the engine's own
  // moves of a pointer that stays there would bring it back, so it waits for the pointer to move.
  let menuAt = null;
  editorEl.addEventListener('mousemove', (e) => {
    if (menuAt) {
      if (e.clientX === menuAt.x && e.clientY === menuAt.y) return;
      menuAt = null;
    }
    if (requested) return;
    requested = true;
    x = e.clientX;
    y = e.clientY;
    requestAnimationFrame(() => {
      requested = false;
      if (!menuAt) evaluate(x, y);
    });
  });
  editorEl.addEventListener('contextmenu', (e) => {
    menuAt = { x: e.clientX, y: e.clientY };
    hideTip();
  });
  editorEl.addEventListener('mouseleave', hideTip);
  editorEl.addEventListener('scroll', hideTip, true);
  // A preview left standing while the user types covers the line being written; it comes back
  // when the pointer next moves over a reference.
  editorEl.addEventListener('keydown', hideTip);
  editorEl.addEventListener('input', hideTip);
  document.addEventListener('selectionchange', hideTip);
}
