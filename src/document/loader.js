// The loader: how foreign content becomes part of the document. An opened file, a paste, a drop
// and a restored copy all pass through it: HTML is parsed inertly and cleaned down to what the
// schema allows, plain text becomes paragraphs, and a large document is put in a slice at a time.
// Also the way back out: the document's HTML (slices left out) and its plain text.
import {
  ATTRS, DROP_WHOLE, KEEP, LAID_OUT_ATTR, OWN_CLASSES, SLICE_ATTR, SPELLCHECK_ATTR, STYLE_KEEP, isBlock, isSlice,
} from './schema.js';

// A URL as the engine reads it: leading and trailing controls and spaces trimmed, tabs and line
// breaks inside removed. Other spaces stay, and a space before the colon means there is no scheme.
function urlAsParsed(value) {
  return value.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
}

function urlScheme(url) {
  const m = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(url);
  return m ? m[1].toLowerCase() : null;
}

const isImageData = (url) => /^data:image\//i.test(url);

// A source on another host: what the engine would fetch from the network. Two leading slashes name
// another host as much as a scheme does.
const isRemote = (url) => ['http', 'https'].includes(urlScheme(url)) || (urlScheme(url) === null && /^[/\\]{2}/.test(url));

const URL_RULES = {
  href: (url) => ['http', 'https', 'mailto'].includes(urlScheme(url)),
  // A source without a scheme stays relative to the document, as a saved file had it. Nothing is
  // ever fetched from the network: a picture on another host would tell its sender when and where
  // the document was opened.
  src: (url) => (urlScheme(url) === null ? !isRemote(url) : isImageData(url)),
};

// What a remote picture becomes in a loaded document: its address, as text, where it stood.
export const remotePicture = (url) => `[Picture: ${url}]`;

function allowedAttr(tag, attr) {
  const name = attr.name.toLowerCase();
  if (name === 'class') return OWN_CLASSES[tag] === attr.value;
  if (!ATTRS['*'].has(name) && !(ATTRS[tag] && ATTRS[tag].has(name))) return false;
  const rule = URL_RULES[name];
  return !rule || rule(urlAsParsed(attr.value));
}

// Anything that fetches, computes or binds: only the image properties may hold a url(), and only
// of an image carried in the document itself.
const STYLE_FUNCTIONS = /(?:^|[^a-z0-9-])(?:url|image|image-set|-webkit-image-set|cross-fade|-webkit-cross-fade|element|paint|expression|attr|env|var|-webkit-canvas)\s*\(|javascript:|behavio|binding/i;
const IMAGE_VALUE = /^(?:none|url\("[^"]*"\)(?:,\s*url\("[^"]*"\))*)$/i;

function allowedStyle(name, value) {
  if (!STYLE_KEEP.test(name)) return false;
  if (/-image(?:-source)?$/.test(name)) {
    if (!IMAGE_VALUE.test(value)) return false;
    return [...value.matchAll(/url\("([^"]*)"\)/gi)].every((m) => isImageData(urlAsParsed(m[1])));
  }
  return !STYLE_FUNCTIONS.test(value);
}

// A style attribute in plain words, kept exactly as written when all of it is allowed, so that
// a document saved again reads the same. Anything else is rebuilt from what the engine parsed.
const PLAIN_STYLE = /^(?:[-\w\s#%.,:;!()'"+]|\/(?!\*))*$/;
const RISKY_STYLE = /url\s*\(|expression|behavio|binding|javascript|@import|\\/i;
const isRiskyStyle = (text) => RISKY_STYLE.test(text.replace(/url\s*\(\s*["']?\s*data:image\//gi, ''));

// The property names a style attribute's text declares, quoted text and URLs aside.
function declaredNames(text) {
  return text.replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|url\([^)]*\)/gi, '""').split(';')
    .map((d) => d.split(':')[0].trim().toLowerCase()).filter((name) => name !== '');
}

// Keeps the allowed declarations of an element's style; gives the number of those dropped, or 1
// for a style whose unsafe parts the engine's parser had already thrown away.
function cleanStyle(node) {
  const raw = node.getAttribute('style');
  const style = node.style;
  const kept = [];
  let dropped = 0;
  for (let i = 0; i < style.length; i++) {
    const name = style[i];
    const value = style.getPropertyValue(name);
    if (allowedStyle(name, value)) kept.push([name, value, style.getPropertyPriority(name)]);
    else dropped++;
  }
  const risky = isRiskyStyle(raw);
  const foreign = declaredNames(raw).some((name) => !STYLE_KEEP.test(name));
  if (dropped === 0 && !risky && !foreign && PLAIN_STYLE.test(raw)) return 0;
  const rebuilt = node.ownerDocument.createElement('span').style;
  for (const [name, value, priority] of kept) rebuilt.setProperty(name, value, priority);
  if (kept.length === 0) node.removeAttribute('style');
  else node.setAttribute('style', rebuilt.cssText);
  if (dropped > 0) return dropped;
  // Risky words that the rebuilt style still holds were only quoted text, a font's name say.
  return Number(foreign || (risky && !isRiskyStyle(rebuilt.cssText)));
}

// A meta element is only kept as the charset declaration an exported file carries.
function keepsMeta(node) {
  return /^\s*utf-8\s*$/i.test(node.getAttribute('charset') ?? '');
}

// Cleans a parsed tree in place; gives the number of elements, attributes and style declarations
// removed (comments are not counted: they never show). With `tally` (a document being loaded), a
// picture on another host stays as its address in text, counted in `tally.remotePictures`.
// Walked by sibling links, each next sibling taken before the node is looked at: what a node is
// unwrapped into was cleaned already and is not looked at again. (A copy of each child list, and of
// each attribute list, made the cleaning of a large document cost twice its parse.)
export function cleanTree(root, tally = null) {
  let removed = 0;
  for (let node = root.firstChild, next; node !== null; node = next) {
    next = node.nextSibling;
    if (node.nodeType === Node.TEXT_NODE) continue;
    if (node.nodeType !== Node.ELEMENT_NODE) {
      node.remove();
      continue;
    }
    const tag = node.localName;
    if (DROP_WHOLE.has(tag) || node.namespaceURI !== 'http://www.w3.org/1999/xhtml' ||
        (tag === 'meta' && !keepsMeta(node))) {
      node.remove();
      removed++;
      continue;
    }
    if (tally && tag === 'img') {
      const src = urlAsParsed(node.getAttribute('src') ?? '');
      if (isRemote(src)) {
        node.replaceWith(node.ownerDocument.createTextNode(remotePicture(src)));
        tally.remotePictures += 1;
        continue;
      }
    }
    if (node.firstChild !== null) removed += cleanTree(node, tally);
    if (!KEEP.has(tag)) {
      node.replaceWith(...node.childNodes);
      removed++;
      continue;
    }
    if (node.hasAttributes()) {
      for (const attr of Array.from(node.attributes)) {
        if (!allowedAttr(tag, attr)) {
          node.removeAttribute(attr.name);
          removed++;
        }
      }
      if (node.hasAttribute('style')) removed += cleanStyle(node);
    }
    if (tag === 'meta' && node.getAttribute('charset') !== 'utf-8') node.setAttribute('charset', 'utf-8');
  }
  return removed;
}

// Parses inertly: a template runs nothing and loads nothing until its content is adopted.
export function parseInert(html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template;
}

// Parses and cleans before adoption.
function sanitize(html) {
  const template = parseInert(html);
  const removed = cleanTree(template.content);
  return { template, removed };
}

// Clean markup for the engine's own insertion, which parses it once more: cleaned a second time
// after being written out, so that nothing the re-parse could make of it slips past.
export function cleanHTML(html) {
  return sanitize(sanitize(html ?? '').template.innerHTML).template.innerHTML;
}

// A whole HTML document (another program's file, a page on the clipboard) gives its body only:
// its head's title, meta and white space are no part of what it shows. The white space between
// blocks at the top is none either; kept, a document saved again began with a run of blank lines.
// DOMParser's document, like a template, runs and loads nothing.
const WHOLE_DOCUMENT = /^\s*(?:<!--[\s\S]*?-->\s*)*<(?:!doctype|html|head|body)[\s>]/i;

export function parseDocument(html) {
  const template = parseInert(WHOLE_DOCUMENT.test(html ?? '') ? '' : html ?? '');
  const content = template.content;
  if (WHOLE_DOCUMENT.test(html ?? '')) {
    const body = new DOMParser().parseFromString(html, 'text/html').body;
    // Taken out of the live list first: adopting a node takes it out of the body.
    if (body) content.append(...Array.from(body.childNodes).map((n) => content.ownerDocument.adoptNode(n)));
  }
  trimBetweenBlocks(content);
  return template;
}

// A large fragment parsed a part at a time, as its nodes are asked for: the engine's parser takes
// over a second for 20 MB at once, and the window would not draw meanwhile. Gives the nodes
// parseDocument gives, in order. A part ends after the end tag of a block at the top level, and only
// where the parser is back where it began: an element parsed after the part lands there at the top
// level, last and bare. Anything else (a formatting element left open, which the parser would carry
// into the next paragraphs; a comment, an attribute or a text area not closed; a table being built;
// a block still open) shows in where that element lands, so the part is not cut there; where no
// such place comes soon, the rest is parsed whole. A whole HTML document is parsed whole.
const PART_MARK_ATTR = 'data-tessaline-part';
const PART_MARK = `<i ${PART_MARK_ATTR}></i>`;
const BLOCK_END = /<\/(?:p|h[1-6]|ul|ol|dl|blockquote|table|div|pre|address|section|article|aside|figure|header|footer|nav)\s*>/gi;
const PART_TRIES = 8;

export function* parseDocumentInParts(html, firstChars = 64_000, partChars = 256_000) {
  if (WHOLE_DOCUMENT.test(html)) {
    yield* Array.from(parseDocument(html).content.childNodes);
    return;
  }
  for (let at = 0, chars = firstChars; at < html.length; chars = partChars) {
    const { template, end } = partFrom(html, at, chars);
    trimBetweenBlocks(template.content);
    yield* Array.from(template.content.childNodes);
    at = end;
  }
}

function partFrom(html, from, chars) {
  if (html.length - from > 2 * chars) {
    const ends = new RegExp(BLOCK_END.source, 'gi');
    ends.lastIndex = from + chars;
    for (let tries = 0; tries < PART_TRIES; tries++) {
      const found = ends.exec(html);
      if (found === null) break;
      const end = found.index + found[0].length;
      const template = parseInert(html.slice(from, end) + PART_MARK);
      const mark = template.content.lastChild;
      if (isPartMark(mark) && isBlock(mark.previousSibling)) {
        mark.remove();
        return { template, end };
      }
    }
  }
  return { template: parseInert(html.slice(from)), end: html.length };
}

const isPartMark = (n) => n !== null && n.nodeType === Node.ELEMENT_NODE && n.localName === 'i' &&
  n.attributes.length === 1 && n.hasAttribute(PART_MARK_ATTR) && n.firstChild === null;

const isBlank = (n) => n && n.nodeType === Node.TEXT_NODE && /^[ \t\n\r\f]*$/.test(n.data);
const isBlockish = (n) => !n || n.nodeType === Node.COMMENT_NODE || isBlock(n) ||
  (n.nodeType === Node.ELEMENT_NODE && DROP_WHOLE.has(n.localName)) || (n.localName === 'meta');

// Removes white space text at the top that stands at an edge or beside a block, where it shows
// nothing.
function trimBetweenBlocks(parent) {
  for (let n = parent.firstChild; n;) {
    const next = n.nextSibling;
    if (isBlank(n) && (isBlockish(n.previousSibling) || isBlockish(next))) n.remove();
    n = next;
  }
}

// Pasted and dropped rich text takes the look of the document it joins: its structure and
// emphasis stay (paragraphs, headings, lists, tables, bold, italic, underline, links, a size
// larger or smaller than the text around it), while its fonts, colours, backgrounds, fixed sizes,
// spacing and widths go, so that it reads like the rest in either theme. Pictures are kept only
// when they carry their own data: a picture from elsewhere would be fetched from the network.
const PASTE_STYLE_KEEP = /^(?:font-weight|font-style|text-decoration(?:-line|-style)?|vertical-align|text-align|white-space(?:-collapse)?|text-wrap(?:-mode)?|list-style-type|direction|unicode-bidi)$/;
const PASTE_ATTRS_DROP = new Set(['width', 'height', 'border', 'cellpadding', 'cellspacing', 'color', 'face', 'size']);
const PASTE_DEFAULTS = /^(?:normal|none|start|left|baseline|initial|inherit|unset|auto|solid|wrap|collapse|ltr)$/;
const RELATIVE_SIZE = /^(?:larger|smaller|[\d.]+(?:em|%))$/;
const ABSOLUTE_SIZES = { 'xx-small': 9, 'x-small': 10, 'small': 13, 'medium': 16, 'large': 18, 'x-large': 24, 'xx-large': 32, 'xxx-large': 48 };

// A font size in pixels, or null for one that is relative or unknown.
function pixels(value) {
  const v = String(value).trim().toLowerCase();
  if (Object.prototype.hasOwnProperty.call(ABSOLUTE_SIZES, v)) return ABSOLUTE_SIZES[v];
  const m = /^([\d.]+)(px|pt)$/.exec(v);
  if (!m) return null;
  return m[2] === 'pt' ? Number(m[1]) * 4 / 3 : Number(m[1]);
}

const HEADING_OR_BLOCK = /^(?:h[1-6]|p|div|li|ul|ol|table|tbody|thead|tfoot|tr|td|th|blockquote|pre|dl|dt|dd)$/;

// The size of most of the pasted text: what counts as its ordinary size.
function usualSize(root) {
  const weights = new Map();
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const length = t.data.trim().length;
    if (length === 0) continue;
    let size = null;
    for (let el = t.parentNode; el && el !== root && size === null; el = el.parentNode) {
      if (el.nodeType === Node.ELEMENT_NODE && el.style) size = pixels(el.style.fontSize);
    }
    weights.set(size, (weights.get(size) ?? 0) + length);
  }
  let best = null;
  let most = -1;
  for (const [size, weight] of weights) {
    if (weight > most) [best, most] = [size, weight];
  }
  return best;
}

// Gives an inline element's size relative to the size around it, the way the editor's own larger
// and smaller steps read; a block's size (a heading's, a paragraph's) is the document's to give.
function fitSize(el, usual, around) {
  const own = pixels(el.style.fontSize);
  el.style.removeProperty('font-size');
  if (own === null || HEADING_OR_BLOCK.test(el.localName)) return;
  const base = around ?? usual;
  if (!base) return;
  const ratio = own / base;
  if (Math.abs(ratio - 1) >= 0.05) el.style.fontSize = `${Number(ratio.toFixed(2))}em`;
}

function fitTree(parent, usual, around) {
  for (const el of Array.from(parent.children)) {
    const tag = el.localName;
    if (tag === 'img' && !isImageData(urlAsParsed(el.getAttribute('src') ?? ''))) {
      el.remove();
      continue;
    }
    if (tag === 'meta') {
      el.remove();
      continue;
    }
    let plain = false;
    const size = el.style ? pixels(el.style.fontSize) : null;
    const keepRelative = el.style && RELATIVE_SIZE.test(el.style.fontSize);
    const within = HEADING_OR_BLOCK.test(tag) ? null : size ?? around;
    if (el.style && el.style.length > 0) {
      if (!keepRelative) fitSize(el, usual, around);
      for (const name of Array.from(el.style)) {
        if (!PASTE_STYLE_KEEP.test(name) && !(name === 'font-size' && (keepRelative || el.style.fontSize.endsWith('em')))) {
          el.style.removeProperty(name);
        }
      }
      // A copied page writes out every property it had, its defaults too, which say nothing here.
      for (const name of Array.from(el.style)) {
        if (PASTE_DEFAULTS.test(el.style.getPropertyValue(name)) && !/^font-(?:weight|style)$/.test(name)) el.style.removeProperty(name);
      }
      // "normal" weights and styles only undo a page's own emphasis, gone with its styles; a bold
      // element made normal (as some editors wrap a whole copied text) is no emphasis at all.
      if (el.style.fontWeight === 'normal' || el.style.fontWeight === '400') {
        el.style.removeProperty('font-weight');
        if (tag === 'b' || tag === 'strong') plain = true;
      }
      if (el.style.fontStyle === 'normal') {
        el.style.removeProperty('font-style');
        if (tag === 'i' || tag === 'em') plain = true;
      }
    }
    if (el.hasAttribute('style') && el.style.length === 0) el.removeAttribute('style');
    for (const name of PASTE_ATTRS_DROP) if (tag !== 'img' && el.hasAttribute(name)) el.removeAttribute(name);
    fitTree(el, usual, within);
    // A span or font left with nothing to say is no part of the document.
    if (((tag === 'span' || tag === 'font') && el.attributes.length === 0) || plain) el.replaceWith(...el.childNodes);
  }
}

// Cleans pasted or dropped markup as the loader cleans a file, then fits it to the document.
export function cleanPasted(html) {
  const parsed = parseDocument(html ?? '');
  // The engine marks a copied selection's edge with a line break of its own.
  for (const br of parsed.content.querySelectorAll('br.Apple-interchange-newline')) br.remove();
  const { template } = sanitize(parsed.innerHTML);
  const content = template.content;
  fitTree(content, usualSize(content), null);
  trimBetweenBlocks(content);
  return cleanHTML(template.innerHTML);
}

// Plain text as markup for the one insertion path: a line is inline text, several lines a
// paragraph each. Tabs keep their width and runs of spaces stay visible, as the engine's own paste
// of text shows them.
const TAB_SPAN = '<span style="white-space: pre;">\t</span>';

function escapeText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function lineMarkup(line) {
  return line.split('\t').map((part) => escapeText(showSpaces(part))).join(TAB_SPAN);
}

export function textMarkup(text) {
  const lines = String(text ?? '').replace(/\r\n?/g, '\n').split('\n');
  if (lines.length === 1) return lineMarkup(lines[0]);
  return lines.map((line) => `<p>${line === '' ? '<br>' : lineMarkup(line)}</p>`).join('');
}


// Plain text shows one paragraph per line, the same kind of block Enter makes: a book-length file
// stays as quick to edit as an HTML document of its size, where one text node made every
// keystroke re-lay out the whole text. The engine lays out preserved white space about three
// times slower (a 1 MB file took over 2 s to open), so lines keep the usual white-space rule and
// show runs of spaces the way the engine's own typing does, as no-break spaces before an ordinary
// one; written back, those are spaces again. Only lines with tabs, no-break spaces or stray line
// breaks of their own keep all their white space as it is (class "pre").
const NEEDS_PRE = /[\t\u00a0\r\n]/;
const SPACE_RUNS = /^ +| +$| {2,}/g;

export function showSpaces(line) {
  return line.replace(SPACE_RUNS, (run, at) => (at === 0 || at + run.length === line.length
    ? '\u00a0'.repeat(run.length) : `${'\u00a0'.repeat(run.length - 1)} `));
}

// The paragraphs are made as they are asked for, so a large file's are made a slice at a time.
export function* textToParagraphs(text, eol) {
  for (const line of text.split(eol)) {
    const p = document.createElement('p');
    const pre = NEEDS_PRE.test(line);
    if (pre) p.className = 'pre';
    p.appendChild(line === '' ? document.createElement('br') : document.createTextNode(pre ? line : showSpaces(line)));
    yield p;
  }
}

// The text as shown, a line per block and per line break, written back with the given line end.
// Outside "pre" lines no-break spaces are how spaces stay visible; they are written as spaces.
export function paragraphsToText(root, eol) {
  return Array.from(paragraphsToTextPieces(root, eol)).join('');
}

// The same a piece at a time, for a large document: joined as they come, the pieces are the whole
// text. A piece ends only between two blocks of the top level, where no line runs on.
export function* paragraphsToTextPieces(root, eol, size = PIECE_BLOCKS) {
  let first = true;
  for (const [from, to] of blockRuns(root, size)) {
    const lines = linesOf(from, to);
    if (lines.length === 0) continue;
    yield (first ? '' : eol) + lines.join(eol);
    first = false;
  }
}

// The lines of the root's children from `from` up to `to` (null: to the last).
function linesOf(from, to) {
  const lines = [];
  let line = null;
  const end = () => {
    if (line !== null) lines.push(line);
    line = null;
  };
  const shown = (text, pre) => (pre || !text.includes('\u00a0') ? text : text.replace(/\u00a0/g, ' '));
  const visit = (n, pre) => {
    if (n.nodeType === Node.TEXT_NODE) {
      line = (line ?? '') + shown(n.data, pre);
    } else if (n.nodeType === Node.ELEMENT_NODE) {
      const inner = pre || (n.className !== '' && n.classList.contains('pre'));
      const only = n.firstChild;
      if (n.localName === 'br') {
        lines.push(line ?? '');
        line = null;
      } else if (only !== null && only.nodeType === Node.TEXT_NODE && only.nextSibling === null && isBlock(n)) {
        // A line of its own with nothing but its text, as most lines are: read without a walk.
        end();
        lines.push(shown(only.data, inner));
      } else if (isBlock(n) || n.style.display === 'block') {
        end();
        const count = lines.length;
        walk(n, inner);
        end();
        if (lines.length === count) lines.push('');
      } else {
        walk(n, inner);
      }
    }
  };
  const walk = (node, pre) => {
    for (let n = node.firstChild; n; n = n.nextSibling) visit(n, pre);
  };
  for (let n = from; n !== to; n = n.nextSibling) visit(n, false);
  end();
  return lines;
}


// The rendered text of an HTML document (the engine's innerText), with what the page shows and
// innerText leaves out: each list item's mark or number, two spaces of indent a level deeper. The
// marks go into a copy laid out off screen, so the document itself is never touched.
const BULLETS = { disc: '•', circle: '◦', square: '▪' };

function roman(n) {
  const table = [[1000, 'm'], [900, 'cm'], [500, 'd'], [400, 'cd'], [100, 'c'], [90, 'xc'], [50, 'l'], [40, 'xl'],
    [10, 'x'], [9, 'ix'], [5, 'v'], [4, 'iv'], [1, 'i']];
  let out = '';
  for (const [value, letters] of table) for (; n >= value; n -= value) out += letters;
  return out;
}

function alpha(n) {
  let out = '';
  for (; n > 0; n = Math.floor((n - 1) / 26)) out = String.fromCharCode(97 + ((n - 1) % 26)) + out;
  return out;
}

function numberAs(type, n) {
  if (n <= 0 && type !== 'decimal') return String(n);
  switch (type) {
    case 'lower-alpha': case 'lower-latin': return alpha(n);
    case 'upper-alpha': case 'upper-latin': return alpha(n).toUpperCase();
    case 'lower-roman': return roman(n);
    case 'upper-roman': return roman(n).toUpperCase();
    case 'decimal-leading-zero': return String(n).padStart(2, '0');
    default: return String(n);
  }
}

// Each item's mark as the page shows it, in document order.
function itemMarks(root) {
  const marks = [];
  for (const li of root.querySelectorAll('li')) {
    const list = li.parentNode;
    let depth = 0;
    for (let n = list; n && n !== root; n = n.parentNode) if (n.localName === 'ul' || n.localName === 'ol') depth++;
    const type = getComputedStyle(li).listStyleType;
    let mark = '';
    if (Object.prototype.hasOwnProperty.call(BULLETS, type)) {
      mark = BULLETS[type];
    } else if (type !== 'none' && list.localName === 'ol') {
      mark = `${numberAs(type, ordinal(li))}.`;
    } else if (type !== 'none') {
      mark = '•';
    }
    marks.push(`${'  '.repeat(Math.max(0, depth - 1))}${mark ? `${mark} ` : ''}`);
  }
  return marks;
}

// The number an item of a numbered list shows: its list's start, counted on, or its own value.
function ordinal(li) {
  const list = li.parentNode;
  const reversed = list.hasAttribute('reversed');
  const items = Array.prototype.filter.call(list.children, (c) => c.localName === 'li');
  const start = list.hasAttribute('start') ? parseInt(list.getAttribute('start'), 10) : NaN;
  let n = Number.isFinite(start) ? start : reversed ? items.length : 1;
  for (const item of items) {
    const value = item.hasAttribute('value') ? parseInt(item.getAttribute('value'), 10) : NaN;
    if (Number.isFinite(value)) n = value;
    if (item === li) return n;
    n += reversed ? -1 : 1;
  }
  return n;
}

// The slices of a large load are laid out only near the view until the editor has them all laid out
// (editor/fill.js), and the engine's innerText leaves out text it has not laid out: reading it lays
// out every slice.
function layOutAll(root) {
  for (const slice of root.children) if (isSlice(slice)) slice.setAttribute(LAID_OUT_ATTR, '');
}

export function renderedText(root) {
  layOutAll(root);
  if (!root.querySelector('li')) return root.innerText;
  const marks = itemMarks(root);
  const copy = root.cloneNode(true);
  copy.removeAttribute('id');
  copy.removeAttribute('contenteditable');
  const items = copy.querySelectorAll('li');
  items.forEach((li, i) => {
    let host = li;
    for (;;) {
      let first = host.firstChild;
      while (first && first.nodeType === Node.TEXT_NODE && /^[ \t\n\r]*$/.test(first.data)) first = first.nextSibling;
      if (!first || !isBlock(first) || first.localName === 'ul' || first.localName === 'ol' || first.localName === 'li') break;
      host = first;
    }
    // The indent is white space at a line's start, which would collapse.
    const mark = document.createElement('span');
    mark.style.whiteSpace = 'pre';
    mark.textContent = marks[i];
    host.prepend(mark);
  });
  const stage = document.createElement('div');
  stage.setAttribute('aria-hidden', 'true');
  stage.style.cssText = 'position:fixed;left:-100000px;top:0;width:800px;white-space:normal;pointer-events:none;';
  stage.appendChild(copy);
  document.body.appendChild(stage);
  try {
    return copy.innerText;
  } finally {
    stage.remove();
  }
}

// A document larger than this goes in a slice at a time, each slice about this much text. Up to
// about a megabyte at once is quicker in all (a 1 MB text file: under 1 s at once, over 2 s in
// slices, as the engine lays out the whole document again at each slice).
export const LARGE_CHARS = 1_500_000;
// Blocks in a piece of the document written out a piece at a time (a few milliseconds' work).
export const PIECE_BLOCKS = 1500;
export const SLICE_CHARS = 250_000;
const LINE_CHARS = 80;
const LINE_PX = 26;

// Gathers the next nodes of `it` (an iterator whose `next` is current) into a fragment: all of them
// for a small document, about `size` characters for a large one, which then goes in a slice block of
// its own. The engine walks every child of a block at each layout, and 270,000 lines directly in
// the document made each frame take longer than the one before, 1.5 s by the end; the slice
// blocks are no part of the document (documentHTML leaves them out). Gathered in the nodes' own
// document: parsed markup stays inert until `clean` has cleaned it.
export function nextSlice(cursor, large, clean, size = SLICE_CHARS) {
  const batch = cursor.next.done ? document.createDocumentFragment()
    : cursor.next.value.ownerDocument.createDocumentFragment();
  let lines = 0;
  for (let taken = 0; !cursor.next.done && (!large || taken < size); cursor.next = cursor.it.next()) {
    const length = cursor.next.value.textContent.length;
    taken += length + 1;
    lines += Math.ceil((length + 1) / LINE_CHARS);
    batch.appendChild(cursor.next.value);
  }
  if (clean) clean(batch);
  if (!large) return batch;
  const block = document.createElement('div');
  block.setAttribute(SLICE_ATTR, '');
  // The slice's height until the engine first lays it out (styles.css): its lines, roughly, so
  // that the scroll bar is about right from the start.
  block.style.setProperty('--slice-height', `${Math.round(lines * LINE_PX)}px`);
  block.appendChild(batch);
  return block;
}

// The document's HTML fragment, the slice blocks of a large load left out, and what the page sets
// on quotations for the screen only (spelling.js) left out too. Reads the document, never changes
// it: the attribute is taken out of the written text. The serializer quotes every attribute value
// with '"' and escapes any '"' inside one, so a quotation's start tag is read to its end, and the
// attribute found in it, by its text alone; text never holds a '<'.
const QUOTATION_TAG = /<blockquote\b(?:[^>"]|"[^"]*")*>/g;
const DISPLAY_ONLY_ATTR = new RegExp(` ${SPELLCHECK_ATTR}="[^"]*"`, 'g');

export function documentHTML(root) {
  return Array.from(documentHTMLPieces(root)).join('');
}

// The same a piece at a time, for a large document: joined as they come, the pieces are the whole
// HTML. A piece ends only between two blocks of the top level, so that each is whole elements.
export function* documentHTMLPieces(root, size = PIECE_BLOCKS) {
  const one = document.createElement('div');
  for (const [from, to] of blockRuns(root, size)) {
    const out = [];
    for (let child = from; child !== to; child = child.nextSibling) {
      if (isSlice(child)) {
        out.push(child.innerHTML);
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        out.push(child.outerHTML);
      } else {
        one.replaceChildren(child.cloneNode(true));
        out.push(one.innerHTML);
      }
    }
    const html = out.join('');
    yield html.includes(SPELLCHECK_ATTR) ? html.replace(QUOTATION_TAG, (tag) => tag.replace(DISPLAY_ONLY_ATTR, '')) : html;
  }
}

// Runs of the root's children, each ending before a block that follows a block, of about `size`
// blocks (those of a slice counted); each run is [its first node, the node after its last].
function* blockRuns(root, size) {
  let from = root.firstChild;
  let n = 0;
  for (let c = from; c !== null; c = c.nextSibling) {
    n += isSlice(c) ? c.childNodes.length : 1;
    const next = c.nextSibling;
    if (n >= size && next !== null && isBlock(c) && isBlock(next)) {
      yield [from, next];
      from = next;
      n = 0;
    }
  }
  if (from !== null) yield [from, null];
}
