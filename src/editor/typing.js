// Typing at and inside quotations. The engine's own typing would join a letter to a verse number,
// split a quotation at Enter, pull the text after it into the quotation at Backspace, or type at
// its very edge into the verses; here such keys take the way a writer means instead. Each handler
// is given the key's beforeinput event and the editor, and says whether it took the key.
import { blockAt, citationOf, holdsNoText, isBlock, isEmptyParagraph, isQuotation, quotationAt } from '../document/schema.js';
import { originOf } from './origins.js';
import {
  emptyParagraph, enclosing, nothingBetween, onlySpaceBetween, placeCaret, startOf, wrapRun,
} from './positions.js';

// A verse number the caret stands in, or right after: text typed there would join the number
// (the engine types into the number even from the start of the text after it), so it goes beside
// the number instead, before it when the caret is at the number's start.
function verseNumberAt(root, node, offset) {
  const sup = enclosing(root, node, 'sup');
  if (sup) return { sup, after: !nothingBetween(sup, 0, node, offset) };
  let prev = null;
  if (node.nodeType === Node.TEXT_NODE) {
    if (offset === node.length) {
      // At the end of the text before a number the engine types into the number as well.
      let n = node;
      while (!n.nextSibling && n.parentNode && n.parentNode !== root && !isBlock(n.parentNode)) n = n.parentNode;
      const next = n.nextSibling;
      if (next && next.nodeType === Node.ELEMENT_NODE && next.localName === 'sup') return { sup: next, after: false };
    }
    if (offset > 0) return null;
    let n = node;
    while (!n.previousSibling && n.parentNode && n.parentNode !== root && !isBlock(n.parentNode)) n = n.parentNode;
    prev = n.previousSibling;
  } else {
    const next = node.childNodes[offset];
    if (next && next.nodeType === Node.ELEMENT_NODE && next.localName === 'sup') return { sup: next, after: false };
    prev = node.childNodes[offset - 1] ?? null;
  }
  return prev && prev.nodeType === Node.ELEMENT_NODE && prev.localName === 'sup' ? { sup: prev, after: true } : null;
}

// The text position beside a verse number, outside it.
function besideNumber({ sup, after }) {
  const near = after ? sup.nextSibling : sup.previousSibling;
  if (near && near.nodeType === Node.TEXT_NODE) return { node: near, offset: after ? 0 : near.length };
  const text = document.createTextNode('');
  if (after) sup.after(text);
  else sup.before(text);
  return { node: text, offset: 0 };
}

// A position inside a quotation's verses as text goes in there: beside a verse number, not in it.
export function besideVerseNumber(root, node, offset) {
  const number = verseNumberAt(root, node, offset);
  return number ? besideNumber(number) : { node, offset };
}

// Types text at the caret, beside a verse number rather than into it.
export function typeText(root, text) {
  const sel = window.getSelection();
  const number = text ? verseNumberAt(root, sel.anchorNode, sel.anchorOffset) : null;
  if (!number) {
    if (text) document.execCommand('insertText', false, text);
    return;
  }
  const at = besideNumber(number);
  // A space beside another space would not show: it goes in as a no-break space, the way the
  // engine's own typing does it.
  const prev = at.node.data[at.offset - 1];
  const next = at.node.data[at.offset];
  const collapses = /^[ \t\n\r\u00a0]$/.test(prev ?? '') || /^[ \t\n\r]$/.test(next ?? '');
  const shown = text === ' ' ? (collapses ? '\u00a0' : ' ') : text.replace(/ /g, '\u00a0');
  at.node.insertData(at.offset, shown);
  placeCaret(at.node, at.offset + shown.length);
}

// A line break at the caret; within a quotation's verses Enter makes one too, beside a verse
// number rather than in it.
export function breakLine(root, type) {
  const sel = window.getSelection();
  const quote = quotationAt(root, sel.anchorNode);
  if (!quote) {
    document.execCommand(type);
    return;
  }
  const number = verseNumberAt(root, sel.anchorNode, sel.anchorOffset);
  if (number) {
    const at = besideNumber(number);
    placeCaret(at.node, at.offset);
  }
  document.execCommand('insertLineBreak');
}

// An empty paragraph before or after a quotation, with the caret in it; after it, the empty
// paragraph left by an insertion is the one used.
export function paragraphBeside(quote, where) {
  const next = quote.nextElementSibling;
  let p;
  if (where === 'after' && isEmptyParagraph(next)) {
    p = next;
  } else {
    p = emptyParagraph();
    if (where === 'before') quote.before(p);
    else quote.after(p);
  }
  placeCaret(p, 0);
}

// A quotation is never merged with the text around it, pulled apart or cut in part: Backspace
// and Delete stop at its edges (an empty paragraph beside it goes away instead), and a
// selection that reaches into one takes the whole quotation with it.
function keepQuotesWhole(editor, e) {
  const type = e.inputType;
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return false;
  const range = sel.getRangeAt(0);
  const root = editor.el;
  if (!root.contains(range.commonAncestorContainer)) return false;
  const backward = type.startsWith('delete') && type.endsWith('Backward');
  const forward = type.startsWith('delete') && type.endsWith('Forward');
  if (range.collapsed) {
    if (!backward && !forward) return false;
    const node = range.startContainer;
    const offset = range.startOffset;
    const quote = quotationAt(root, node);
    if (quote) {
      // At the quotation's edges, and where the verses meet the citation: either key there
      // would join the citation line to the verses.
      const cite = citationOf(quote);
      const edge = backward
        ? nothingBetween(quote, 0, node, offset) || (cite && cite.contains(node) && nothingBetween(cite, 0, node, offset))
        : nothingBetween(node, offset, quote, quote.childNodes.length) ||
          (cite && !cite.contains(node) && onlySpaceBetween(node, offset, cite, 0));
      if (!edge) return false;
      e.preventDefault();
      return true;
    }
    const block = blockAt(root, node);
    if (block === root) return false;
    const beside = backward ? block.previousElementSibling : block.nextElementSibling;
    if (!isQuotation(beside)) return false;
    const edge = backward ? nothingBetween(block, 0, node, offset)
      : nothingBetween(node, offset, block, block.childNodes.length);
    if (!edge) return false;
    e.preventDefault();
    if (holdsNoText(block)) {
      editor.transact(type, () => {
        block.remove();
        const at = backward ? { node: beside, offset: beside.childNodes.length } : startOf(beside);
        placeCaret(at.node, at.offset);
      }, { origin: originOf(type) });
    }
    return true;
  }
  // A cut whose selection was widened over whole quotations removes exactly that.
  if (type === 'deleteByCut' && editor.cutWidened) {
    editor.cutWidened = false;
    e.preventDefault();
    editor.transact(type, () => editor.removeRange(range.cloneRange()), { origin: originOf(type) });
    return true;
  }
  const first = quotationAt(root, range.startContainer);
  const last = quotationAt(root, range.endContainer);
  if (!first && !last) return false;
  const typed = type === 'insertText' || type === 'insertReplacementText'
    ? (e.data ?? (e.dataTransfer ? e.dataTransfer.getData('text/plain') : '')) : null;
  const breaks = type === 'insertParagraph' || type === 'insertLineBreak';
  if (typed === null && !type.startsWith('delete') && !breaks) return false;
  // Within one quotation's verses the engine's own editing is safe.
  const cite = first === last ? citationOf(first) : null;
  if (first === last && !(cite && cite.contains(range.endContainer) && !cite.contains(range.startContainer))) {
    return false;
  }
  e.preventDefault();
  editor.transact(type, () => {
    editor.deleteSelection();
    if (typed) typeText(root, typed);
    else if (breaks) breakLine(root, type);
  }, { origin: originOf(type) });
  return true;
}

// A caret at the very start or end of a quotation types into a paragraph beside it, never into
// the verses or the citation; Enter there makes that paragraph.
function leaveQuote(editor, e) {
  const typing = e.inputType === 'insertText' || e.inputType === 'insertParagraph' ||
    e.inputType === 'insertLineBreak';
  const sel = window.getSelection();
  if (!typing || !sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
  const quote = quotationAt(editor.el, sel.anchorNode);
  if (!quote) return false;
  const atStart = nothingBetween(quote, 0, sel.anchorNode, sel.anchorOffset);
  const atEnd = !atStart && nothingBetween(sel.anchorNode, sel.anchorOffset, quote, quote.childNodes.length);
  if (!atStart && !atEnd) return false;
  e.preventDefault();
  const text = e.inputType === 'insertText' ? (e.data ?? '') : '';
  editor.transact(e.inputType, () => {
    paragraphBeside(quote, atStart ? 'before' : 'after');
    // The engine's own typing, so that a space typed into the empty paragraph shows.
    if (text) document.execCommand('insertText', false, text);
  }, { origin: 'typing' });
  return true;
}

// Typing and Enter inside a quotation: letters never join a verse number; Enter in the verses
// is a line break within them (a quotation is never split), and in the citation it goes on in a
// paragraph after the quotation (the citation line stays one line).
function editInQuote(editor, e) {
  const type = e.inputType;
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
  const breaks = type === 'insertParagraph' || type === 'insertLineBreak';
  if (type !== 'insertText' && !breaks) return false;
  const root = editor.el;
  const node = sel.anchorNode;
  const quote = quotationAt(root, node);
  if (!quote) return false;
  const cite = citationOf(quote);
  const number = verseNumberAt(root, node, sel.anchorOffset);
  if (type === 'insertText' && !number) return false;
  e.preventDefault();
  editor.transact(type, () => {
    if (breaks && cite && cite.contains(node)) paragraphBeside(quote, 'after');
    else if (breaks) breakLine(root, type);
    else typeText(root, e.data ?? '');
  }, { origin: 'typing' });
  return true;
}

// Whether the key was taken here (and carried out, or refused) rather than left to the engine.
export function steerKey(editor, e) {
  return keepQuotesWhole(editor, e) || leaveQuote(editor, e) || editInQuote(editor, e);
}

// Typed text at the top level gets a paragraph around its line, the block Enter makes and an
// opened document has.
export function keepLinesInParagraphs(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return;
  const node = sel.anchorNode;
  if (!root.contains(node) || blockAt(root, node) !== root) return;
  if (node === root && root.childNodes.length === 0) return;
  const at = wrapRun(root, node, sel.anchorOffset);
  placeCaret(at.node, at.offset);
}
