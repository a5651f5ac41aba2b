// The one way content goes into the document and comes out of it at the selection: the panel's
// quotations, pasted and dropped content (as cleaned markup), a quotation placed after a given
// block, a move by dragging, and deleting a selection. It knows where a quotation may take what
// comes in: never into a citation, never splitting one.
import { cleanPasted, parseInert, renderedText, textMarkup } from '../document/loader.js';
import {
  blockAt, citationOf, holdsNoText, isBlock, isEmptyParagraph, isInlineContent, isQuotation, isSlice, isSplittable,
  quotationAt,
} from '../document/schema.js';
import { nodeLength } from './history.js';
import {
  asBlocks, emptyParagraph, endOf, nothingBetween, placeCaret, startOf, trimEdge, wrapRun,
} from './positions.js';
import { besideVerseNumber } from './typing.js';

// A selection reaching into a quotation grows to take all of it; one reaching from a quotation's
// verses into its citation stops where the citation starts. Used before a cut, so the clipboard
// gets what goes, and by every insertion and deletion.
export function widenForQuotes(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
  const range = sel.getRangeAt(0);
  if (!root.contains(range.commonAncestorContainer)) return null;
  const first = quotationAt(root, range.startContainer);
  const last = quotationAt(root, range.endContainer);
  const whole = range.cloneRange();
  if (first !== last) {
    if (first) whole.setStartBefore(first);
    if (last) whole.setEndAfter(last);
  } else if (first) {
    const cite = citationOf(first);
    if (cite && !cite.contains(range.startContainer) && cite.contains(range.endContainer)) whole.setEndBefore(cite);
  }
  sel.removeAllRanges();
  sel.addRange(whole);
  return { first, last, range: whole };
}

// Removes a range's nodes, blocks at its edges kept, the caret where the range started.
export function removeRange(root, range) {
  const start = { node: range.startContainer, offset: range.startOffset };
  range.deleteContents();
  let at = start.node.isConnected && root.contains(start.node) && start.offset <= nodeLength(start.node) ? start
    : { node: range.startContainer, offset: range.startOffset };
  if (at.node === root) {
    const next = root.childNodes[at.offset];
    const prev = root.childNodes[at.offset - 1];
    if (next && isBlock(next)) at = startOf(next);
    else if (prev && isBlock(prev)) at = endOf(prev);
  }
  placeCaret(at.node, at.offset);
}

// Deletes the selection, quotation-aware (see widenForQuotes). Where a quotation is involved
// the nodes go by themselves: the engine's delete would pull what follows into the quotation,
// or the citation line up into the verses.
export function deleteSelection(root) {
  const widened = widenForQuotes(root);
  if (!widened) return;
  const { first, last, range } = widened;
  if (!first && !last) {
    document.execCommand('delete');
    return;
  }
  removeRange(root, range);
}

// A block put in at the caret: inside a quotation it goes after the quotation; elsewhere between
// the halves of the line the caret splits.
function insertBlock(root, block) {
  const range = window.getSelection().getRangeAt(0);
  let node = range.startContainer;
  let offset = range.startOffset;
  let after;
  const quote = quotationAt(root, node);
  if (quote) {
    quote.after(block);
    after = null;
  } else {
    let host = blockAt(root, node);
    if (!isSplittable(host) || host === root) ({ host, node, offset } = wrapRun(host, node, offset));
    const tail = document.createRange();
    tail.setStart(node, offset);
    tail.setEnd(host, host.childNodes.length);
    const second = host.cloneNode(false);
    second.appendChild(tail.extractContents());
    host.after(block, second);
    // The space the caret stood beside separated two words; now the block separates them.
    trimEdge(host, /[ \u00a0]+$/);
    trimEdge(second, /^[ \u00a0]+/);
    if (holdsNoText(host)) host.remove();
    after = holdsNoText(second) ? null : second;
    if (!after) second.remove();
  }
  if (!after) {
    const next = block.nextElementSibling;
    after = isEmptyParagraph(next) ? next : emptyParagraph();
    if (after !== next) block.after(after);
  }
  const at = startOf(after);
  placeCaret(at.node, at.offset);
}

// The block that what goes in after a given block or position follows: the quotation holding it,
// or the line's own block; a line of a list item or a cell is made a paragraph of its own first,
// so that what follows stays inside the item.
function lineAfter(root, after) {
  const node = after.node ?? after;
  const offset = after.offset ?? 0;
  if (node === root || !root.contains(node)) return null;
  let host = quotationAt(root, node);
  if (!host) {
    host = blockAt(root, node);
    if (!isSplittable(host) || host === root || isSlice(host)) {
      ({ host } = wrapRun(host, node, node === host ? offset : 0));
    }
  }
  return host;
}

// Blocks before or after a block of the document; after it, the empty paragraph an insertion
// left there is used up. The caret ends after what went in. Without `gap`, a quotation put in
// after a block (quoting in place) with a block after it leaves no empty paragraph to type in,
// which would stay in the document as a gap on paper: the caret goes to the block after it.
function putBeside(block, nodes, where, { gap = true } = {}) {
  const blocks = asBlocks(nodes);
  if (where === 'before') {
    block.before(...blocks);
  } else {
    const next = block.nextElementSibling;
    if (isEmptyParagraph(next) && !blocks.some(isQuotation)) next.remove();
    block.after(...blocks);
  }
  const last = blocks[blocks.length - 1];
  if (isQuotation(last)) {
    const next = last.nextElementSibling;
    if (!gap && next && isBlock(next) && !isEmptyParagraph(next)) {
      const at = startOf(next);
      placeCaret(at.node, at.offset);
      return;
    }
    const p = isEmptyParagraph(next) ? next : emptyParagraph();
    if (p !== next) last.after(p);
    placeCaret(p, 0);
    return;
  }
  const at = endOf(last);
  placeCaret(at.node, at.offset);
}

// Inline nodes at a position inside a quotation's verses, beside a verse number rather than in it.
function putInline(root, node, offset, nodes) {
  const at = besideVerseNumber(root, node, offset);
  const range = document.createRange();
  range.setStart(at.node, at.offset);
  const fragment = document.createDocumentFragment();
  fragment.append(...nodes);
  const last = nodes[nodes.length - 1];
  range.insertNode(fragment);
  if (last.nodeType === Node.TEXT_NODE) placeCaret(last, last.length);
  else placeCaret(last.parentNode, Array.prototype.indexOf.call(last.parentNode.childNodes, last) + 1);
}

// Puts nodes in at the selection (replacing it the way a typed key does), or with `after` right
// after that block:
//  - inside a quotation's verses, inline content goes in at the caret (never into a verse
//    number); blocks, and anything at a citation or at the quotation's very end, go after it, and
//    anything at its very start before it;
//  - elsewhere a single block (a quotation) goes in whole between the halves of what the caret
//    splits, and anything else through the engine's own insertion;
//  - with `after`, right after that block (after the quotation holding it, if one does).
export function place(root, nodes, after) {
  const host = after ? lineAfter(root, after) : null;
  if (host) {
    putBeside(host, nodes, 'after', { gap: false });
    return;
  }
  let sel = window.getSelection();
  if (sel.rangeCount === 0 || !root.contains(sel.getRangeAt(0).commonAncestorContainer)) {
    placeCaret(root, root.childNodes.length);
    sel = window.getSelection();
  }
  if (!sel.isCollapsed) deleteSelection(root);
  const range = sel.getRangeAt(0);
  const node = range.startContainer;
  const offset = range.startOffset;
  const quote = quotationAt(root, node);
  const inline = isInlineContent(nodes);
  if (quote) {
    const cite = citationOf(quote);
    if (nothingBetween(quote, 0, node, offset)) putBeside(quote, nodes, 'before');
    else if (!inline || (cite && cite.contains(node)) || nothingBetween(node, offset, quote, quote.childNodes.length)) {
      putBeside(quote, nodes, 'after');
    } else {
      putInline(root, node, offset, nodes);
    }
    return;
  }
  if (nodes.length === 1 && isBlock(nodes[0])) {
    insertBlock(root, nodes[0]);
    return;
  }
  const box = document.createElement('div');
  box.append(...nodes);
  document.execCommand('insertHTML', false, box.innerHTML);
}

// Pictures are not kept in documents yet: what is pasted or dropped goes in without them.
const PICTURES = 'img, picture, svg, video, canvas, object, embed';
export const NO_PICTURES = 'Pictures are not kept in documents yet.';

// Pasted and dropped content is foreign just like an opened file: HTML enters through the same
// loader, plain text as plain-text markup, and both through the one insertion path. Gives the
// markup (null when nothing is left to go in) and whether pictures were left behind: a picture
// given as a file, or in the HTML.
export function incoming(data) {
  if (!data) return { markup: null, pictures: false };
  let pictures = Array.from(data.types ?? []).some((t) => /^image\//i.test(t)) ||
    Array.from(data.items ?? []).some((item) => item.kind === 'file' && /^image\//i.test(item.type));
  const html = data.getData('text/html');
  if (html) {
    // Looked for before cleaning, which may drop a picture from elsewhere without a word.
    pictures ||= parseInert(html).content.querySelector(PICTURES) !== null;
    const template = parseInert(cleanPasted(html));
    for (const picture of template.content.querySelectorAll(PICTURES)) picture.remove();
    const left = template.content.textContent.trim() !== '' || template.content.querySelector('br, hr, table') !== null;
    return { markup: left ? template.innerHTML : null, pictures };
  }
  const text = data.getData('text/plain');
  return { markup: text ? textMarkup(text) : null, pictures };
}

// The text of foreign markup as it reads (a line per block, list items with their marks, white
// space as a browser shows it): laid out off screen, outside the document.
export function textOfMarkup(html) {
  const stage = document.createElement('div');
  stage.setAttribute('aria-hidden', 'true');
  stage.style.cssText = 'position:fixed;left:-100000px;top:0;width:800px;white-space:normal;pointer-events:none;';
  stage.append(parseInert(cleanPasted(html)).content);
  document.body.append(stage);
  try {
    return renderedText(stage).replace(/\u00a0/g, ' ').trim();
  } finally {
    stage.remove();
  }
}

// A move by dragging within the document that starts or ends at a quotation goes the way of
// every other insertion and deletion, as one step: a selection reaching into a quotation moves
// the whole quotation, and what is dropped inside one lands as a paste would. Other moves are
// the engine's own.
function moveDropped(editor, e) {
  const root = editor.el;
  const at = document.caretRangeFromPoint(e.clientX, e.clientY);
  const sel = window.getSelection();
  if (!at || !root.contains(at.startContainer) || !sel || sel.rangeCount === 0 || sel.isCollapsed) return;
  const source = sel.getRangeAt(0);
  if (![source.startContainer, source.endContainer, at.startContainer].some((n) => quotationAt(root, n))) return;
  e.preventDefault();
  if (editor.busy) return;
  const widened = widenForQuotes(root);
  const moving = widened.range;
  // Dropped onto itself: nothing moves.
  if (moving.comparePoint(at.startContainer, at.startOffset) === 0 &&
      !(moving.startContainer === at.startContainer && moving.startOffset === at.startOffset)) return;
  const nodes = Array.from(moving.cloneContents().childNodes);
  if (nodes.length === 0) return;
  editor.transact('insertFromDrop', () => {
    deleteSelection(root);
    // The drop point is a live range: it has followed the deletion.
    placeCaret(at.startContainer, at.startOffset);
    place(root, nodes, null);
  }, { origin: 'drop', at: [at] });
}

// Paste, drop and cut in the document all come here. A drag within the document moves content
// that was loaded already, and is left to the engine so that the move still removes it at its
// source.
export function takeIncoming(editor) {
  const el = editor.el;
  let draggingOwn = false;
  el.addEventListener('dragstart', () => { draggingOwn = true; });
  // The drag's end goes to its source, which a move may have taken out of the document; the drop
  // ends it too.
  el.addEventListener('dragend', () => { draggingOwn = false; });
  document.addEventListener('drop', () => { draggingOwn = false; });
  el.addEventListener('paste', (e) => {
    const { markup, pictures } = incoming(e.clipboardData);
    if (pictures) editor.notice(NO_PICTURES);
    if (markup === null && !pictures) return;
    e.preventDefault();
    if (markup !== null) editor.insertHTML(markup, { kind: 'insertFromPaste' });
  });
  el.addEventListener('drop', (e) => {
    if (draggingOwn) {
      moveDropped(editor, e);
      return;
    }
    const { markup, pictures } = incoming(e.dataTransfer);
    if (pictures) editor.notice(NO_PICTURES);
    if (markup === null && !pictures) return;
    e.preventDefault();
    if (markup === null) return;
    const at = document.caretRangeFromPoint(e.clientX, e.clientY);
    el.focus();
    if (at && el.contains(at.commonAncestorContainer)) {
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(at);
    }
    editor.insertHTML(markup, { kind: 'insertFromDrop' });
  });
  // A cut takes what it removes: a selection reaching into a quotation removes the whole quotation,
  // so the whole quotation goes on the clipboard; one reaching from a verse into the citation keeps
  // the citation, so the citation stays off the clipboard too.
  el.addEventListener('cut', () => {
    const widened = widenForQuotes(el);
    editor.cutWidened = !!widened && widened.first !== widened.last;
  });
}
