// The document's length in words and in minutes of preaching, shown at the end of the status bar.
//
// A word is a run of letters, marks and digits; an apostrophe or a hyphen inside a run keeps it one
// word ("don't", "LORD's", "well-known"), and so do ':' ',' '.' '/' between digits ("3:16",
// "1,234", "2.5"). So "John 3:16" is two words, as a word processor counts it, and a dash between
// words ("this—that") parts them. Everything in the document counts: quotations, their verse
// numbers and their citations too.
//
// Counting is kept per unit of the document and redone only for the units an update touched, so
// the cost of an update follows the edit, not the document.
import { Gathered, PAUSE_MS } from './changes.js';
import { UnitIndex, textOf, unitsOf } from './doctext.js';

export const WORDS_PER_MINUTE = 130;

const W = '[\\p{L}\\p{M}\\p{N}]';
const WORD = new RegExp(`${W}+(?:(?:['\u2019\u2010\u2011-]|(?<=\\p{N})[:.,/](?=\\p{N}))${W}+)*`, 'gu');

export function countWords(text) {
  let n = 0;
  WORD.lastIndex = 0;
  while (WORD.exec(text) !== null) n += 1;
  return n;
}

const number = (n) => n.toLocaleString('en-US');
const words = (n) => (n === 1 ? 'word' : 'words');

// "1,234 words · 9 min", or with a selection "120 of 1,234 words". Under half a minute of speech
// rounds to nothing, which would read as no time at all: it shows as "< 1 min".
export function wordStatus(total, selected = null) {
  if (selected !== null) return `${number(selected)} of ${number(total)} ${words(total)}`;
  if (total === 0) return '0 words';
  const minutes = Math.round(total / WORDS_PER_MINUTE);
  return `${number(total)} ${words(total)} · ${minutes === 0 ? '< 1' : number(minutes)} min`;
}

// A unit's words: its text parts blocks and line breaks, as the schema parts the document.
export function countNode(node, root = node) {
  return countWords(textOf([node], root, { lineBreaks: true }).text);
}

const countUnit = (root) => (members) => countWords(textOf(members, root, { lineBreaks: true }).text);

// Counts the document's words, kept up to date from the editor's updates: per unit, redone only
// for the units an update touched.
export class WordCounter {
  constructor(editor) {
    const root = editor.el;
    this.root = root;
    const count = countUnit(root);
    this.units = new UnitIndex(root, (members, old) => {
      const n = count(members);
      this.total += n - (old ?? 0);
      return n;
    }, (n) => { this.total -= n; });
    this.pending = new Gathered();
    this.pending.whole = true;
    this.pass = null;
    this.total = 0;
    editor.onUpdate((u) => this.note(u));
  }

  note(update) {
    this.pending.add(update);
    // A full count under way has to start over: what it has seen may have changed.
    if (this.pass && !update.whole) this.pending.whole = true;
    this.pass = null;
  }

  // The document's word count with every update so far taken in; or null when a count of the whole
  // document (after a load) has used up `budgetMs` and must go on in a later call, so that counting
  // a very large document never holds the window for long.
  step(budgetMs = Infinity) {
    if (this.pending.whole) {
      if (!this.pass) this.pass = { groups: [...unitsOf(this.root)], at: 0, counts: new Map(), total: 0 };
      const pass = this.pass;
      const start = performance.now();
      const count = countUnit(this.root);
      while (pass.at < pass.groups.length) {
        const group = pass.groups[pass.at++];
        const n = count(group);
        pass.counts.set(group[0], n);
        pass.total += n;
        if ((pass.at & 63) === 0 && performance.now() - start > budgetMs) return null;
      }
      this.pass = null;
      this.pending.clear();
      this.units.replaceAll(pass.counts);
      this.total = pass.total;
      return this.total;
    }
    if (!this.pending.empty) {
      this.units.update(this.pending.touched, this.pending.gone);
      this.pending.clear();
    }
    return this.total;
  }

  count() {
    return this.step();
  }
}

// The words of the selection, when there is a selection inside the root; null otherwise. The
// selection's rendered text parts blocks by line ends, as the counting wants.
export function selectedWords(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
  if (!root.contains(sel.getRangeAt(0).commonAncestorContainer)) return null;
  return countWords(sel.toString());
}

const FRAME_BUDGET_MS = 12;

// Shows the editor's count in `el`, brought up to date at the pause after the last update and
// after a pause in moving the selection.
export function showWordCount(editor, el) {
  const root = editor.el;
  const counter = new WordCounter(editor);
  let timer = null;
  const update = () => {
    clearTimeout(timer);
    timer = null;
    const total = counter.step(FRAME_BUDGET_MS);
    if (total === null) {
      timer = setTimeout(update, 0);
      return;
    }
    el.textContent = wordStatus(total, selectedWords(root));
  };
  editor.onPause(update);
  document.addEventListener('selectionchange', () => {
    clearTimeout(timer);
    timer = setTimeout(update, PAUSE_MS);
  });
  update();
  return { counter, update };
}
