// The spell checker reads the writer's words, not the Scripture quoted: a quotation is the KJV's
// text as it stands ("maketh", "3:16", the verse numbers), and marking it as misspelt says
// something false about it. So every quotation carries the engine's spellcheck="false" while it is
// a quotation. That attribute is for the screen only: the stream of changes does not count it as
// a change of the document (schema.js, isDisplayOnly), and the one serializer leaves it out
// (loader.js, documentHTML), so files, the crash copy and the history never see it.
// The work of an update is bounded by what the update touched: the quotations around the nodes it
// changed and those inside what it added; a load looks at every blockquote once.
import { SPELLCHECK_ATTR, isQuotation } from '../document/schema.js';

function keep(quote) {
  if (isQuotation(quote)) {
    if (quote.getAttribute(SPELLCHECK_ATTR) !== 'false') quote.setAttribute(SPELLCHECK_ATTR, 'false');
  } else if (quote.hasAttribute(SPELLCHECK_ATTR)) {
    quote.removeAttribute(SPELLCHECK_ATTR);
  }
}

function keepWithin(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  if (node.localName === 'blockquote') keep(node);
  for (const q of node.getElementsByTagName('blockquote')) keep(q);
}

// Brings the attribute up to date for what an update changed.
export function keepSpellingOut(root, update) {
  if (update.whole) {
    for (const q of root.getElementsByTagName('blockquote')) keep(q);
    return;
  }
  const seen = new Set();
  for (const r of update.records) {
    // A quotation gains or loses its shape by a change inside it (its citation deleted, say).
    for (let n = r.target; n && n !== root && !seen.has(n); n = n.parentNode) {
      seen.add(n);
      if (n.nodeType === Node.ELEMENT_NODE && n.localName === 'blockquote') keep(n);
    }
    if (r.type === 'childList') for (const n of r.addedNodes) if (n.isConnected) keepWithin(n);
  }
}

// The engine offers "Learn Spelling" and "Ignore Spelling" only for a selection, and acts on the
// selected text; a right click on a word with the caret elsewhere leaves none. So the word under the
// pointer is selected first, on the contextmenu event, which comes before the menu is made. Text
// the checker does not read (a quotation) keeps the caret where it was.
const WORDS = new Intl.Segmenter(undefined, { granularity: 'word' });

export function wordAt(text, offset) {
  for (const { segment, index, isWordLike } of WORDS.segment(text)) {
    if (index > offset) break;
    if (isWordLike && offset <= index + segment.length) return { start: index, end: index + segment.length };
  }
  return null;
}

function selectWordUnder(root, e) {
  const sel = window.getSelection();
  if (!sel || !sel.isCollapsed || !document.caretRangeFromPoint) return;
  const at = document.caretRangeFromPoint(e.clientX, e.clientY);
  const node = at?.startContainer;
  if (!node || node.nodeType !== Node.TEXT_NODE || !root.contains(node)) return;
  if (node.parentElement.closest(`[${SPELLCHECK_ATTR}="false"]`)) return;
  const word = wordAt(node.data, at.startOffset);
  if (word) sel.setBaseAndExtent(node, word.start, node, word.end);
}

export function initSpelling(editor) {
  editor.onUpdate((update) => keepSpellingOut(editor.el, update));
  editor.el.addEventListener('contextmenu', (e) => selectWordUnder(editor.el, e));
}
