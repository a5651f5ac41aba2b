// Formatting the selection: bold, italic, underline and the size steps. Scripture is quoted, not
// styled by a stroke that only passes over it: a selection that reaches into a quotation formats
// the writer's own text on either side and between, and leaves each quotation as it was. Within
// one quotation's verses the writer may format as anywhere else (the citation line is left out
// when the selection only runs into it).
import { citationOf, quotationAt, quotationsWithin } from '../document/schema.js';
import { headingsToParagraphs } from './blocks.js';

// The stretches of the range that a formatting command works on, as live ranges in document
// order: the range itself when no quotation is in the way.
export function writersStretches(root, range) {
  const first = quotationAt(root, range.startContainer);
  const last = quotationAt(root, range.endContainer);
  if (first && first === last) {
    const cite = citationOf(first);
    if (cite && cite.contains(range.endContainer) && !cite.contains(range.startContainer)) {
      const verses = range.cloneRange();
      verses.setEndBefore(cite);
      return [verses];
    }
    return [range];
  }
  const quotes = quotationsWithin(root, range);
  if (quotes.length === 0) return [range];
  const stretches = [];
  const take = (stretch) => {
    if (!stretch.collapsed && /\S/.test(stretch.toString())) stretches.push(stretch);
  };
  let from = { node: range.startContainer, offset: range.startOffset };
  for (const quote of quotes) {
    // A selection that starts inside a quotation starts the writer's text after it.
    if (!quote.contains(range.startContainer)) {
      const stretch = document.createRange();
      stretch.setStart(from.node, from.offset);
      const end = textBefore(root, quote);
      if (end) {
        stretch.setEnd(end.node, end.offset);
        take(stretch);
      }
    }
    from = textAfter(root, quote);
    if (!from) break;
  }
  if (!last && from) {
    const stretch = document.createRange();
    stretch.setStart(from.node, from.offset);
    stretch.setEnd(range.endContainer, range.endOffset);
    take(stretch);
  }
  return stretches;
}

// Where the writer's text meets a quotation: the end of the last text before it and the start of
// the first text after it. A stretch bounded there stays inside the lines it formats: bounded
// between blocks, a size step would lift the line's end out of its paragraph into a span of its own.
function textBefore(root, quote) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  walker.currentNode = quote;
  const text = walker.previousNode();
  return text ? { node: text, offset: text.length } : null;
}

function textAfter(root, quote) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let last = quote;
  while (last.lastChild) last = last.lastChild;
  walker.currentNode = last;
  const text = walker.nextNode();
  return text ? { node: text, offset: 0 } : null;
}

function select(range) {
  window.getSelection().setBaseAndExtent(range.startContainer, range.startOffset, range.endContainer, range.endOffset);
}

// Toggles a style over the writer's stretches of the selection as one: on for all of them unless
// all already have it.
export function toggleStyle(root, command) {
  const sel = window.getSelection();
  const range = sel && sel.rangeCount > 0 ? sel.getRangeAt(0) : null;
  const stretches = range && root.contains(range.commonAncestorContainer) ? writersStretches(root, range) : null;
  if (!stretches || (stretches.length === 1 && stretches[0] === range)) {
    document.execCommand(command);
    return;
  }
  if (stretches.length === 0) return;
  // The selection as it was, followed through the changes, is given back at the end.
  const whole = range.cloneRange();
  const states = stretches.map((s) => {
    select(s);
    return document.queryCommandState(command);
  });
  const on = !states.every(Boolean);
  stretches.forEach((s, i) => {
    if (states[i] === on) return;
    select(s);
    document.execCommand(command);
  });
  select(whole);
}

export function currentFontPx(selection) {
  let node = selection.anchorNode;
  if (node && node.nodeType === Node.TEXT_NODE) node = node.parentElement;
  if (!node || node.nodeType !== Node.ELEMENT_NODE) return undefined;
  const px = parseFloat(getComputedStyle(node).fontSize);
  return Number.isFinite(px) ? px : undefined;
}

// Steps the size of the selected text by 2px (at least 8px), wrapping it in a span of the new size.
// The resized text stays selected, so a second step resizes the same text again.
export function nudgeFontSize(root, direction, baseFontPx) {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
  const range = selection.getRangeAt(0);
  const stretches = root.contains(range.commonAncestorContainer) ? writersStretches(root, range) : [range];
  if (stretches.length === 0) return;
  const whole = stretches.length === 1 && stretches[0] === range;
  const spans = [];
  for (const stretch of stretches) {
    if (!whole) select(stretch);
    const current = currentFontPx(selection) ?? baseFontPx;
    const size = Math.max(8, current + 2 * direction);
    const span = document.createElement('span');
    span.style.fontSize = `${size}px`;
    try {
      const r = selection.getRangeAt(0);
      span.appendChild(r.extractContents());
      r.insertNode(span);
      spans.push(span);
    } catch {
      // The engine refused the change (an uneditable boundary, say); the size simply stays.
    }
  }
  if (spans.length === 1) {
    selection.selectAllChildren(spans[0]);
  } else if (spans.length > 1) {
    const last = spans[spans.length - 1];
    selection.setBaseAndExtent(spans[0], 0, last, last.childNodes.length);
  }
}

// Clear Formatting: the writer's stretches of the selection lose bold, italic, underline and sizes
// (the engine's own removal of inline styles, a stretch at a time) and the headings they touch
// become paragraphs. A quotation is left as it is, inside too: the removal would take its verse
// numbers and its citation for styles.
export function clearFormatting(root) {
  const sel = window.getSelection();
  const range = sel && sel.rangeCount > 0 ? sel.getRangeAt(0) : null;
  if (!range || !root.contains(range.commonAncestorContainer)) return;
  if (!range.collapsed) {
    const whole = range.cloneRange();
    const stretches = writersStretches(root, range).map((s) => s.cloneRange())
      .filter((s) => !quotationAt(root, s.startContainer) && !quotationAt(root, s.endContainer));
    for (const stretch of stretches) {
      select(stretch);
      document.execCommand('removeFormat');
    }
    if (stretches.length > 0 && root.contains(whole.startContainer) && root.contains(whole.endContainer)) select(whole);
  }
  headingsToParagraphs(root);
}

export function activeStates() {
  return {
    bold: document.queryCommandState('bold'),
    italic: document.queryCommandState('italic'),
    underline: document.queryCommandState('underline'),
  };
}
