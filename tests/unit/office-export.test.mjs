// Exports a table of documents to .docx and .odt under Node and reads the files back with independent
// readers (Debian's python3-docx and python3-odf), then has LibreOffice itself open one of each.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { checkModel } from '../../src/document/model.js';
import { quotationMarkup } from '../../src/document/schema.js';
import { toDocx } from '../../src/office/export-docx.js';
import { toOdt } from '../../src/office/export-odt.js';
import { fromDocx } from '../../src/office/import-docx.js';
import { PYTHON } from '../lib/python.mjs';

const run = promisify(execFile);
const HERE = dirname(fileURLToPath(import.meta.url));

const t = (text, more = {}) => ({ text, ...more });
const p = (...runs) => ({ type: 'paragraph', runs });
const li = (...blocks) => blocks;
const BR = { break: true };
const verse = (n, text) => [t(String(n), { superscript: true }), t(` ${text} `)];

const SERMON = {
  title: 'The Good Shepherd',
  blocks: [
    { type: 'heading', level: 1, runs: [t('The Good Shepherd')] },
    p(t('Opening words, '), t('bold ', { bold: true }), t('bold italic', { bold: true, italic: true }),
      t(' and '), t('underlined', { underline: true }), t(', '), t('struck', { strike: true }), t(', '),
      t('larger', { sizePx: 24 }), t(' and '), t('smaller', { sizePx: 12, italic: true }), t('.')),
    p(),
    { type: 'heading', level: 2, runs: [t('Three points')] },
    { type: 'list', ordered: true, items: [
      li(p(t('He knows his sheep'))),
      li(p(t('He leads them')), { type: 'list', ordered: false, items: [
        li(p(t('by still waters'))),
        li(p(t('in paths of righteousness')), { type: 'list', ordered: true, items: [li(p(t('for his name’s sake')))] }),
      ] }),
      li(p(t('He lays down his life')), p(t('for the sheep.'))),
    ] },
    p(t('A line'), BR, t('and the next line')),
    { type: 'list', ordered: true, items: [li(p(t('A second list starts at one'))), li(p(t('and goes on')))] },
    { type: 'list', ordered: false, items: [li(p(t('a bullet'), t(' with ', {}), t('a link', { link: 'https://example.org/a?b=1&c=2' })))] },
    { type: 'quotation', verses: [...verse(11, 'I am the good shepherd:'), ...verse(12, 'But he that is an hireling,')],
      citation: '— John 10:11-12 (KJV)' },
    { type: 'quotation', verses: verse(1, 'The LORD is my shepherd; I shall not want.'), citation: '— Psalms 23:1 (KJV)' },
    { type: 'blockquote', blocks: [p(t('A plain quotation of a hymn.'))] },
    { type: 'paragraph', align: 'center', runs: [t('Amen.')] },
    { type: 'heading', level: 3, runs: [t('Notes')] },
    p(),
  ],
};

const LETTER = {
  title: 'Notes & <queries> "quoted"',
  blocks: [
    p(),
    { type: 'heading', level: 6, runs: [t('A small heading')] },
    p(t('  two leading spaces,   three inside,\ta tab, H'), t('2', { subscript: true }), t('O')),
    { type: 'table', rows: [
      [[p(t('Book'))], [p(t('Chapter'))]],
      [[p(t('John'))], [p(t('10'), BR, t('11'))]],
    ] },
    { type: 'rule' },
    { type: 'paragraph', align: 'right', runs: [t('right'), t(' & justified <not>', { bold: true })] },
    { type: 'paragraph', align: 'justify', runs: [t('justified')] },
  ],
};

const EMPTY = { title: '', blocks: [] };

const DOCUMENTS = [
  { name: 'sermon', model: SERMON, paper: 'a4', size: [210, 297] },
  { name: 'letter', model: LETTER, paper: 'letter', size: [215.9, 279.4] },
  { name: 'empty', model: EMPTY, paper: 'a4', size: [210, 297] },
];

// What a reader should find, format by format: style names and the alignment words of each.
const FORMATS = {
  docx: {
    write: toDocx,
    itemParagraphsInList: false,
    normal: 'Normal',
    listParagraph: () => 'List Paragraph',
    blockquote: 'Quote',
    rule: 'Normal',
    tableParagraph: 'Table Contents',
    align: { center: 'center', right: 'right', justify: 'both' },
  },
  odt: {
    write: toOdt,
    itemParagraphsInList: true,
    normal: 'Default Paragraph Style',
    listParagraph: (ordered) => (ordered ? 'List Number' : 'List Bullet'),
    blockquote: 'Quotations',
    rule: 'Horizontal Line',
    tableParagraph: 'Table Contents',
    align: { center: 'center', right: 'end', justify: 'justify' },
  },
};

const FLAGS = ['bold', 'italic', 'underline', 'strike', 'superscript', 'subscript'];

// Runs with equal formatting side by side are one run to a reader; so they are here.
function mergeRuns(runs) {
  const out = [];
  for (const r of runs) {
    if (r.text === '') continue;
    const last = out[out.length - 1];
    if (last && FLAGS.every((f) => last[f] === r[f]) && last.sizePt === r.sizePt) last.text += r.text;
    else out.push({ ...r });
  }
  return out;
}

function modelRuns(runs) {
  return mergeRuns(runs.map((r) => {
    if (r.break) return { text: '\n', ...Object.fromEntries(FLAGS.map((f) => [f, false])), sizePt: null };
    const out = { text: r.text };
    for (const f of FLAGS) out[f] = r[f] === true;
    out.sizePt = r.sizePx ? r.sizePx * 0.75 : null;
    return out;
  }));
}

function readerRuns(runs) {
  return mergeRuns(runs.map((r) => ({ ...r, sizePt: r.sizePt ?? null })));
}

// The paragraphs a reader should see, in order, for a model.
function expectedParagraphs(model, f) {
  const out = [];
  const para = (style, runs, more = {}) => out.push({ style, runs: modelRuns(runs), align: null, listLevel: null, listKind: null, ...more });
  const links = (runs) => runs.filter((r) => r.link).map((r) => ({ text: r.text, href: r.link }));
  function blocks(list, ctx) {
    for (const b of list) block(b, ctx);
  }
  function block(b, ctx) {
    switch (b.type) {
      case 'paragraph':
        para(ctx.style ?? f.normal, b.runs, { align: b.align && b.align !== 'left' ? f.align[b.align] : null, links: links(b.runs), ...ctx.more });
        break;
      case 'heading':
        para(`Heading ${b.level}`, b.runs, { outline: b.level, ...ctx.more });
        break;
      case 'list': {
        const level = ctx.listLevel === undefined ? 0 : ctx.listLevel + 1;
        for (const item of b.items) {
          item.forEach((child, i) => {
            if (child.type === 'list') {
              block(child, { ...ctx, listLevel: level });
              return;
            }
            // Only an item's first paragraph is numbered; in a .docx the ones after it are plain
            // indented paragraphs, in an .odt they stay inside the list item.
            const inList = i === 0 || f.itemParagraphsInList;
            const more = inList ? { listLevel: level, listKind: b.ordered ? 'number' : 'bullet' } : {};
            block(child, { style: f.listParagraph(b.ordered), more, listLevel: level });
          });
        }
        break;
      }
      case 'quotation':
        para('Scripture Quotation', b.verses, ctx.more);
        para('Scripture Citation', [t(b.citation)]);
        break;
      case 'blockquote':
        blocks(b.blocks, { ...ctx, style: f.blockquote });
        break;
      case 'table':
        for (const row of b.rows) for (const cell of row) blocks(cell, { style: f.tableParagraph, more: { inTable: true } });
        break;
      case 'rule':
        para(f.rule, []);
        break;
      default:
        throw new Error(b.type);
    }
  }
  blocks(model.blocks, {});
  if (!out.length) para(f.normal, []);
  return out;
}

let dir;
const files = {};
const read = {};

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tessaline-formats-'));
  for (const doc of DOCUMENTS) {
    checkModel(doc.model);
    for (const [ext, f] of Object.entries(FORMATS)) {
      const bytes = await f.write(doc.model, { title: doc.model.title, paper: doc.paper });
      assert.ok(bytes instanceof Uint8Array, `${ext} export gives bytes`);
      const path = join(dir, `${doc.name}.${ext}`);
      writeFileSync(path, bytes);
      files[`${doc.name}.${ext}`] = path;
      const { stdout } = await run(PYTHON, [join(HERE, 'office_reader.py'), path], { maxBuffer: 64 << 20 });
      read[`${doc.name}.${ext}`] = JSON.parse(stdout);
    }
  }
});

after(() => rmSync(dir, { recursive: true, force: true }));

describe('exported files read back by independent readers', () => {
  for (const doc of DOCUMENTS) {
    for (const [ext, f] of Object.entries(FORMATS)) {
      test(`${doc.name}.${ext}: styles, list levels, formatting and text in order`, () => {
        const got = read[`${doc.name}.${ext}`];
        const want = expectedParagraphs(doc.model, f);
        const seen = got.paragraphs.map((g, i) => ({
          style: g.style,
          runs: readerRuns(g.runs),
          align: g.align,
          listLevel: g.listLevel,
          listKind: g.listKind,
          ...(want[i]?.links ? { links: g.links } : {}),
          ...(want[i]?.outline && ext === 'odt' ? { outline: g.outlineLevel } : {}),
          ...(want[i]?.outline && ext === 'docx' ? { outline: want[i].outline } : {}),
          ...(want[i]?.inTable ? { inTable: g.inTable } : {}),
        }));
        assert.deepEqual(seen, want);
      });

      test(`${doc.name}.${ext}: title, paper and margins`, () => {
        const got = read[`${doc.name}.${ext}`];
        assert.equal(got.title, doc.model.title);
        assert.deepEqual(got.page, { widthMm: doc.size[0], heightMm: doc.size[1], marginMm: 20 });
      });
    }
  }

  for (const [ext, f] of Object.entries(FORMATS)) {
    test(`${ext}: every list starts its own numbering; a nested list is inside its parent's`, () => {
      const paras = read[`sermon.${ext}`].paragraphs.filter((g) => g.listLevel !== null);
      const topLists = [];
      let previous = null;
      for (const g of paras) {
        if (g.listLevel === 0 && g.listId !== previous) topLists.push(g.listId);
        if (g.listLevel === 0) previous = g.listId;
      }
      // The sermon has three top-level lists; each is its own list to the reader.
      assert.equal(new Set(topLists).size, 3, JSON.stringify(paras.map((g) => [g.listLevel, g.listId])));
      if (ext === 'odt') assert.ok(paras.every((g) => g.listContinues === false));
      void f;
    });

    test(`${ext}: the quotation styles look like the page: one border down the verses and the citation, which is smaller and lighter`, () => {
      const styles = read[`sermon.${ext}`].styles;
      assert.equal(styles['Scripture Quotation'].leftBorder, true);
      assert.equal(styles['Scripture Citation'].leftBorder, true);
      // Where the page puts it: at the start of its line, under the verses.
      assert.equal(styles['Scripture Citation'].align, null);
      assert.ok(styles['Scripture Citation'].sizePt < styles['Scripture Quotation'].sizePt);
      assert.equal(styles['Scripture Citation'].color, '4D4D4D');
      if (ext === 'odt') {
        assert.equal(styles['Heading 1'].outline, '1');
        assert.equal(styles['Heading 2'].outline, '2');
      }
    });
  }

  // The page's own proportions: headings as the engine sizes h1..h6 against a 16px (12pt) body.
  const HEADING_PT = [24, 18, 14.04, 12, 9.96, 8.04];
  const PAGE_NUMBER = [{ field: 'PAGE' }, ' of ', { field: 'NUMPAGES' }];
  for (const ext of Object.keys(FORMATS)) {
    test(`${ext}: headings bold in the page's proportions to a serif body; "{n} of {m}" on every page, the running title from page 2, as fields`, () => {
      const cases = [
        // [document, the field the header of later pages holds, the text it shows]
        ['sermon', /^REF (_RunningTitle)( \\h)?$/, 'The Good Shepherd'],
        ['letter', /^REF (_RunningTitle)( \\h)?$/, 'A small heading'],
        // No heading: the document's name, which the file's properties hold.
        ['empty', /^TITLE$/, null],
      ];
      for (const [name, field, shows] of cases) {
        const { styles, marks, bookmarks } = read[`${name}.${ext}`];
        const body = styles[ext === 'docx' ? 'Normal' : 'Default Paragraph Style'];
        assert.deepEqual([body.font, body.sizePt, body.bold], ['Georgia', 12, false]);
        assert.deepEqual(HEADING_PT.map((pt, i) => {
          const h = styles[`Heading ${i + 1}`];
          return [h.font, h.bold, Math.abs(h.sizePt - pt) < 0.1];
        }), HEADING_PT.map(() => ['Georgia', true, true]));
        assert.deepEqual([marks.firstFooter, marks.footer], [PAGE_NUMBER, PAGE_NUMBER], name);
        assert.deepEqual(marks.firstHeader, [], name);
        assert.equal(marks.header.length, 1, name);
        const m = field.exec(marks.header[0].field);
        assert.ok(m, `${name}: ${marks.header[0].field}`);
        if (shows) assert.equal(bookmarks[m[1]], shows, name);
      }
    });
  }

  test('docx: a rule is a bordered empty paragraph', () => {
    const rule = read['letter.docx'].paragraphs.find((g) => g.rule);
    assert.ok(rule);
    assert.equal(rule.runs.map((r) => r.text).join(''), '');
  });
});

describe('the OpenDocument package', () => {
  test('mimetype is the first entry, stored uncompressed, with the type as its content', () => {
    const bytes = readFileSync(files['sermon.odt']);
    assert.equal(bytes.readUInt32LE(0), 0x04034b50);
    assert.equal(bytes.readUInt16LE(8), 0, 'compression method: stored');
    const nameLength = bytes.readUInt16LE(26);
    const extraLength = bytes.readUInt16LE(28);
    assert.equal(bytes.subarray(30, 30 + nameLength).toString(), 'mimetype');
    assert.equal(extraLength, 0);
    const start = 30 + nameLength;
    assert.equal(bytes.subarray(start, start + 39).toString(), 'application/vnd.oasis.opendocument.text');
  });
});

describe('exports that cannot be made', () => {
  for (const [ext, f] of Object.entries(FORMATS)) {
    test(`${ext}: an unknown paper size is refused before anything is written`, async () => {
      await assert.rejects(f.write(SERMON, { title: 'x', paper: 'a5' }), /unknown paper size a5/);
    });
  }
});

describe('a Word export opened again', () => {
  test('comes back with its headings, lists, formatting, text and quotations, the plain block quote as one', async () => {
    const { html, leftOut } = await fromDocx(readFileSync(files['sermon.docx']));
    assert.deepEqual(leftOut, []);
    const expected = [
      '<h1>The Good Shepherd</h1>',
      '<p>Opening words, <strong>bold <em>bold italic</em></strong> and <u>underlined</u>, <s>struck</s>, larger and <em>smaller</em>.</p>',
      '<p></p>',
      '<h2>Three points</h2>',
      '<ol><li>He knows his sheep</li><li>He leads them<ul><li>by still waters</li><li>in paths of righteousness<ol><li>for his name’s sake</li></ol></li></ul></li><li>He lays down his life</li></ol>',
      // A second paragraph of an item is an indented paragraph to Word and so to the import.
      '<p>for the sheep.</p>',
      '<p>A line<br />and the next line</p>',
      '<ol><li>A second list starts at one</li><li>and goes on</li></ol>',
      '<ul><li>a bullet with <a href="https://example.org/a?b=1&amp;c=2">a link</a></li></ul>',
      quotationMarkup('John 10:11-12', '<sup>11</sup> I am the good shepherd: <sup>12</sup> But he that is an hireling,'),
      quotationMarkup('Psalms 23:1', '<sup>1</sup> The LORD is my shepherd; I shall not want.'),
      '<blockquote><p>A plain quotation of a hymn.</p></blockquote>',
      '<p>Amen.</p>',
      '<h3>Notes</h3>',
      '<p></p>',
    ];
    assert.equal(html, expected.join(''));
  });
});

describe('LibreOffice opens what was exported', () => {
  const soffice = ['/usr/bin/soffice', '/usr/bin/libreoffice'].find((p) => existsSync(p));
  for (const ext of Object.keys(FORMATS)) {
    test(`sermon.${ext} converts to the same text`, { skip: soffice ? false : 'soffice is not installed (Debian: libreoffice-writer-nogui)' }, async () => {
      const out = join(dir, `lo-${ext}`);
      // A profile of its own, so that no running office and no user settings are involved.
      const profile = `file://${join(dir, `lo-profile-${ext}`)}`;
      await run(soffice, [`-env:UserInstallation=${profile}`, '--headless', '--convert-to', 'txt:Text (encoded):UTF8', '--outdir', out, files[`sermon.${ext}`]],
        { timeout: 180_000, env: { ...process.env, HOME: dir } });
      const text = readFileSync(join(out, 'sermon.txt'), 'utf8').replace(/^\uFEFF/, '');
      const lines = text.split(/\r?\n/).map((l) => l.trim().replace(/^(\d+\.|[a-z]\.|[ivx]+\.|[•◦▪])\s+/, '')).filter(Boolean);
      const want = expectedParagraphs(SERMON, FORMATS[ext])
        .flatMap((g) => g.runs.map((r) => r.text).join('').split('\n')).map((l) => l.trim()).filter(Boolean);
      assert.deepEqual(lines, want);
    });
  }
});
