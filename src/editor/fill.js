// Putting a whole document in place of the one shown. A large document goes in a slice at a
// time, one slice a frame, so the window keeps drawing while the engine lays it out: 20 MB put in
// at once froze it for ten seconds and more. The writer may edit it from its first slice on; each
// further slice goes in after the last one, as a part of the load that the readers of the document
// take in as it comes, never as an edit. A load that fails, at once or half-way, brings back what
// was shown before.
//
// The engine cannot lay out a document that large as fast as it goes in (150 ms of layout and 50 of
// painting for each 250,000 characters of short lines here: 17 s for 20 MB before anything else is
// done), so it lays out only the slices near the view (styles.css) until each is laid out in turn,
// once the document is all in, a slice a frame. Its editing cannot reach into text it has not laid
// out (a key typed after Ctrl+A took out only what was laid out; after Ctrl+End it went outside the
// last line), so an edit is let through only once the slices it reaches are laid out: a few are laid
// out there and then, and an edit reaching into more waits, refused as any edit was while a
// document went in, until the rest is laid out.
import { SLICE_CHARS, nextSlice } from '../document/loader.js';
import { LAID_OUT_ATTR, isSlice } from '../document/schema.js';

// The first slice is about a screen or two, so that the document shows and takes edits at once.
// Each further slice is sized from what the last one cost, the time a slice takes growing with its
// text (putting it in, the engine's style for it, the readers' reading of it), and no larger than
// the engine lays out in a frame; slices go in until a frame's time is used, so that each frame
// stays short on a busy machine too.
const FIRST_SLICE_CHARS = 20_000;
const FRAME_MS = 40;
const SLICE_MS = 35;
const MIN_SLICE_CHARS = 10_000;
const MAX_SLICE_CHARS = 100_000;
// What laying out the rest may take of a frame, once all is in.
const LAY_OUT_MS = 40;
// How many slices an edit may have laid out there and then (each up to 60 ms of layout).
const LAID_OUT_AT_ONCE = 3;

export class Filling {
  // `editor` is the editor being filled: its element, history, stream of changes and caret.
  constructor(editor) {
    this.editor = editor;
    this.generation = 0;
    this.active = false;
    this.previous = null;
    // Settles (true, or false when another load replaced it) once the document shown is all in.
    this.loading = Promise.resolve(true);
    // Whether some slice is not laid out yet; and a promise settled once none is.
    this.settling = false;
    this.laidOut = Promise.resolve(true);
  }

  // Replaces the content by the given nodes; `clean` cleans each slice, still inert, just before
  // it goes in.
  fill(nodes, large, clean) {
    const editor = this.editor;
    const el = editor.el;
    const generation = ++this.generation;
    const it = nodes[Symbol.iterator]();
    const cursor = { it, next: it.next() };
    let chars = FIRST_SLICE_CHARS;
    const slice = () => el.appendChild(nextSlice(cursor, large, clean, chars));
    try {
      el.replaceChildren();
      // The first slice shows at once: it is laid out from the start.
      const first = slice();
      if (isSlice(first)) first.setAttribute(LAID_OUT_ATTR, '');
    } catch (e) {
      this.back();
      throw e;
    }
    const more = !cursor.next.done;
    this.active = more;
    this.settling = more;
    if (!more) this.previous = null;
    editor.loaded(more);
    if (!more) {
      this.loading = Promise.resolve(true);
      this.laidOut = Promise.resolve(true);
      return;
    }
    let laidOut;
    this.laidOut = new Promise((resolve) => { laidOut = resolve; });
    // Rejects, with the previous document back, when a slice fails.
    this.loading = new Promise((resolve, reject) => {
      const step = () => {
        if (generation !== this.generation) {
          laidOut(false);
          return resolve(false);
        }
        const start = performance.now();
        try {
          // Slices go in until the frame's time is used; each slice's size is set from what the
          // one before it cost.
          for (let last = start; !cursor.next.done && last - start < FRAME_MS; ) {
            editor.loadPart(slice);
            const now = performance.now();
            const spent = Math.max(now - last, 1);
            last = now;
            chars = Math.round(Math.min(MAX_SLICE_CHARS, Math.max(MIN_SLICE_CHARS, chars * Math.min(2, SLICE_MS / spent))));
          }
        } catch (e) {
          this.back();
          // The edits made meanwhile went with the half-loaded document; the readers read the
          // one brought back.
          editor.history.clear();
          editor.publish('load', 'load', { whole: true });
          laidOut(false);
          return reject(e);
        }
        if (!cursor.next.done) return requestAnimationFrame(() => setTimeout(step, 0));
        this.previous = null;
        this.active = false;
        this.layOutRest(generation, laidOut);
        return resolve(true);
      };
      requestAnimationFrame(() => setTimeout(step, 0));
    });
  }

  // Has the engine lay out the slices not laid out yet, from the first, as many each frame as its
  // time allows: each laid out there and then, so that what it cost is known before the next.
  layOutRest(generation, done) {
    const el = this.editor.el;
    let next = el.firstElementChild;
    const step = () => {
      if (generation !== this.generation) return done(false);
      const start = performance.now();
      // An edit meanwhile may have taken out the slice it had come to.
      if (next !== null && next.parentNode !== el) next = el.firstElementChild;
      do {
        while (next !== null && (!isSlice(next) || next.hasAttribute(LAID_OUT_ATTR))) next = next.nextElementSibling;
        // One an undo brought back behind it is found before the rest counts as laid out.
        if (next === null) next = el.querySelector(`:scope > div[data-slice]:not([${LAID_OUT_ATTR}])`);
        if (next === null) {
          this.settling = false;
          return done(true);
        }
        next.setAttribute(LAID_OUT_ATTR, '');
        void next.getBoundingClientRect();
      } while (performance.now() - start < LAY_OUT_MS);
      return requestAnimationFrame(() => setTimeout(step, 0));
    };
    requestAnimationFrame(() => setTimeout(step, 0));
  }

  // Makes sure the slices the ranges reach (from the slice of each range's start to that of its
  // end) are laid out before an edit acts on them: 'ready' when they were; 'laid' when a few were
  // laid out now (the selection is then set anew, since the engine read it while they were not, and
  // the edit must be made again on it); 'refused' when there are too many to lay out now.
  settle(ranges) {
    if (!this.settling) return 'ready';
    const waiting = [];
    for (const range of ranges) this.notLaidOut(range, waiting);
    if (waiting.length === 0) return 'ready';
    if (waiting.length > LAID_OUT_AT_ONCE) return 'refused';
    for (const slice of waiting) slice.setAttribute(LAID_OUT_ATTR, '');
    // Laid out now, and the selection read again from the same places.
    void waiting[waiting.length - 1].getBoundingClientRect();
    const sel = window.getSelection();
    if (sel && sel.rangeCount > 0 && this.editor.el.contains(sel.anchorNode)) {
      sel.setBaseAndExtent(sel.anchorNode, sel.anchorOffset, sel.focusNode, sel.focusOffset);
    }
    return 'laid';
  }

  // Ctrl+End takes the caret to the end of what the engine has laid out, which is the end of the
  // document only once the last slice is laid out: it is, before the key's own move.
  layOutLast() {
    const last = this.editor.el.lastElementChild;
    if (!this.settling || !isSlice(last) || last.hasAttribute(LAID_OUT_ATTR)) return;
    last.setAttribute(LAID_OUT_ATTR, '');
    void last.getBoundingClientRect();
  }

  // Adds to `out` the slices from the one holding the range's start to the one holding its end that
  // are not laid out.
  notLaidOut(range, out) {
    const root = this.editor.el;
    const top = (node, offset) => {
      if (node === root) return root.childNodes[Math.min(offset, root.childNodes.length - 1)] ?? null;
      let n = node;
      while (n && n.parentNode !== root) n = n.parentNode;
      return n;
    };
    if (!root.contains(range.startContainer) || !root.contains(range.endContainer)) return;
    const first = top(range.startContainer, range.startOffset);
    const last = top(range.endContainer, range.endOffset);
    for (let n = first; n; n = n.nextSibling) {
      if (isSlice(n) && !n.hasAttribute(LAID_OUT_ATTR) && !out.includes(n)) out.push(n);
      if (n === last) break;
    }
  }

  // What was shown before a load, to come back should the load fail half-way; a load that
  // replaces one still going in goes back to the last document that was all in.
  keepPrevious() {
    const editor = this.editor;
    if (this.active && this.previous) return;
    editor.history.absorb(editor.history.take());
    this.previous = {
      nodes: Array.from(editor.el.childNodes), eol: editor.eol, removed: editor.removed, saved: editor.saved,
    };
  }

  back() {
    const editor = this.editor;
    const previous = this.previous;
    this.previous = null;
    this.active = false;
    editor.el.replaceChildren(...(previous ? previous.nodes : []));
    if (previous) {
      editor.plainText(previous.eol);
      editor.removed = previous.removed;
      editor.saved = previous.saved;
    }
    // What the document brought back had left to lay out is laid out now: its own laying out went
    // with the load that replaced it.
    if (this.settling) this.layOutRest(this.generation, () => {});
    // The failed load and its undoing cancel out: the history and every reader still fit the
    // document.
    editor.changes.discard();
    if (document.activeElement === editor.el) editor.restore(editor.saved);
  }

  // Completes once the document shown is all in, whichever load that took (or the one a failed
  // load went back to).
  async settled() {
    for (let current = this.loading; ; current = this.loading) {
      try {
        if (await current) return;
      } catch {
        if (current === this.loading) return;
      }
    }
  }

  // The rule edits keep while a document goes in: its slices stay. The next slice goes in after the
  // last one; an edit that took every slice out, undone after more had come, would bring its
  // content back after theirs.
  rule() {
    return {
      before: () => [],
      keeps: (root, records) => !this.active ||
        !records.some((r) => r.target === root && r.removed.some(isSlice)),
    };
  }
}
