// The document's length in words and in minutes of preaching, shown at the end of the status bar.
//
// A word is a run of letters, marks and digits; an apostrophe or a hyphen inside a run keeps it one
// word ("don't", "LORD's", "well-known"), and so do ':' ',' '.' '/' between digits ("3:16",
// "1,234", "2.5"). So "John 3:16" is two words, as a word processor counts it, and a dash between
// words ("this—that") parts them. Everything in the document counts: quotations, their verse
// numbers and their citations too.
//
// Counting is kept per top-level block and redone only for the blocks an edit touched, so the cost
// of an update follows the edit, not the document.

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

// Elements that begin a new line: their text never runs on into the text beside them.
const BREAKING = new Set([
  'address', 'article', 'aside', 'blockquote', 'br', 'caption', 'cite', 'dd', 'div', 'dl', 'dt', 'figcaption',
  'figure', 'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'ol', 'p', 'pre', 'section',
  'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'ul',
]);

// The text of a node, with a space wherever a block or a line break parts it.
function textOf(node, out) {
  if (node.nodeType === Node.TEXT_NODE) {
    out.push(node.data);
    return;
  }
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  const breaking = BREAKING.has(node.localName);
  if (breaking) out.push(' ');
  for (let c = node.firstChild; c; c = c.nextSibling) textOf(c, out);
  if (breaking) out.push(' ');
}

export function countNode(node) {
  const out = [];
  textOf(node, out);
  return countWords(out.join(''));
}

// Counts a live element's words, keeping the count up to date from the changes the engine reports.
export class WordCounter {
  constructor(root, onChange = null) {
    this.root = root;
    this.onChange = onChange;
    // Count per unit: a child of the root, or a child of one of the blocks a large document is
    // loaded in (marked data-slice), which are containers only.
    this.counts = new Map();
    this.dirty = new Set();
    this.total = 0;
    this.recountAll = true;
    this.pass = null;
    this.observer = new MutationObserver((records) => {
      this.note(records);
      if (this.onChange) this.onChange();
    });
    this.observer.observe(root, { childList: true, characterData: true, subtree: true });
  }

  isContainer(node) {
    return node === this.root ||
      (node.nodeType === Node.ELEMENT_NODE && node.parentNode === this.root && node.hasAttribute('data-slice'));
  }

  unitOf(node) {
    for (let n = node; n && n !== this.root; n = n.parentNode) {
      if (n.parentNode && this.isContainer(n.parentNode) && !this.isContainer(n)) return n;
    }
    return null;
  }

  note(records) {
    if (records.length === 0) return;
    if (this.recountAll) {
      // A full count under way has to start over: what it has seen may have changed.
      this.pass = null;
      return;
    }
    for (const r of records) {
      if (r.type === 'childList' && this.isContainer(r.target)) {
        for (const n of r.removedNodes) {
          if (this.counts.has(n)) {
            this.total -= this.counts.get(n);
            this.counts.delete(n);
          } else if (n.nodeType === Node.ELEMENT_NODE && n.hasAttribute('data-slice')) {
            // A whole slice went: cheaper to start over than to find its units one by one.
            this.recountAll = true;
            return;
          }
        }
        for (const n of r.addedNodes) {
          if (this.isContainer(n)) {
            this.recountAll = true;
            return;
          }
          this.dirty.add(n);
        }
      } else {
        // A node changed while out of the document counts once it is back, as part of what its
        // return marks.
        const unit = this.unitOf(r.target);
        if (unit) this.dirty.add(unit);
        else if (this.root.contains(r.target)) this.recountAll = true;
      }
    }
  }

  units() {
    const out = [];
    const take = (container) => {
      for (let c = container.firstChild; c; c = c.nextSibling) {
        if (this.isContainer(c)) take(c);
        else out.push(c);
      }
    };
    take(this.root);
    return out;
  }

  // The document's word count with every change so far taken in; or null when a count of the whole
  // document (after a load) has used up `budgetMs` and must go on in a later call, so that counting
  // a very large document never holds the window for long.
  step(budgetMs = Infinity) {
    this.note(this.observer.takeRecords());
    if (this.recountAll) {
      if (!this.pass) this.pass = { units: this.units(), at: 0, counts: new Map(), total: 0 };
      const pass = this.pass;
      const start = performance.now();
      while (pass.at < pass.units.length) {
        const unit = pass.units[pass.at++];
        const n = countNode(unit);
        pass.counts.set(unit, n);
        pass.total += n;
        if ((pass.at & 63) === 0 && performance.now() - start > budgetMs) return null;
      }
      this.pass = null;
      this.recountAll = false;
      this.counts = pass.counts;
      this.total = pass.total;
      this.dirty.clear();
      return this.total;
    }
    for (const unit of this.dirty) {
      // A unit taken out again meanwhile was already subtracted when it went.
      if (!unit.parentNode || !this.isContainer(unit.parentNode) || !this.root.contains(unit)) continue;
      const n = countNode(unit);
      this.total += n - (this.counts.get(unit) ?? 0);
      this.counts.set(unit, n);
    }
    this.dirty.clear();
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

// Shows the count in `el`, brought up to date `delay` ms after the last change or selection move.
export function showWordCount(root, el, delay = 160) {
  let timer = null;
  const update = () => {
    timer = null;
    const total = counter.step(FRAME_BUDGET_MS);
    if (total === null) {
      timer = setTimeout(update, 0);
      return;
    }
    el.textContent = wordStatus(total, selectedWords(root));
  };
  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(update, delay);
  };
  // Every change counts, also those the page makes itself (a load, an undo), which raise no input
  // event.
  const counter = new WordCounter(root, schedule);
  document.addEventListener('selectionchange', schedule);
  update();
  return { counter, update };
}
