// The one way the page reads, replaces, formats and inserts into the document.

// What a loaded document may keep: the formatting a rich-text document uses. Everything else is
// dropped before the content enters the page, so a document can never run code, bring in frames,
// forms or plugins, redirect the page, dress up as the page's own parts or reach the shell.
const KEEP = new Set([
  'p', 'br', 'div', 'span', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'dl', 'dt', 'dd',
  'blockquote', 'cite', 'q', 'sup', 'sub', 'b', 'i', 'u', 's', 'strong', 'em', 'small', 'mark', 'del',
  'ins', 'strike', 'code', 'pre', 'hr', 'a', 'img', 'font', 'abbr',
  'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'caption', 'colgroup', 'col', 'meta',
]);

// Elements removed with everything inside them; any other unknown element is unwrapped, its
// text kept.
const DROP_WHOLE = new Set([
  'script', 'style', 'template', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'noscript',
  'noembed', 'noframes', 'link', 'base', 'title', 'head', 'svg', 'math', 'input', 'select', 'textarea',
  'option', 'optgroup', 'datalist', 'audio', 'video', 'source', 'track', 'canvas', 'portal', 'param',
]);

// No class and no id: the page's own parts are found by them, and a document must not pass for one.
const ATTRS = {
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

// The only classes a document keeps are the ones this editor writes itself: a plain-text line that
// keeps its white space, and the span the engine puts around a pasted tab. Each is allowed on its
// own element with exactly that value, so no document can pass for one of the page's parts.
const OWN_CLASSES = { p: 'pre', span: 'Apple-tab-span' };

function allowedAttr(tag, attr) {
  const name = attr.name.toLowerCase();
  if (name === 'class') return OWN_CLASSES[tag] === attr.value;
  if (!ATTRS['*'].has(name) && !(ATTRS[tag] && ATTRS[tag].has(name))) return false;
  const rule = URL_RULES[name];
  return !rule || rule(urlAsParsed(attr.value));
}

// Style properties a document may set (as written, or as the engine expands them into longhands):
// typography, colours, alignment, spacing, borders, list style and sizes. Nothing that positions,
// layers or transforms, and nothing that changes how the page responds to pointer or keyboard.
const STYLE_KEEP = new RegExp(`^(?:${[
  'color', 'opacity', 'display', 'float', 'clear', 'vertical-align', 'direction', 'unicode-bidi',
  'font(?:-[a-z]+)*', 'line-height', 'letter-spacing', 'word-spacing', 'white-space(?:-collapse)?',
  'text-wrap(?:-mode|-style)?', 'text-(?:align(?:-last)?|indent|transform|underline-offset|underline-position)',
  'text-decoration(?:-[a-z]+)*', 'background(?:-[a-z]+)*',
  'border(?:-[a-z]+)*', 'margin(?:-[a-z]+)*', 'padding(?:-[a-z]+)*', 'list-style(?:-[a-z]+)?',
  '(?:min-|max-)?(?:width|height)', 'box-sizing', 'table-layout', 'caption-side', 'empty-cells',
  // What the engine itself writes into content it copies, so documents edited here keep loading whole.
  'caret-color', 'orphans', 'widows', '-webkit-text-stroke(?:-width|-color)?', '-webkit-tap-highlight-color',
].join('|')})$`);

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
function cleanTree(root) {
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
function parseInert(html) {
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

// Pasted and dropped content is foreign just like an opened file: HTML enters through the same
// loader, plain text as the markup above, and both through the editor's one insertion path, which
// knows where a quotation may take them. A drag within the document moves content that was loaded
// already, and is left to the engine so that the move still removes it at its source.
function takeIncoming(editor) {
  const el = editor.el;
  let draggingOwn = false;
  el.addEventListener('dragstart', () => { draggingOwn = true; });
  // The drag's end goes to its source, which a move may have taken out of the document; the drop
  // ends it too.
  el.addEventListener('dragend', () => { draggingOwn = false; });
  document.addEventListener('drop', () => { draggingOwn = false; });
  const incoming = (data) => {
    if (!data) return null;
    const html = data.getData('text/html');
    if (html) return cleanHTML(html);
    const text = data.getData('text/plain');
    return text ? textMarkup(text) : null;
  };
  el.addEventListener('paste', (e) => {
    const markup = incoming(e.clipboardData);
    if (markup === null) return;
    e.preventDefault();
    editor.insertHTML(markup, { kind: 'insertFromPaste' });
  });
  el.addEventListener('drop', (e) => {
    if (draggingOwn) {
      editor.moveDropped(e);
      return;
    }
    const markup = incoming(e.dataTransfer);
    if (markup === null) return;
    e.preventDefault();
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
    const widened = editor.widenForQuotes();
    editor.cutWidened = !!widened && widened.first !== widened.last;
  });
}

// Undo history

// The engine's own undo history only knows the engine's own editing commands. A size step, a
// quotation placed by hand or a document replaced whole happen behind its back, and from then on
// its undo works on a tree it no longer knows: it deletes, duplicates and reorders text. So the
// document keeps its own history, made of the tree's mutation records. Undoing a step plays its
// records backwards; the records that undo produces, played backwards in turn, are its redo. The
// nodes come back as the very same objects, so remembered carets stay valid.
const HISTORY_LIMIT = 500;
const OBSERVED = {
  subtree: true, childList: true, characterData: true, characterDataOldValue: true,
  attributes: true, attributeOldValue: true,
};
// Runs of these, one after the other at the caret the previous one left, are undone together.
const COALESCING = new Set(['insertText', 'deleteContentBackward', 'deleteContentForward']);
// A run also ends at a pause and after about a sentence's worth of words, so that undo takes back
// a phrase, not a page. Enter is a step of its own, so it ends a run too.
const RUN_PAUSE_MS = 1000;
const RUN_WORDS = 20;
const SPACE = /\s/;

// The words that typing `data` after the character `last` begins.
function wordsBegun(last, data) {
  let count = 0;
  let prev = last;
  for (const ch of data) {
    if (!SPACE.test(ch) && (prev === '' || SPACE.test(prev))) count++;
    prev = ch;
  }
  return count;
}

function copyRecord(r) {
  return {
    type: r.type, target: r.target, oldValue: r.oldValue, name: r.attributeName,
    added: Array.from(r.addedNodes), removed: Array.from(r.removedNodes),
    prev: r.previousSibling, next: r.nextSibling,
  };
}

// Plays records backwards. Each record is undone in the tree exactly as it stood right after the
// record was made, which playing them last to first guarantees.
function revert(records) {
  for (let i = records.length - 1; i >= 0; i--) {
    const r = records[i];
    const t = r.target;
    if (r.type === 'characterData') {
      t.data = r.oldValue ?? '';
    } else if (r.type === 'attributes') {
      if (r.oldValue === null) t.removeAttribute(r.name);
      else t.setAttribute(r.name, r.oldValue);
    } else {
      for (const n of r.added) if (n.parentNode === t) t.removeChild(n);
      const ref = r.next ?? (r.prev ? r.prev.nextSibling : null);
      for (const n of r.removed) t.insertBefore(n, ref);
    }
  }
}

function captureSelection(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !root.contains(sel.anchorNode) || !root.contains(sel.focusNode)) return null;
  return { anchor: sel.anchorNode, anchorOffset: sel.anchorOffset, focus: sel.focusNode, focusOffset: sel.focusOffset };
}

function sameCaret(a, b) {
  return !!a && !!b && a.anchor === b.anchor && a.anchorOffset === b.anchorOffset &&
    a.focus === b.focus && a.focusOffset === b.focusOffset;
}

function nodeLength(node) {
  return node.nodeType === Node.ELEMENT_NODE ? node.childNodes.length : (node.data ?? '').length;
}

class History {
  constructor(root) {
    this.root = root;
    this.done = [];
    this.undone = [];
    // The typing step that the next keystroke may still extend.
    this.open = null;
    this.inputBefore = null;
    this.busy = false;
    // Replaceable, so that a pause can be told apart from a slow machine.
    this.clock = () => performance.now();
    this.observer = new MutationObserver((records) => this.absorb(records.map(copyRecord)));
    this.observer.observe(root, OBSERVED);
  }

  take() {
    return this.observer.takeRecords().map(copyRecord);
  }

  // Changes nobody announced still belong to the history, after what came before them.
  absorb(records) {
    if (records.length === 0) return;
    const top = this.done[this.done.length - 1];
    if (top && this.undone.length === 0) {
      top.records.push(...records);
    } else {
      this.push({ records, before: null, after: null, kind: 'other' });
    }
    this.undone = [];
    this.open = null;
  }

  push(step) {
    this.done.push(step);
    if (this.done.length > HISTORY_LIMIT) this.done.shift();
    this.undone = [];
  }

  beforeInput() {
    this.absorb(this.take());
    this.inputBefore = captureSelection(this.root);
  }

  // Gives false, with the change taken back, when `keeps` finds that the engine's edit broke
  // what the document must keep.
  afterInput(kind, data, keeps) {
    const records = this.take();
    if (records.length === 0) return true;
    if (keeps && !keeps(records)) {
      revert(records);
      this.take();
      return false;
    }
    const after = captureSelection(this.root);
    const open = this.open;
    const now = this.clock();
    const text = kind === 'insertText' ? (data ?? '') : '';
    if (open && open.kind === kind && COALESCING.has(kind) && sameCaret(open.after, this.inputBefore) &&
        this.done[this.done.length - 1] === open && now - open.at < RUN_PAUSE_MS &&
        !(open.words >= RUN_WORDS && wordsBegun(open.last, text) > 0)) {
      open.records.push(...records);
      open.after = after;
      this.typed(open, text, now);
      return true;
    }
    const step = { records, before: this.inputBefore, after, kind };
    this.push(step);
    this.open = COALESCING.has(kind) ? this.typed(step, text, now) : null;
    return true;
  }

  // Keeps what the run rules need: when the run last grew, its words, its last character.
  typed(step, text, now) {
    step.at = now;
    step.words = (step.words ?? 0) + wordsBegun(step.last ?? '', text);
    if (text) step.last = text[text.length - 1];
    return step;
  }

  // One change made by the page itself, recorded as one step; taken back whole, like an input,
  // when `keeps` finds it broke what the document must keep. `where` is the caret that undo
  // brings back when the selection is outside the document (a change made from the find bar).
  record(kind, change, keeps = null, where = null) {
    this.absorb(this.take());
    const before = captureSelection(this.root) ?? where;
    this.busy = true;
    try {
      change();
    } finally {
      this.busy = false;
    }
    const records = this.take();
    this.open = null;
    if (records.length === 0) return;
    if (keeps && !keeps(records)) {
      revert(records);
      this.take();
      if (before) window.getSelection().setBaseAndExtent(before.anchor, before.anchorOffset, before.focus, before.focusOffset);
      return;
    }
    const step = { records, before, after: captureSelection(this.root), kind };
    this.push(step);
    // Typing that the page carried out itself (beside a quotation) goes on as an ordinary run.
    if (COALESCING.has(kind)) this.open = this.typed(step, '', this.clock());
  }

  undo() {
    this.absorb(this.take());
    const step = this.done.pop();
    if (!step) return null;
    revert(step.records);
    this.undone.push({ ...step, records: this.take() });
    this.open = null;
    return { caret: step.before };
  }

  redo() {
    this.absorb(this.take());
    const step = this.undone.pop();
    if (!step) return null;
    revert(step.records);
    this.done.push({ ...step, records: this.take() });
    this.open = null;
    return { caret: step.after ?? step.before };
  }

  clear() {
    this.take();
    this.done = [];
    this.undone = [];
    this.open = null;
  }
}

// Blocks and quotations

const BLOCK_TAGS = new Set([
  'address', 'article', 'aside', 'blockquote', 'dd', 'div', 'dl', 'dt', 'figure', 'footer', 'h1', 'h2', 'h3',
  'h4', 'h5', 'h6', 'header', 'hr', 'li', 'ol', 'p', 'pre', 'section', 'table', 'tbody', 'td', 'tfoot', 'th',
  'thead', 'tr', 'ul', 'caption',
]);
// Blocks that an inserted block splits in two, each half keeping the kind of the original.
const SPLITTABLE = new Set(['p', 'div', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'pre', 'address']);

// A document larger than this goes in a slice at a time, each slice about this much text (see
// Editor.fill). Up to about a megabyte at once is quicker in all (a 1 MB text file: under 1 s at
// once, over 2 s in slices, as the engine lays out the whole document again at each slice).
const LARGE_CHARS = 1_500_000;
const SLICE_CHARS = 250_000;

const isBlock = (n) => n.nodeType === Node.ELEMENT_NODE && BLOCK_TAGS.has(n.localName);

function isBlank(el) {
  return el.textContent === '' && !el.querySelector('img,hr,table,video,audio');
}

function emptyParagraph() {
  const p = document.createElement('p');
  p.appendChild(document.createElement('br'));
  return p;
}

// The outermost blockquote around the node, inside root: a quotation is never split or nested.
function outerQuote(root, node) {
  let found = null;
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (n.nodeType === Node.ELEMENT_NODE && n.localName === 'blockquote') found = n;
  }
  return found;
}

const isQuote = (n) => !!n && n.nodeType === Node.ELEMENT_NODE && n.localName === 'blockquote';

// A quotation's citation: its last child element, when that is a cite.
function citeOf(quote) {
  const last = quote.lastElementChild;
  return last && last.localName === 'cite' ? last : null;
}

function enclosing(root, node, tag) {
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (n.nodeType === Node.ELEMENT_NODE && n.localName === tag) return n;
  }
  return null;
}

// A quotation as the panel makes it, and as every edit must leave it: one citation, its last
// child with nothing shown after it, no quotation inside it or around it, verse numbers that are
// only numbers.
function quotationWhole(root, quote) {
  const cites = quote.getElementsByTagName('cite');
  if (cites.length !== 1 || citeOf(quote) !== cites[0]) return false;
  for (let n = cites[0].nextSibling; n; n = n.nextSibling) {
    if (n.nodeType !== Node.TEXT_NODE || /[^ \t\n\r]/.test(n.data)) return false;
  }
  if (quote.querySelector('blockquote') || outerQuote(root, quote.parentNode)) return false;
  for (const sup of quote.getElementsByTagName('sup')) if (!/^\d*$/.test(sup.textContent)) return false;
  return true;
}

// The nearest block around the node that holds its line: a splittable block, a container that
// holds lines of its own (list item, cell), or root.
function lineHost(root, node) {
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (isBlock(n)) return n;
  }
  return root;
}

// Puts the run of inline nodes around a position of host into a new paragraph, so that it can be
// split like any other; the position is returned as it stands afterwards.
function wrapRun(host, node, offset) {
  let index;
  if (node === host) {
    index = offset;
  } else {
    let child = node;
    while (child.parentNode !== host) child = child.parentNode;
    index = Array.prototype.indexOf.call(host.childNodes, child);
  }
  const kids = host.childNodes;
  let from = Math.min(index, kids.length);
  let to = from;
  if (node !== host) to = from + 1;
  while (from > 0 && !isBlock(kids[from - 1])) from--;
  while (to < kids.length && !isBlock(kids[to])) to++;
  const p = document.createElement('p');
  host.insertBefore(p, kids[from] ?? null);
  const run = Array.prototype.slice.call(kids, from + 1, to + 1);
  for (const n of run) p.appendChild(n);
  if (node === host) return { host: p, node: p, offset: offset - from };
  return { host: p, node, offset };
}

// Removes white space matching the pattern from el's last (or first) text, where one half of a
// split block now meets the inserted block.
function trimEdge(el, pattern) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const atEnd = pattern.source.endsWith('$');
  let text = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.data === '') continue;
    text = n;
    if (!atEnd) break;
  }
  if (!text) return;
  const trimmed = text.data.replace(pattern, '');
  if (trimmed !== text.data) text.data = trimmed;
}

// The first place a caret can stand inside el.
function startOf(el) {
  let n = el;
  while (n.firstChild && n.firstChild.nodeType === Node.ELEMENT_NODE && n.firstChild.localName !== 'br' &&
         !['img', 'hr'].includes(n.firstChild.localName)) {
    n = n.firstChild;
  }
  if (n.firstChild && n.firstChild.nodeType === Node.TEXT_NODE) return { node: n.firstChild, offset: 0 };
  return { node: n, offset: 0 };
}

// Room kept between a revealed caret and the edge of the view.
const REVEAL_MARGIN = 8;

// Where a caret at this point is drawn, as a box with top and bottom in the viewport. A caret
// beside no text (an empty line, between blocks) has no box of its own: the line it stands on
// gives it.
function caretBox(node, offset) {
  const range = document.createRange();
  range.setStart(node, offset);
  const rect = range.getClientRects()[0];
  if (rect && rect.height > 0) return rect;
  const child = node.nodeType === Node.ELEMENT_NODE ? node.childNodes[offset] ?? null : null;
  const el = child && child.nodeType === Node.ELEMENT_NODE ? child
    : node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  if (!el) return null;
  const box = el.getBoundingClientRect();
  const line = parseFloat(getComputedStyle(el).lineHeight) || 20;
  return { top: box.top, bottom: Math.min(box.bottom, box.top + line) };
}

function placeCaret(node, offset) {
  const sel = window.getSelection();
  sel.setBaseAndExtent(node, offset, node, offset);
}

// Whether only white space that never shows stands between a and b.
function onlySpaceBetween(startNode, startOffset, endNode, endOffset) {
  const r = document.createRange();
  r.setStart(startNode, startOffset);
  r.setEnd(endNode, endOffset);
  return /^[ \t\n\r]*$/.test(r.toString()) && !r.cloneContents().querySelector('br,img,hr,table');
}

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

// The last place a caret can stand inside el.
function endOf(el) {
  let n = el;
  while (n.lastChild && n.lastChild.nodeType === Node.ELEMENT_NODE && !['br', 'img', 'hr'].includes(n.lastChild.localName)) {
    n = n.lastChild;
  }
  const last = n.lastChild;
  if (last && last.nodeType === Node.TEXT_NODE) return { node: last, offset: last.length };
  if (last && last.localName === 'br') return { node: n, offset: n.childNodes.length - 1 };
  return { node: n, offset: n.childNodes.length };
}

// Inline nodes in paragraphs: what goes beside a quotation is always blocks.
function asBlocks(nodes) {
  const blocks = [];
  let run = null;
  for (const n of nodes) {
    if (isBlock(n)) {
      blocks.push(n);
      run = null;
    } else {
      if (!run) {
        run = document.createElement('p');
        blocks.push(run);
      }
      run.appendChild(n);
    }
  }
  return blocks;
}

// Whether nothing but empty markup stands between a and b.
function nothingBetween(startNode, startOffset, endNode, endOffset) {
  const r = document.createRange();
  r.setStart(startNode, startOffset);
  r.setEnd(endNode, endOffset);
  return r.toString() === '' && !r.cloneContents().querySelector('br,img,hr,table');
}

// Plain text

// Plain text shows one paragraph per line, the same kind of block Enter makes: a book-length file
// stays as quick to edit as an HTML document of its size, where one text node made every
// keystroke re-lay out the whole text. The engine lays out preserved white space about three
// times slower (a 1 MB file took over 2 s to open), so lines keep the usual white-space rule and
// show runs of spaces the way the engine's own typing does, as no-break spaces before an ordinary
// one; written back, those are spaces again. Only lines with tabs, no-break spaces or stray line
// breaks of their own keep all their white space as it is (class "pre").
const NEEDS_PRE = /[\t\u00a0\r\n]/;
const SPACE_RUNS = /^ +| +$| {2,}/g;

function showSpaces(line) {
  return line.replace(SPACE_RUNS, (run, at) => (at === 0 || at + run.length === line.length
    ? '\u00a0'.repeat(run.length) : `${'\u00a0'.repeat(run.length - 1)} `));
}

// The paragraphs are made as they are asked for, so a large file's are made a slice at a time.
function* textToParagraphs(text, eol) {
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
function paragraphsToText(root, eol) {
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

export class Editor {
  constructor(el, onChange) {
    this.el = el;
    this.onChange = onChange;
    this.baseFontPx = 16;
    this.history = new History(el);
    this.saved = null;
    this.announcing = false;
    this.generation = 0;
    this.loading = Promise.resolve(true);
    this.filling = false;
    this.sliced = false;
    this.removed = 0;
    this.previous = null;
    this.guarded = [];
    this.cutWidened = false;
    // Set while the document is plain text: the line end it is written back with.
    this.eol = null;
    document.execCommand('defaultParagraphSeparator', false, 'p');
    el.addEventListener('beforeinput', (e) => this.beforeInput(e));
    el.addEventListener('input', (e) => {
      this.afterInput(e);
      this.changed();
    });
    document.addEventListener('selectionchange', () => {
      const sel = window.getSelection();
      if (sel && sel.rangeCount > 0 && el.contains(sel.anchorNode) && el.contains(sel.focusNode)) {
        this.saved = captureSelection(el);
      }
    });
    takeIncoming(this);
  }

  changed() {
    if (this.onChange) this.onChange();
  }

  // Gives the document the focus and, when it comes from elsewhere, the selection it last had.
  // The engine's own scrolling on focus shows the top of the whole document, wherever the caret
  // is, so the view is moved here instead, and only as far as the caret needs.
  focus() {
    const had = document.activeElement === this.el;
    this.el.focus({ preventScroll: true });
    if (!had) {
      this.restore(this.saved);
      this.revealCaret();
    }
  }

  // Scrolls the document just far enough for the caret (the selection's moving end) to be seen.
  revealCaret() {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || !this.el.contains(sel.focusNode)) return;
    const scroller = this.el.closest('main') ?? document.scrollingElement;
    const caret = caretBox(sel.focusNode, sel.focusOffset);
    if (!scroller || !caret) return;
    const frame = scroller.getBoundingClientRect();
    const top = frame.top + scroller.clientTop + REVEAL_MARGIN;
    const bottom = frame.top + scroller.clientTop + scroller.clientHeight - REVEAL_MARGIN;
    if (caret.top < top) scroller.scrollTop -= top - caret.top;
    else if (caret.bottom > bottom) scroller.scrollTop += Math.min(caret.bottom - bottom, caret.top - top);
  }

  restore(s) {
    if (s && this.el.contains(s.anchor) && this.el.contains(s.focus) &&
        s.anchorOffset <= nodeLength(s.anchor) && s.focusOffset <= nodeLength(s.focus)) {
      window.getSelection().setBaseAndExtent(s.anchor, s.anchorOffset, s.focus, s.focusOffset);
    } else if (!s && this.el.firstChild === null) {
      placeCaret(this.el, 0);
    }
  }

  // The caret at the start of a freshly loaded document.
  caretToStart() {
    const at = startOf(this.el);
    this.saved = { anchor: at.node, anchorOffset: at.offset, focus: at.node, focusOffset: at.offset };
    if (document.activeElement === this.el) this.restore(this.saved);
  }

  getHTML() {
    if (!this.sliced) return this.el.innerHTML;
    const out = [];
    const one = document.createElement('div');
    for (const child of this.el.childNodes) {
      if (child.nodeType === Node.ELEMENT_NODE && child.hasAttribute('data-slice')) {
        out.push(child.innerHTML);
      } else {
        one.replaceChildren(child.cloneNode(true));
        out.push(one.innerHTML);
      }
    }
    return out.join('');
  }

  // Gives the number of things the loader left out of the fragment.
  // Gives the number of things the loader left out (of the first slice, for a large document;
  // `removed` has the whole count once `loading` settles).
  setHTML(html) {
    const template = parseInert(html ?? '');
    this.keepPrevious();
    this.plainText(null);
    this.removed = 0;
    // Each slice is cleaned, still inert, just before it goes in: 20 MB cleaned at once held the
    // window for seconds.
    this.fill(Array.from(template.content.childNodes), (html ?? '').length > LARGE_CHARS,
      (batch) => { this.removed += cleanTree(batch); });
    return this.removed;
  }

  setText(text) {
    const value = text ?? '';
    // The file's own line end: CRLF if it has any, else LF, else a lone CR (old Mac files).
    const eol = value.includes('\r\n') ? '\r\n' : value.includes('\n') || !value.includes('\r') ? '\n' : '\r';
    this.keepPrevious();
    this.plainText(eol);
    this.fill(value === '' ? [] : textToParagraphs(value, this.eol), value.length > LARGE_CHARS);
  }

  // Replaces the content by the given nodes. A large document goes in a slice at a time, one slice
  // a frame, so the window keeps drawing while the engine lays it out: 20 MB put in at once froze
  // it for ten seconds and more. Until the last slice is in, edits are refused (turning editing
  // off and on again instead made the engine go over the whole document once more, for seconds),
  // and `loading` settles (true, or false when another load replaced it) once it is.
  fill(nodes, large, clean) {
    const generation = ++this.generation;
    const it = nodes[Symbol.iterator]();
    let next = it.next();
    // A large document goes in a block per slice (marked data-slice): the engine walks every
    // child of a block at each layout, and 270,000 lines directly in the document made each frame
    // take longer than the one before, 1.5 s by the end. The blocks are no part of the document:
    // getHTML leaves them out.
    this.sliced = large;
    const slice = () => {
      // Gathered in the nodes' own document: parsed markup stays inert until it is clean.
      const batch = next.done ? document.createDocumentFragment() : next.value.ownerDocument.createDocumentFragment();
      for (let size = 0; !next.done && (!large || size < SLICE_CHARS); next = it.next()) {
        size += next.value.textContent.length + 1;
        batch.appendChild(next.value);
      }
      if (clean) clean(batch);
      if (large) {
        const block = document.createElement('div');
        block.dataset.slice = '';
        block.appendChild(batch);
        this.el.appendChild(block);
      } else {
        this.el.appendChild(batch);
      }
    };
    try {
      this.el.replaceChildren();
      slice();
    } catch (e) {
      this.backToPrevious();
      throw e;
    }
    if (next.done) {
      this.previous = null;
      this.filling = false;
      this.loaded();
      this.loading = Promise.resolve(true);
      return;
    }
    this.filling = true;
    this.history.clear();
    // Rejects, with the previous document back, when a slice fails.
    this.loading = new Promise((resolve, reject) => {
      const step = () => {
        if (generation !== this.generation) return resolve(false);
        try {
          slice();
        } catch (e) {
          this.backToPrevious();
          return reject(e);
        }
        this.history.clear();
        if (!next.done) return requestAnimationFrame(() => setTimeout(step, 0));
        this.previous = null;
        this.filling = false;
        this.loaded();
        return resolve(true);
      };
      requestAnimationFrame(() => setTimeout(step, 0));
    });
  }

  // What was shown before a load, to come back should the load fail half-way; a load that
  // replaces one still going in goes back to the last document that was all in.
  keepPrevious() {
    if (this.filling && this.previous) return;
    this.history.absorb(this.history.take());
    this.previous = {
      nodes: Array.from(this.el.childNodes), eol: this.eol, sliced: this.sliced, removed: this.removed, saved: this.saved,
    };
  }

  backToPrevious() {
    const previous = this.previous;
    this.previous = null;
    this.filling = false;
    this.el.replaceChildren(...(previous ? previous.nodes : []));
    if (previous) {
      this.plainText(previous.eol);
      this.sliced = previous.sliced;
      this.removed = previous.removed;
      this.saved = previous.saved;
    }
    // The failed load and its undoing cancel out: the history still fits the document.
    this.history.take();
    if (document.activeElement === this.el) this.restore(this.saved);
  }

  // Completes once the document shown is all in, whichever load that took (or the one a failed
  // load went back to).
  async settled() {
    for (let current = this.loading; ; current = this.loading) {
      try {
        if (await current) return;
      } catch {
        if (current === this.loading) return;
      }
    }
  }

  loaded() {
    this.history.clear();
    this.caretToStart();
    this.changed();
  }

  // Plain text keeps its spaces, tabs and lines on screen; HTML keeps the engine's usual
  // white-space handling, so documents display as they always did.
  plainText(eol) {
    this.eol = eol;
    this.el.classList.toggle('plain', eol !== null);
    if (this.el.classList.length === 0) this.el.removeAttribute('class');
  }

  // The rendered text: for a plain-text document exactly its lines, with the line end it came with.
  getText() {
    return this.eol === null ? this.el.innerText : paragraphsToText(this.el, this.eol);
  }

  isEmpty() {
    return this.el.textContent.trim() === '' && this.el.children.length === 0;
  }

  exec(command) {
    // A document still going in takes no edits (see fill).
    if (this.filling) return;
    this.focus();
    switch (command) {
      case 'bold':
      case 'italic':
      case 'underline':
        this.history.record(command, () => document.execCommand(command));
        break;
      case 'bigger':
        this.history.record('size', () => this.nudgeFontSize(+1));
        break;
      case 'smaller':
        this.history.record('size', () => this.nudgeFontSize(-1));
        break;
      default:
        break;
    }
    this.changed();
  }

  nudgeFontSize(direction) {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
    const current = this.currentFontPx(selection) ?? this.baseFontPx;
    const size = Math.max(8, current + 2 * direction);
    const span = document.createElement('span');
    span.style.fontSize = `${size}px`;
    try {
      const range = selection.getRangeAt(0);
      span.appendChild(range.extractContents());
      range.insertNode(span);
      // The resized text stays selected, so a second step resizes the same text again.
      selection.selectAllChildren(span);
    } catch {
      // The engine refused the change (an uneditable boundary, say); the size simply stays.
    }
  }

  currentFontPx(selection) {
    let node = selection.anchorNode;
    if (node && node.nodeType === Node.TEXT_NODE) node = node.parentElement;
    if (!node || node.nodeType !== Node.ELEMENT_NODE) return undefined;
    const px = parseFloat(getComputedStyle(node).fontSize);
    return Number.isFinite(px) ? px : undefined;
  }

  activeStates() {
    return {
      bold: document.queryCommandState('bold'),
      italic: document.queryCommandState('italic'),
      underline: document.queryCommandState('underline'),
    };
  }

  // The one way foreign content goes in: the panel's quotations, pasted and dropped content (as
  // cleaned markup), a quotation placed after a given block. It replaces the selection the way a
  // typed key does (a selection reaching into a quotation takes the whole quotation), lands outside
  // any citation, and is one undo step that gives the selection back.
  //  - inside a quotation's verses, inline content goes in at the caret (never into a verse
  //    number); blocks, and anything at a citation or at the quotation's very end, go after it, and
  //    anything at its very start before it;
  //  - elsewhere a single block (a quotation) goes in whole between the halves of what the caret
  //    splits, and anything else through the engine's own insertion;
  //  - with `after`, right after that block (after the quotation holding it, if one does).
  insertHTML(html, { kind = 'insertFromPaste', after = null } = {}) {
    if (this.filling) return;
    this.focus();
    const nodes = Array.from(document.importNode(parseInert(html ?? '').content, true).childNodes);
    if (nodes.length === 0) return;
    this.guard();
    this.history.record(kind, () => this.place(nodes, after), (records) => this.quotesKept(records, true));
    this.announce(kind);
    this.changed();
    this.revealCaret();
  }

  // A move by dragging within the document that starts or ends at a quotation goes the way of
  // every other insertion and deletion, as one step: a selection reaching into a quotation moves
  // the whole quotation, and what is dropped inside one lands as a paste would. Other moves are
  // the engine's own.
  moveDropped(e) {
    const root = this.el;
    const at = document.caretRangeFromPoint(e.clientX, e.clientY);
    const sel = window.getSelection();
    if (!at || !root.contains(at.startContainer) || !sel || sel.rangeCount === 0 || sel.isCollapsed) return;
    const source = sel.getRangeAt(0);
    if (![source.startContainer, source.endContainer, at.startContainer].some((n) => outerQuote(root, n))) return;
    e.preventDefault();
    if (this.filling) return;
    this.guard();
    const widened = this.widenForQuotes();
    const moved = widened.range;
    // Dropped onto itself: nothing moves.
    if (moved.comparePoint(at.startContainer, at.startOffset) === 0 &&
        !(moved.startContainer === at.startContainer && moved.startOffset === at.startOffset)) return;
    const nodes = Array.from(moved.cloneContents().childNodes);
    if (nodes.length === 0) return;
    this.history.record('insertFromDrop', () => {
      this.deleteSelection();
      // The drop point is a live range: it has followed the deletion.
      placeCaret(at.startContainer, at.startOffset);
      this.place(nodes, null);
    }, (records) => this.quotesKept(records, true));
    this.announce('insertFromDrop');
    this.changed();
  }

  // Puts a quotation after the given block of the document, as one step.
  insertQuotation(html, { after = null } = {}) {
    this.insertHTML(html, { kind: 'insertFromPaste', after });
  }

  place(nodes, after) {
    const root = this.el;
    const host = after ? this.lineAfter(after) : null;
    if (host) {
      this.putBeside(host, nodes, 'after');
      return;
    }
    let sel = window.getSelection();
    if (sel.rangeCount === 0 || !root.contains(sel.getRangeAt(0).commonAncestorContainer)) {
      placeCaret(root, root.childNodes.length);
      sel = window.getSelection();
    }
    if (!sel.isCollapsed) this.deleteSelection();
    const range = sel.getRangeAt(0);
    const node = range.startContainer;
    const offset = range.startOffset;
    const quote = outerQuote(root, node);
    const inline = !nodes.some((n) => isBlock(n) || (n.nodeType === Node.ELEMENT_NODE && n.querySelector('blockquote,p,div,li,ul,ol,table,h1,h2,h3,h4,h5,h6,pre,hr')));
    if (quote) {
      const cite = citeOf(quote);
      if (nothingBetween(quote, 0, node, offset)) this.putBeside(quote, nodes, 'before');
      else if (!inline || (cite && cite.contains(node)) || nothingBetween(node, offset, quote, quote.childNodes.length)) {
        this.putBeside(quote, nodes, 'after');
      } else {
        this.putInline(node, offset, nodes);
      }
      return;
    }
    if (nodes.length === 1 && isBlock(nodes[0])) {
      this.insertBlock(nodes[0]);
      return;
    }
    const box = document.createElement('div');
    box.append(...nodes);
    document.execCommand('insertHTML', false, box.innerHTML);
  }

  // The block that what goes in after a given block or position follows: the quotation holding it,
  // or the line's own block; a line of a list item or a cell is made a paragraph of its own first,
  // so that what follows stays inside the item.
  lineAfter(after) {
    const root = this.el;
    const node = after.node ?? after;
    const offset = after.offset ?? 0;
    if (node === root || !root.contains(node)) return null;
    let host = outerQuote(root, node);
    if (!host) {
      host = lineHost(root, node);
      if (!SPLITTABLE.has(host.localName) || host === root || host.hasAttribute('data-slice')) {
        ({ host } = wrapRun(host, node, node === host ? offset : 0));
      }
    }
    return host;
  }

  // Blocks before or after a block of the document; after it, the empty paragraph an insertion
  // left there is used up. The caret ends after what went in.
  putBeside(block, nodes, where) {
    const blocks = asBlocks(nodes);
    if (where === 'before') {
      block.before(...blocks);
    } else {
      const next = block.nextElementSibling;
      if (next && next.localName === 'p' && isBlank(next) && !blocks.some(isQuote)) next.remove();
      block.after(...blocks);
    }
    const last = blocks[blocks.length - 1];
    if (isQuote(last)) {
      const next = last.nextElementSibling;
      const p = next && next.localName === 'p' && isBlank(next) ? next : emptyParagraph();
      if (p !== next) last.after(p);
      placeCaret(p, 0);
      return;
    }
    const at = endOf(last);
    placeCaret(at.node, at.offset);
  }

  // Inline nodes at a position inside a quotation's verses, beside a verse number rather than in it.
  putInline(node, offset, nodes) {
    const number = verseNumberAt(this.el, node, offset);
    const at = number ? besideNumber(number) : { node, offset };
    const range = document.createRange();
    range.setStart(at.node, at.offset);
    const fragment = document.createDocumentFragment();
    fragment.append(...nodes);
    const last = nodes[nodes.length - 1];
    range.insertNode(fragment);
    if (last.nodeType === Node.TEXT_NODE) placeCaret(last, last.length);
    else placeCaret(last.parentNode, Array.prototype.indexOf.call(last.parentNode.childNodes, last) + 1);
  }

  // A selection reaching into a quotation grows to take all of it; one reaching from a quotation's
  // verses into its citation stops where the citation starts. Used before a cut, so the clipboard
  // gets what goes, and by every insertion and deletion.
  widenForQuotes() {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
    const range = sel.getRangeAt(0);
    const root = this.el;
    if (!root.contains(range.commonAncestorContainer)) return null;
    const first = outerQuote(root, range.startContainer);
    const last = outerQuote(root, range.endContainer);
    const whole = range.cloneRange();
    if (first !== last) {
      if (first) whole.setStartBefore(first);
      if (last) whole.setEndAfter(last);
    } else if (first) {
      const cite = citeOf(first);
      if (cite && !cite.contains(range.startContainer) && cite.contains(range.endContainer)) whole.setEndBefore(cite);
    }
    sel.removeAllRanges();
    sel.addRange(whole);
    return { first, last, range: whole };
  }

  // Deletes the selection, quotation-aware (see widenForQuotes). Where a quotation is involved
  // the nodes go by themselves: the engine's delete would pull what follows into the quotation,
  // or the citation line up into the verses.
  deleteSelection() {
    const widened = this.widenForQuotes();
    if (!widened) return;
    const { first, last, range } = widened;
    if (!first && !last) {
      document.execCommand('delete');
      return;
    }
    this.removeRange(range);
  }

  // Removes a range's nodes, blocks at its edges kept, the caret where the range started.
  removeRange(range) {
    const root = this.el;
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

  // Whether the quotations an edit touched are still whole, when they were whole before it: the
  // quotations at the selection's ends and beside its line, as `guard` took them before the edit.
  // A new quotation may only come from an insertion.
  quotesKept(records, insertion) {
    const guarded = this.guarded ?? [];
    if (!insertion && guarded.length > 0) {
      for (const r of records) {
        for (const n of r.added) {
          if (n.nodeType === Node.ELEMENT_NODE && (isQuote(n) || n.querySelector('blockquote'))) return false;
        }
      }
    }
    for (const quote of guarded) {
      if (quote.isConnected && this.el.contains(quote) && !quotationWhole(this.el, quote)) return false;
    }
    if (insertion) {
      for (const r of records) {
        for (const n of r.added) {
          if (isQuote(n) && n.isConnected && citeOf(n) && !quotationWhole(this.el, n)) return false;
        }
      }
    }
    return true;
  }

  // Takes the whole quotations an edit may touch: those at the selection's ends and beside its
  // line, and at the places the event names (a drop's target is not the selection).
  guard(e = null) {
    const root = this.el;
    const sel = window.getSelection();
    const found = new Set();
    const ranges = e && typeof e.getTargetRanges === 'function' ? [...e.getTargetRanges()] : [];
    if (sel && sel.rangeCount > 0) ranges.push(sel.getRangeAt(0));
    for (const range of ranges) {
      for (const node of [range.startContainer, range.endContainer]) {
        if (!root.contains(node)) continue;
        const quote = outerQuote(root, node);
        if (quote) found.add(quote);
        const line = lineHost(root, node);
        if (line !== root) {
          if (isQuote(line.previousElementSibling)) found.add(line.previousElementSibling);
          if (isQuote(line.nextElementSibling)) found.add(line.nextElementSibling);
        }
      }
    }
    this.guarded = [...found].filter((quote) => quotationWhole(root, quote));
  }

  insertBlock(block) {
    const root = this.el;
    const range = window.getSelection().getRangeAt(0);
    let node = range.startContainer;
    let offset = range.startOffset;
    let after;
    const quote = outerQuote(root, node);
    if (quote) {
      quote.after(block);
      after = null;
    } else {
      let host = lineHost(root, node);
      if (!SPLITTABLE.has(host.localName) || host === root) ({ host, node, offset } = wrapRun(host, node, offset));
      const tail = document.createRange();
      tail.setStart(node, offset);
      tail.setEnd(host, host.childNodes.length);
      const second = host.cloneNode(false);
      second.appendChild(tail.extractContents());
      host.after(block, second);
      // The space the caret stood beside separated two words; now the block separates them.
      trimEdge(host, /[ \u00a0]+$/);
      trimEdge(second, /^[ \u00a0]+/);
      if (isBlank(host)) host.remove();
      after = isBlank(second) ? null : second;
      if (!after) second.remove();
    }
    if (!after) {
      const next = block.nextElementSibling;
      after = next && next.localName === 'p' && isBlank(next) ? next : emptyParagraph();
      if (after !== next) block.after(after);
    }
    const at = startOf(after);
    placeCaret(at.node, at.offset);
  }

  // Puts a block (markup of one element, a quotation) right after the block that holds the given
  // point, as one step, with the caret in a paragraph after it. A quotation there goes after the
  // whole quotation; a line of a list item or a cell is made a paragraph of its own first.
  insertAfterBlock(html, node, offset) {
    if (this.filling || !this.el.contains(node)) return false;
    this.insertHTML(html, { after: { node, offset } });
    return true;
  }


  undo() {
    this.replay(this.history.undo(), 'historyUndo');
  }

  redo() {
    this.replay(this.history.redo(), 'historyRedo');
  }

  replay(step, inputType) {
    if (!step) return;
    this.el.focus({ preventScroll: true });
    this.restore(step.caret);
    this.announce(inputType);
  }

  // Tells the input listeners (the change callback, highlighting) of a change the page made itself.
  announce(inputType) {
    this.announcing = true;
    try {
      this.el.dispatchEvent(new InputEvent('input', { inputType }));
    } finally {
      this.announcing = false;
    }
  }

  beforeInput(e) {
    if (this.filling) {
      e.preventDefault();
      return;
    }
    if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') {
      e.preventDefault();
      if (e.inputType === 'historyUndo') this.undo();
      else this.redo();
      return;
    }
    if (this.history.busy) return;
    this.guard(e);
    // A script's insertHTML reaches here as insertText without data: the engine inserts it, and
    // afterInput takes it back should it break a quotation.
    if (e.inputType === 'insertText' && e.data === null) {
      this.history.beforeInput();
      return;
    }
    if (this.keepQuotesWhole(e) || this.leaveQuote(e) || this.editInQuote(e)) return;
    this.history.beforeInput();
  }

  // A quotation is never merged with the text around it, pulled apart or cut in part: Backspace
  // and Delete stop at its edges (an empty paragraph beside it goes away instead), and a
  // selection that reaches into one takes the whole quotation with it.
  keepQuotesWhole(e) {
    const type = e.inputType;
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return false;
    const range = sel.getRangeAt(0);
    const root = this.el;
    if (!root.contains(range.commonAncestorContainer)) return false;
    const backward = type.startsWith('delete') && type.endsWith('Backward');
    const forward = type.startsWith('delete') && type.endsWith('Forward');
    if (range.collapsed) {
      if (!backward && !forward) return false;
      const node = range.startContainer;
      const offset = range.startOffset;
      const quote = outerQuote(root, node);
      if (quote) {
        // At the quotation's edges, and where the verses meet the citation: either key there
        // would join the citation line to the verses.
        const cite = citeOf(quote);
        const edge = backward
          ? nothingBetween(quote, 0, node, offset) || (cite && cite.contains(node) && nothingBetween(cite, 0, node, offset))
          : nothingBetween(node, offset, quote, quote.childNodes.length) ||
            (cite && !cite.contains(node) && onlySpaceBetween(node, offset, cite, 0));
        if (!edge) return false;
        e.preventDefault();
        return true;
      }
      const block = lineHost(root, node);
      if (block === root) return false;
      const beside = backward ? block.previousElementSibling : block.nextElementSibling;
      if (!beside || beside.localName !== 'blockquote') return false;
      const edge = backward ? nothingBetween(block, 0, node, offset)
        : nothingBetween(node, offset, block, block.childNodes.length);
      if (!edge) return false;
      e.preventDefault();
      if (isBlank(block)) {
        this.history.record(type, () => {
          block.remove();
          const at = backward ? { node: beside, offset: beside.childNodes.length } : startOf(beside);
          placeCaret(at.node, at.offset);
        });
        this.announce(type);
      }
      return true;
    }
    // A cut whose selection was widened over whole quotations removes exactly that.
    if (type === 'deleteByCut' && this.cutWidened) {
      this.cutWidened = false;
      e.preventDefault();
      this.history.record(type, () => this.removeRange(range.cloneRange()));
      this.announce(type);
      return true;
    }
    const first = outerQuote(root, range.startContainer);
    const last = outerQuote(root, range.endContainer);
    if (!first && !last) return false;
    const typed = type === 'insertText' || type === 'insertReplacementText'
      ? (e.data ?? (e.dataTransfer ? e.dataTransfer.getData('text/plain') : '')) : null;
    const breaks = type === 'insertParagraph' || type === 'insertLineBreak';
    if (typed === null && !type.startsWith('delete') && !breaks) return false;
    // Within one quotation's verses the engine's own editing is safe.
    const cite = first === last ? citeOf(first) : null;
    if (first === last && !(cite && cite.contains(range.endContainer) && !cite.contains(range.startContainer))) {
      return false;
    }
    e.preventDefault();
    this.history.record(type, () => {
      this.deleteSelection();
      if (typed) this.typeText(typed);
      else if (breaks) this.breakLine(type);
    }, (records) => this.quotesKept(records, false));
    this.announce(type);
    return true;
  }

  afterInput(e) {
    if (this.history.busy || this.announcing) return;
    this.keepLinesInParagraphs();
    const kept = this.history.afterInput(e.inputType, e.data, (records) => this.quotesKept(records, e.inputType === 'insertFromDrop'));
    if (!kept) {
      // The engine's edit would have broken a quotation; it is taken back, caret and all. A move
      // by dragging took its content away first: that comes back too, so nothing is lost.
      const top = this.history.done[this.history.done.length - 1];
      if (e.inputType === 'insertFromDrop' && top && top.kind === 'deleteByDrag') {
        this.history.undo();
        this.history.undone.pop();
      }
      const before = this.history.inputBefore;
      if (before) this.restore(before);
    }
  }

  // Typed text at the top level gets a paragraph around its line, the block Enter makes and an
  // opened document has.
  keepLinesInParagraphs() {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return;
    const node = sel.anchorNode;
    if (!this.el.contains(node) || lineHost(this.el, node) !== this.el) return;
    if (node === this.el && this.el.childNodes.length === 0) return;
    const at = wrapRun(this.el, node, sel.anchorOffset);
    placeCaret(at.node, at.offset);
  }

  // A caret at the very start or end of a quotation types into a paragraph beside it, never into
  // the verses or the citation; Enter there makes that paragraph.
  leaveQuote(e) {
    const typing = e.inputType === 'insertText' || e.inputType === 'insertParagraph' ||
      e.inputType === 'insertLineBreak';
    const sel = window.getSelection();
    if (!typing || !sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
    const quote = outerQuote(this.el, sel.anchorNode);
    if (!quote) return false;
    const atStart = nothingBetween(quote, 0, sel.anchorNode, sel.anchorOffset);
    const atEnd = !atStart && nothingBetween(sel.anchorNode, sel.anchorOffset, quote, quote.childNodes.length);
    if (!atStart && !atEnd) return false;
    e.preventDefault();
    const text = e.inputType === 'insertText' ? (e.data ?? '') : '';
    this.history.record(e.inputType, () => {
      this.paragraphBeside(quote, atStart ? 'before' : 'after');
      // The engine's own typing, so that a space typed into the empty paragraph shows.
      if (text) document.execCommand('insertText', false, text);
    });
    this.announce('insertText');
    return true;
  }

  // An empty paragraph before or after a quotation, with the caret in it; after it, the empty
  // paragraph left by an insertion is the one used.
  paragraphBeside(quote, where) {
    const next = quote.nextElementSibling;
    let p;
    if (where === 'after' && next && next.localName === 'p' && isBlank(next)) {
      p = next;
    } else {
      p = emptyParagraph();
      if (where === 'before') quote.before(p);
      else quote.after(p);
    }
    placeCaret(p, 0);
  }

  // Typing and Enter inside a quotation: letters never join a verse number; Enter in the verses
  // is a line break within them (a quotation is never split), and in the citation it goes on in a
  // paragraph after the quotation (the citation line stays one line).
  editInQuote(e) {
    const type = e.inputType;
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return false;
    const breaks = type === 'insertParagraph' || type === 'insertLineBreak';
    if (type !== 'insertText' && !breaks) return false;
    const node = sel.anchorNode;
    const quote = outerQuote(this.el, node);
    if (!quote) return false;
    const cite = citeOf(quote);
    const number = verseNumberAt(this.el, node, sel.anchorOffset);
    if (type === 'insertText' && !number) return false;
    e.preventDefault();
    this.history.record(type, () => {
      if (breaks && cite && cite.contains(node)) this.paragraphBeside(quote, 'after');
      else if (breaks) this.breakLine(type);
      else this.typeText(e.data ?? '');
    }, (records) => this.quotesKept(records, false));
    this.announce(type);
    return true;
  }

  // Types text at the caret, beside a verse number rather than into it.
  typeText(text) {
    const sel = window.getSelection();
    const number = text ? verseNumberAt(this.el, sel.anchorNode, sel.anchorOffset) : null;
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
  breakLine(type) {
    const sel = window.getSelection();
    const quote = outerQuote(this.el, sel.anchorNode);
    if (!quote) {
      document.execCommand(type);
      return;
    }
    const number = verseNumberAt(this.el, sel.anchorNode, sel.anchorOffset);
    if (number) {
      const at = besideNumber(number);
      placeCaret(at.node, at.offset);
    }
    document.execCommand('insertLineBreak');
  }
}
