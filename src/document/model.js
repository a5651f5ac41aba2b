// The document model: what the exporters read. It states the model, checks a value against it, and
// reads the document into it with the schema's own answers to what a block, a line, a list and a
// quotation are (documentModel), so no exporter walks the page itself.
import * as schema from './schema.js';
//
// Block:
//   { type: 'paragraph', align?: 'left'|'center'|'right'|'justify', runs: Run[] }   // runs [] = empty paragraph
//   { type: 'heading', level: 1..6, runs: Run[] }
//   { type: 'list', ordered: boolean, items: Block[][] }   // each item: its blocks; a nested list is a 'list' block inside an item
//   { type: 'quotation', verses: Run[], citation: string } // a Scripture quotation; verse numbers are Runs with superscript: true;
//                                                          // citation is the citation line's text, e.g. "— John 3:16 (KJV)"
//   { type: 'blockquote', blocks: Block[] }                // an ordinary block quote (not Scripture)
//   { type: 'table', rows: Block[][][] }                   // rows -> cells -> blocks
//   { type: 'rule' }                                       // a horizontal rule
// Run: { text: string, bold?: true, italic?: true, underline?: true, strike?: true, superscript?: true,
//        subscript?: true, sizePx?: number, link?: string }
//    | { break: true }                                     // a line break inside the block
// Document model: { title: string, blocks: Block[] }

const ALIGNS = new Set(['left', 'center', 'right', 'justify']);
const RUN_FLAGS = ['bold', 'italic', 'underline', 'strike', 'superscript', 'subscript'];
const RUN_KEYS = new Set(['text', 'sizePx', 'link', ...RUN_FLAGS]);

const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

function checkRuns(runs, where) {
  if (!Array.isArray(runs)) throw new TypeError(`${where}: runs must be an array`);
  runs.forEach((run, i) => {
    const at = `${where}.runs[${i}]`;
    if (!isObject(run)) throw new TypeError(`${at}: a run must be an object`);
    if ('break' in run) {
      if (run.break !== true || Object.keys(run).length !== 1) throw new TypeError(`${at}: a break is { break: true } alone`);
      return;
    }
    if (typeof run.text !== 'string') throw new TypeError(`${at}: text must be a string`);
    for (const key of Object.keys(run)) {
      if (!RUN_KEYS.has(key)) throw new TypeError(`${at}: unknown key ${key}`);
    }
    for (const flag of RUN_FLAGS) {
      if (flag in run && run[flag] !== true) throw new TypeError(`${at}: ${flag} is true or absent`);
    }
    if ('sizePx' in run && !(Number.isFinite(run.sizePx) && run.sizePx > 0)) {
      throw new TypeError(`${at}: sizePx must be a positive number`);
    }
    if ('link' in run && typeof run.link !== 'string') throw new TypeError(`${at}: link must be a string`);
  });
}

function checkBlocks(blocks, where) {
  if (!Array.isArray(blocks)) throw new TypeError(`${where}: blocks must be an array`);
  blocks.forEach((block, i) => checkBlock(block, `${where}[${i}]`));
}

function checkBlock(block, at) {
  if (!isObject(block)) throw new TypeError(`${at}: a block must be an object`);
  switch (block.type) {
    case 'paragraph':
      if ('align' in block && !ALIGNS.has(block.align)) throw new TypeError(`${at}: unknown align ${block.align}`);
      checkRuns(block.runs, at);
      return;
    case 'heading':
      if (!Number.isInteger(block.level) || block.level < 1 || block.level > 6) {
        throw new TypeError(`${at}: level must be 1 to 6`);
      }
      checkRuns(block.runs, at);
      return;
    case 'list':
      if (typeof block.ordered !== 'boolean') throw new TypeError(`${at}: ordered must be a boolean`);
      if (!Array.isArray(block.items)) throw new TypeError(`${at}: items must be an array`);
      block.items.forEach((item, j) => checkBlocks(item, `${at}.items[${j}]`));
      return;
    case 'quotation':
      checkRuns(block.verses, `${at}.verses`);
      if (typeof block.citation !== 'string') throw new TypeError(`${at}: citation must be a string`);
      return;
    case 'blockquote':
      checkBlocks(block.blocks, `${at}.blocks`);
      return;
    case 'table':
      if (!Array.isArray(block.rows)) throw new TypeError(`${at}: rows must be an array`);
      block.rows.forEach((row, r) => {
        if (!Array.isArray(row)) throw new TypeError(`${at}.rows[${r}]: a row must be an array of cells`);
        row.forEach((cell, c) => checkBlocks(cell, `${at}.rows[${r}][${c}]`));
      });
      return;
    case 'rule':
      return;
    default:
      throw new TypeError(`${at}: unknown block type ${block.type}`);
  }
}

// Throws a TypeError naming the first place where `model` is not a document model; returns it otherwise.
export function checkModel(model) {
  if (!isObject(model)) throw new TypeError('model: must be an object');
  if (typeof model.title !== 'string') throw new TypeError('model: title must be a string');
  checkBlocks(model.blocks, 'blocks');
  return model;
}

// The page sizes the exporters know, in millimetres, and the margin they share with printing.
export const PAPER = {
  a4: { widthMm: 210, heightMm: 297 },
  letter: { widthMm: 215.9, heightMm: 279.4 },
};
export const MARGIN_MM = 20;

// How the exports set the document, taken from how the page shows it (styles.css, and the engine's
// own sizes for headings), so that a word processor shows what the writer saw: the body in the
// page's serif at the printed size, headings bold in the page's proportions to it, quotations with
// the page's border and their citation smaller and lighter below them, tables ruled as on screen,
// and the page marks the PDF carries. Sizes in points, colours as RRGGBB.
export const LOOK = {
  font: 'Georgia',
  bodyPt: 12,
  // The page's line height, 1.6 of the text.
  lineHeight: 1.6,
  // A paragraph's margin on the page, above and below: 1em.
  paragraphAfterPt: 12,
  // Heading sizes in ems of the body, and the margin above and below each in ems of its own size.
  headingEm: [2, 1.5, 1.17, 1, 0.83, 0.67],
  headingMarginEm: [0.67, 0.83, 1, 1.33, 1.67, 2.33],
  accent: 'B23A1F',
  // A quotation: a 3px border (2.25pt), the text 1em from it, 1em above and below.
  quoteBorderPt: 2.25,
  quotePaddingPt: 12,
  quoteMarginPt: 12,
  // The citation: .85 of the text, at .7 opacity on black.
  citationPt: 10,
  citationColor: '4D4D4D',
  // Table rules and the room inside a cell.
  ruleColor: '808080',
  ruleWidthPt: 0.5,
  cellPaddingMm: 1,
  // The page number and running title, small and grey, in the middle of the margins.
  markPt: 9,
  markColor: '595959',
};

// The running title the pages carry from the second on, as printing has it: the first heading's
// text, or null when there is none (the document's name stands in then).
export function runningHeading(model) {
  const index = model.blocks.findIndex((b) => b.type === 'heading' && b.runs.some((r) => !r.break && r.text.trim() !== ''));
  if (index < 0) return null;
  return { index, text: model.blocks[index].runs.map((r) => (r.break ? ' ' : r.text)).join('').replace(/\s+/g, ' ').trim() };
}

// "{n} of {m}", the page marks' own words, the numbers being the word processor's fields.
export const PAGE_OF = ' of ';

export function paperSize(paper) {
  const size = PAPER[paper];
  if (!size) throw new TypeError(`unknown paper size ${paper}: a4 or letter`);
  return size;
}

// Reading the document into the model

// Formatting that an element gives the text inside it, as tags or as the style attribute says.
function formatOf(el, outer) {
  const f = { ...outer };
  const tag = el.localName;
  if (tag === 'b' || tag === 'strong') f.bold = true;
  if (tag === 'i' || tag === 'em' || tag === 'cite') f.italic = true;
  if (tag === 'u' || tag === 'ins') f.underline = true;
  if (tag === 's' || tag === 'strike' || tag === 'del') f.strike = true;
  if (tag === 'sup') f.superscript = true;
  if (tag === 'sub') f.subscript = true;
  if (tag === 'a' && el.getAttribute('href')) f.link = el.getAttribute('href');
  const st = el.style;
  if (st) {
    const weight = st.fontWeight;
    if (weight === 'bold' || weight === 'bolder' || Number(weight) >= 600) f.bold = true;
    else if (weight === 'normal' || (Number(weight) > 0 && Number(weight) < 600)) delete f.bold;
    if (st.fontStyle === 'italic' || st.fontStyle === 'oblique') f.italic = true;
    else if (st.fontStyle === 'normal') delete f.italic;
    const deco = `${st.textDecorationLine || ''} ${st.textDecoration || ''}`;
    if (/underline/.test(deco)) f.underline = true;
    if (/line-through/.test(deco)) f.strike = true;
    const size = /^([\d.]+)px$/.exec(st.fontSize || '');
    if (size) f.sizePx = Number(size[1]);
  }
  return f;
}

function run(text, f) {
  const r = { text };
  for (const key of RUN_FLAGS) if (f[key]) r[key] = true;
  if (f.sizePx) r.sizePx = f.sizePx;
  if (f.link) r.link = f.link;
  return r;
}

// The runs of a line: its text with its formatting, line breaks as breaks. White space the page
// does not show (line ends and runs of spaces in the markup) is one space, as on the page, unless
// the line keeps its white space.
function runsOf(nodes, f, keepSpace, out = []) {
  for (const n of nodes) {
    if (n.nodeType === Node.TEXT_NODE) {
      const text = keepSpace ? n.data : n.data.replace(/[ \t\n\r]+/g, ' ');
      if (text) out.push(run(text, f));
    } else if (n.nodeType === Node.ELEMENT_NODE) {
      if (n.localName === 'br') out.push({ break: true });
      else if (n.localName !== 'img') runsOf(n.childNodes, formatOf(n, f), keepSpace || /pre/.test(n.style.whiteSpace || ''), out);
    }
  }
  return out;
}

// Trims what a line does not show at its ends: spaces, and the line break that only keeps an empty
// line open.
function tidy(runs, keepSpace) {
  while (runs.length && runs[runs.length - 1].break) runs.pop();
  if (keepSpace) return runs;
  const first = runs.find((r) => !r.break);
  if (first) first.text = first.text.replace(/^ +/, '');
  const last = [...runs].reverse().find((r) => !r.break);
  if (last) last.text = last.text.replace(/ +$/, '');
  return runs.filter((r) => r.break || r.text !== '');
}

const ALIGN_OF = (el) => {
  const a = (el.style && el.style.textAlign) || el.getAttribute('align') || '';
  return ALIGNS.has(a) ? a : null;
};

function lineBlock(el, f) {
  const keep = el.localName === 'pre' || el.classList.contains('pre') || /pre/.test(el.style.whiteSpace || '');
  const runs = tidy(runsOf(el.childNodes, f, keep), keep);
  if (schema.isHeading(el)) return { type: 'heading', level: schema.headingLevel(el), runs };
  const block = { type: 'paragraph', runs };
  const align = ALIGN_OF(el);
  if (align) block.align = align;
  return block;
}

// The blocks of a container: its block children in order, runs of loose text between them as
// paragraphs of their own.
function blocksOf(container, f = {}) {
  const blocks = [];
  let loose = [];
  const flush = () => {
    const runs = tidy(runsOf(loose, f, false), false);
    if (runs.length) blocks.push({ type: 'paragraph', runs });
    loose = [];
  };
  for (const n of container.childNodes) {
    if (!schema.isBlock(n) && !schema.isSlice(n)) {
      loose.push(n);
      continue;
    }
    flush();
    blocks.push(...blockOf(n, f));
  }
  flush();
  return blocks;
}

function blockOf(el, f) {
  const tag = el.localName;
  if (schema.isSlice(el)) return blocksOf(el, f);
  if (schema.isQuotation(el)) {
    const cite = schema.citationOf(el);
    const verses = tidy(runsOf([...el.childNodes].filter((n) => n !== cite), f, false), false);
    return [{ type: 'quotation', verses, citation: cite.textContent.replace(/\s+/g, ' ').trim() }];
  }
  if (schema.isList(el)) {
    const items = [];
    for (const li of el.children) if (schema.isListItem(li)) items.push(blocksOf(li, f));
    return [{ type: 'list', ordered: tag === 'ol', items }];
  }
  if (tag === 'hr') return [{ type: 'rule' }];
  if (tag === 'table') {
    const rows = [];
    for (const tr of el.querySelectorAll('tr')) {
      if (tr.closest('table') !== el) continue;
      rows.push([...tr.children].filter((c) => c.localName === 'td' || c.localName === 'th').map((c) => blocksOf(c, f)));
    }
    return [{ type: 'table', rows }];
  }
  if (tag === 'blockquote') return [{ type: 'blockquote', blocks: blocksOf(el, f) }];
  if (schema.isLine(el) || !schema.holdsBlocks(el)) return [lineBlock(el, formatOf(el, f))];
  return blocksOf(el, formatOf(el, f));
}

// The document in the editor element as the model.
export function documentModel(root, title) {
  return { title, blocks: blocksOf(root) };
}
