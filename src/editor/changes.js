// The document's one stream of changes. One observer watches the editor; every action (typing, a
// paste or drop, a command, a load, an undo or redo) ends in exactly one update, published by the
// editor, with its origin and the unit-level nodes it touched. The underlining, the cited list, the
// word count, find and the crash copy subscribe to it and never watch the document themselves.
// Work that can wait for typing to rest waits for the one pause.
import { touchedBy } from '../document/doctext.js';
import { isDisplayOnly } from '../document/schema.js';

// Typing that rests this long has paused: long enough to let a run of keys pass, short enough that
// the underlining seems to follow the typing.
export const PAUSE_MS = 160;

const OBSERVED = {
  subtree: true, childList: true, characterData: true, characterDataOldValue: true,
  attributes: true, attributeOldValue: true,
};

const documentOnly = (records) => (records.some(isDisplayOnly) ? records.filter((r) => !isDisplayOnly(r)) : records);

// What an update says:
//   origin:  'typing' | 'paste' | 'drop' | 'command' | 'load' | 'undo' | 'redo' | 'other'
//   kind:    the input type or command name that made it
//   records: the mutation records (raw), in order
//   touched, gone: unit-level nodes touched, and nodes taken out of a unit parent
//   whole:   the whole document was replaced (a load): read it all again
//   more:    a large load's first part: the rest goes on coming, a part an update, each an update of
//            origin 'load' that touches only the part put in
export class Changes {
  constructor(root, onStray) {
    this.root = root;
    this.listeners = [];
    this.pauseListeners = [];
    this.pending = [];
    this.timer = null;
    this.waiting = [];
    this.observer = new MutationObserver((all) => {
      const records = documentOnly(all);
      if (records.length === 0) return;
      this.pending.push(...records);
      onStray(records);
    });
    this.observer.observe(root, OBSERVED);
  }

  // The records made since the last take; they also go into the next update.
  take() {
    const records = documentOnly(this.observer.takeRecords());
    this.pending.push(...records);
    return records;
  }

  // Forgets what was made since the last update (a load's own slices, say, which its one update
  // covers as a whole).
  discard() {
    this.observer.takeRecords();
    this.pending = [];
  }

  onUpdate(fn) {
    this.listeners.push(fn);
    return () => { this.listeners = this.listeners.filter((f) => f !== fn); };
  }

  // fn() once the updates rest.
  onPause(fn) {
    this.pauseListeners.push(fn);
  }

  // An action that changed nothing gives no update, unless `always` (a formatting command at a
  // collapsed caret changes what is typed next: the document counts as edited).
  publish(origin, kind, { whole = false, always = false, more = false } = {}) {
    this.take();
    const records = this.pending;
    this.pending = [];
    if (records.length === 0 && !whole && !always) return null;
    const touched = new Set();
    const gone = new Set();
    if (!whole) touchedBy(this.root, records, touched, gone);
    return this.tell({ origin, kind, records, touched, gone, whole, more });
  }

  // A further part of a large load is in: `add()` puts it in (one node, a slice, at the end), and
  // its records go to the readers alone, as a part of the load that touches that node only. They
  // are never an edit, so they stay out of the history; what was made before it is taken first,
  // for `stray` to tell.
  publishPart(add, stray) {
    const before = this.take();
    if (before.length > 0) stray(before);
    const node = add();
    const records = documentOnly(this.observer.takeRecords());
    return this.tell({ origin: 'load', kind: 'load', records, touched: new Set([node]), gone: new Set(), whole: false, more: false });
  }

  tell(update) {
    for (const fn of this.listeners) fn(update);
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.pause(), PAUSE_MS);
    return update;
  }

  pause() {
    clearTimeout(this.timer);
    this.timer = null;
    for (const fn of this.pauseListeners) fn();
    const waiting = this.waiting;
    this.waiting = [];
    for (const resolve of waiting) resolve();
  }

  // Resolves once the updates so far have rested and the pause's work is done.
  paused() {
    if (this.timer === null) return Promise.resolve();
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  // Whether updates are waiting for the pause.
  get restless() {
    return this.timer !== null;
  }
}

// Whether an update is read as it comes rather than at the pause: a large load's parts, each about
// a slice, which come a frame apart, so that no pause may come until the load is all in.
export const readAtOnce = (update) => update.origin === 'load' && (!update.whole || update.more);

// What a subscriber has yet to read: the unit-level nodes the updates since it last read touched.
export class Gathered {
  constructor() {
    this.clear();
  }

  clear() {
    this.touched = new Set();
    this.gone = new Set();
    this.whole = false;
  }

  add(update) {
    if (update.whole) {
      this.clear();
      this.whole = true;
    } else if (!this.whole) {
      for (const n of update.touched) this.touched.add(n);
      for (const n of update.gone) this.gone.add(n);
    }
  }

  get empty() {
    return !this.whole && this.touched.size === 0 && this.gone.size === 0;
  }
}
