// The one way the page reads, replaces, formats and inserts into the document.

// What a loaded document may keep: the formatting a rich-text document uses. Everything else is
// dropped before the content enters the page, so a document can never run code, bring in frames,
// forms or plugins, redirect the page or reach the shell.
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

const ATTRS = {
  '*': new Set(['style', 'class', 'title', 'dir', 'lang', 'align']),
  a: new Set(['href']),
  img: new Set(['src', 'alt', 'width', 'height']),
  td: new Set(['colspan', 'rowspan']),
  th: new Set(['colspan', 'rowspan', 'scope']),
  col: new Set(['span']),
  colgroup: new Set(['span']),
  ol: new Set(['start', 'type', 'reversed']),
  li: new Set(['value']),
  font: new Set(['color', 'face', 'size']),
  meta: new Set(['charset']),
};

const URL_RULES = { href: /^(https?:|mailto:)/i, src: /^(https?:|data:)/i };

function allowedAttr(tag, attr) {
  const name = attr.name.toLowerCase();
  if (!ATTRS['*'].has(name) && !(ATTRS[tag] && ATTRS[tag].has(name))) return false;
  const rule = URL_RULES[name];
  // Control characters and spaces are stripped by URL parsing, so strip them before judging.
  return !rule || rule.test(attr.value.replace(/[\u0000-\u0020]/g, ''));
}

function cleanTree(root) {
  for (const node of Array.from(root.childNodes)) {
    if (node.nodeType === Node.TEXT_NODE) continue;
    if (node.nodeType !== Node.ELEMENT_NODE) {
      node.remove();
      continue;
    }
    const tag = node.localName;
    // A meta element is only kept as the harmless charset declaration an exported file carries.
    if (DROP_WHOLE.has(tag) || node.namespaceURI !== 'http://www.w3.org/1999/xhtml' ||
        (tag === 'meta' && !node.hasAttribute('charset'))) {
      node.remove();
      continue;
    }
    cleanTree(node);
    if (!KEEP.has(tag)) {
      node.replaceWith(...node.childNodes);
      continue;
    }
    for (const attr of Array.from(node.attributes)) {
      if (!allowedAttr(tag, attr)) node.removeAttribute(attr.name);
    }
  }
}

// Parses inertly (a template runs nothing and loads nothing) and cleans before adoption.
function sanitize(html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  cleanTree(template.content);
  return template.content;
}

export class Editor {
  constructor(el, onChange) {
    this.el = el;
    this.onChange = onChange;
    this.baseFontPx = 16;
    el.addEventListener('input', () => this.changed());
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

  setHTML(html) {
    const fragment = sanitize(html ?? '');
    this.showLineBreaks(false);
    this.el.replaceChildren(document.importNode(fragment, true));
    this.changed();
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
