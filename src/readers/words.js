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
import { Gathered, readAtOnce } from '../editor.js';
import { UnitIndex, textOf, unitsOf } from '../document/doctext.js';
import { citationOf, isQuotation, isVerseNumber, quotationAt } from '../document/schema.js';

export const WORDS_PER_MINUTE = 130;

// A word is /[\p{L}\p{M}\p{N}]+(?:(?:['\u2019\u2010\u2011-]|(?<=\p{N})[:.,/](?=\p{N}))[\p{L}\p{M}\p{N}]+)*/gu,
// read here a code point at a time: a book-length document is counted as it loads, and the pattern
// took ten times as long. Each code point's kind comes from a table for ASCII and from the
// pattern's own classes, remembered, for the rest.
const OTHER = 1;
const LETTER = 2;
const DIGIT = 3;
const KINDS = new Uint8Array(65536);
for (let c = 0; c < 128; c++) KINDS[c] = OTHER;
for (let c = 48; c <= 57; c++) KINDS[c] = DIGIT;
for (let c = 65; c <= 90; c++) KINDS[c] = KINDS[c + 32] = LETTER;
const IN_WORD = /^[\p{L}\p{M}\p{N}]$/u;
const NUMBER = /^\p{N}$/u;

function kindOfText(ch) {
  if (!IN_WORD.test(ch)) return OTHER;
  return NUMBER.test(ch) ? DIGIT : LETTER;
}

// The kind of the code point at i (a pair of surrogates is one), and its length in code units.
function kindAt(text, i) {
  const c = text.charCodeAt(i);
  if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
    const d = text.charCodeAt(i + 1);
    if (d >= 0xdc00 && d <= 0xdfff) return kindOfText(text.slice(i, i + 2)) | 4;
  }
  let kind = KINDS[c];
  if (kind === 0) kind = KINDS[c] = kindOfText(String.fromCharCode(c));
  return kind;
}

// What joins two runs into one word: an apostrophe or a hyphen between any, and ':' ',' '.' '/'
// between digits.
const joinsAny = (c) => c === 0x27 || c === 0x2019 || c === 0x2010 || c === 0x2011 || c === 0x2d;
const joinsDigits = (c) => c === 0x3a || c === 0x2e || c === 0x2c || c === 0x2f;

export function countWords(text) {
  let n = 0;
  let last = OTHER;
  for (let i = 0; i < text.length;) {
    const at = kindAt(text, i);
    const kind = at & 3;
    const width = at & 4 ? 2 : 1;
    if (kind !== OTHER) {
      if (last === OTHER) n += 1;
      last = kind;
      i += width;
      continue;
    }
    if (last !== OTHER && width === 1) {
      const c = text.charCodeAt(i);
      if (joinsAny(c) || (last === DIGIT && joinsDigits(c))) {
        const next = i + 1 < text.length ? kindAt(text, i + 1) & 3 : OTHER;
        if (joinsAny(c) ? next !== OTHER : next === DIGIT) {
          i += 1;
          continue;
        }
      }
    }
    last = OTHER;
    i += width;
  }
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
    // A large load's parts are counted as they come, each no more than a slice: counted at the end,
    // the whole of it held the window.
    if (readAtOnce(update)) this.step();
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
