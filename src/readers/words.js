// The document's length in words and in minutes of preaching, shown at the end of the status bar.
//
// A word is a run of letters, marks and digits; an apostrophe or a hyphen inside a run keeps it one
// word ("don't", "LORD's", "well-known"), and so do ':' ',' '.' '/' between digits ("3:16",
// "1,234", "2.5"). So "John 3:16" is two words, as a word processor counts it, and a dash between
// words ("this—that") parts them. A quotation's text counts, as it is preached; its verse numbers
// and its citation line are not read out, and do not.
//
// Counting is kept per unit of the document and redone only for the units an update touched, so
// the cost of an update follows the edit, not the document.
import { Gathered } from '../editor.js';
import { UnitIndex, textOf, unitsOf } from '../document/doctext.js';
import { citationOf, isQuotation, isVerseNumber, quotationAt } from '../document/schema.js';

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

// "1,234 words · 9 min", or with a selection "120 of 1,234 words · 1 min", the time the selection
// takes to preach. Under half a minute of speech rounds to nothing, which would read as no time at
// all: it shows as "< 1 min".
const time = (n) => {
  const minutes = Math.round(n / WORDS_PER_MINUTE);
  return `${minutes === 0 ? '< 1' : number(minutes)} min`;
};

export function wordStatus(total, selected = null) {
  if (selected !== null) return `${number(selected)} of ${number(total)} ${words(total)} · ${time(selected)}`;
  if (total === 0) return '0 words';
  return `${number(total)} ${words(total)} · ${time(total)}`;
}

// Whether a text node is a quotation's verse number or part of its citation line.
function unread(node, root) {
  let number = false;
  for (let n = node.parentNode; n && n !== root; n = n.parentNode) {
    if (citationOf(n.parentNode) === n) return true;
    if (isVerseNumber(n)) number = true;
    else if (number && isQuotation(n)) return true;
  }
  return false;
}

// The text of the nodes as counted: blocks and line breaks part it, as the schema parts the
// document, and what is not read out is a space.
function countedText(members, root) {
  const { text, spans } = textOf(members, root, { lineBreaks: true });
  let parts = null;
  let at = 0;
  for (const span of spans) {
    if (!unread(span.node, root)) continue;
    parts ??= [];
    parts.push(text.slice(at, span.start), ' ');
    at = span.end;
  }
  if (!parts) return text;
  parts.push(text.slice(at));
  return parts.join('');
}

export function countNode(node, root = node) {
  return countWords(countedText([node], root));
}

const countUnit = (root) => (members) => countWords(countedText(members, root));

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
// selection's rendered text parts blocks by line ends, as the counting wants; the verse numbers
// and citations it holds are left out as in the document's count.
export function selectedWords(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
  const range = sel.getRangeAt(0);
  if (!root.contains(range.commonAncestorContainer)) return null;
  const text = sel.toString();
  let unreadWords = 0;
  // Only the quotations within the selection are looked at: the cost follows the selection.
  let common = range.commonAncestorContainer;
  if (common.nodeType !== Node.ELEMENT_NODE) common = common.parentNode;
  const around = quotationAt(root, common);
  const quotes = around ? [around]
    : Array.prototype.filter.call(common.querySelectorAll('blockquote'), (q) => isQuotation(q) && range.intersectsNode(q));
  for (const q of quotes) {
    for (const el of q.querySelectorAll('sup, cite')) {
      if (!range.intersectsNode(el) || !(isVerseNumber(el) || el === citationOf(q))) continue;
      const part = document.createRange();
      part.selectNodeContents(el);
      if (range.compareBoundaryPoints(Range.START_TO_START, part) > 0) part.setStart(range.startContainer, range.startOffset);
      if (range.compareBoundaryPoints(Range.END_TO_END, part) < 0) part.setEnd(range.endContainer, range.endOffset);
      unreadWords += countWords(part.toString());
    }
  }
  return Math.max(0, countWords(text) - unreadWords);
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
  editor.onSelectionRest(update);
  update();
  return { counter, update };
}
