// The document as text: the one way the underlining, the cited list, quoting a reference, find and
// the word count read it. Text nodes in document order, with a separator wherever a block boundary
// parts them (blocks, list items, table cells, a quotation's citation line, as the schema says), and
// the way back from a text offset to a place in the document.
//
// The document is also read as units: each block among the editor's children (or among the children
// of a slice a large load puts in) is one unit, and each run of other nodes between them is another.
// Nothing in the text crosses from one unit to the next, so a unit is read alone, and an edit only
// needs the units it touched read again (UnitIndex).
import { blockAt, isBlock, isSlice } from './schema.js';

export const SEP = '\u0000';

// The text below the given nodes (in document order, all inside root): { text, spans }, each span
// { node, start, end } a text node and where its text stands. With `lineBreaks`, a line break
// element gives a line feed; otherwise the text on either side of it joins directly, as a reference
// split only by one is no reference.
export function textOf(nodes, root, { lineBreaks = false } = {}) {
  // Most units are a block holding one text node: read at once, with no walk over them.
  if (nodes.length === 1) {
    const only = nodes[0].firstChild;
    if (only !== null && only.nodeType === Node.TEXT_NODE && only.nextSibling === null &&
        nodes[0].nodeType === Node.ELEMENT_NODE) {
      return { text: only.data, spans: [{ node: only, start: 0, end: only.data.length }] };
    }
  }
  const parts = [];
  const spans = [];
  let length = 0;
  let prevBlock = null;
  let prevParent = null;
  // A block passed since the last text: text on both sides of it stands on different lines even
  // when both belong to the same outer block (or to none: loose text around an empty paragraph).
  let crossed = false;
  const what = NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT;
  const visit = (node) => {
    if (node.nodeType !== Node.TEXT_NODE) {
      if (isBlock(node)) crossed = true;
      else if (lineBreaks && node.localName === 'br') {
        parts.push('\n');
        length += 1;
      }
      return;
    }
    const parent = node.parentNode;
    // Sibling text nodes share a block; finding it once per parent keeps the walk linear.
    const block = parent === prevParent ? prevBlock : blockAt(root, parent);
    const apart = block !== prevBlock || crossed;
    crossed = false;
    if (spans.length > 0 && apart) {
      parts.push(SEP);
      length += 1;
    }
    spans.push({ node, start: length, end: length + node.data.length });
    parts.push(node.data);
    length += node.data.length;
    prevBlock = block;
    prevParent = parent;
  };
  for (const top of nodes) {
    if (top.nodeType === Node.TEXT_NODE) {
      visit(top);
      continue;
    }
    if (top.nodeType !== Node.ELEMENT_NODE) continue;
    if (isBlock(top)) crossed = true;
    const walker = document.createTreeWalker(top, what);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) visit(n);
  }
  return { text: parts.join(''), spans };
}

// The first span with start <= pos <= end: a boundary between two spans falls in the earlier.
// Ends never decrease along the list, so it is found by bisection.
function spanIndex(spans, pos) {
  let lo = 0;
  let hi = spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spans[mid].end < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function locate(spans, pos) {
  const span = spans[spanIndex(spans, pos)];
  if (!span || span.start > pos) return null;
  return { node: span.node, offset: pos - span.start };
}

// A position given as a start: where one text node ends and the next begins, the later one.
export function locateStart(spans, pos) {
  let i = spanIndex(spans, pos);
  while (spans[i + 1] && spans[i + 1].start === pos) i++;
  const span = spans[i];
  if (!span || span.start > pos) return null;
  return { node: span.node, offset: pos - span.start };
}

export function makeRange(spans, start, end, range = document.createRange()) {
  const a = locate(spans, start);
  const b = locate(spans, end);
  range.setStart(a.node, a.offset);
  range.setEnd(b.node, b.offset);
  return range;
}

// A document position's offset in the text: inside a text node where it stands; at an element
// boundary where the next text begins (the end of the text when none follows).
export function offsetAt(spans, textLength, node, offset) {
  if (node.nodeType === Node.TEXT_NODE) {
    const span = spans.find((sp) => sp.node === node);
    if (span) return span.start + offset;
  }
  const at = document.createRange();
  at.setStart(node, offset);
  const after = spans.find((sp) => at.comparePoint(sp.node, 0) >= 0);
  return after ? after.start : textLength;
}

// Units

const isUnitParent = (root, n) => n === root || (isSlice(n) && n.parentNode === root);

// The units of a unit parent (root, or a slice of it), each the list of its member nodes.
export function* unitsOf(root, parent = root) {
  let group = null;
  for (let n = parent.firstChild; n; n = n.nextSibling) {
    if (isBlock(n) || isSlice(n)) {
      if (group) yield group;
      group = null;
      if (parent === root && isSlice(n)) yield* unitsOf(root, n);
      else yield [n];
    } else {
      (group ??= []).push(n);
    }
  }
  if (group) yield group;
}

// The ancestor (or self) that is a child of a unit parent; null outside the document.
export function unitLevel(root, node) {
  let n = node;
  while (n && n.parentNode && !isUnitParent(root, n.parentNode)) n = n.parentNode;
  return n && n.parentNode && root.contains(n) ? n : null;
}

// The members of the unit a unit-level node belongs to.
export function groupOf(n) {
  if (isBlock(n) || isSlice(n)) return [n];
  let first = n;
  while (first.previousSibling && !isBlock(first.previousSibling) && !isSlice(first.previousSibling)) {
    first = first.previousSibling;
  }
  const members = [];
  for (let m = first; m && !isBlock(m) && !isSlice(m); m = m.nextSibling) members.push(m);
  return members;
}

// The unit-level nodes a run of mutation records touched, and those taken out of a unit parent.
export function touchedBy(root, records, touched, gone) {
  for (const r of records) {
    if (r.type === 'childList' && isUnitParent(root, r.target)) {
      for (const n of r.addedNodes) touched.add(n);
      for (const n of r.removedNodes) gone.add(n);
      if (r.previousSibling) touched.add(r.previousSibling);
      if (r.nextSibling) touched.add(r.nextSibling);
    } else {
      touched.add(r.target);
    }
  }
}

// A value kept per unit (its references, its word count), made again only for the units an edit
// touched. `make(members, old)` gives a unit's value (old: its value before, or undefined);
// `drop(value)` is told of a unit that went.
export class UnitIndex {
  constructor(root, make, drop = () => {}) {
    this.root = root;
    this.make = make;
    this.dropValue = drop;
    this.units = new Map();
  }

  // Every unit made afresh, e.g. after a load.
  rebuild() {
    for (const value of this.units.values()) this.dropValue(value);
    this.units = new Map();
    for (const group of unitsOf(this.root)) this.units.set(group[0], this.make(group, undefined));
  }

  // Takes values made elsewhere (a count done in slices), without telling `drop` of the old ones.
  replaceAll(values) {
    this.units = values;
  }

  drop(head) {
    const value = this.units.get(head);
    if (value === undefined) return;
    this.units.delete(head);
    this.dropValue(value);
  }

  // Brings the units up to date with the nodes an edit touched and those that went.
  update(touched, gone) {
    for (const n of gone) {
      this.drop(n);
      if (isSlice(n)) for (const child of n.childNodes) this.drop(child);
    }
    const done = new Set();
    for (const n of touched) {
      const level = unitLevel(this.root, n);
      if (!level) continue;
      // A slice put in whole holds units of its own.
      const groups = isUnitParent(this.root, level) ? [...unitsOf(this.root, level)] : [groupOf(level)];
      for (const members of groups) {
        if (done.has(members[0])) continue;
        done.add(members[0]);
        // Units merged into this one (the text between two blocks joined) go.
        for (let i = 1; i < members.length; i++) this.drop(members[i]);
        this.units.set(members[0], this.make(members, this.units.get(members[0])));
      }
    }
  }

  get(head) {
    return this.units.get(head);
  }

  // The unit holding a node, or undefined.
  at(node) {
    const level = node === this.root ? null : unitLevel(this.root, node);
    if (!level || isUnitParent(this.root, level)) return undefined;
    return this.units.get(groupOf(level)[0]);
  }

  // The units in document order, with their heads.
  *inOrder() {
    for (const group of unitsOf(this.root)) {
      const value = this.units.get(group[0]);
      if (value !== undefined) yield [group[0], value];
    }
  }
}
