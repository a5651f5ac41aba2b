// Underlines the references the index found (reference-index.js). Display only: the document's
// nodes, caret and selection are never touched.
//
// Underlining costs the engine on every key in proportion to the ranges it holds: on any change to
// any text of the document the engine takes every live range of a highlight as changed, works out
// its place again and repaints the whole text it lies in, even a paragraph a screen away. So the
// highlight holds only the ranges of the units in view and just around it, and follows the
// scrolling.
import { groupOf, locate, makeRange, unitsOf } from '../document/doctext.js';
import { isBlock, isSlice } from '../document/schema.js';
import { onReferencesRead, onUnitChange, referenceCount, unitOf } from './reference-index.js';

const HIGHLIGHT = 'bible-ref';
const supported = typeof CSS !== 'undefined' && !!CSS.highlights && typeof Highlight === 'function';

let root = null;
// The view: the highlight holds the ranges of the units that show, not one more. The engine keeps
// the page painted a little beyond the view, and every range there cost each key a repaint out of
// sight: in a document dense with references, holding those of a quarter view beyond took a
// third more processor time a key. A unit that an edit (not a scroll) brings into view is
// underlined at the next update.
let highlight = null;
// Unit -> its live ranges while it shows.
const shown = new Map();
// Live ranges out of use; kept rather than dropped, since a dropped one still costs every edit
// until it is collected.
const spare = [];

function retire(range) {
  highlight.delete(range);
  range.setStart(root, 0);
  range.collapse(true);
  spare.push(range);
}

function show(unit) {
  if (shown.has(unit) || unit.matches.length === 0) return;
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
  shown.set(unit, ranges);
}

function hide(unit) {
  const ranges = shown.get(unit);
  if (!ranges) return;
  for (const range of ranges) retire(range);
  shown.delete(unit);
}

// A unit scanned anew while it showed keeps the live ranges of the references that stayed where
// they were: typing mostly leaves a unit's references as they were, and then the painting has no
// work.
function carry(old, unit) {
  release();
  const ranges = shown.get(old);
  if (!unit) {
    hide(old);
    return;
  }
  if (!ranges) return;
  shown.delete(old);
  const byStart = new Map();
  for (const r of ranges) {
    const list = byStart.get(r.startContainer);
    if (list) list.push(r);
    else byStart.set(r.startContainer, [r]);
  }
  const kept = unit.matches.map((m) => {
    const a = locate(unit.nodes, m.start);
    const b = locate(unit.nodes, m.end);
    const list = byStart.get(a.node);
    const i = list ? list.findIndex((r) => r.startOffset === a.offset && r.endContainer === b.node && r.endOffset === b.offset) : -1;
    if (i >= 0) return list.splice(i, 1)[0];
    const range = makeRange(unit.nodes, m.start, m.end, spare.pop());
    highlight.add(range);
    return range;
  });
  for (const list of byStart.values()) for (const r of list) retire(r);
  if (kept.length > 0) shown.set(unit, kept);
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
    const unit = unitOf(head);
    if (unit && unit.matches.length > 0) want.add(unit);
  }
  for (const unit of [...shown.keys()]) if (!want.has(unit)) hide(unit);
  for (const unit of want) show(unit);
  const total = referenceCount();
  if (total > 0 && CSS.highlights.get(HIGHLIGHT) !== highlight) CSS.highlights.set(HIGHLIGHT, highlight);
  else if (total === 0) CSS.highlights.delete(HIGHLIGHT);
}

// A large load's part just put in is laid out whole should its place be asked for before the engine
// has drawn a frame with it (and found it out of view): 100 ms and more each part. The view is
// brought up to date once that frame is out.
let viewDue = false;

function viewAfterFrame() {
  if (viewDue) return;
  viewDue = true;
  requestAnimationFrame(() => setTimeout(() => {
    viewDue = false;
    updateView();
  }, 0));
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
  for (const ranges of shown.values()) {
    for (const r of ranges) {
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

export { release as settleUnderlining };

// The ranges the highlight holds now, live, and whether the registry shows a copy of them.
export function underlining() {
  const live = [];
  for (const ranges of shown.values()) live.push(...ranges);
  return { live, copied: held !== null };
}

// Draws the references of the index and follows the view, the edits and the scrolling.
export function initUnderline(editor) {
  root = editor.el;
  if (!supported) return;
  highlight = new Highlight();
  const scroller = root.closest('main') || window;
  scroller.addEventListener('scroll', updateView, { passive: true });
  window.addEventListener('resize', updateView);
  // Before the editor's own handler, which may carry out the edit itself.
  root.addEventListener('beforeinput', beforeEdit, true);
  editor.onUpdate((update) => {
    if (held) checkHeld(update.records);
  });
  onUnitChange(carry);
  onReferencesRead((changed, part) => {
    release();
    if (changed && part) viewAfterFrame();
    else if (changed) updateView();
  });
}
