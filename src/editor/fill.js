// Putting a whole document in place of the one shown. A large document goes in a slice at a
// time, one slice a frame, so the window keeps drawing while the engine lays it out: 20 MB put in
// at once froze it for ten seconds and more. Until the last slice is in, edits are refused
// (turning editing off and on again instead made the engine go over the whole document once more,
// for seconds). A load that fails, at once or half-way, brings back what was shown before.
import { nextSlice } from '../document/loader.js';

export class Filling {
  // `editor` is the editor being filled: its element, history, stream of changes and caret.
  constructor(editor) {
    this.editor = editor;
    this.generation = 0;
    this.active = false;
    this.previous = null;
    // Settles (true, or false when another load replaced it) once the document shown is all in.
    this.loading = Promise.resolve(true);
  }

  // Replaces the content by the given nodes; `clean` cleans each slice, still inert, just before
  // it goes in.
  fill(nodes, large, clean) {
    const editor = this.editor;
    const el = editor.el;
    const generation = ++this.generation;
    const it = nodes[Symbol.iterator]();
    const cursor = { it, next: it.next() };
    const slice = () => el.appendChild(nextSlice(cursor, large, clean));
    try {
      el.replaceChildren();
      slice();
    } catch (e) {
      this.back();
      throw e;
    }
    if (cursor.next.done) {
      this.previous = null;
      this.active = false;
      editor.loaded();
      this.loading = Promise.resolve(true);
      return;
    }
    this.active = true;
    editor.history.clear();
    // Rejects, with the previous document back, when a slice fails.
    this.loading = new Promise((resolve, reject) => {
      const step = () => {
        if (generation !== this.generation) return resolve(false);
        try {
          slice();
        } catch (e) {
          this.back();
          return reject(e);
        }
        if (!cursor.next.done) return requestAnimationFrame(() => setTimeout(step, 0));
        this.previous = null;
        this.active = false;
        editor.loaded();
        return resolve(true);
      };
      requestAnimationFrame(() => setTimeout(step, 0));
    });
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
}
