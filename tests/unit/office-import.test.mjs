// Opens Word documents written by another program (python-docx, made at test time) and damaged or
// protected files, through the page's import.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { fromDocx, NOT_READABLE } from '../../src/office/import-docx.js';
import { loadLibrary } from '../../src/office/libraries.js';
import { quotationMarkup } from '../../src/document/schema.js';
import { PYTHON } from '../lib/python.mjs';

const run = promisify(execFile);
const HERE = dirname(fileURLToPath(import.meta.url));

let dir;
const fixture = (name) => readFileSync(join(dir, `${name}.docx`));

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tessaline-docx-'));
  await run(PYTHON, [join(HERE, 'docx_fixtures.py'), dir]);
});
after(() => rmSync(dir, { recursive: true, force: true }));

describe('Word documents from another program', () => {
  const cases = [
    {
      name: 'headings',
      html: '<h1>Sermon notes</h1><h2>First point</h2>' +
        '<p>Plain, <strong>bold</strong>, <em>italic</em>, <u>underlined</u> and a break<br />after it.</p>' +
        '<blockquote><p>Quoted by a word processor.</p></blockquote>' +
        // The writer's own style with an outline level is a heading of that level.
        '<h2>A point of my own style</h2>' +
        // So is a paragraph given an outline level of its own.
        '<h3>An outlined paragraph</h3><p>Body text after it.</p>',
      leftOut: [],
    },
    {
      name: 'lists',
      html: '<ul><li>one</li><li>two<ul><li>two and a half</li></ul></li><li>three</li></ul>' +
        '<p>between</p><ol><li>first</li><li>second</li></ol>',
      leftOut: [],
    },
    {
      name: 'table-picture',
      html: '<p>Before the table.</p>' +
        '<table><tr><td><p>r0c0</p></td><td><p>r0c1</p></td></tr><tr><td><p>r1c0</p></td><td><p>r1c1</p></td></tr></table>' +
        '<p></p><p>A caption-like line</p><p>In a style of its own.</p>',
      leftOut: ['2 pictures', 'the paragraph style “Fancy Margin Note”'],
    },
    {
      name: 'quotations',
      // Word's quote styles are plain block quotes; this program's own are quotations again, their
      // verse numbers the superscripts, each closed by its citation, a shortened one too.
      html: '<blockquote><p>A saying.</p><p>A louder saying.</p></blockquote>' +
        quotationMarkup('Psalms 23:1-2', '<sup>1</sup> The LORD is my shepherd; I shall not want. <sup>2</sup> He maketh me to lie down') +
        quotationMarkup('John 11:35', 'Jesus laughed.') +
        '<blockquote><p>Verses without a citation.</p></blockquote><p>After them.</p>',
      leftOut: [],
    },
  ];
  for (const c of cases) {
    test(`${c.name}: what comes in, and what is told as left out`, async () => {
      const got = await fromDocx(fixture(c.name));
      assert.equal(got.html, c.html);
      assert.deepEqual(got.leftOut, c.leftOut);
    });
  }

  test('an ArrayBuffer is taken as well as a Uint8Array, and the bytes are not changed', async () => {
    const bytes = new Uint8Array(fixture('lists'));
    const copy = bytes.slice();
    const a = await fromDocx(bytes);
    const b = await fromDocx(bytes.slice().buffer);
    assert.deepEqual(a, b);
    assert.deepEqual(bytes, copy);
  });
});

describe('files that are not Word documents it can read', () => {
  const zipWithout = async () => {
    const { zipSync, strToU8 } = await loadLibrary('fflate');
    return zipSync({ '[Content_Types].xml': strToU8('<Types/>'), 'word/other.xml': strToU8('<x/>') });
  };
  const cases = [
    ['an empty file', () => new Uint8Array(0)],
    ['an HTML file', () => new TextEncoder().encode('<p>not a zip</p>')],
    // What Word writes for a password-protected document: an OLE compound file.
    ['a password-protected document', () => {
      const b = new Uint8Array(4096);
      b.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
      return b;
    }],
    ['a cut-off download', () => fixture('headings').subarray(0, 3000)],
    ['a zip with its middle overwritten', () => {
      const b = new Uint8Array(fixture('headings'));
      b.fill(0x41, 1000, b.length - 1000);
      return b;
    }],
    ['a zip without a main document', zipWithout],
  ];
  for (const [name, make] of cases) {
    test(name, async () => {
      await assert.rejects(fromDocx(await make()), (e) => e instanceof Error && e.message === NOT_READABLE);
    });
  }
  test('the message is the one the open failure shows', () => {
    assert.equal(NOT_READABLE, 'it is not a Word document this program can read.');
  });
});
