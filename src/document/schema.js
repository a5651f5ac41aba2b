// What the document is made of: which elements are blocks, which hold a line of text, lists, list
// items and headings, and the one shape a Scripture quotation has. Every module that asks one of
// these questions asks it here, so that the underlining, find, the word count, headings and lists,
// the editor's quotation rules and the exporters all part the document the same way. What a loaded
// document may keep (the loader's allowlists) is written here too. Imports nothing.

const isElement = (n) => !!n && n.nodeType === Node.ELEMENT_NODE;

// Elements that start a line of their own: text never runs from one into the next, so a reference,
// a match of find or a word never crosses one. Table cells and list items are blocks too.
export const BLOCK_TAGS = new Set([
  'address', 'article', 'aside', 'blockquote', 'caption', 'dd', 'div', 'dl', 'dt', 'figcaption', 'figure',
  'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'nav', 'ol', 'p', 'pre', 'section',
  'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'ul',
]);

// Blocks that hold a line of text themselves and can change kind (a heading, a paragraph, a list item).
const LINE_TAGS = new Set(['p', 'div', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'pre', 'address', 'li', 'blockquote']);
// Blocks that an inserted block may split in two, each half keeping the kind of the original.
const SPLITTABLE_TAGS = new Set(['p', 'div', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'pre', 'address']);
const HEADING_TAGS = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6']);
const LIST_TAGS = new Set(['ul', 'ol']);

// A large document is loaded in slices: blocks of the editor's own marked data-slice, which hold
// blocks of the document but are none themselves (see the loader).
export const SLICE_ATTR = 'data-slice';
// A slice the engine has been made to lay out (editor/fill.js): until then it lays out only the
// slices near the view.
export const LAID_OUT_ATTR = 'data-laid-out';
export const isSlice = (n) => isElement(n) && n.localName === 'div' && n.hasAttribute(SLICE_ATTR);

// An attribute the page sets for the screen only (spelling.js): no part of the document, so never
// a change of it and never written out. A loaded document cannot bring one (ATTRS). Nor is any
// attribute of a slice, which is no part of the document itself.
export const SPELLCHECK_ATTR = 'spellcheck';
export const isDisplayOnly = (record) => record.type === 'attributes' &&
  (record.attributeName === SPELLCHECK_ATTR || isSlice(record.target));

export function isBlock(n) {
  if (!isElement(n)) return false;
  if (BLOCK_TAGS.has(n.localName)) return true;
  // A quotation's citation stands on a line of its own.
  return n.localName === 'cite' && isQuotation(n.parentNode);
}

export const isHeading = (n) => isElement(n) && HEADING_TAGS.has(n.localName);
export const headingLevel = (n) => (isHeading(n) ? Number(n.localName[1]) : 0);
export const isList = (n) => isElement(n) && LIST_TAGS.has(n.localName);
export const isListItem = (n) => isElement(n) && n.localName === 'li';
export const isSplittable = (n) => isElement(n) && SPLITTABLE_TAGS.has(n.localName);

// Whether a block holds block children of its own (a div around paragraphs is a container).
export function holdsBlocks(el) {
  for (let c = el.firstChild; c; c = c.nextSibling) if (isBlock(c)) return true;
  return false;
}

// A block that holds a line of text: a paragraph, a heading, a list item, a plain block quote or a
// div without blocks inside. A quotation is never a line: it keeps its form.
export function isLine(el) {
  if (!isElement(el) || !LINE_TAGS.has(el.localName) || isSlice(el) || isQuotation(el)) return false;
  return el.localName === 'li' || !holdsBlocks(el);
}

// A Scripture quotation is exactly the shape the Bible panel inserts: a blockquote whose last
// child element is the citation, a cite with nothing shown after it. Any other blockquote is an
// ordinary block, which takes headings, lists and replacements like a paragraph.
export function isQuotation(n) {
  if (!isElement(n) || n.localName !== 'blockquote') return false;
  const cite = n.lastElementChild;
  if (!cite || cite.localName !== 'cite') return false;
  for (let t = cite.nextSibling; t; t = t.nextSibling) {
    if (t.nodeType !== Node.TEXT_NODE || /[^ \t\n\r]/.test(t.data)) return false;
  }
  return true;
}

// A quotation's citation line.
export function citationOf(quote) {
  return isQuotation(quote) ? quote.lastElementChild : null;
}

// The outermost quotation around (or at) the node, below root.
export function quotationAt(root, node) {
  let found = null;
  for (let n = node; n && n !== root; n = n.parentNode) if (isQuotation(n)) found = n;
  return found;
}

// The nearest block around the node, below root; root itself when there is none.
export function blockAt(root, node) {
  for (let n = node; n && n !== root; n = n.parentNode) if (isBlock(n)) return n;
  return root;
}

// A verse number of a quotation: a superscript holding digits only.
export const isVerseNumber = (n) => isElement(n) && n.localName === 'sup' && /^\d+$/.test(n.textContent);

// The verses of a passage as a quotation holds them: each verse's number a superscript, then its
// text. The texts come escaped.
export function verseMarkup(verses) {
  return verses.map((v) => `<sup>${v.verse}</sup> ${v.html}`).join(' ');
}

// How the writer has quotations made: verse numbers "as-now" (a passage by reference numbered, a
// single verse from a search hit not), "always" or "never"; one verse a line or running on; the
// words a translation supplies (the KJV's, in brackets) "brackets" as the text has them or
// "italics". Every style keeps a quotation's shape: a block quote, its verses, its citation last.
export const DEFAULT_STYLE = Object.freeze({ numbers: 'as-now', perLine: false, supplied: 'brackets' });
export const NUMBER_STYLES = ['as-now', 'always', 'never'];
export const SUPPLIED_STYLES = ['brackets', 'italics'];

const escapeText = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// The body of a quotation of `verses` ({ verse, text }, text plain) in a style; `fromHit` says it
// is a search hit's single verse. With the default style this is verseMarkup's markup, or for a
// hit the verse's text alone.
export function quotationBody(verses, style = DEFAULT_STYLE, fromHit = false) {
  const numbered = style.numbers === 'always' || (style.numbers === 'as-now' && !fromHit);
  const text = (t) => {
    const html = escapeText(t);
    return style.supplied === 'italics' ? html.replace(/\[([^\]]*)\]/g, '<i>$1</i>') : html;
  };
  const parts = verses.map((v) => (numbered ? `<sup>${v.verse}</sup> ${text(v.text)}` : text(v.text)));
  return parts.join(style.perLine ? '<br>' : ' ');
}

// The markup of a quotation. The label and body come escaped: the label is the passage's (the
// citation reads "— {label} ({translation})"), the body its verses (quotationBody). This exact
// markup is part of saved documents.
const QUOTE_STYLE = 'border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;';
const CITE_STYLE = 'display:block;font-style:normal;opacity:.7;font-size:.85em;';

export function quotationMarkup(labelHTML, bodyHTML, translation = 'KJV') {
  return `<blockquote style="${QUOTE_STYLE}">${bodyHTML} ` +
    `<cite style="${CITE_STYLE}">— ${labelHTML} (${translation})</cite></blockquote>`;
}

// "— Psalms 23:1-6 (KJV)": the label between the dash and the translation's abbreviation, white
// space as it comes; null when the line is not a citation. Any abbreviation reads as one, so a
// quotation of a translation this build does not have is still a quotation (left unchecked).
const CITATION = /^\s*\u2014\s+(\S(?:[^]*\S)?)\s+\(([A-Z][A-Za-z0-9]{1,9})\)\s*$/u;

// { label, translation } of a citation line, or null.
export function citationParts(citationText) {
  const m = CITATION.exec(String(citationText ?? ''));
  return m === null ? null : { label: m[1], translation: m[2] };
}

export function citationLabel(citationText) {
  const parts = citationParts(citationText);
  return parts === null ? null : parts.label;
}

// A quotation as the panel makes it, and as every edit must leave it: one citation, its last
// child with nothing shown after it, no quotation inside it or around it, no table in it (a
// quotation is verses and their citation; a table dropped or moved into one would break the verses
// apart), and superscripts that hold a verse number or nothing (a number being retyped).
export function isWholeQuotation(root, quote) {
  if (!isQuotation(quote)) return false;
  const cites = quote.getElementsByTagName('cite');
  if (cites.length !== 1 || citationOf(quote) !== cites[0]) return false;
  if (quote.querySelector('blockquote, table') || quotationAt(root, quote.parentNode)) return false;
  for (const sup of quote.getElementsByTagName('sup')) if (!/^\d*$/.test(sup.textContent)) return false;
  return true;
}

// The outermost quotations a range holds whole or in part, in document order. The walk goes from
// the range's start to its end, so its cost follows the range, not the document.
export function quotationsWithin(root, range) {
  const found = [];
  const first = quotationAt(root, range.startContainer);
  if (first) found.push(first);
  if (range.collapsed) return found;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
  walker.currentNode = first ? lastDescendant(first) : range.startContainer;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (range.comparePoint(n, 0) > 0) break;
    // Wholly before the range (a child before the start's offset): nothing in it counts.
    if (!range.intersectsNode(n)) {
      walker.currentNode = lastDescendant(n);
      continue;
    }
    if (isQuotation(n) && quotationAt(root, n) === n) {
      found.push(n);
      walker.currentNode = lastDescendant(n);
    }
  }
  return found;
}

function lastDescendant(n) {
  let deepest = n;
  while (deepest.lastChild) deepest = deepest.lastChild;
  return deepest;
}

// Whether the node is a quotation or holds one.
export const holdsQuotation = (n) => isElement(n) &&
  (isQuotation(n) || Array.prototype.some.call(n.getElementsByTagName('blockquote'), isQuotation));

// An element that shows nothing: no text, no picture, rule or table.
export const holdsNoText = (el) => el.textContent === '' && !el.querySelector('img,hr,table,video,audio');

// The empty paragraph Enter leaves, and an insertion leaves for the caret.
export const isEmptyParagraph = (n) => isElement(n) && n.localName === 'p' && holdsNoText(n);

// Whether content coming in (pasted, dropped, inserted) runs inside a line: no block, nor one
// inside any of its elements. Anything else goes in as blocks.
export const BLOCK_SELECTOR = [...BLOCK_TAGS].join(',');
export const isInlineContent = (nodes) => !nodes.some((n) => isBlock(n) ||
  (isElement(n) && n.querySelector(BLOCK_SELECTOR) !== null));

// What a loaded document may keep: the formatting a rich-text document uses. Everything else is
// dropped before the content enters the page, so a document can never run code, bring in frames,
// forms or plugins, redirect the page, dress up as the page's own parts or reach the shell.
export const KEEP = new Set([
  'p', 'br', 'div', 'span', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'dl', 'dt', 'dd',
  'blockquote', 'cite', 'q', 'sup', 'sub', 'b', 'i', 'u', 's', 'strong', 'em', 'small', 'mark', 'del',
  'ins', 'strike', 'code', 'pre', 'hr', 'a', 'img', 'font', 'abbr',
  'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'caption', 'colgroup', 'col', 'meta',
]);

// Elements removed with everything inside them; any other unknown element is unwrapped, its
// text kept.
export const DROP_WHOLE = new Set([
  'script', 'style', 'template', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'noscript',
  'noembed', 'noframes', 'link', 'base', 'title', 'head', 'svg', 'math', 'input', 'select', 'textarea',
  'option', 'optgroup', 'datalist', 'audio', 'video', 'source', 'track', 'canvas', 'portal', 'param',
]);

// No class and no id: the page's own parts are found by them, and a document must not pass for one.
export const ATTRS = {
  '*': new Set(['style', 'title', 'dir', 'lang', 'align']),
  a: new Set(['href']),
  img: new Set(['src', 'alt', 'width', 'height']),
  table: new Set(['border', 'cellpadding', 'cellspacing', 'width']),
  td: new Set(['colspan', 'rowspan', 'width']),
  th: new Set(['colspan', 'rowspan', 'scope', 'width']),
  col: new Set(['span', 'width']),
  colgroup: new Set(['span', 'width']),
  ol: new Set(['start', 'type', 'reversed']),
  li: new Set(['value']),
  font: new Set(['color', 'face', 'size']),
  meta: new Set(['charset']),
};

// The only classes a document keeps are the ones this editor writes itself: a plain-text line that
// keeps its white space, and the span the engine puts around a pasted tab. Each is allowed on its
// own element with exactly that value, so no document can pass for one of the page's parts.
export const OWN_CLASSES = { p: 'pre', span: 'Apple-tab-span' };

// Style properties a document may set (as written, or as the engine expands them into longhands):
// typography, colours, alignment, spacing, borders, list style and sizes. Nothing that positions,
// layers or transforms, and nothing that changes how the page responds to pointer or keyboard.
export const STYLE_KEEP = new RegExp(`^(?:${[
  'color', 'opacity', 'display', 'float', 'clear', 'vertical-align', 'direction', 'unicode-bidi',
  'font(?:-[a-z]+)*', 'line-height', 'letter-spacing', 'word-spacing', 'white-space(?:-collapse)?',
  'text-wrap(?:-mode|-style)?', 'text-(?:align(?:-last)?|indent|transform|underline-offset|underline-position)',
  'text-decoration(?:-[a-z]+)*', 'background(?:-[a-z]+)*',
  'border(?:-[a-z]+)*', 'margin(?:-[a-z]+)*', 'padding(?:-[a-z]+)*', 'list-style(?:-[a-z]+)?',
  '(?:min-|max-)?(?:width|height)', 'box-sizing', 'table-layout', 'caption-side', 'empty-cells',
  // What the engine itself writes into content it copies, so documents edited here keep loading whole.
  'caret-color', 'orphans', 'widows', '-webkit-text-stroke(?:-width|-color)?', '-webkit-tap-highlight-color',
].join('|')})$`);
