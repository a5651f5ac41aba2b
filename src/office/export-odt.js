// Writes the document model as an OpenDocument text (.odt). The format's few kinds are written here
// as XML; the zip archive comes from `fflate`, loaded on first use. Style names match the Word export
// ("Heading 1", "Scripture Quotation", "Scripture Citation"); plain block quotes use the word
// processor's own "Quotations" style. The look is the page's (model.js LOOK), and the pages carry
// the PDF's marks as fields the word processor keeps current.
import { loadLibrary } from './libraries.js';
import { LOOK, MARGIN_MM, PAGE_OF, paperSize, runningHeading } from '../document/model.js';

const ACCENT = `#${LOOK.accent}`; // the page's quotation border
// The bookmark around the running title's heading, which the header's field reads.
const RUNNING_TITLE = '_RunningTitle';
// The first page's own master page: the page number, no running title.
const FIRST_PAGE = 'First_20_Page';

const NS = [
  'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"',
  'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"',
  'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"',
  'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"',
  'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"',
  'xmlns:xlink="http://www.w3.org/1999/xlink"',
  'xmlns:dc="http://purl.org/dc/elements/1.1/"',
  'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"',
  'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"',
].join(' ');

// Internal style names as the word processor writes them (a space is "_20_"), with their display names.
const STYLE = {
  standard: 'Standard',
  heading: (level) => `Heading_20_${level}`,
  quotation: 'Scripture_20_Quotation',
  citation: 'Scripture_20_Citation',
  quotations: 'Quotations',
  rule: 'Horizontal_20_Line',
  listBullet: 'List_20_Bullet',
  listNumber: 'List_20_Number',
  tableContents: 'Table_20_Contents',
  header: 'Header',
  footer: 'Footer',
};

const pt = (value) => `${Math.round(value * 100) / 100}pt`;
const LIST_LEVELS = 10; // the format's limit

// Characters that XML does not allow anywhere; they are dropped.
const CONTROL_CHAR = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/;
const CONTROL = new RegExp(CONTROL_CHAR.source, 'g');

// Escapes XML text; runs of spaces, tabs and line ends become the format's own elements, since a
// reader collapses white space in text.
function textXml(text) {
  let out = '';
  let spaces = 0;
  const flush = (atStart) => {
    if (!spaces) return;
    // A single space is kept as it is unless it starts the span; the rest are counted.
    if (spaces === 1 && !atStart) out += ' ';
    else if (atStart) out += `<text:s text:c="${spaces}"/>`;
    else out += spaces === 2 ? ' <text:s/>' : ` <text:s text:c="${spaces - 1}"/>`;
    spaces = 0;
  };
  for (const ch of text) {
    if (ch === ' ') {
      spaces++;
      continue;
    }
    flush(out === '');
    if (ch === '\t') out += '<text:tab/>';
    else if (ch === '\n') out += '<text:line-break/>';
    else if (ch === '&') out += '&amp;';
    else if (ch === '<') out += '&lt;';
    else if (ch === '>') out += '&gt;';
    else if (ch === '"') out += '&quot;';
    else if (CONTROL_CHAR.test(ch)) continue;
    else out += ch;
  }
  flush(out === '');
  return out;
}

const attr = (value) => String(value).replace(CONTROL, '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

// Builds content.xml for one document: the body and the automatic styles its runs and paragraphs need.
class Writer {
  constructor(runningHeadingBlock = null) {
    this.textStyles = new Map(); // formatting key -> style name
    this.paragraphStyles = new Map(); // parent + align (+ master page) -> style name
    this.listNames = { false: 'LB', true: 'LN' };
    this.tables = 0;
    this.runningHeading = runningHeadingBlock;
    // The first paragraph or table starts the first page's master page; then this is spent.
    this.firstPage = FIRST_PAGE;
  }

  // The master page the next paragraph or table starts: the first page's, once.
  takeFirstPage() {
    const master = this.firstPage;
    this.firstPage = null;
    return master;
  }

  textStyle(run) {
    const props = [];
    if (run.bold) props.push('fo:font-weight="bold" style:font-weight-asian="bold" style:font-weight-complex="bold"');
    if (run.italic) props.push('fo:font-style="italic" style:font-style-asian="italic" style:font-style-complex="italic"');
    if (run.underline) {
      props.push('style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"');
    }
    if (run.strike) props.push('style:text-line-through-style="solid" style:text-line-through-type="single"');
    if (run.superscript) props.push('style:text-position="super 58%"');
    else if (run.subscript) props.push('style:text-position="sub 58%"');
    // CSS pixels are 0.75 pt.
    if (run.sizePx) {
      const pt = `${Math.round(run.sizePx * 0.75 * 10) / 10}pt`;
      props.push(`fo:font-size="${pt}" style:font-size-asian="${pt}" style:font-size-complex="${pt}"`);
    }
    if (!props.length) return null;
    const key = props.join(' ');
    if (!this.textStyles.has(key)) this.textStyles.set(key, `T${this.textStyles.size + 1}`);
    return this.textStyles.get(key);
  }

  paragraphStyle(parent, align) {
    const master = this.takeFirstPage();
    const aligned = align && align !== 'left' ? align : null;
    if (!aligned && !master) return parent;
    const key = `${parent}|${aligned}|${master}`;
    if (!this.paragraphStyles.has(key)) {
      this.paragraphStyles.set(key, { name: `P${this.paragraphStyles.size + 1}`, parent, align: aligned, master });
    }
    return this.paragraphStyles.get(key).name;
  }

  runs(runs) {
    let out = '';
    for (const run of runs) {
      if (run.break) {
        out += '<text:line-break/>';
        continue;
      }
      let xml = textXml(run.text);
      const style = this.textStyle(run);
      if (style) xml = `<text:span text:style-name="${style}">${xml}</text:span>`;
      if (run.link) xml = `<text:a xlink:type="simple" xlink:href="${attr(run.link)}">${xml}</text:a>`;
      out += xml;
    }
    return out;
  }

  blocks(blocks, context = {}) {
    return blocks.map((block) => this.block(block, context)).join('');
  }

  block(block, context) {
    switch (block.type) {
      case 'paragraph': {
        const style = this.paragraphStyle(context.style ?? STYLE.standard, block.align);
        return `<text:p text:style-name="${style}">${this.runs(block.runs)}</text:p>`;
      }
      case 'heading': {
        // The header's field reads the running title from here, so that it follows the heading.
        const runs = block === this.runningHeading
          ? `<text:bookmark-start text:name="${RUNNING_TITLE}"/>${this.runs(block.runs)}<text:bookmark-end text:name="${RUNNING_TITLE}"/>`
          : this.runs(block.runs);
        const style = this.paragraphStyle(STYLE.heading(block.level), null);
        return `<text:h text:style-name="${style}" text:outline-level="${block.level}">${runs}</text:h>`;
      }
      case 'list':
        return this.list(block, context, true);
      case 'quotation':
        return `<text:p text:style-name="${this.paragraphStyle(STYLE.quotation, null)}">${this.runs(block.verses)}</text:p>` +
          `<text:p text:style-name="${STYLE.citation}">${textXml(block.citation)}</text:p>`;
      case 'blockquote':
        return this.blocks(block.blocks, { ...context, style: STYLE.quotations });
      case 'table':
        return this.table(block);
      case 'rule':
        return `<text:p text:style-name="${this.paragraphStyle(STYLE.rule, null)}"/>`;
      default:
        throw new TypeError(`unknown block type ${block.type}`);
    }
  }

  // A top-level list names its list style; a nested one inherits it, as the format has it, unless it
  // is of the other kind. Each top-level list restarts its numbering (no continue-numbering).
  list(block, context, top) {
    const listStyle = this.listNames[block.ordered];
    const named = top || context.listStyle !== listStyle ? ` text:style-name="${listStyle}"` : '';
    const inner = { style: block.ordered ? STYLE.listNumber : STYLE.listBullet, listStyle };
    const items = block.items.map((item) => {
      const blocks = item.length ? item : [{ type: 'paragraph', runs: [] }];
      const body = blocks.map((child) => (child.type === 'list' ? this.list(child, inner, false) : this.block(child, inner)));
      return `<text:list-item>${body.join('')}</text:list-item>`;
    });
    return `<text:list${named}>${items.join('')}</text:list>`;
  }

  table(block) {
    const name = `Table${++this.tables}`;
    if (this.takeFirstPage()) this.firstTable = name;
    const columns = Math.max(1, ...block.rows.map((r) => r.length));
    const rows = (block.rows.length ? block.rows : [[]]).map((row) => {
      const cells = [];
      for (let c = 0; c < columns; c++) {
        const cell = row[c] ?? [];
        // A cell holds paragraphs and tables alike, so a table in a cell stays one.
        const body = cell.length ? this.blocks(cell, { style: STYLE.tableContents }) : `<text:p text:style-name="${this.paragraphStyle(STYLE.tableContents, null)}"/>`;
        cells.push(`<table:table-cell table:style-name="${name}.Cell" office:value-type="string">${body}</table:table-cell>`);
      }
      return `<table:table-row>${cells.join('')}</table:table-row>`;
    });
    return `<table:table table:name="${name}" table:style-name="${name}">` +
      `<table:table-column table:number-columns-repeated="${columns}"/>${rows.join('')}</table:table>`;
  }

  automaticStyles() {
    let out = '';
    for (const { name, parent, align, master } of this.paragraphStyles.values()) {
      const foAlign = { center: 'center', right: 'end', justify: 'justify' }[align];
      out += `<style:style style:name="${name}" style:family="paragraph" style:parent-style-name="${parent}"` +
        `${master ? ` style:master-page-name="${master}"` : ''}>` +
        `${foAlign ? `<style:paragraph-properties fo:text-align="${foAlign}"/>` : ''}</style:style>`;
    }
    for (const [props, name] of this.textStyles) {
      out += `<style:style style:name="${name}" style:family="text"><style:text-properties ${props}/></style:style>`;
    }
    for (let t = 1; t <= this.tables; t++) {
      const master = this.firstTable === `Table${t}` ? ` style:master-page-name="${FIRST_PAGE}"` : '';
      out += `<style:style style:name="Table${t}" style:family="table"${master}><style:table-properties table:align="margins"/></style:style>` +
        `<style:style style:name="Table${t}.Cell" style:family="table-cell">` +
        `<style:table-cell-properties fo:padding="${LOOK.cellPaddingMm}mm" fo:border="${pt(LOOK.ruleWidthPt)} solid #${LOOK.ruleColor}"/></style:style>`;
    }
    return out;
  }
}

function listStyle(name, ordered) {
  const bullets = ['\u2022', '\u25E6', '\u25AA'];
  const formats = ['1', 'a', 'i'];
  let levels = '';
  for (let level = 1; level <= LIST_LEVELS; level++) {
    const position = `<style:list-level-properties text:list-level-position-and-space-mode="label-alignment">` +
      `<style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="${(level + 0.5) * 0.635}cm" ` +
      `fo:text-indent="-0.635cm" fo:margin-left="${(level + 0.5) * 0.635}cm"/></style:list-level-properties>`;
    levels += ordered
      ? `<text:list-level-style-number text:level="${level}" style:num-suffix="." style:num-format="${formats[(level - 1) % 3]}">${position}</text:list-level-style-number>`
      : `<text:list-level-style-bullet text:level="${level}" text:bullet-char="${bullets[(level - 1) % 3]}">${position}</text:list-level-style-bullet>`;
  }
  return `<text:list-style style:name="${name}" style:display-name="${name === 'LN' ? 'Numbering 123' : 'List Bullet'}">${levels}</text:list-style>`;
}

function paragraphStyle(name, display, { parent = STYLE.standard, next, cls = 'text', outline, paragraph = '', text = '' } = {}) {
  return `<style:style style:name="${name}" style:display-name="${display}" style:family="paragraph"` +
    (parent ? ` style:parent-style-name="${parent}"` : '') + (next ? ` style:next-style-name="${next}"` : '') +
    ` style:class="${cls}"` + (outline ? ` style:default-outline-level="${outline}"` : '') + '>' +
    (paragraph ? `<style:paragraph-properties ${paragraph}/>` : '') + (text ? `<style:text-properties ${text}/>` : '') +
    '</style:style>';
}

const FONT_FACES = `<office:font-face-decls><style:font-face style:name="${LOOK.font}" svg:font-family="${LOOK.font}" ` +
  'style:font-family-generic="roman" style:font-pitch="variable"/></office:font-face-decls>';

// "{n} of {m}" at the foot of every page; from the second page the running title at the head: the
// first heading (its bookmark's text), or else the document's title.
function pageMarks(heading, title) {
  const footer = `<style:footer><text:p text:style-name="${STYLE.footer}"><text:page-number text:select-page="current">1</text:page-number>` +
    `${PAGE_OF}<text:page-count>1</text:page-count></text:p></style:footer>`;
  const field = heading
    ? `<text:bookmark-ref text:reference-format="text" text:ref-name="${RUNNING_TITLE}">${textXml(heading.text)}</text:bookmark-ref>`
    : `<text:title>${textXml(title)}</text:title>`;
  const header = `<style:header><text:p text:style-name="${STYLE.header}">${field}</text:p></style:header>`;
  return `<style:master-page style:name="Standard" style:page-layout-name="pm1">${header}${footer}</style:master-page>` +
    `<style:master-page style:name="${FIRST_PAGE}" style:display-name="First Page" style:page-layout-name="pm2" ` +
    `style:next-style-name="Standard">${footer}</style:master-page>`;
}

// The page: the print margins around the text, the marks in the middle of the margins above and below.
function pageLayout(name, size, withHeader) {
  const half = MARGIN_MM / 2;
  const mark = (side) => `<style:${side}-style><style:header-footer-properties fo:min-height="${half / 2}mm" ` +
    `fo:margin-${side === 'header' ? 'bottom' : 'top'}="${half / 2}mm"/></style:${side}-style>`;
  return `<style:page-layout style:name="${name}"><style:page-layout-properties fo:page-width="${size.widthMm}mm" fo:page-height="${size.heightMm}mm" ` +
    `style:print-orientation="portrait" fo:margin-top="${withHeader ? half : MARGIN_MM}mm" fo:margin-bottom="${half}mm" ` +
    `fo:margin-left="${MARGIN_MM}mm" fo:margin-right="${MARGIN_MM}mm"/>` +
    `${withHeader ? mark('header') : ''}${mark('footer')}</style:page-layout>`;
}

function stylesXml(paper, heading, title) {
  const size = paperSize(paper);
  const bold = 'fo:font-weight="bold" style:font-weight-asian="bold" style:font-weight-complex="bold"';
  const headings = LOOK.headingEm.map((em, i) => {
    const fontPt = LOOK.bodyPt * em;
    const margin = pt(fontPt * LOOK.headingMarginEm[i]);
    return paragraphStyle(STYLE.heading(i + 1), `Heading ${i + 1}`, {
      next: STYLE.standard, cls: 'text', outline: i + 1,
      paragraph: `fo:margin-top="${margin}" fo:margin-bottom="${margin}" fo:keep-with-next="always"`,
      text: `fo:font-size="${pt(fontPt)}" style:font-size-asian="${pt(fontPt)}" style:font-size-complex="${pt(fontPt)}" ${bold}`,
    });
  }).join('');
  // The border runs down the verses and the citation alike, the text its padding in from it, as on the page.
  const quoteSide = `fo:margin-left="0pt" fo:padding-left="${pt(LOOK.quotePaddingPt)}" fo:border-left="${pt(LOOK.quoteBorderPt)} solid ${ACCENT}" ` +
    'fo:border-right="none" fo:border-top="none" fo:border-bottom="none" style:join-border="true"';
  const mark = `fo:font-size="${pt(LOOK.markPt)}" fo:color="#${LOOK.markColor}"`;
  return '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<office:document-styles ${NS} office:version="1.3">${FONT_FACES}<office:styles>` +
    '<style:default-style style:family="paragraph"><style:paragraph-properties fo:hyphenation-ladder-count="no-limit"/>' +
    `<style:text-properties style:font-name="${LOOK.font}" fo:font-size="${pt(LOOK.bodyPt)}"/></style:default-style>` +
    paragraphStyle(STYLE.standard, 'Default Paragraph Style', {
      parent: '',
      paragraph: `fo:margin-top="0cm" fo:margin-bottom="${pt(LOOK.paragraphAfterPt)}" style:line-height-at-least="${pt(LOOK.bodyPt * LOOK.lineHeight)}"`,
      text: `style:font-name="${LOOK.font}" fo:font-size="${pt(LOOK.bodyPt)}"`,
    }) +
    headings +
    paragraphStyle(STYLE.quotation, 'Scripture Quotation', {
      next: STYLE.citation,
      paragraph: `${quoteSide} fo:margin-top="${pt(LOOK.quoteMarginPt)}" fo:margin-bottom="0pt" fo:keep-with-next="always"`,
    }) +
    paragraphStyle(STYLE.citation, 'Scripture Citation', {
      paragraph: `${quoteSide} fo:margin-top="0pt" fo:margin-bottom="${pt(LOOK.quoteMarginPt)}" fo:keep-together="always"`,
      text: `fo:font-size="${pt(LOOK.citationPt)}" fo:color="#${LOOK.citationColor}"`,
    }) +
    paragraphStyle(STYLE.quotations, 'Quotations', {
      paragraph: 'fo:margin-left="1cm" fo:margin-right="1cm"', text: 'fo:font-style="italic"',
    }) +
    paragraphStyle(STYLE.listBullet, 'List Bullet', { cls: 'list' }) +
    paragraphStyle(STYLE.listNumber, 'List Number', { cls: 'list' }) +
    paragraphStyle(STYLE.tableContents, 'Table Contents', { cls: 'extra', paragraph: 'fo:margin-bottom="0cm"' }) +
    paragraphStyle(STYLE.header, 'Header', { cls: 'extra', paragraph: 'fo:text-align="center" fo:margin-bottom="0cm"', text: mark }) +
    paragraphStyle(STYLE.footer, 'Footer', { cls: 'extra', paragraph: 'fo:text-align="center" fo:margin-bottom="0cm"', text: mark }) +
    paragraphStyle(STYLE.rule, 'Horizontal Line', {
      cls: 'html', paragraph: 'fo:margin-bottom="0.5cm" fo:padding="0cm" fo:border-bottom="0.06pt double #808080" fo:border-top="none" fo:border-left="none" fo:border-right="none"',
      text: 'fo:font-size="6pt"',
    }) +
    listStyle('LB', false) + listStyle('LN', true) +
    '</office:styles><office:automatic-styles>' +
    pageLayout('pm1', size, true) + pageLayout('pm2', size, false) +
    `</office:automatic-styles><office:master-styles>${pageMarks(heading, title)}</office:master-styles>` +
    '</office:document-styles>';
}

function contentXml(model, heading) {
  const writer = new Writer(heading ? model.blocks[heading.index] : null);
  const body = writer.blocks(model.blocks) || `<text:p text:style-name="${writer.paragraphStyle(STYLE.standard, null)}"/>`;
  return '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<office:document-content ${NS} office:version="1.3">${FONT_FACES}` +
    `<office:automatic-styles>${writer.automaticStyles()}</office:automatic-styles>` +
    `<office:body><office:text>${body}</office:text></office:body></office:document-content>`;
}

function metaXml(title) {
  return '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<office:document-meta ${NS} office:version="1.3"><office:meta>` +
    `<dc:title>${attr(title)}</dc:title>` +
    '</office:meta></office:document-meta>';
}

const MANIFEST = '<?xml version="1.0" encoding="UTF-8"?>\n' +
  '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">' +
  '<manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="application/vnd.oasis.opendocument.text"/>' +
  '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>' +
  '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>' +
  '<manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>' +
  '</manifest:manifest>';

// The model as the bytes of an .odt file. `paper` is 'a4' or 'letter'; the margins are the print margins.
export async function toOdt(model, { title, paper = 'a4' } = {}) {
  const heading = runningHeading(model);
  const name = title ?? model.title ?? '';
  const styles = stylesXml(paper, heading, name); // checks the paper before anything is loaded
  const { zipSync, strToU8 } = await loadLibrary('fflate');
  // The mimetype must come first and uncompressed, so that a reader can tell the kind from the bytes.
  return zipSync({
    mimetype: [strToU8('application/vnd.oasis.opendocument.text'), { level: 0 }],
    'META-INF/manifest.xml': strToU8(MANIFEST),
    'content.xml': strToU8(contentXml(model, heading)),
    'styles.xml': strToU8(styles),
    'meta.xml': strToU8(metaXml(name)),
  }, { level: 6 });
}
