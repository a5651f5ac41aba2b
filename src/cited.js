// The panel's list of the passages the document cites: every distinct underlined reference in
// canonical order with how often it is cited. It follows the underlining's own changes, and draws
// only while the panel shows; an entry takes the caret to that reference's next occurrence.
import { citedEntry, citedReferences, nextOccurrence, onCitedChange } from './references.js';

let editor = null;
let panel = null;
let list = null;
// Labels in the order drawn, and each one's element.
let drawn = [];
const rows = new Map();
let stale = true;

const before = (a, b) => {
  for (let i = 0; i < 4; i++) if (a[i] !== b[i]) return a[i] < b[i];
  return false;
};

function times(count) {
  return count > 1 ? `${count} times` : '';
}

function row(entry) {
  const el = document.createElement('div');
  el.className = 'cited';
  el.tabIndex = 0;
  el.title = 'Go to the next place it is cited';
  const ref = document.createElement('span');
  ref.className = 'ref';
  ref.textContent = entry.label;
  const count = document.createElement('span');
  count.className = 'count';
  count.textContent = times(entry.count);
  el.append(ref, count);
  el.dataset.label = entry.label;
  el.order = entry.order;
  return el;
}

function showEmpty() {
  list.classList.toggle('empty', drawn.length === 0);
}

function drawAll() {
  const entries = citedReferences();
  rows.clear();
  drawn = entries.map((e) => e.label);
  const els = entries.map((e) => {
    const el = row(e);
    rows.set(e.label, el);
    return el;
  });
  list.replaceChildren(...els);
  stale = false;
  showEmpty();
}

// Applies the changed labels only: a count changes in place, a new reference goes in at its place.
function patch(changed) {
  for (const label of changed) {
    const entry = citedEntry(label);
    const el = rows.get(label);
    if (!entry) {
      if (el) {
        el.remove();
        rows.delete(label);
        drawn.splice(drawn.indexOf(label), 1);
      }
    } else if (el) {
      el.querySelector('.count').textContent = times(entry.count);
    } else {
      let lo = 0;
      let hi = drawn.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (before(rows.get(drawn[mid]).order, entry.order)) lo = mid + 1;
        else hi = mid;
      }
      const fresh = row(entry);
      list.insertBefore(fresh, lo < drawn.length ? rows.get(drawn[lo]) : null);
      drawn.splice(lo, 0, label);
      rows.set(label, fresh);
    }
  }
  showEmpty();
}

const panelShown = () => !panel.hidden;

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
  const saved = editor.saved;
  const range = saved ? nextOccurrence(label, saved.focus, saved.focusOffset) : nextOccurrence(label, null, 0);
  if (!range) return;
  editor.el.focus({ preventScroll: true });
  getSelection().collapse(range.startContainer, range.startOffset);
  bringIntoView(range);
}

export function initCited(theEditor) {
  editor = theEditor;
  panel = document.getElementById('bible-panel');
  list = document.getElementById('cited-list');
  onCitedChange((changed) => {
    if (stale || !panelShown()) stale = true;
    else patch(changed);
  });
  new MutationObserver(() => {
    if (panelShown() && stale) drawAll();
  }).observe(panel, { attributes: true, attributeFilter: ['hidden'] });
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
    if (!el || e.key !== 'Enter') return;
    e.preventDefault();
    go(el.dataset.label);
  });
  if (panelShown()) drawAll();
}
