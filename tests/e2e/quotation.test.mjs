// Quotations go into the document as whole blocks, wherever the caret is, and one undo takes them
// back exactly.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile } from '../lib/harness.mjs';
import { loadMarked } from '../lib/marked.mjs';

const { h, s } = appForFile({ bible: true });

const QUOTE = '<blockquote style="border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;">' +
  'Jesus wept. <cite style="display:block;font-style:normal;opacity:.7;font-size:.85em;">— John 11:35 (KJV)</cite>' +
  '</blockquote>';

const load = (markup) => loadMarked(s, markup);

const html = () => s.run("return (await import('./main.js')).editor.getHTML()");
const insertHit = () => s.run("(await import('./main.js')).insertVerseHTML('John 11:35', 'Jesus wept.')");
const typeX = () => s.run("document.execCommand('insertText', false, 'X')");

describe('quotation blocks', () => {
  test('land whole between the halves of what the caret split, the caret in a paragraph after them', async () => {
    // [document with caret, after insertion and typing X]
    const cases = [
      ['<p>ab|cd</p>', `<p>ab</p>${QUOTE}<p>Xcd</p>`],
      ['<p>|abcd</p>', `${QUOTE}<p>Xabcd</p>`],
      // With a block after it, no empty paragraph is left between: the caret goes on to that block.
      ['<p>abcd|</p><p>next</p>', `<p>abcd</p>${QUOTE}<p>Xnext</p>`],
      ['<h2>Ti|tle</h2><p>body</p>', `<h2>Ti</h2>${QUOTE}<h2>Xtle</h2><p>body</p>`],
      ['<p>a<b>b|c</b>d</p>', `<p>a<b>b</b></p>${QUOTE}<p><b>Xc</b>d</p>`],
      ['<ul><li>on|e</li><li>two</li></ul>', `<ul><li><p>on</p>${QUOTE}<p>Xe</p></li><li>two</li></ul>`],
      ['|', `${QUOTE}<p>X</p>`],
      ['ab|cd', `<p>ab</p>${QUOTE}<p>Xcd</p>`],
      ['<p>a[bc]d</p>', `<p>a</p>${QUOTE}<p>Xd</p>`],
      [`<p>one</p>${QUOTE.replace('Jesus', 'Je|sus')}<p>two</p>`, `<p>one</p>${QUOTE}${QUOTE}<p>X</p><p>two</p>`],
    ];
    for (const [start, expected] of cases) {
      await load(start);
      const before = await html();
      await insertHit();
      await typeX();
      assert.equal(await html(), expected, start);
      // The typing is one step, the insertion the next one back.
      await s.run("const m = await import('./main.js'); m.COMMANDS.undo(); m.COMMANDS.undo();");
      assert.equal(await html(), before, `${start} undone`);
      await s.run("const m = await import('./main.js'); m.COMMANDS.redo(); m.COMMANDS.redo();");
      assert.equal(await html(), expected, `${start} redone`);
    }
  });

  test('one after another, each lands after the last, never inside it', async () => {
    await load('<p>|</p>');
    await insertHit();
    await insertHit();
    await typeX();
    assert.equal(await html(), `${QUOTE}${QUOTE}<p>X</p>`);
  });

  test('typing and Enter around a quotation go into ordinary paragraphs, from real keys', async () => {
    await load(`${QUOTE}<p>after</p>`);
    await h.focusWindow('Tessaline');
    await s.run("document.getElementById('editor').focus()");
    await h.xdotool('key', 'ctrl+Home');
    await h.xdotool('type', '--delay', '40', 'Before');
    await h.keysLanded(s);
    assert.equal(await html(), `<p>Before</p>${QUOTE}<p>after</p>`);

    // Caret at the end of the citation: Enter opens a paragraph after the block.
    await s.run(`const cite = document.querySelector('#editor cite');
      getSelection().collapse(cite.firstChild, cite.firstChild.length);`);
    await h.xdotool('key', 'Return');
    await h.xdotool('type', '--delay', '40', 'More');
    await h.keysLanded(s);
    assert.equal(await html(), `<p>Before</p>${QUOTE}<p>More</p><p>after</p>`);

    // Typing at the end of the citation goes into the empty paragraph an insertion left after it.
    await load(`<p>|</p>`);
    await insertHit();
    await s.run(`const cite = document.querySelector('#editor cite');
      getSelection().collapse(cite.firstChild, cite.firstChild.length);`);
    await h.xdotool('type', '--delay', '40', 'Next');
    await h.keysLanded(s);
    assert.equal(await html(), `${QUOTE}<p>Next</p>`);
  });

  test('one real Ctrl+Z takes an insertion from the panel back, Ctrl+Shift+Z brings it again', async () => {
    await load('<p>first line</p><p>sec|ond line</p>');
    const before = await html();
    await s.run("document.getElementById('ref-input').value = 'John 11:35'; document.getElementById('ref-input').focus()");
    await h.focusWindow('Tessaline');
    await s.run("document.getElementById('ref-input').focus()");
    await h.xdotool('key', 'Return');
    await h.keysLanded(s);
    const inserted = await html();
    assert.match(inserted, /^<p>first line<\/p><p>sec<\/p><blockquote[^>]*><sup>35<\/sup> Jesus wept\. <cite[^>]*>— John 11:35 \(KJV\)<\/cite><\/blockquote><p>ond line<\/p>$/);
    assert.equal(await s.run('return document.activeElement.id'), 'editor');
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    assert.equal(await html(), before);
    await h.xdotool('key', 'ctrl+shift+z');
    await h.keysLanded(s);
    assert.equal(await html(), inserted);
  });
});

describe('quotations stay whole while editing around them', () => {
  // [document with caret or selection, what is done, the document after it]
  const cases = [
    [`<p>one</p>${QUOTE}<p>|two</p>`, "document.execCommand('delete')", `<p>one</p>${QUOTE}<p>two</p>`],
    [`<p>one</p>${QUOTE}<p>|</p><p>two</p>`, "document.execCommand('delete')", `<p>one</p>${QUOTE}<p>two</p>`],
    [`<p>one|</p>${QUOTE}<p>two</p>`, "document.execCommand('forwardDelete')", `<p>one</p>${QUOTE}<p>two</p>`],
    [`<p>one</p>${QUOTE.replace('Jesus', '|Jesus')}`, "document.execCommand('delete')", `<p>one</p>${QUOTE}`],
    [`<p>ke[ep</p>${QUOTE.replace('wept', 'we]pt')}<p>tail</p>`, "document.execCommand('insertText', false, 'X')", '<p>keX</p><p>tail</p>'],
    [`<p>on[e</p>${QUOTE}<p>tw]o</p>`, "document.execCommand('delete')", '<p>ono</p>'],
  ];
  test('Backspace and Delete stop at its edges; a selection into it takes all of it', async () => {
    for (const [start, action, expected] of cases) {
      await load(start);
      const before = await html();
      await s.run(action);
      assert.equal(await html(), expected, `${start} ${action}`);
      await s.run("(await import('./main.js')).COMMANDS.undo()");
      assert.equal(await html(), before, `${start} undone`);
    }
  });

  test('a split at a space leaves no space at the edge of either half', async () => {
    await load('<p>first words| and more</p>');
    await insertHit();
    assert.equal(await html(), `<p>first words</p>${QUOTE}<p>and more</p>`);
  });
});
