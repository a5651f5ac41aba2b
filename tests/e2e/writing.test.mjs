// Writing a sermon with what comes from elsewhere and goes out as text: a paste that fits the
// document (structure and emphasis kept, a page's fonts, colours, sizes and pictures left behind),
// plain paste, a whole HTML document opened without its head, the plain-text form that keeps what
// the page shows and the question before formatting is given up, and the small mends (words of a
// quotation, the edited mark after undo, right-to-left paragraphs, the proposed file name).
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { KJV, passage, quote } from '../lib/quotations.mjs';
import { appForFile, bibleLoaded, grant, sleep, waitUntil } from '../lib/harness.mjs';
import { loadMarked } from '../lib/marked.mjs';

const { h, s } = appForFile();

// Loads markup as it is (a verse's own brackets are no selection marks) with an empty history.
const setDoc = (markup) => s.run(`const { editor, state, refreshStatus } = await import('./main.js');
  editor.setHTML(args[0]); state.dirty = false; refreshStatus(); editor.el.focus();`, markup);

const html = () => s.run("return (await import('./main.js')).editor.getHTML()");
const text = () => s.run("return (await import('./main.js')).editor.serialize('text')");
const words = () => s.run("return document.getElementById('status-words').textContent");
const edited = () => s.run("return document.getElementById('status-dirty').textContent");

// Puts HTML on the real clipboard as a web page gives it: rendered, selected and copied with Ctrl+C.
async function copyRendered(markup) {
  await s.run(`const box = document.getElementById('bible-results');
    document.getElementById('bible-panel').hidden = false;
    const src = document.createElement('div');
    src.contentEditable = 'true';
    src.innerHTML = args[0];
    box.replaceChildren(src);
    src.focus();
    const r = document.createRange(); r.selectNodeContents(src);
    getSelection().removeAllRanges(); getSelection().addRange(r);`, markup);
  await h.focusWindow('Tessaline');
  await h.xdotool('key', 'ctrl+c');
  // The page has handled the copy once a later key reaches it: the clipboard is the window's by then.
  await h.keysLanded(s);
}

const WEB_PAGE = '<div style="font-family: Impact, fantasy; font-size: 24px; color: rgb(30, 30, 30); background-color: rgb(255, 255, 255);">' +
  '<h2 style="font-family: Georgia; font-size: 40px; color: navy;">Shepherd</h2>' +
  '<p style="margin: 40px; line-height: 3;">He <b>leads</b>, <i>restores</i>, <u>walks</u> with <a href="https://example.org/psalm" style="color: red;">us</a>, ' +
  '<span style="font-size: 36px;">loud</span> and <span style="font-size: 12px;">soft</span>.</p>' +
  '<ul><li style="color: green;">rod</li><li>staff</li></ul>' +
  '<table border="4" style="width: 700px; background: yellow;"><tbody><tr><td style="color: red; font-size: 30px;">cup</td><td>oil</td></tr></tbody></table></div>';

describe('paste that fits the document', () => {
  test('a web page pasted: structure and emphasis kept, fonts, colours, backgrounds and fixed sizes left out', async () => {
    // The panel's results box is where the page is shown to be copied: the Bible's arrival must
    // not clear it meanwhile.
    await bibleLoaded(s);
    await copyRendered(WEB_PAGE);
    await loadMarked(s, '<p>|<br></p>');
    await h.xdotool('key', 'ctrl+v');
    await waitUntil(s, "return document.getElementById('editor').textContent.includes('oil')")
      .catch(async (e) => assert.fail(`${e.message}: ${await html()}`));
    const got = await html();
    const sizes = await s.run(`return Array.from(document.querySelectorAll('#editor [style*="font-size"]'),
      (e) => [e.textContent, parseFloat(getComputedStyle(e).fontSize) / parseFloat(getComputedStyle(e.parentNode).fontSize)])`);
    const cases = [
      // [what, holds]
      ['the heading', /<h2>Shepherd<\/h2>/.test(got)],
      ['bold', /<b>leads<\/b>|font-weight: (?:bold|700)[^"]*">leads/.test(got)],
      ['italic', /<i>restores<\/i>|font-style: italic[^"]*">restores/.test(got)],
      ['underline', /<u>walks<\/u>|underline[^"]*">walks/.test(got)],
      ['the link', /<a href="https:\/\/example.org\/psalm">us<\/a>/.test(got)],
      ['the list', /<ul><li>rod<\/li><li>staff<\/li><\/ul>/.test(got)],
      ['the table', /<table><tbody><tr><td>cup<\/td><td>oil<\/td><\/tr><\/tbody><\/table>/.test(got)],
      ['the larger step', sizes.some(([t, r]) => t === 'loud' && r > 1.2)],
      ['the smaller step', sizes.some(([t, r]) => t === 'soft' && r < 0.8)],
      ['no font', !/font-family|face=/.test(got)],
      ['no colour', !/color|rgb\(/.test(got)],
      ['no background', !/background/.test(got)],
      ['no fixed size', !/\d(?:px|pt)/.test(got)],
      ['no spacing or width', !/margin|line-height|width|border/.test(got)],
    ];
    for (const [what, holds] of cases) assert.ok(holds, `${what}: ${got}`);
    // One undo step takes the whole paste back.
    await h.xdotool('key', 'ctrl+z');
    await waitUntil(s, "return document.getElementById('editor').textContent === ''");
  });

  test('Ctrl+Shift+V pastes the text alone', async () => {
    await copyRendered('<p><b style="color: red;">Bold</b> words</p><p>next line</p>');
    await loadMarked(s, '<p>|now</p>');
    await h.xdotool('key', 'ctrl+shift+v');
    await waitUntil(s, "return document.getElementById('editor').textContent.includes('next line')");
    const got = await html();
    assert.doesNotMatch(got, /<b>|<b |style|color/, got);
    assert.match(await text(), /^Bold words\n+next linenow/);
  });

  test('pictures from other places are not fetched, and a dropped page keeps none: its text goes in, and the writer is told', async () => {
    let requests = 0;
    const server = createServer((req, res) => { requests += 1; res.end(); });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    after(() => server.close());
    const port = server.address().port;
    const dot = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
    await loadMarked(s, '<p>|<br></p>');
    await s.run(`const el = document.getElementById('editor');
      const data = new DataTransfer();
      data.setData('text/html', args[0]);
      const at = el.firstChild.getBoundingClientRect();
      el.dispatchEvent(new DragEvent('drop', { dataTransfer: data, clientX: at.left + 2, clientY: at.top + 4, bubbles: true, cancelable: true }));`,
    `<p>far <img src="http://127.0.0.1:${port}/far.png"> <img src="//127.0.0.1:${port}/also.png"> near <img src="${dot}" alt="dot"></p>`);
    await waitUntil(s, "return document.getElementById('editor').textContent.includes('near')");
    await s.run("await (await import('./main.js')).editor.whenPaused()");
    await sleep(500);
    assert.equal(requests, 0);
    const imgs = await s.run("return Array.from(document.querySelectorAll('#editor img'), (i) => i.getAttribute('src'))");
    assert.deepEqual(imgs, []);
    assert.equal(await s.run("return document.getElementById('status-info').textContent"), 'Pictures are not kept in documents yet.');
  });

  test('a whole HTML document from another program opens without anything of its head', async () => {
    const handout = '<!DOCTYPE html>\n<html lang="en">\n<head>\n  <meta charset="utf-8">\n  <meta name="viewport" content="width=device-width">\n' +
      '  <meta name="generator" content="Office">\n  <title>Handout</title>\n  <link rel="stylesheet" href="print.css">\n' +
      '  <style>p { color: red; }</style>\n</head>\n<body>\n  <h1>Handout</h1>\n  <p>Psalm 23 <b>today</b></p>\n</body>\n</html>\n';
    await s.run("const m = await import('./main.js'); m.editor.load({ kind: 'html', content: args[0] }); await m.editor.settled();", handout);
    assert.equal(await html(), '<h1>Handout</h1><p>Psalm 23 <b>today</b></p>');
    // No blank lines before the text: the head left nothing behind.
    assert.equal(await text(), 'Handout\n\nPsalm 23 today\n\n');
  });
});

describe('plain text that keeps what the page shows', () => {
  const SERMON = '<h1>The Shepherd</h1><p>Opening <b>words</b>.</p>' +
    '<ol><li>He leads<ul><li>beside still waters</li><li>in paths<ul><li>of righteousness</li></ul></li></ul></li>' +
    '<li>He restores</li></ol>' + passage('Psalms', 23, 1) + '<ul><li>Amen</li></ul>';

  test('the text of a sermon with nested lists and a quotation: marks, numbers and indents as shown', async () => {
    await setDoc(SERMON);
    assert.equal(await text(), 'The Shepherd\n\nOpening words.\n\n' +
      '1. He leads\n  ◦ beside still waters\n  ◦ in paths\n    ▪ of righteousness\n2. He restores\n' +
      `1 ${KJV.Psalms[22][0]}\n— Psalms 23:1 (KJV)\n` +
      '• Amen');
  });

  test('the question before formatting goes to a text file: Cancel keeps it, Save as Text writes, Ctrl+S then asks no more', async () => {
    const dir = mkdtempSync(join(h.path(''), 'text-'));
    const path = join(dir, 'sermon.txt');
    await setDoc(SERMON);
    await s.run("const m = await import('./main.js'); m.state.filePath = null; m.state.dirty = true; m.refreshStatus();");
    await h.focusWindow('Tessaline');
    await h.xdotool('key', 'F12');
    await h.answerSave(path);
    // Cancel is the default: Enter keeps the document as it was, nothing written.
    await h.focusWindow('Save as plain text\\?');
    await h.xdotool('key', 'Return');
    await h.windowGone('Save as plain text\\?');
    await sleep(300);
    assert.equal(existsSync(path), false);
    assert.equal(await edited(), '• Edited');
    await h.focusWindow('Tessaline');
    await h.xdotool('key', 'F12');
    await h.answerSave(path);
    await h.focusWindow('Save as plain text\\?');
    await h.xdotool('key', 'alt+t');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.equal(readFileSync(path, 'utf8'), await text());
    // Already a text file: Ctrl+S writes without asking.
    await s.run("const m = await import('./main.js'); m.editor.focus(); document.execCommand('insertText', false, 'X');");
    await h.focusWindow('Tessaline');
    await h.xdotool('key', 'ctrl+s');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.ok(await h.noWindow('Save as plain text\\?', 300));
    assert.ok(readFileSync(path, 'utf8').includes('X'));
    // A document without formatting is not asked about.
    const plain = join(dir, 'plain.txt');
    await loadMarked(s, '<p>just words</p><p>more</p>');
    await s.run("const m = await import('./main.js'); m.state.filePath = null; m.state.dirty = true; m.refreshStatus();");
    await h.focusWindow('Tessaline');
    await h.xdotool('key', 'F12');
    await h.answerSave(plain);
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.equal(readFileSync(plain, 'utf8'), 'just words\n\nmore\n\n');
  });
});

describe('small mends', () => {
  test("a quotation's words are counted, its verse numbers and citation are not; a selection shows its time", async () => {
    const psalm = passage('Psalms', 23, 1, 6);
    await setDoc(psalm);
    await waitUntil(s, "return document.getElementById('status-words').textContent.startsWith('118 words')");
    assert.equal(await words(), '118 words · 1 min');
    await s.run("const el = document.getElementById('editor'); getSelection().selectAllChildren(el)");
    await waitUntil(s, "return document.getElementById('status-words').textContent.startsWith('118 of')");
    assert.equal(await words(), '118 of 118 words · 1 min');
    await setDoc(`<p>Read this:</p>${psalm}`);
    await s.run("const t = document.querySelector('#editor p').firstChild; getSelection().setBaseAndExtent(t, 5, t, 9);");
    await waitUntil(s, "return document.getElementById('status-words').textContent.startsWith('1 of 120')");
    assert.equal(await words(), '1 of 120 words · < 1 min');
  });

  test('"• Edited" goes when undo or redo comes back to the saved document', async () => {
    const dir = mkdtempSync(join(h.path(''), 'mark-'));
    const path = join(dir, 'mark.html');
    await loadMarked(s, '<p>Saved|</p>');
    await grant(s, path);
    await s.run("const m = await import('./main.js'); m.state.filePath = args[0]; m.refreshStatus();", path);
    await h.focusWindow('Tessaline');
    // An edit before the save: undone, the document differs from the file again.
    await h.xdotool('type', '!');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === '• Edited'");
    await h.xdotool('key', 'ctrl+s');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    const steps = [
      // [keys, edited mark after them]
      [['type', ' one'], '• Edited'],
      [['key', 'ctrl+z'], ''],
      [['key', 'ctrl+shift+z'], '• Edited'],
      [['key', 'ctrl+z'], ''],
      [['key', 'BackSpace'], '• Edited'],
      [['key', 'ctrl+z'], ''],
      [['key', 'ctrl+z'], '• Edited'],
    ];
    for (const [[how, keys], mark] of steps) {
      const before = await html();
      await h.xdotool(how, ...(how === 'type' ? ['--delay', '20'] : []), keys);
      await waitUntil(s, `return (await import('./main.js')).editor.getHTML() !== ${JSON.stringify(before)} || ${how === 'key' && keys === 'ctrl+z' && mark === '• Edited'}`);
      await waitUntil(s, `return document.getElementById('status-dirty').textContent === ${JSON.stringify(mark)}`, { timeout: 3000 })
        .catch(() => {});
      assert.equal(await edited(), mark, `after ${keys}`);
    }
  });

  test('a paragraph that begins in Hebrew runs right to left; the markup says nothing of it', async () => {
    await loadMarked(s, '<p>שלום עליכם friends</p><p>Peace be with you</p>');
    const [hebrew, english, box] = await s.run(`const ps = document.querySelectorAll('#editor p');
      const edge = (p) => { const r = document.createRange(); r.selectNodeContents(p); return r.getBoundingClientRect(); };
      const b = ps[0].getBoundingClientRect();
      return [edge(ps[0]).right, edge(ps[1]).left, [b.left, b.right]];`);
    assert.ok(Math.abs(hebrew - box[1]) < 2, `Hebrew ends at the right edge: ${hebrew} of ${box}`);
    assert.ok(Math.abs(english - box[0]) < 2, `English starts at the left edge: ${english} of ${box}`);
    assert.equal(await html(), '<p>שלום עליכם friends</p><p>Peace be with you</p>');
  });

  test('an untitled document is proposed under its first heading, or its first words', async () => {
    const dir = mkdtempSync(join(h.path(''), 'name-'));
    const cases = [
      ['<p>intro</p><h2>The Good Shepherd</h2><p>text</p>', 'The Good Shepherd.html'],
      ['<p>When the Lord is my shepherd: I shall not want, ever again</p>', 'When the Lord is my shepherd I shall.html'],
    ];
    for (const [markup, file] of cases) {
      await loadMarked(s, markup);
      await s.run("const m = await import('./main.js'); m.state.filePath = null; m.refreshStatus();");
      await h.focusWindow('Tessaline');
      await h.xdotool('key', 'ctrl+s');
      await h.answerSaveKeepingName(dir);
      await waitUntil(s, `return document.getElementById('status-file').textContent === ${JSON.stringify(file)}`);
      assert.ok(existsSync(join(dir, file)), file);
    }
  });
});
