// The document model: what the exporters read. The editor's schema produces it from the document;
// nothing here walks the page. This module only states the model and checks a value against it.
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

export function paperSize(paper) {
  const size = PAPER[paper];
  if (!size) throw new TypeError(`unknown paper size ${paper}: a4 or letter`);
  return size;
}
