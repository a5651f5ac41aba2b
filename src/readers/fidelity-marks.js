// Quotations that stay true: whether each quotation still reads as the text its citation
// names, in its translation (fidelity.js), told on the citation line by a small "edited" badge and to the cited list.
// The badges lie in the marks layer beside the document (marks.js), like find's boxes, so nothing
// of them is ever part of the document or its saved form. The check waits for the pause in typing and
// reads only the quotations the edits since the last pause touched: a key costs nothing more.
import { Gathered } from '../editor.js';
import { quotationDiffers } from './fidelity.js';
import { onBibleLoaded } from '../bible.js';
import { citationOf, isBlock, isQuotation, quotationAt } from '../document/schema.js';
import { layerOrigin, markGroup } from './marks.js';

let editor = null;
let root = null;
let layer = null;
let unsubscribe = null;
const gathered = new Gathered();
// Each differing quotation (its blockquote) and what differs: { verse, label }.
const differing = new Map();
// How many differing quotations each passage label has, by translation.
const perLabel = new Map();
const listeners = [];

// The verse part of a quotation as the page shows it: the text of everything but the citation,
// a block or line break read as a space.
export function versesText(quote) {
  const cite = citationOf(quote);
  let out = '';
  const walk = (n) => {
    if (n === cite) return;
    if (n.nodeType === Node.TEXT_NODE) {
      out += n.data;
      return;
    }
    if (n.nodeType !== Node.ELEMENT_NODE) return;
    if (n.localName === 'br') {
      out += ' ';
      return;
    }
    const block = n !== quote && isBlock(n);
    if (block) out += ' ';
    for (let c = n.firstChild; c; c = c.nextSibling) walk(c);
    if (block) out += ' ';
  };
  walk(quote);
  return out;
}

// What differs in a quotation ({ verse, label }), or null when it reads as its citation says.
export function differenceOf(quote) {
  if (!isQuotation(quote)) return null;
  return quotationDiffers(citationOf(quote).textContent, versesText(quote));
}

// The differing quotation at a node of the document, with what differs; null when there is none.
export function differingAt(node) {
  const quote = root && node ? quotationAt(root, node) : null;
  const found = quote ? differing.get(quote) : undefined;
  return found ? { quote, ...found } : null;
}

// Every differing quotation in the document, as last checked, in document order.
export function differingQuotations() {
  const all = [...differing].filter(([q]) => q.isConnected).map(([quote, d]) => ({ quote, ...d }));
  return all.sort((a, b) => (a.quote.compareDocumentPosition(b.quote) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
}

// Whether some quotation of that passage label differs from its translation's text.
export const labelDiffers = (label) => perLabel.has(label);

// The translations some quotation of that label differs from, in the order they came; none when
// none does.
export const labelDiffersFrom = (label) => [...(perLabel.get(label)?.keys() ?? [])];

// fn(labels): the passage labels whose "differs" state may have changed.
export function onFidelityChange(fn) {
  listeners.push(fn);
}

// "Psalms 23:2 differs from the KJV text": the first verse that differs, named in full.
export function differenceText({ verse, label, translation = 'KJV' }) {
  return `${label.replace(/:[^:]*$/, '')}:${verse} differs from the ${translation} text`;
}

// What a check changed: the labels whose count of differing quotations moved, and whether any
// quotation's mark came, went or changed.
function count({ label, translation }, by, changed) {
  const counts = perLabel.get(label) ?? new Map();
  const n = (counts.get(translation) ?? 0) + by;
  if (n > 0) counts.set(translation, n);
  else counts.delete(translation);
  if (counts.size > 0) perLabel.set(label, counts);
  else perLabel.delete(label);
  changed.labels.add(label);
}

function set(quote, found, changed) {
  const had = differing.get(quote);
  if (had && found && had.label === found.label && had.verse === found.verse && had.translation === found.translation) return;
  if (had) {
    differing.delete(quote);
    count(had, -1, changed);
  }
  if (found) {
    differing.set(quote, found);
    count(found, 1, changed);
  }
  changed.marks = true;
}

// The quotations around or within the nodes an edit touched.
function touchedQuotations() {
  const quotes = new Set();
  const add = (q) => { if (q) quotes.add(q); };
  const within = (el) => {
    for (const q of el.querySelectorAll('blockquote')) if (isQuotation(q)) add(quotationAt(root, q));
  };
  if (gathered.whole) {
    within(root);
    return quotes;
  }
  for (const n of gathered.touched) {
    if (!root.contains(n)) continue;
    add(quotationAt(root, n));
    if (n.nodeType === Node.ELEMENT_NODE) within(n);
  }
  return quotes;
}

// Checks the quotations touched since the last check, forgets those that went or stopped being
// quotations, and tells the badge layer and the listeners what changed.
function check() {
  if (!unsubscribe || gathered.empty) return;
  const changed = { labels: new Set(), marks: false };
  const quotes = touchedQuotations();
  if (gathered.whole) for (const q of [...differing.keys()]) if (!quotes.has(q)) set(q, null, changed);
  gathered.clear();
  for (const q of [...differing.keys()]) {
    if (!q.isConnected || !root.contains(q) || !isQuotation(q) || quotationAt(root, q) !== q) set(q, null, changed);
  }
  for (const q of quotes) set(q, differenceOf(q), changed);
  if (changed.marks || differing.size > 0) drawMarks();
  if (changed.labels.size > 0) for (const fn of listeners) fn(changed.labels);
}

// Every differing quotation as the document stands now: the edits not yet checked (the pause after
// the last key has not come) are checked first. Empty while the check is off.
export function differingNow() {
  check();
  return differingQuotations();
}

// Every quotation read again (the Bible text has just loaded, say).
export function checkAllQuotations() {
  if (!unsubscribe) return;
  gathered.add({ whole: true });
  check();
}

// The badges, one at the end of each differing quotation's citation line.
function drawMarks() {
  if (!layer) layer = markGroup('fidelity-marks', () => { if (differing.size > 0) drawMarks(); });
  const { left, top } = layerOrigin();
  const measure = document.createRange();
  const badges = [];
  for (const { quote, verse, label, translation } of differingQuotations()) {
    const cite = citationOf(quote);
    measure.selectNodeContents(cite);
    const rects = measure.getClientRects();
    const line = rects.length > 0 ? rects[rects.length - 1] : cite.getBoundingClientRect();
    const badge = document.createElement('div');
    badge.className = 'fidelity-mark';
    badge.textContent = 'edited';
    badge.title = differenceText({ verse, label, translation });
    badge.style.left = `${line.right + left + 6}px`;
    badge.style.top = `${line.top + top + line.height / 2}px`;
    badges.push(badge);
  }
  layer.replaceChildren(...badges);
}

// Turns the check on (the default) or off; off, no update reaches it and no badge shows.
export function setQuotationCheck(on) {
  if (on && !unsubscribe) {
    unsubscribe = editor.onUpdate((u) => gathered.add(u));
    checkAllQuotations();
  } else if (!on && unsubscribe) {
    unsubscribe();
    unsubscribe = null;
    gathered.clear();
    const changed = new Set(perLabel.keys());
    differing.clear();
    perLabel.clear();
    if (layer) layer.replaceChildren();
    if (changed.size > 0) for (const fn of listeners) fn(changed);
  }
}

export function initFidelityMarks(theEditor) {
  editor = theEditor;
  root = editor.el;
  editor.onPause(check);
  // A translation comes in when a quotation of it is first checked: its quotations are read again.
  onBibleLoaded(() => checkAllQuotations());
  setQuotationCheck(true);
}
