// The loader: how foreign content becomes part of the document. An opened file, a paste, a drop
// and a restored copy all pass through it: HTML is parsed inertly and cleaned down to what the
// schema allows, plain text becomes paragraphs, and a large document is put in a slice at a time.
// Also the way back out: the document's HTML (slices left out) and its plain text.
import { ATTRS, DROP_WHOLE, KEEP, OWN_CLASSES, SLICE_ATTR, STYLE_KEEP, isBlock, isSlice } from './schema.js';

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

const URL_RULES = {
  href: (url) => ['http', 'https', 'mailto'].includes(urlScheme(url)),
  // A source without a scheme stays relative to the document, as a saved file had it; two leading
  // slashes would name another host instead.
  src: (url) => {
    const scheme = urlScheme(url);
    if (scheme === null) return !/^[/\\]{2}/.test(url);
    return scheme === 'http' || scheme === 'https' || isImageData(url);
  },
};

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
// removed (comments are not counted: they never show).
export function cleanTree(root) {
  let removed = 0;
  for (const node of Array.from(root.childNodes)) {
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
    removed += cleanTree(node);
    if (!KEEP.has(tag)) {
      node.replaceWith(...node.childNodes);
      removed++;
      continue;
    }
    for (const attr of Array.from(node.attributes)) {
      if (!allowedAttr(tag, attr)) {
        node.removeAttribute(attr.name);
        removed++;
      }
    }
    if (node.hasAttribute('style')) removed += cleanStyle(node);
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
  const lines = [];
  let line = null;
  const end = () => {
    if (line !== null) lines.push(line);
    line = null;
  };
  const walk = (node, pre) => {
    for (let n = node.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === Node.TEXT_NODE) {
        line = (line ?? '') + (pre ? n.data : n.data.replace(/\u00a0/g, ' '));
      } else if (n.nodeType === Node.ELEMENT_NODE) {
        const inner = pre || n.classList.contains('pre');
        if (n.localName === 'br') {
          lines.push(line ?? '');
          line = null;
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
    }
  };
  walk(root, false);
  end();
  return lines.join(eol);
}


// A document larger than this goes in a slice at a time, each slice about this much text. Up to
// about a megabyte at once is quicker in all (a 1 MB text file: under 1 s at once, over 2 s in
// slices, as the engine lays out the whole document again at each slice).
export const LARGE_CHARS = 1_500_000;
const SLICE_CHARS = 250_000;

// Gathers the next nodes of `it` (an iterator whose `next` is current) into a fragment: all of them
// for a small document, about a slice's worth for a large one, which then goes in a slice block of
// its own. The engine walks every child of a block at each layout, and 270,000 lines directly in
// the document made each frame take longer than the one before, 1.5 s by the end; the slice
// blocks are no part of the document (documentHTML leaves them out). Gathered in the nodes' own
// document: parsed markup stays inert until `clean` has cleaned it.
export function nextSlice(cursor, large, clean) {
  const batch = cursor.next.done ? document.createDocumentFragment()
    : cursor.next.value.ownerDocument.createDocumentFragment();
  for (let size = 0; !cursor.next.done && (!large || size < SLICE_CHARS); cursor.next = cursor.it.next()) {
    size += cursor.next.value.textContent.length + 1;
    batch.appendChild(cursor.next.value);
  }
  if (clean) clean(batch);
  if (!large) return batch;
  const block = document.createElement('div');
  block.setAttribute(SLICE_ATTR, '');
  block.appendChild(batch);
  return block;
}

// The document's HTML fragment, the slice blocks of a large load left out.
export function documentHTML(root) {
  let sliced = false;
  for (let c = root.firstChild; c && !sliced; c = c.nextSibling) sliced = isSlice(c);
  if (!sliced) return root.innerHTML;
  const out = [];
  const one = document.createElement('div');
  for (const child of root.childNodes) {
    if (isSlice(child)) {
      out.push(child.innerHTML);
    } else {
      one.replaceChildren(child.cloneNode(true));
      out.push(one.innerHTML);
    }
  }
  return out.join('');
}
