// Reads an OpenDocument text (.odt) into HTML for the loader, as a Word document comes in: headings
// by their outline level, lists with their levels, bold, italic, underline, tables, links, super-
// and subscripts, the writer's block quotes, and this program's own Scripture quotations as the
// quotations they were written from (scripture.js). The package is read within the same bounds as a
// Word document's (package.js), with the zip library the exports use (fflate) and the engine's own
// XML parser (DOMParser); the format's styles are resolved here. What cannot come in is named in
// `leftOut`.
import { loadLibrary } from './libraries.js';
import { inflateParts, openedParts } from './package.js';
import { quotationsOf } from './scripture.js';

export const NOT_READABLE = 'it is not an OpenDocument text this program can read.';

const ZIP_MAGIC = [0x50, 0x4b, 0x03, 0x04];
const TEXT_TYPES = new Set(['application/vnd.oasis.opendocument.text', 'application/vnd.oasis.opendocument.text-template']);

const NS = {
  office: 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
  style: 'urn:oasis:names:tc:opendocument:xmlns:style:1.0',
  text: 'urn:oasis:names:tc:opendocument:xmlns:text:1.0',
  table: 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
  fo: 'urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0',
  draw: 'urn:oasis:names:tc:opendocument:xmlns:drawing:1.0',
  xlink: 'http://www.w3.org/1999/xlink',
  manifest: 'urn:oasis:names:tc:opendocument:xmlns:manifest:1.0',
};

// The parts this reader needs; pictures and every other part are never inflated.
const PARTS = new Set(['mimetype', 'content.xml', 'styles.xml', 'META-INF/manifest.xml']);

const is = (n, ns, name) => n.nodeType === Node.ELEMENT_NODE && n.namespaceURI === NS[ns] && n.localName === name;
const attr = (el, ns, name) => el.getAttributeNS(NS[ns], name);
const childrenOf = (el) => Array.prototype.filter.call(el.childNodes, (n) => n.nodeType === Node.ELEMENT_NODE);

const escapeText = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escapeAttr = (s) => escapeText(s).replace(/"/g, '&quot;');

function plural(count, one, many) {
  return count === 1 ? `1 ${one}` : `${count} ${many}`;
}

// A style's name as the writer sees it: its display name, or its name with the format's escapes
// ("Scripture_20_Quotation") read back.
function shownName(el) {
  const display = attr(el, 'style', 'display-name');
  if (display) return display;
  return (attr(el, 'style', 'name') ?? '').replace(/_([0-9a-fA-F]{2})_/g, (whole, hex) => String.fromCharCode(parseInt(hex, 16)));
}

// Formatting a style's text properties give: true or false where it says, absent where it says nothing.
function textFormat(props) {
  const f = {};
  if (!props) return f;
  const weight = attr(props, 'fo', 'font-weight');
  if (weight) f.bold = weight === 'bold' || Number(weight) >= 600;
  const slant = attr(props, 'fo', 'font-style');
  if (slant) f.italic = slant === 'italic' || slant === 'oblique';
  const under = attr(props, 'style', 'text-underline-style');
  if (under) f.underline = under !== 'none';
  const through = attr(props, 'style', 'text-line-through-style');
  if (through) f.strike = through !== 'none';
  const position = attr(props, 'style', 'text-position');
  if (position) {
    const first = position.trim().split(/\s+/)[0];
    const raise = first === 'super' ? 1 : first === 'sub' ? -1 : Math.sign(parseFloat(first) || 0);
    f.superscript = raise > 0;
    f.subscript = raise < 0;
  }
  return f;
}

// The document's styles, from styles.xml and content.xml: paragraph and text styles by name, with
// what this reader asks of them, and list styles by name.
class Styles {
  constructor() {
    this.styles = new Map(); // family:name -> { shown, parent, automatic, text, outline, list }
    this.lists = new Map(); // name -> Map(level -> 'ol' | 'ul')
  }

  read(root) {
    if (!root) return;
    for (const el of root.getElementsByTagNameNS(NS.style, 'style')) {
      const family = attr(el, 'style', 'family');
      if (family !== 'paragraph' && family !== 'text') continue;
      const textProps = childrenOf(el).find((c) => is(c, 'style', 'text-properties'));
      const outline = Number(attr(el, 'style', 'default-outline-level'));
      this.styles.set(`${family}:${attr(el, 'style', 'name')}`, {
        shown: shownName(el),
        parent: attr(el, 'style', 'parent-style-name'),
        automatic: el.parentNode.localName === 'automatic-styles',
        text: textFormat(textProps),
        outline: Number.isInteger(outline) && outline > 0 ? outline : 0,
        list: attr(el, 'style', 'list-style-name'),
      });
    }
    for (const el of root.getElementsByTagNameNS(NS.text, 'list-style')) {
      const levels = new Map();
      for (const level of childrenOf(el)) {
        const n = Number(attr(level, 'text', 'level'));
        if (!Number.isInteger(n)) continue;
        levels.set(n, level.localName === 'list-level-style-number' ? 'ol' : 'ul');
      }
      this.lists.set(attr(el, 'style', 'name'), levels);
    }
  }

  // The style and its parents, nearest first.
  chain(family, name) {
    const out = [];
    const seen = new Set();
    for (let n = name; n && !seen.has(n); n = this.styles.get(`${family}:${n}`)?.parent) {
      seen.add(n);
      const style = this.styles.get(`${family}:${n}`);
      if (!style) break;
      out.push(style);
    }
    return out;
  }

  // The first name among a paragraph style and its parents that `known` knows.
  known(name, known) {
    for (const style of this.chain('paragraph', name)) {
      const hit = known(style.shown);
      if (hit) return hit;
    }
    return null;
  }

  outline(name) {
    for (const style of this.chain('paragraph', name)) if (style.outline) return style.outline;
    return 0;
  }

  listStyle(name) {
    for (const style of this.chain('paragraph', name)) if (style.list) return style.list;
    return null;
  }

  // Formatting a paragraph's own direct formatting gives its text: the look of a named style (a
  // heading's weight, a quote's slant) is the style's, not the text's.
  paragraphFormat(name) {
    const f = {};
    for (const style of this.chain('paragraph', name).reverse()) if (style.automatic) Object.assign(f, style.text);
    return f;
  }

  // Formatting a span gives: its own and its character style's ("Emphasis", "Strong Emphasis").
  spanFormat(name) {
    const f = {};
    for (const style of this.chain('text', name).reverse()) Object.assign(f, style.text);
    const shown = this.chain('text', name).find((s) => !s.automatic)?.shown.toLowerCase();
    if (shown === 'emphasis' && f.italic === undefined) f.italic = true;
    if (shown === 'strong emphasis' && f.bold === undefined) f.bold = true;
    return f;
  }
}

// What a named paragraph style makes of its paragraphs, as the Word reader's style map says for the
// same names.
function roleOf(shown) {
  const name = shown.trim().toLowerCase();
  if (name === 'scripture quotation') return { kind: 'verses' };
  if (name === 'scripture citation') return { kind: 'citation' };
  if (['quote', 'quotations', 'intense quote', 'block text'].includes(name)) return { kind: 'quote' };
  if (name === 'title') return { kind: 'heading', level: 1 };
  if (name === 'subtitle') return { kind: 'heading', level: 2 };
  const heading = /^heading ([1-9]|10)$/.exec(name);
  if (heading) return { kind: 'heading', level: Math.min(6, Number(heading[1])) };
  return null;
}

// A space the format spells out (text:s), told apart from the XML's own white space until spaces()
// has read both; a control character, which XML text cannot hold.
const KEPT_SPACE = '\u0001';

// The paragraph's spaces as the page shows them: the XML's white space collapses across the runs
// (none at the start of a line or after another space, none at the paragraph's end); a space that
// follows another, or starts a line, is a no-break space, so that the page keeps what the writer typed.
function spaces(runs) {
  let previous = 'start';
  const out = runs.map((run) => {
    if (run.html === '<br />') {
      previous = 'start';
      return run;
    }
    let html = '';
    for (const ch of run.html) {
      if (ch === ' ') {
        if (previous === 'start' || previous === 'space') continue;
        html += ' ';
        previous = 'space';
      } else if (ch === KEPT_SPACE) {
        html += previous === 'start' || previous === 'space' ? '\u00a0' : KEPT_SPACE;
        previous = 'space';
      } else {
        html += ch;
        previous = 'text';
      }
    }
    return { ...run, html };
  });
  // The XML's white space at the paragraph's end is none of the text; a space spelled out there
  // is kept, as a no-break space, and every other one is an ordinary space.
  for (let i = out.length - 1; i >= 0; i--) {
    const trimmed = out[i].html.replace(/ +$/, '').replace(/\u0001$/, '\u00a0');
    out[i] = { ...out[i], html: trimmed };
    if (trimmed !== '') break;
  }
  return out.filter((run) => run.html !== '').map((run) => ({ ...run, html: run.html.replaceAll(KEPT_SPACE, ' ') }));
}

const TAG_ORDER = [['bold', 'strong'], ['italic', 'em'], ['underline', 'u'], ['strike', 's'], ['superscript', 'sup'], ['subscript', 'sub']];

// Builds the HTML of the document's body.
class Reader {
  constructor(styles) {
    this.styles = styles;
    this.pictures = 0;
    this.notes = 0;
  }

  // The inline content of a paragraph or heading as runs: { html, format, link } where `html` is
  // escaped text or a line break.
  runs(el, format, link, out = []) {
    for (const n of el.childNodes) {
      if (n.nodeType === Node.TEXT_NODE) {
        // Line ends and runs of white space in the XML are one space that may collapse further
        // (spaces()); the format's own space elements are spaces as they stand.
        const text = n.data.replace(/[ \t\n\r]+/g, ' ');
        if (text) out.push({ html: escapeText(text), format, link });
        continue;
      }
      if (n.nodeType !== Node.ELEMENT_NODE) continue;
      if (is(n, 'text', 's')) {
        const count = Math.max(1, Math.min(1000, Number(attr(n, 'text', 'c')) || 1));
        out.push({ html: KEPT_SPACE.repeat(count), format, link });
      } else if (is(n, 'text', 'tab')) {
        out.push({ html: '\t', format, link });
      } else if (is(n, 'text', 'line-break')) {
        out.push({ html: '<br />', format: {}, link: null });
      } else if (is(n, 'text', 'span')) {
        this.runs(n, { ...format, ...this.styles.spanFormat(attr(n, 'text', 'style-name')) }, link, out);
      } else if (is(n, 'text', 'a')) {
        this.runs(n, format, n.getAttributeNS(NS.xlink, 'href') || link, out);
      } else if (is(n, 'text', 'note')) {
        this.notes += 1;
      } else if (n.namespaceURI === NS.draw) {
        this.pictures += n.getElementsByTagNameNS(NS.draw, 'image').length + (is(n, 'draw', 'image') ? 1 : 0);
      } else if (is(n, 'text', 'number') || n.namespaceURI === NS.office) {
        // A heading's number as its outline shows it, and comments: none of them is the text.
      } else {
        // Fields, bookmarks, ruby and the like: their text as it reads now.
        this.runs(n, format, link, out);
      }
    }
    return out;
  }

  // Runs as markup, neighbours with the same formatting in one element.
  inline(el) {
    const styleName = attr(el, 'text', 'style-name');
    const runs = spaces(this.runs(el, this.styles.paragraphFormat(styleName), null));
    let html = '';
    let i = 0;
    while (i < runs.length) {
      const { format, link } = runs[i];
      const key = JSON.stringify([TAG_ORDER.map(([k]) => !!format[k]), link]);
      let text = '';
      while (i < runs.length && JSON.stringify([TAG_ORDER.map(([k]) => !!runs[i].format[k]), runs[i].link]) === key) {
        text += runs[i].html;
        i += 1;
      }
      for (const [k, tag] of [...TAG_ORDER].reverse()) if (format[k]) text = `<${tag}>${text}</${tag}>`;
      if (link) text = `<a href="${escapeAttr(link)}">${text}</a>`;
      html += text;
    }
    return html;
  }

  // What a paragraph or heading is: { kind: 'heading', level } | { kind: 'verses' | 'citation' |
  // 'quote' } | { kind: 'paragraph' }.
  role(el) {
    const style = attr(el, 'text', 'style-name');
    const named = this.styles.known(style, roleOf);
    if (is(el, 'text', 'h')) {
      const level = Number(attr(el, 'text', 'outline-level')) || this.styles.outline(style) || named?.level || 1;
      return { kind: 'heading', level: Math.min(6, level) };
    }
    if (named) return named;
    // A paragraph in a style of the writer's own that carries an outline level is a heading.
    const outline = this.styles.outline(style);
    return outline ? { kind: 'heading', level: Math.min(6, outline) } : { kind: 'paragraph' };
  }

  // The blocks of a container (the body, a section, a list item, a cell) as markup. Paragraphs in the
  // quotation styles that stand together are gathered, as the Word reader gathers them.
  blocks(container) {
    let html = '';
    let quoting = [];
    let quote = [];
    const flush = () => {
      if (quoting.length) html += quotationsOf(quoting);
      if (quote.length) html += `<blockquote>${quote.map((p) => `<p>${p}</p>`).join('')}</blockquote>`;
      quoting = [];
      quote = [];
    };
    for (const el of childrenOf(container)) {
      if (is(el, 'text', 'p') || is(el, 'text', 'h')) {
        const role = this.role(el);
        const inner = this.inline(el);
        if (role.kind === 'verses' || role.kind === 'citation') {
          if (quote.length) flush();
          quoting.push({ kind: role.kind, html: inner });
          continue;
        }
        if (role.kind === 'quote') {
          if (quoting.length) flush();
          quote.push(inner);
          continue;
        }
        flush();
        html += role.kind === 'heading' ? `<h${role.level}>${inner}</h${role.level}>` : `<p>${inner}</p>`;
        continue;
      }
      flush();
      html += this.block(el);
    }
    flush();
    return html;
  }

  block(el) {
    if (is(el, 'text', 'list')) return this.list(el, null, 1);
    if (is(el, 'table', 'table')) return this.table(el);
    if (is(el, 'text', 'section') || is(el, 'text', 'index-body')) return this.blocks(el);
    if (el.namespaceURI === NS.text && (el.localName.endsWith('index') || el.localName === 'table-of-content')) {
      const body = childrenOf(el).find((c) => is(c, 'text', 'index-body'));
      return body ? this.blocks(body) : '';
    }
    if (el.namespaceURI === NS.draw) {
      this.pictures += el.getElementsByTagNameNS(NS.draw, 'image').length;
    }
    // Declarations, tracked changes, forms and the like hold no text of the document.
    return '';
  }

  // A list at a level (1 the outermost), numbered or bulleted as its list style says at that level.
  list(el, inherited, level) {
    const listStyle = attr(el, 'text', 'style-name') || inherited || this.firstParagraphList(el);
    const tag = this.styles.lists.get(listStyle)?.get(level) ?? 'ul';
    let html = '';
    for (const item of childrenOf(el)) {
      if (!is(item, 'text', 'list-item') && !is(item, 'text', 'list-header')) continue;
      let inner = '';
      let first = true;
      for (const child of childrenOf(item)) {
        if (is(child, 'text', 'list')) {
          inner += this.list(child, listStyle, level + 1);
        } else if (first && is(child, 'text', 'p') && this.role(child).kind === 'paragraph') {
          // The item's first paragraph is its line, as the Word reader makes it.
          inner += this.inline(child);
        } else {
          inner += this.blocks({ childNodes: [child] });
        }
        first = false;
      }
      html += `<li>${inner}</li>`;
    }
    return `<${tag}>${html}</${tag}>`;
  }

  // A list without a style of its own may take one from its first paragraph's style.
  firstParagraphList(el) {
    const p = el.getElementsByTagNameNS(NS.text, 'p')[0];
    return p ? this.styles.listStyle(attr(p, 'text', 'style-name')) : null;
  }

  table(el) {
    let rows = '';
    const visit = (parent) => {
      for (const c of childrenOf(parent)) {
        if (is(c, 'table', 'table-row')) rows += this.row(c);
        else if (c.namespaceURI === NS.table && /^table-(header-)?rows$|^table-row-group$/.test(c.localName)) visit(c);
      }
    };
    visit(el);
    return `<table>${rows}</table>`;
  }

  row(tr) {
    let cells = '';
    for (const cell of childrenOf(tr)) {
      if (!is(cell, 'table', 'table-cell')) continue;
      const span = (name, html) => {
        const n = Number(attr(cell, 'table', name));
        return n > 1 ? ` ${html}="${n}"` : '';
      };
      const repeat = Math.max(1, Math.min(64, Number(attr(cell, 'table', 'number-columns-repeated')) || 1));
      const td = `<td${span('number-columns-spanned', 'colspan')}${span('number-rows-spanned', 'rowspan')}>${this.blocks(cell)}</td>`;
      cells += td.repeat(repeat);
    }
    return `<tr>${cells}</tr>`;
  }
}

function parseXml(bytes, fflate) {
  const doc = new DOMParser().parseFromString(fflate.strFromU8(bytes), 'application/xml');
  if (doc.getElementsByTagName('parsererror').length > 0) throw new Error(NOT_READABLE);
  return doc;
}

// Whether the package is an OpenDocument text, unencrypted: its mimetype part (or, without one, its
// manifest) names the kind, and its manifest holds no encryption data.
function checkKind(parts, fflate) {
  const manifest = parts['META-INF/manifest.xml'] ? parseXml(parts['META-INF/manifest.xml'], fflate) : null;
  if (manifest && manifest.getElementsByTagNameNS(NS.manifest, 'encryption-data').length > 0) return false;
  if (parts.mimetype) return TEXT_TYPES.has(fflate.strFromU8(parts.mimetype).trim());
  if (!manifest) return false;
  const root = [...manifest.getElementsByTagNameNS(NS.manifest, 'file-entry')]
    .find((e) => e.getAttributeNS(NS.manifest, 'full-path') === '/');
  return !!root && TEXT_TYPES.has(root.getAttributeNS(NS.manifest, 'media-type'));
}

// The .odt file's bytes (Uint8Array or ArrayBuffer) as { html, leftOut }. A file that is no
// OpenDocument text, a damaged one or an encrypted one throws an Error whose message is NOT_READABLE;
// one too large to open, an Error saying so.
export async function fromOdt(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (!ZIP_MAGIC.every((b, i) => data[i] === b)) throw new Error(NOT_READABLE);
  const fflate = await loadLibrary('fflate');
  openedParts(fflate, data, 'content.xml', NOT_READABLE);
  let html;
  let reader;
  try {
    const parts = inflateParts(fflate, data, (name) => PARTS.has(name));
    if (!checkKind(parts, fflate)) throw new Error(NOT_READABLE);
    const content = parseXml(parts['content.xml'], fflate);
    const styles = new Styles();
    if (parts['styles.xml']) styles.read(parseXml(parts['styles.xml'], fflate).documentElement);
    styles.read(content.documentElement);
    const body = content.getElementsByTagNameNS(NS.office, 'text')[0];
    if (!body) throw new Error(NOT_READABLE);
    reader = new Reader(styles);
    html = reader.blocks(body);
  } catch {
    throw new Error(NOT_READABLE);
  }
  const leftOut = [];
  if (reader.pictures) leftOut.push(plural(reader.pictures, 'picture', 'pictures'));
  if (reader.notes) leftOut.push(plural(reader.notes, 'note', 'notes'));
  return { html, leftOut };
}
