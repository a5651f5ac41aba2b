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

function allowedAttr(tag, attr) {
  const name = attr.name.toLowerCase();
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

// Parses inertly (a template runs nothing and loads nothing) and cleans before adoption.
function sanitize(html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  const removed = cleanTree(template.content);
  return { template, removed };
}

// Clean markup for the engine's own insertion, which parses it once more: cleaned a second time
// after being written out, so that nothing the re-parse could make of it slips past.
export function cleanHTML(html) {
  return sanitize(sanitize(html ?? '').template.innerHTML).template.innerHTML;
}

// Pasted and dropped HTML is foreign content just like an opened file and enters through the same
// loader; plain text keeps the engine's own handling. A drag within the document moves content that
// was loaded already, and is left to the engine so that the move still removes it at its source.
function cleanIncomingHTML(el) {
  let draggingOwn = false;
  el.addEventListener('dragstart', () => { draggingOwn = true; });
  // The drag's end goes to its source, which a move may have taken out of the document; the drop
  // ends it too.
  el.addEventListener('dragend', () => { draggingOwn = false; });
  document.addEventListener('drop', () => { draggingOwn = false; });
  el.addEventListener('paste', (e) => {
    const html = e.clipboardData ? e.clipboardData.getData('text/html') : '';
    if (!html) return;
    e.preventDefault();
    document.execCommand('insertHTML', false, cleanHTML(html));
  });
  el.addEventListener('drop', (e) => {
    const html = e.dataTransfer ? e.dataTransfer.getData('text/html') : '';
    if (!html || draggingOwn) return;
    e.preventDefault();
    const at = document.caretRangeFromPoint(e.clientX, e.clientY);
    el.focus();
    if (at && el.contains(at.commonAncestorContainer)) {
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(at);
    }
    document.execCommand('insertHTML', false, cleanHTML(html));
  });
}

export class Editor {
  constructor(el, onChange) {
    this.el = el;
    this.onChange = onChange;
    this.baseFontPx = 16;
    el.addEventListener('input', () => this.changed());
    cleanIncomingHTML(el);
  }

  changed() {
    if (this.onChange) this.onChange();
  }

  focus() {
    this.el.focus();
  }

  getHTML() {
    return this.el.innerHTML;
  }

  // Gives the number of things the loader left out of the fragment.
  setHTML(html) {
    const { template, removed } = sanitize(html ?? '');
    this.showLineBreaks(false);
    this.el.replaceChildren(document.importNode(template.content, true));
    this.changed();
    return removed;
  }

  // Plain text keeps its line breaks on screen and in innerText, so it saves back as it came.
  setText(text) {
    const value = text ?? '';
    this.showLineBreaks(true);
    this.el.replaceChildren(...(value === '' ? [] : [document.createTextNode(value)]));
    this.changed();
  }

  // HTML keeps the engine's usual white-space handling, so documents display as they always did.
  showLineBreaks(on) {
    if (on) this.el.style.whiteSpace = 'pre-wrap';
    else this.el.style.removeProperty('white-space');
    if (this.el.getAttribute('style') === '') this.el.removeAttribute('style');
  }

  isEmpty() {
    return this.el.textContent.trim() === '' && this.el.children.length === 0;
  }

  exec(command) {
    this.focus();
    switch (command) {
      case 'bold':
      case 'italic':
      case 'underline':
        document.execCommand(command);
        break;
      case 'bigger':
        this.nudgeFontSize(+1);
        break;
      case 'smaller':
        this.nudgeFontSize(-1);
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

  insertHTML(html) {
    this.focus();
    document.execCommand('insertHTML', false, html);
    this.changed();
  }
}
