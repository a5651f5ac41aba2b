// The panel's list of the passages the document cites: every distinct underlined reference in
// canonical order with how often it is cited. It follows the underlining's own changes, and draws
// only while the panel shows, and only the rows in its view: thousands of rows in the page made
// every key in the document cost more. An entry takes the caret to that reference's next
// occurrence. A passage quoted with words its translation's text does not have says so in its entry.
import { labelDiffers, labelDiffersFrom, onFidelityChange } from '../readers/fidelity-marks.js';
import { citedEntry, citedReferences, nextOccurrence, onCitedChange } from '../references.js';

const ROW = 26;
const EXTRA = 6;

let editor = null;
let panel = null;
let list = null;
let sizer = null;
let rowsBox = null;
// The entries in canonical order ({ label, count, order }), and each by its label.
let entries = [];
const byLabel = new Map();
let stale = true;

const before = (a, b) => {
  for (let i = 0; i < 4; i++) if (a[i] !== b[i]) return a[i] < b[i];
  return false;
};

function times(count) {
  return count > 1 ? `${count} times` : '';
}

// "— differs from the KJV text", or "… the KJV and WEB texts" when quotations of both do.
function differsText(label) {
  const from = labelDiffersFrom(label);
  if (from.length === 0) return '';
  return from.length === 1 ? `— differs from the ${from[0]} text` : `— differs from the ${from.join(' and ')} texts`;
}
const GO = 'Go to the next place it is cited';
// A narrow panel may cut the words short: the tooltip has them whole.
const titleOf = (label) => (labelDiffers(label) ? `${label} ${differsText(label)}. ${GO}` : GO);

function row(entry) {
  const el = document.createElement('div');
  el.className = 'cited';
  el.tabIndex = 0;
  el.title = titleOf(entry.label);
  const ref = document.createElement('span');
  ref.className = 'ref';
  ref.textContent = entry.label;
  const differs = document.createElement('span');
  differs.className = 'differs';
  differs.textContent = differsText(entry.label);
  const count = document.createElement('span');
  count.className = 'count';
  count.textContent = times(entry.count);
  el.append(ref, differs, count);
  el.dataset.label = entry.label;
  return el;
}

const panelShown = () => !panel.hidden;

// Draws the rows in and just around the list's view.
function draw() {
  sizer.style.height = `${entries.length * ROW}px`;
  list.classList.toggle('empty', entries.length === 0);
  const first = Math.max(0, Math.floor(list.scrollTop / ROW) - EXTRA);
  const last = Math.min(entries.length, Math.ceil((list.scrollTop + list.clientHeight) / ROW) + EXTRA);
  const focused = document.activeElement && rowsBox.contains(document.activeElement)
    ? document.activeElement.dataset.label : null;
  const kept = new Map();
  for (const el of rowsBox.children) kept.set(el.dataset.label, el);
  const els = [];
  for (let i = first; i < last; i++) {
    const entry = entries[i];
    let el = kept.get(entry.label);
    if (el) {
      el.querySelector('.count').textContent = times(entry.count);
      el.querySelector('.differs').textContent = differsText(entry.label);
      el.title = titleOf(entry.label);
    } else {
      el = row(entry);
    }
    els.push(el);
  }
  const same = els.length === rowsBox.children.length && els.every((el, i) => rowsBox.children[i] === el);
  if (!same) rowsBox.replaceChildren(...els);
  rowsBox.style.transform = `translateY(${first * ROW}px)`;
  if (focused && document.activeElement !== kept.get(focused)) {
    const again = els.find((el) => el.dataset.label === focused);
    if (again) again.focus({ preventScroll: true });
  }
}

function drawAll() {
  entries = citedReferences();
  byLabel.clear();
  for (const e of entries) byLabel.set(e.label, e);
  stale = false;
  draw();
}

function indexOf(order) {
  let lo = 0;
  let hi = entries.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (before(entries[mid].order, order)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Applies the changed labels only: a count changes in place, a reference comes in or goes at its
// place.
function patch(changed) {
  for (const label of changed) {
    const now = citedEntry(label);
    const had = byLabel.get(label);
    if (!now) {
      if (had) {
        entries.splice(indexOf(had.order), 1);
        byLabel.delete(label);
      }
    } else if (had) {
      had.count = now.count;
    } else {
      entries.splice(indexOf(now.order), 0, now);
      byLabel.set(label, now);
    }
  }
  draw();
}

// The counts a large load's part just put in changed. Drawing asks where the list stands, which has
// the engine lay out the whole page, the part too, before it has drawn a frame with it and found it
// out of view (100 ms and more each part): the rows are drawn once that frame is out.
let due = null;

function patchAfterFrame(changed) {
  if (due) {
    for (const label of changed) due.add(label);
    return;
  }
  due = new Set(changed);
  requestAnimationFrame(() => setTimeout(() => {
    const labels = due;
    due = null;
    if (stale || !panelShown()) stale = true;
    else patch(labels);
  }, 0));
}

// Moves the view only as far as needed to show the range.
function bringIntoView(range) {
  const scroller = editor.el.closest('main');
  const rect = range.getBoundingClientRect();
  if (!scroller || (rect.top === 0 && rect.bottom === 0)) return;
  const box = scroller.getBoundingClientRect();
  const margin = 24;
  if (rect.top < box.top + margin) scroller.scrollTop -= box.top + margin - rect.top;
  else if (rect.bottom > box.bottom - margin) scroller.scrollTop += rect.bottom - (box.bottom - margin);
}

function go(label) {
  const at = editor.selectionRange();
  const range = at ? nextOccurrence(label, at.endContainer, at.endOffset) : nextOccurrence(label, null, 0);
  if (!range) return;
  editor.el.focus({ preventScroll: true });
  getSelection().collapse(range.startContainer, range.startOffset);
  bringIntoView(range);
}

// Tab and Shift+Tab go on through rows not drawn yet.
function tabOn(e, el) {
  const i = entries.findIndex((x) => x.label === el.dataset.label);
  const next = i + (e.shiftKey ? -1 : 1);
  if (i < 0 || next < 0 || next >= entries.length) return;
  const label = entries[next].label;
  if (rowsBox.querySelector(`[data-label="${CSS.escape(label)}"]`)) return;
  const top = next * ROW;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (top + ROW > list.scrollTop + list.clientHeight) list.scrollTop = top + ROW - list.clientHeight;
  draw();
}

export function initCited(theEditor) {
  editor = theEditor;
  panel = document.getElementById('bible-panel');
  list = document.getElementById('cited-list');
  sizer = document.createElement('div');
  sizer.className = 'cited-sizer';
  rowsBox = document.createElement('div');
  rowsBox.className = 'cited-rows';
  sizer.append(rowsBox);
  list.replaceChildren(sizer);
  onCitedChange((changed, part) => {
    if (stale || !panelShown()) stale = true;
    else if (part) patchAfterFrame(changed);
    else patch(changed);
  });
  // A passage's entry tells whether a quotation of it differs; the rows drawn are all there is
  // to tell.
  onFidelityChange(() => {
    if (!stale && panelShown()) draw();
  });
  new MutationObserver(() => {
    if (panelShown() && stale) drawAll();
  }).observe(panel, { attributes: true, attributeFilter: ['hidden'] });
  list.addEventListener('scroll', draw, { passive: true });
  // A press must leave the document's caret where it is: the entry searches from there.
  list.addEventListener('mousedown', (e) => {
    if (e.target.closest('.cited')) e.preventDefault();
  });
  list.addEventListener('click', (e) => {
    const el = e.target.closest('.cited');
    if (el) go(el.dataset.label);
  });
  list.addEventListener('keydown', (e) => {
    const el = e.target.closest('.cited');
    if (!el) return;
    if (e.key === 'Tab') tabOn(e, el);
    if (e.key !== 'Enter') return;
    e.preventDefault();
    go(el.dataset.label);
  });
  if (panelShown()) drawAll();
}
