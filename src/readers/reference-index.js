// Every valid Scripture reference in the document, kept per unit of the document (doctext.js): no
// reference can cross from one unit to the next, so a unit is scanned alone, and an update re-scans
// only the units it touched, at the pause. It also counts each passage cited, for the panel's list.
// What is drawn of the references (underline.js) and the preview (hover.js) read it here.
import { BOOK_ALIASES, isLoaded, referenceLabel, scan, versesForRef } from '../bible.js';
import { Gathered, readAtOnce } from '../editor.js';
import { UnitIndex, locate, makeRange, textOf } from '../document/doctext.js';

const supported = typeof CSS !== 'undefined' && !!CSS.highlights && typeof Highlight === 'function';

export let lastMatches = [];
export let lastNodes = [];

export function collect(editorEl) {
  const { text, spans } = textOf([editorEl], editorEl);
  return { text, nodes: spans };
}

let root = null;
// What the updates since the last refresh touched.
const pending = new Gathered();
// Unit head -> { members, nodes, matches }: the unit's spans and matches in its own offsets.
let units = null;
let total = 0;

// Labels as the panel writes them for the passage, and their counts over the document.
const BOOK_ORDER = new Map(Object.keys(BOOK_ALIASES).map((b, i) => [b, i]));
const labels = new Map();
const cited = new Map();
let changedLabels = new Set();
const citedListeners = [];
// Told of each unit made again or gone: fn(old, unit), unit null when it went.
const unitListeners = [];
// Told after every refresh or update: fn(changed), changed false when nothing needed reading.
const refreshListeners = [];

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
// counts then stay untouched, so the list has no work.
function makeUnit(members, old) {
  const { text, spans: nodes } = textOf(members, root);
  const matches = scan(text);
  const unit = { members, nodes, matches };
  if (!old) {
    // A unit that is new (a load's, say) only adds its references.
    for (const m of matches) {
      m.label = labelOf(m.ref);
      count(m.label, m.ref, 1);
    }
    total += matches.length;
    return unit;
  }
  const net = new Map();
  for (const m of old.matches) {
    const n = net.get(m.label);
    if (n) n.by -= 1;
    else net.set(m.label, { ref: m.ref, by: -1 });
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
  total += matches.length - old.matches.length;
  for (const fn of unitListeners) fn(old, unit);
  return unit;
}

function dropUnit(unit) {
  for (const m of unit.matches) count(m.label, m.ref, -1);
  total -= unit.matches.length;
  for (const fn of unitListeners) fn(unit, null);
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

// lastMatches and lastNodes brought up to the last update, as the preview reads them.
export function referencesNow() {
  flattenUnits();
  return { matches: lastMatches, nodes: lastNodes };
}

function announce(part = false) {
  flatFresh = false;
  for (const fn of refreshListeners) fn(true, part);
  if (changedLabels.size === 0) return;
  const changed = changedLabels;
  changedLabels = new Set();
  for (const fn of citedListeners) fn(changed, part);
}

// The element whose references are read; a refresh for another element starts over with it.
function attach(editorEl) {
  if (root === editorEl && units) return;
  root = editorEl;
  units = new UnitIndex(root, makeUnit, dropUnit);
}

// Rescans the whole document: after a new or opened document.
export function refreshReferences(editorEl) {
  if (!supported || !isLoaded()) return;
  attach(editorEl);
  pending.clear();
  for (const label of cited.keys()) changedLabels.add(label);
  units.rebuild();
  flatFresh = false;
  flattenUnits();
  announce();
}

// Rescans only the units that updates touched since the last refresh; `part` when that is a part
// of a large load just put in.
export function updateReferences(editorEl, part = false) {
  if (!supported || !isLoaded()) return;
  if (root !== editorEl || !units || pending.whole) {
    refreshReferences(editorEl);
    return;
  }
  if (pending.empty) {
    for (const fn of refreshListeners) fn(false);
    return;
  }
  units.update(pending.touched, pending.gone);
  pending.clear();
  announce(part);
}

// Subscribes to the editor's updates: they are gathered until the pause, a load is read at once
// (a large one a part at a time, as its parts come).
export function initReferenceIndex(editor) {
  attach(editor.el);
  editor.onUpdate((update) => {
    pending.add(update);
    if (update.whole) refreshReferences(root);
    else if (readAtOnce(update)) updateReferences(root, true);
  });
  editor.onPause(() => updateReferences(root));
}

// fn(old, unit) for each unit made again (unit null: it went); fn(changed, part) after each reading,
// part when it read a part of a large load just put in.
export function onUnitChange(fn) {
  unitListeners.push(fn);
}

export function onReferencesRead(fn) {
  refreshListeners.push(fn);
}

// The unit a head names, and how many references the document holds.
export const unitOf = (head) => (units ? units.get(head) : undefined);
export const referenceCount = () => total;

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

// Calls fn with the set of labels whose count changed, after every refresh that changed any, and
// whether that was the reading of a part of a large load just put in.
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

export { locate, makeRange };
