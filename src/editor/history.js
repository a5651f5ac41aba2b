// The document's undo history.
//
// The engine's own undo history only knows the engine's own editing commands. A size step, a
// quotation placed by hand or a document replaced whole happen behind its back, and from then on
// its undo works on a tree it no longer knows: it deletes, duplicates and reorders text. So the
// document keeps its own history, made of the tree's mutation records. Undoing a step plays its
// records backwards; the records that undo produces, played backwards in turn, are its redo. The
// nodes come back as the very same objects, so remembered carets stay valid.
const HISTORY_LIMIT = 500;
// Runs of these, one after the other at the caret the previous one left, are undone together.
const COALESCING = new Set(['insertText', 'deleteContentBackward', 'deleteContentForward']);
// A run also ends at a pause and after about a sentence's worth of words, so that undo takes back
// a phrase, not a page. Enter is a step of its own, so it ends a run too.
const RUN_PAUSE_MS = 1000;
const RUN_WORDS = 20;
const SPACE = /\s/;

// The words that typing `data` after the character `last` begins.
function wordsBegun(last, data) {
  let count = 0;
  let prev = last;
  for (const ch of data) {
    if (!SPACE.test(ch) && (prev === '' || SPACE.test(prev))) count++;
    prev = ch;
  }
  return count;
}

function copyRecord(r) {
  return {
    type: r.type, target: r.target, oldValue: r.oldValue, name: r.attributeName,
    added: Array.from(r.addedNodes), removed: Array.from(r.removedNodes),
    prev: r.previousSibling, next: r.nextSibling,
  };
}

// Plays records backwards. Each record is undone in the tree exactly as it stood right after the
// record was made, which playing them last to first guarantees.
function revert(records) {
  for (let i = records.length - 1; i >= 0; i--) {
    const r = records[i];
    const t = r.target;
    if (r.type === 'characterData') {
      t.data = r.oldValue ?? '';
    } else if (r.type === 'attributes') {
      if (r.oldValue === null) t.removeAttribute(r.name);
      else t.setAttribute(r.name, r.oldValue);
    } else {
      for (const n of r.added) if (n.parentNode === t) t.removeChild(n);
      const ref = r.next ?? (r.prev ? r.prev.nextSibling : null);
      for (const n of r.removed) t.insertBefore(n, ref);
    }
  }
}

export function captureSelection(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.anchorNode) || !root.contains(sel.focusNode)) return null;
  return { anchor: sel.anchorNode, anchorOffset: sel.anchorOffset, focus: sel.focusNode, focusOffset: sel.focusOffset };
}

function sameCaret(a, b) {
  return !!a && !!b && a.anchor === b.anchor && a.anchorOffset === b.anchorOffset &&
    a.focus === b.focus && a.focusOffset === b.focusOffset;
}

export function nodeLength(node) {
  return node.nodeType === Node.ELEMENT_NODE ? node.childNodes.length : (node.data ?? '').length;
}

export class History {
  // `take` gives the document's mutation records made since it was last called (the editor's one
  // observer hands them over).
  constructor(root, take) {
    this.root = root;
    this.done = [];
    this.undone = [];
    // The typing step that the next keystroke may still extend.
    this.open = null;
    this.inputBefore = null;
    this.busy = false;
    // Replaceable, so that a pause can be told apart from a slow machine.
    this.clock = () => performance.now();
    this.takeRecords = take;
    // Each step gets a number of its own, kept through undo and redo, so that a position in the
    // history (the one a document was saved at) can be recognised again.
    this.serial = 0;
    this.sealed = 0;
  }

  // The position the history stands at now; what follows (typing too) is a new step.
  mark() {
    this.absorb(this.take());
    this.open = null;
    const top = this.done[this.done.length - 1] ?? null;
    this.sealed = top ? top.id : 0;
    return this.sealed;
  }

  // Whether the history stands where `mark` was taken.
  atMark(mark) {
    const top = this.done[this.done.length - 1];
    return (top ? top.id : 0) === mark;
  }

  take() {
    return this.takeRecords().map(copyRecord);
  }

  // Changes the page did not make through an action, as the observer delivered them.
  absorbStray(records) {
    this.absorb(records.map(copyRecord));
  }

  // Changes nobody announced still belong to the history, after what came before them.
  absorb(records) {
    if (records.length === 0) return;
    const top = this.done[this.done.length - 1];
    if (top && this.undone.length === 0 && top.id !== this.sealed) {
      top.records.push(...records);
    } else {
      this.push({ records, before: null, after: null, kind: 'other' });
    }
    this.undone = [];
    this.open = null;
  }

  push(step) {
    step.id = ++this.serial;
    this.done.push(step);
    if (this.done.length > HISTORY_LIMIT) this.done.shift();
    this.undone = [];
  }

  beforeInput() {
    this.absorb(this.take());
    this.inputBefore = captureSelection(this.root);
  }

  // Gives false, with the change taken back, when `keeps` finds that the engine's edit broke
  // what the document must keep.
  afterInput(kind, data, keeps) {
    const records = this.take();
    if (records.length === 0) return true;
    if (keeps && !keeps(records)) {
      revert(records);
      this.take();
      return false;
    }
    const after = captureSelection(this.root);
    const open = this.open;
    const now = this.clock();
    const text = kind === 'insertText' ? (data ?? '') : '';
    if (open && open.kind === kind && COALESCING.has(kind) && sameCaret(open.after, this.inputBefore) &&
        this.done[this.done.length - 1] === open && now - open.at < RUN_PAUSE_MS &&
        !(open.words >= RUN_WORDS && wordsBegun(open.last, text) > 0)) {
      open.records.push(...records);
      open.after = after;
      this.typed(open, text, now);
      return true;
    }
    const step = { records, before: this.inputBefore, after, kind };
    this.push(step);
    this.open = COALESCING.has(kind) ? this.typed(step, text, now) : null;
    return true;
  }

  // Keeps what the run rules need: when the run last grew, its words, its last character.
  typed(step, text, now) {
    step.at = now;
    step.words = (step.words ?? 0) + wordsBegun(step.last ?? '', text);
    if (text) step.last = text[text.length - 1];
    return step;
  }

  // One change made by the page itself, recorded as one step; taken back whole, like an input,
  // when `keeps` finds it broke what the document must keep. `caret` is the caret that undo
  // brings back when the selection is outside the document. Gives whether a step was made.
  record(kind, change, keeps = null, caret = null) {
    this.absorb(this.take());
    const before = captureSelection(this.root) ?? caret;
    this.busy = true;
    try {
      change();
    } finally {
      this.busy = false;
    }
    const records = this.take();
    this.open = null;
    if (records.length === 0) return false;
    if (keeps && !keeps(records)) {
      revert(records);
      this.take();
      if (before) window.getSelection().setBaseAndExtent(before.anchor, before.anchorOffset, before.focus, before.focusOffset);
      return false;
    }
    const step = { records, before, after: captureSelection(this.root), kind };
    this.push(step);
    // Typing that the page carried out itself (beside a quotation) goes on as an ordinary run.
    if (COALESCING.has(kind)) this.open = this.typed(step, '', this.clock());
    return true;
  }

  // Undo and redo give the caret to put back, or null when there was nothing to do or `keeps`
  // refused what the step would bring back (it then stays as it was).
  undo(keeps = null) {
    return this.replay(this.done, this.undone, keeps, (step) => step.before);
  }

  redo(keeps = null) {
    return this.replay(this.undone, this.done, keeps, (step) => step.after ?? step.before);
  }

  replay(from, to, keeps, caretOf) {
    this.absorb(this.take());
    const step = from.pop();
    if (!step) return null;
    revert(step.records);
    const records = this.take();
    if (keeps && !keeps(records)) {
      revert(records);
      this.take();
      from.push(step);
      return null;
    }
    to.push({ ...step, records });
    this.open = null;
    return { caret: caretOf(step) };
  }

  // Takes back the last step, leaving nothing to redo, when it is of that kind (the first half of
  // a move by dragging whose second half was refused).
  takeBack(kind) {
    const top = this.done[this.done.length - 1];
    if (!top || top.kind !== kind) return;
    this.undo();
    this.undone.pop();
  }

  // How many steps undo can take back.
  get depth() {
    return this.done.length;
  }

  clear() {
    this.take();
    this.done = [];
    this.undone = [];
    this.open = null;
  }
}
