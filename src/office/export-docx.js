// Writes the document model as a Word document (.docx) through the `docx` library, loaded on first use.
// Everything a word processor user reshapes as a whole is a named style: the headings are Word's own
// "Heading 1".."Heading 6" (its navigator and table of contents see them), a Scripture quotation is
// "Scripture Quotation" with its citation line in "Scripture Citation", so that restyling one restyles
// every quotation at once.
import { loadLibrary } from './libraries.js';
import { LOOK, MARGIN_MM, PAGE_OF, paperSize, runningHeading } from '../document/model.js';

const TWIPS_PER_MM = 1440 / 25.4;
const twips = (mm) => Math.round(mm * TWIPS_PER_MM);
// Word measures spacing in twentieths of a point, text in half-points and borders in eighths.
const pointTwips = (pt) => Math.round(pt * 20);
const halfPoints = (pt) => Math.round(pt * 2);

// The bookmark around the running title's heading, which the header's field reads.
const RUNNING_TITLE = '_RunningTitle';

const ALIGN = { left: 'left', center: 'center', right: 'right', justify: 'both' };
const BULLETS = ['\u2022', '\u25E6', '\u25AA'];
const NUMBER_FORMATS = ['decimal', 'lowerLetter', 'lowerRoman'];
const LIST_LEVELS = 9; // Word's own limit
const LIST_INDENT = 360; // twips per level
const BLOCKQUOTE_INDENT = 567; // 1 cm

function listLevels(ordered) {
  const levels = [];
  for (let level = 0; level < LIST_LEVELS; level++) {
    levels.push({
      level,
      format: ordered ? NUMBER_FORMATS[level % 3] : 'bullet',
      text: ordered ? `%${level + 1}.` : BULLETS[level % 3],
      alignment: 'left',
      style: { paragraph: { indent: { left: LIST_INDENT * (level + 1) + 360, hanging: 360 } } },
    });
  }
  return levels;
}

// Word's own names for the headings, "Heading 1".."Heading 6", in the page's look.
function headingStyles() {
  const out = {};
  LOOK.headingEm.forEach((em, i) => {
    const pt = LOOK.bodyPt * em;
    const margin = pointTwips(pt * LOOK.headingMarginEm[i]);
    out[`heading${i + 1}`] = {
      run: { bold: true, italics: false, color: 'auto', size: halfPoints(pt), font: LOOK.font },
      paragraph: { spacing: { before: margin, after: margin }, keepNext: true, keepLines: true, outlineLevel: i },
    };
  });
  return out;
}

function styles() {
  const border = { style: 'single', size: Math.round(LOOK.quoteBorderPt * 8), color: LOOK.accent, space: LOOK.quotePaddingPt };
  // The text stands the border's width and its padding in from the column's edge, as on the page.
  const quoteIndent = pointTwips(LOOK.quoteBorderPt + LOOK.quotePaddingPt);
  const mark = { size: halfPoints(LOOK.markPt), color: LOOK.markColor };
  return {
    default: {
      document: {
        run: { font: LOOK.font, size: halfPoints(LOOK.bodyPt) },
        paragraph: { spacing: { line: pointTwips(LOOK.bodyPt * LOOK.lineHeight), lineRule: 'atLeast' } },
      },
      ...headingStyles(),
    },
    paragraphStyles: [
      { id: 'Normal', name: 'Normal', quickFormat: true, paragraph: { spacing: { after: pointTwips(LOOK.paragraphAfterPt) } } },
      {
        id: 'ScriptureQuotation', name: 'Scripture Quotation', basedOn: 'Normal', next: 'ScriptureCitation',
        quickFormat: true,
        paragraph: {
          indent: { left: quoteIndent }, border: { left: border }, keepNext: true,
          spacing: { before: pointTwips(LOOK.quoteMarginPt), after: 0 },
        },
      },
      {
        // Under the verses and inside the same border, smaller and lighter, as the page shows it.
        id: 'ScriptureCitation', name: 'Scripture Citation', basedOn: 'Normal', next: 'Normal', quickFormat: true,
        run: { size: halfPoints(LOOK.citationPt), color: LOOK.citationColor },
        paragraph: {
          indent: { left: quoteIndent }, border: { left: border }, keepLines: true,
          spacing: { before: 0, after: pointTwips(LOOK.quoteMarginPt) },
        },
      },
      {
        id: 'Quote', name: 'Quote', basedOn: 'Normal', next: 'Normal', quickFormat: true,
        run: { italics: true },
        paragraph: { indent: { left: BLOCKQUOTE_INDENT, right: BLOCKQUOTE_INDENT } },
      },
      { id: 'TableContents', name: 'Table Contents', basedOn: 'Normal', paragraph: { spacing: { after: 0 } } },
      { id: 'Header', name: 'Header', basedOn: 'Normal', run: mark, paragraph: { alignment: 'center', spacing: { after: 0 } } },
      { id: 'Footer', name: 'Footer', basedOn: 'Normal', run: mark, paragraph: { alignment: 'center', spacing: { after: 0 } } },
    ],
  };
}

// The marks the PDF carries, as fields Word keeps current: "{n} of {m}" at the foot of every page,
// and from the second page the running title at the head: the first heading (its bookmark's text),
// or else the document's title.
function pageMarks(lib, heading, title) {
  const { Footer, Header, Paragraph, SimpleField, TextRun, PageNumber } = lib;
  const footer = () => new Footer({
    children: [new Paragraph({
      style: 'Footer',
      children: [new TextRun({ children: [PageNumber.CURRENT] }), new TextRun(PAGE_OF), new TextRun({ children: [PageNumber.TOTAL_PAGES] })],
    })],
  });
  const field = heading ? new SimpleField(`REF ${RUNNING_TITLE} \\h`, heading.text) : new SimpleField('TITLE', title);
  return {
    headers: {
      default: new Header({ children: [new Paragraph({ style: 'Header', children: [field] })] }),
      first: new Header({ children: [new Paragraph({ style: 'Header', children: [] })] }),
    },
    footers: { default: footer(), first: footer() },
  };
}

// Builds the paragraphs of a model for one document; keeps the list numbering state.
class Writer {
  constructor(lib, runningHeadingBlock = null) {
    this.lib = lib;
    this.listInstance = 0;
    this.runningHeading = runningHeadingBlock;
  }

  runs(runs, extra = {}) {
    const { TextRun, ExternalHyperlink } = this.lib;
    const out = [];
    for (const run of runs) {
      if (run.break) {
        out.push(new TextRun({ break: 1, ...extra }));
        continue;
      }
      const options = { text: run.text, ...extra };
      if (run.bold) options.bold = true;
      if (run.italic) options.italics = true;
      if (run.underline) options.underline = { type: 'single' };
      if (run.strike) options.strike = true;
      if (run.superscript) options.superScript = true;
      else if (run.subscript) options.subScript = true;
      // CSS pixels are 0.75 pt, and Word counts half-points.
      if (run.sizePx) options.size = Math.max(2, Math.round(run.sizePx * 1.5));
      if (run.link) {
        out.push(new ExternalHyperlink({ link: run.link, children: [new TextRun({ ...options, style: 'Hyperlink' })] }));
      } else {
        out.push(new TextRun(options));
      }
    }
    return out;
  }

  paragraph(options, runs) {
    return new this.lib.Paragraph({ ...options, children: this.runs(runs) });
  }

  // `context`: { style, indent, list: { reference, instance, level } } for the first paragraph of a list item.
  blocks(blocks, context = {}) {
    const out = [];
    for (const block of blocks) out.push(...this.block(block, context));
    return out;
  }

  block(block, context) {
    const base = {};
    if (context.indent) base.indent = { left: context.indent };
    switch (block.type) {
      case 'paragraph': {
        const options = { ...base, style: context.style ?? 'Normal' };
        if (block.align && block.align !== 'left') options.alignment = ALIGN[block.align];
        return [this.paragraph(options, block.runs)];
      }
      case 'heading': {
        const paragraph = { ...base, style: `Heading${block.level}` };
        if (block !== this.runningHeading) return [this.paragraph(paragraph, block.runs)];
        // The header's field reads the running title from here, so that it follows the heading.
        const marked = new this.lib.Bookmark({ id: RUNNING_TITLE, children: this.runs(block.runs) });
        return [new this.lib.Paragraph({ ...paragraph, children: [marked] })];
      }
      case 'list':
        return this.list(block, context);
      case 'quotation':
        return [
          this.paragraph({ ...base, style: 'ScriptureQuotation' }, block.verses),
          this.paragraph({ style: 'ScriptureCitation' }, block.citation ? [{ text: block.citation }] : []),
        ];
      case 'blockquote':
        return this.blocks(block.blocks, { ...context, style: 'Quote' });
      case 'table':
        return [this.table(block)];
      case 'rule':
        return [new this.lib.Paragraph({ ...base, style: 'Normal', thematicBreak: true, children: [] })];
      default:
        throw new TypeError(`unknown block type ${block.type}`);
    }
  }

  list(block, context) {
    const level = context.listLevel === undefined ? 0 : context.listLevel + 1;
    // Each list is a numbering instance of its own, so that numbered lists count from 1 again; a
    // nested list continues its parent's instance at a deeper level.
    const reference = block.ordered ? 'numbered' : 'bulleted';
    const instance = level === 0 || context.listReference !== reference ? ++this.listInstance : context.listInstance;
    const out = [];
    for (const item of block.items) {
      const blocks = item.length ? item : [{ type: 'paragraph', runs: [] }];
      blocks.forEach((child, i) => {
        if (child.type === 'list') {
          out.push(...this.list(child, { ...context, listLevel: level, listReference: reference, listInstance: instance }));
          return;
        }
        // The item's first paragraph carries the bullet or number; the ones after it align with its text.
        const indent = LIST_INDENT * (level + 1) + 360;
        const paragraphs = this.block(child, { style: context.style ?? 'ListParagraph', indent });
        if (i === 0 && paragraphs.length && ['paragraph', 'heading'].includes(child.type)) {
          paragraphs[0] = this.listParagraph(child, { reference, level, instance }, context);
        }
        out.push(...paragraphs);
      });
    }
    return out;
  }

  listParagraph(child, numbering, context) {
    const options = { numbering, style: child.type === 'heading' ? `Heading${child.level}` : context.style ?? 'ListParagraph' };
    if (child.align && child.align !== 'left') options.alignment = ALIGN[child.align];
    return this.paragraph(options, child.runs);
  }

  table(block) {
    const { Table, TableRow, TableCell, Paragraph } = this.lib;
    const columns = Math.max(1, ...block.rows.map((r) => r.length));
    // Ruled as the page rules a table, with the same room inside each cell.
    const rule = { style: 'single', size: Math.round(LOOK.ruleWidthPt * 8), color: LOOK.ruleColor };
    const pad = twips(LOOK.cellPaddingMm);
    const rows = (block.rows.length ? block.rows : [[[]]]).map((row) => {
      const cells = [];
      for (let c = 0; c < columns; c++) {
        // A cell holds paragraphs and tables alike, so a table in a cell stays one.
        const children = this.blocks(row[c] ?? [], { style: 'TableContents' });
        cells.push(new TableCell({
          children: children.length ? children : [new Paragraph({ style: 'TableContents', children: [] })],
          margins: { top: pad, bottom: pad, left: pad, right: pad },
        }));
      }
      return new TableRow({ children: cells });
    });
    const borders = Object.fromEntries(['top', 'bottom', 'left', 'right', 'insideHorizontal', 'insideVertical'].map((k) => [k, rule]));
    return new Table({ rows, width: { size: 100, type: 'pct' }, borders });
  }
}

// The model as the bytes of a .docx file. `paper` is 'a4' or 'letter'; the margins are the print margins.
export async function toDocx(model, { title, paper = 'a4' } = {}) {
  const size = paperSize(paper);
  const lib = await loadLibrary('docx');
  const heading = runningHeading(model);
  const writer = new Writer(lib, heading ? model.blocks[heading.index] : null);
  const children = writer.blocks(model.blocks);
  const margin = twips(MARGIN_MM);
  const name = title ?? model.title ?? '';
  const doc = new lib.Document({
    title: name,
    creator: '',
    lastModifiedBy: '',
    styles: styles(),
    numbering: {
      config: [
        { reference: 'bulleted', levels: listLevels(false) },
        { reference: 'numbered', levels: listLevels(true) },
      ],
    },
    sections: [{
      ...pageMarks(lib, heading, name),
      properties: {
        // The first page carries the page number alone, as printing has it.
        titlePage: true,
        page: {
          size: { width: twips(size.widthMm), height: twips(size.heightMm) },
          margin: { top: margin, right: margin, bottom: margin, left: margin, header: margin / 2, footer: margin / 2 },
        },
      },
      children: children.length ? children : [new lib.Paragraph({ style: 'Normal', children: [] })],
    }],
  });
  return new Uint8Array(await lib.Packer.toArrayBuffer(doc));
}
