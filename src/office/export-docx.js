// Writes the document model as a Word document (.docx) through the `docx` library, loaded on first use.
// Everything a word processor user reshapes as a whole is a named style: the headings are Word's own
// "Heading 1".."Heading 6" (its navigator and table of contents see them), a Scripture quotation is
// "Scripture Quotation" with its citation line in "Scripture Citation", so that restyling one restyles
// every quotation at once.
import { loadLibrary } from './libraries.js';
import { MARGIN_MM, paperSize } from '../document/model.js';

const ACCENT = 'B23A1F'; // the page's quotation border
const TWIPS_PER_MM = 1440 / 25.4;
const twips = (mm) => Math.round(mm * TWIPS_PER_MM);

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

function styles() {
  const quoteBorder = { style: 'single', size: 18, color: ACCENT, space: 8 };
  return {
    paragraphStyles: [
      { id: 'Normal', name: 'Normal', quickFormat: true, paragraph: { spacing: { after: 120 } } },
      {
        id: 'ScriptureQuotation', name: 'Scripture Quotation', basedOn: 'Normal', next: 'ScriptureCitation',
        quickFormat: true,
        paragraph: { indent: { left: 284 }, border: { left: quoteBorder }, spacing: { before: 240, after: 60 } },
      },
      {
        id: 'ScriptureCitation', name: 'Scripture Citation', basedOn: 'Normal', next: 'Normal', quickFormat: true,
        run: { size: 20 },
        paragraph: { alignment: 'right', spacing: { after: 240 }, keepLines: true },
      },
      {
        id: 'Quote', name: 'Quote', basedOn: 'Normal', next: 'Normal', quickFormat: true,
        run: { italics: true },
        paragraph: { indent: { left: BLOCKQUOTE_INDENT, right: BLOCKQUOTE_INDENT } },
      },
    ],
  };
}

// Builds the paragraphs of a model for one document; keeps the list numbering state.
class Writer {
  constructor(lib) {
    this.lib = lib;
    this.listInstance = 0;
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
      case 'heading':
        return [this.paragraph({ ...base, style: `Heading${block.level}` }, block.runs)];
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
    const rows = (block.rows.length ? block.rows : [[[]]]).map((row) => {
      const cells = [];
      for (let c = 0; c < columns; c++) {
        // A cell holds paragraphs and tables alike, so a table in a cell stays one.
        const children = this.blocks(row[c] ?? []);
        cells.push(new TableCell({ children: children.length ? children : [new Paragraph({ style: 'Normal', children: [] })] }));
      }
      return new TableRow({ children: cells });
    });
    return new Table({ rows, width: { size: 100, type: 'pct' } });
  }
}

// The model as the bytes of a .docx file. `paper` is 'a4' or 'letter'; the margins are the print margins.
export async function toDocx(model, { title, paper = 'a4' } = {}) {
  const size = paperSize(paper);
  const lib = await loadLibrary('docx');
  const writer = new Writer(lib);
  const children = writer.blocks(model.blocks);
  const margin = twips(MARGIN_MM);
  const doc = new lib.Document({
    title: title ?? model.title ?? '',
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
      properties: {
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
