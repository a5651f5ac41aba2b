// The complete application as a writer uses it: typing, saving, opening, exporting, quoting.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, readdirSync, rmSync, existsSync, symlinkSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { appForFile, grant, waitUntil, sleep, settlesTo, movePointer, pageTimersPassed, shellCaughtUp } from '../lib/harness.mjs';
import { Key } from '../lib/webdriver.mjs';

const { h, s } = appForFile({ bible: true });

const QUOTE = 'border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;';
const CITE = 'display:block;font-style:normal;opacity:.7;font-size:.85em;';

// A clean, untitled, empty document with the caret in it.
const reset = () => s.run(`
  const m = await import('./main.js');
  m.editor.setHTML(''); m.state.filePath = null; m.state.dirty = false; m.refreshStatus(); m.flashInfo('');
  m.editor.focus();`);
const status = () => s.run(`return { file: document.getElementById('status-file').textContent,
  dirty: document.getElementById('status-dirty').textContent, info: document.getElementById('status-info').textContent,
  title: document.title, path: (await import('./main.js')).state.filePath }`);
const html = () => s.run("return (await import('./main.js')).editor.getHTML()");
const ranges = () => s.run("const h = CSS.highlights.get('bible-ref'); return h ? [...h].map((r) => r.toString()) : []");
let dirCount = 0;
const freshDir = () => {
  const d = h.path(`out${++dirCount}`);
  mkdirSync(d);
  return d;
};

describe('start-up', () => {
  test('shows the product, opens the panel and puts the caret in the document', async () => {
    const r = await s.run(`return { badge: document.getElementById('edition-badge').textContent,
      panel: !document.getElementById('bible-panel').hidden, focus: document.activeElement.id,
      title: document.title, file: document.getElementById('status-file').textContent,
      entry: CSS.highlights.has('bible-ref') }`);
    assert.deepEqual(r, { badge: 'Tessaline', panel: true, focus: 'editor', title: 'Untitled — Tessaline',
      file: 'Untitled', entry: false });
  });
});

describe('the road of a keystroke', () => {
  beforeEach(reset);

  test('marks the document edited, then underlines and previews the reference', async () => {
    await s.type('#editor', 'As John 3:16 says');
    const st = await status();
    assert.equal(st.dirty, '• Edited');
    assert.equal(st.title, '• Untitled — Tessaline');
    await settlesTo(ranges, ['John 3:16'], 'the typed reference underlined');
    const pos = await s.run(`const [r] = CSS.highlights.get('bible-ref'); const b = r.getBoundingClientRect();
      return { x: Math.round(b.left + 10), y: Math.round(b.top + b.height / 2) }`);
    await movePointer(s, pos.x, pos.y);
    assert.equal(await s.run("return document.querySelector('#ref-tip.on .r').textContent"), 'John 3:16 KJV');
  });
});

describe('the road of a save', () => {
  beforeEach(reset);

  test('proposes the first words as the name, writes the fragment, and saves again without asking', async () => {
    const dir = freshDir();
    await s.type('#editor', 'Hello ');
    await s.click('#toolbar button[data-cmd="bold"]');
    await s.type('#editor', 'world');
    await s.chord(Key.CONTROL, 's');
    await h.answerSaveKeepingName(dir);
    const file = join(dir, 'Hello world.html');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.equal(readFileSync(file, 'utf8'), await html());
    assert.match(readFileSync(file, 'utf8'), /<b>world<\/b>/);
    assert.deepEqual(await status(), { file: 'Hello world.html', dirty: '', info: '', title: 'Hello world.html — Tessaline', path: file });

    await s.type('#editor', '!');
    await s.chord(Key.CONTROL, 's');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''", { what: 'the second save' });
    assert.equal(await h.noWindow('Save File', 300), true);
    assert.match(readFileSync(file, 'utf8'), /!/);
    assert.equal((await status()).dirty, '');
  });

  test('the written format follows the path: text for .txt or no extension, the fragment for .HTM', async () => {
    const dir = freshDir();
    const cases = [['notes.txt', 'text'], ['README', 'text'], ['PAGE.HTM', 'html']];
    for (const [name, kind] of cases) {
      await reset();
      await s.run(`(await import('./main.js')).editor.setHTML('<p>First <b>para</b></p><p>Second &amp; last</p>')`);
      await s.click('#toolbar button[data-cmd="save"]');
      await h.answerSave(join(dir, name));
      if (kind === 'text') {
        // A formatted document going to a text path asks once first.
        await h.focusWindow('Save as plain text\\?');
        await h.xdotool('key', 'alt+t');
        await h.windowGone('Save as plain text\\?');
      }
      await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
      // Text paths get what the engine renders (its innerText), paragraph breaks included.
      const expected = kind === 'html' ? '<p>First <b>para</b></p><p>Second &amp; last</p>' : 'First para\n\nSecond & last\n\n';
      assert.equal(readFileSync(join(dir, name), 'utf8'), expected, name);
    }
  });

  test('edits made while a write is under way stay marked as edited', async () => {
    const dir = freshDir();
    const file = join(dir, 'race.html');
    await grant(s, file);
    const r = await s.run(`
      const m = await import('./main.js');
      m.editor.setHTML('<p>saved part</p>');
      m.state.filePath = args[0];
      const saving = m.saveDoc();
      m.editor.focus();
      document.execCommand('insertText', false, 'typed during the write');
      await saving;
      return m.state.dirty;`, file);
    assert.equal(r, true);
    assert.equal(readFileSync(file, 'utf8'), '<p>saved part</p>');
  });
});

describe('opening', () => {
  beforeEach(reset);

  test('asks before discarding edits: Cancel keeps them, OK opens the file', async () => {
    const file = h.path('letter.html');
    writeFileSync(file, '<p>From the file, see Gen 1:1</p>');
    await s.type('#editor', 'unsaved');
    await s.click('#toolbar button[data-cmd="open"]');
    await h.answerConfirm('Unsaved changes', false);
    await shellCaughtUp(s);
    assert.equal(await h.noWindow('Open File', 300), true);
    assert.equal(await html(), '<p>unsaved</p>');

    await s.click('#toolbar button[data-cmd="open"]');
    await h.answerConfirm('Unsaved changes', true);
    await h.answerOpen(file);
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'letter.html'");
    assert.equal(await html(), '<p>From the file, see Gen 1:1</p>');
    assert.deepEqual(await ranges(), ['Gen 1:1']);
    const st = await status();
    assert.deepEqual([st.dirty, st.title], ['', 'letter.html — Tessaline']);
  });

  test('a cancelled dialog leaves the document as it was, still edited', async () => {
    await s.type('#editor', 'still here');
    await s.click('#toolbar button[data-cmd="open"]');
    await h.answerConfirm('Unsaved changes', true);
    await h.cancelDialog('Open File');
    assert.equal(await html(), '<p>still here</p>');
    assert.equal((await status()).dirty, '• Edited');
  });

  test('edits made while the open dialog is up are not replaced without a question', async () => {
    const file = h.path('incoming.html');
    writeFileSync(file, '<p>incoming</p>');
    await s.click('#toolbar button[data-cmd="open"]');
    await h.focusWindow('Open File');
    await s.type('#editor', 'typed meanwhile');
    await h.answerOpen(file);
    await h.answerConfirm('Unsaved changes', false);
    await shellCaughtUp(s);
    assert.equal(await html(), '<p>typed meanwhile</p>');
    assert.equal((await status()).dirty, '• Edited');
  });

  test('a text file shows literally and saves back byte for byte', async () => {
    const file = h.path('plain.txt');
    const text = 'Line <b>one</b> & more\r\n\r\n\tindented  twice\nlast line without end';
    writeFileSync(file, text);
    await s.click('#toolbar button[data-cmd="open"]');
    await h.answerOpen(file);
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'plain.txt'");
    assert.equal(await s.run("return (await import('./main.js')).editor.getText()"), text);
    assert.deepEqual(await s.run("return [document.querySelectorAll('#editor > p').length, document.querySelectorAll('#editor b').length]"), [3, 0]);
    await s.run("(await import('./main.js')).markDirty()");
    await s.chord(Key.CONTROL, 's');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    assert.equal(readFileSync(file, 'utf8'), text);
  });
});

describe('exporting', () => {
  beforeEach(reset);

  test('proposes the document name as .html and writes the nine-line document', async () => {
    const cases = [
      [null, 'Untitled.html'], ['/docs/notes.txt', 'notes.html'], ['/docs/archive.tar.gz', 'archive.tar.html'],
      ['C:\\docs\\memo.', 'memo..html'], ['/docs/.notes', '.html'], ['/docs/plain', 'plain.html'],
    ];
    for (const [path, proposal] of cases) {
      const dir = freshDir();
      await s.run(`const m = await import('./main.js'); m.editor.setHTML('<p>Body &amp; <i>soul</i></p>\\n<p>two</p>');
        m.state.filePath = args[0]; m.state.dirty = true; m.refreshStatus();`, path);
      await s.click('#toolbar button[data-cmd="export-html"]');
      await h.answerSaveKeepingName(dir);
      // The message of the case before may still show: wait for this one's.
      await waitUntil(s, `return document.getElementById('status-info').textContent === ${JSON.stringify(`Exported ${proposal}`)}`);
      assert.deepEqual(readdirSync(dir), [proposal], String(path));
      assert.equal(readFileSync(join(dir, proposal), 'utf8'),
        // White space between blocks shows nothing and is not kept by the loader.
        '<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n</head>\n<body>\n<p>Body &amp; <i>soul</i></p><p>two</p>\n</body>\n</html>\n');
      const st = await status();
      assert.equal(st.info, `Exported ${proposal}`);
      assert.equal(st.path, path);
      assert.equal(st.dirty, '• Edited');
    }
    await waitUntil(s, "return document.getElementById('status-info').textContent === ''", { what: 'the last message to expire' });
  });

  test('an exported file opens again with nothing of its head left behind', async () => {
    const file = h.path('exported.html');
    writeFileSync(file, '<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n</head>\n<body>\n<p>Back again</p>\n</body>\n</html>\n');
    await s.click('#toolbar button[data-cmd="open"]');
    await h.answerOpen(file);
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'exported.html'");
    assert.equal((await html()).trim(), '<p>Back again</p>');
    assert.equal((await status()).info, '', 'nothing of it was left out');
  });
});

describe('failures are told', () => {
  beforeEach(reset);

  // The failure stays until the next edit, not just for a passing message's 2500 ms.
  async function toldUntilEdit(text) {
    await waitUntil(s, "return document.getElementById('status-info').textContent !== ''");
    assert.equal((await status()).info, text);
    // Longer than a passing message stays, by the page's own timers.
    await pageTimersPassed(s, 2800);
    assert.equal((await status()).info, text);
    await s.type('#editor', '.');
    assert.equal((await status()).info, '');
  }

  test('a save into a folder that went away: the text, the document still edited at its path', async () => {
    const dir = freshDir();
    const file = join(dir, 'doc.html');
    await s.type('#editor', 'kept');
    await s.click('#toolbar button[data-cmd="save"]');
    await h.answerSave(file);
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    rmSync(dir, { recursive: true });
    await s.type('#editor', ' more');
    await s.click('#toolbar button[data-cmd="save"]');
    await waitUntil(s, "return document.getElementById('status-info').textContent !== ''");
    const st = await status();
    assert.deepEqual([st.info, st.dirty, st.path, await html()],
      [`Couldn't write ${file}: No such file or directory (os error 2)`, '• Edited', file, '<p>kept more</p>']);
    assert.equal(existsSync(dir), false);
    await toldUntilEdit(`Couldn't write ${file}: No such file or directory (os error 2)`);
  });

  test('a file neither UTF-8 nor Windows-1252: the text, the document as it was', async () => {
    const file = h.path('latin1.txt');
    // Latin-1 text opens as Windows-1252, which it almost is; 0x81 is no character of either.
    writeFileSync(file, Buffer.from('caf\xe9 cr\xe8me \x81', 'latin1'));
    await s.run(`const m = await import('./main.js'); m.editor.setHTML('<p>mine</p>'); m.state.filePath = '/docs/mine.html';
      m.state.dirty = true; m.refreshStatus();`);
    await s.click('#toolbar button[data-cmd="open"]');
    await h.answerConfirm('Unsaved changes', true);
    await h.answerOpen(file);
    await waitUntil(s, "return document.getElementById('status-info').textContent !== ''");
    const st = await status();
    assert.deepEqual([st.dirty, st.path, st.title, await html()], ['• Edited', '/docs/mine.html', '• mine.html — Tessaline', '<p>mine</p>']);
    await toldUntilEdit(`Couldn't read ${file}: stream did not contain valid UTF-8`);
  });

  test('an export into a missing folder (through a dangling link): the text instead of "Exported"', async () => {
    const dir = freshDir();
    const link = join(dir, 'out.html');
    symlinkSync(join(dir, 'missing', 'out.html'), link);
    await s.type('#editor', 'body');
    await s.click('#toolbar button[data-cmd="export-html"]');
    await h.answerSave(link, { replace: true });
    await waitUntil(s, "return document.getElementById('status-info').textContent !== ''");
    const st = await status();
    assert.deepEqual([st.info, st.dirty, st.path], [`Couldn't write ${link}: No such file or directory (os error 2)`, '• Edited', null]);
    assert.equal(existsSync(join(dir, 'missing')), false);
  });

  test('what an opened file loses is said, and stays until the next edit', async () => {
    const file = h.path('foreign.html');
    writeFileSync(file, '<p class="note" onclick="alert(1)">Dear reader</p><script>alert(2)</script>');
    await s.click('#toolbar button[data-cmd="open"]');
    await h.answerOpen(file);
    await waitUntil(s, "return document.getElementById('status-file').textContent === 'foreign.html'");
    assert.equal(await html(), '<p>Dear reader</p>');
    assert.equal((await status()).dirty, '');
    await toldUntilEdit('Parts of foreign.html were left out: only text, formatting, lists, tables, links and pictures are kept.');
  });
});

describe('long reads and writes', () => {
  beforeEach(reset);

  // A named pipe holds a read or a write until the other end is opened: an operation as long as the
  // test wants. The other end is opened by a child process after `ms`.
  function pipeAfter(ms, script, ...args) {
    const child = spawn('sh', ['-c', `sleep ${ms / 1000}; ${script}`, 'sh', ...args], { stdio: 'ignore' });
    return { done: new Promise((r) => child.on('exit', r)), stop: () => { if (child.exitCode === null) child.kill(); } };
  }
  const watchInfo = () => s.run(`const el = document.getElementById('status-info'); window.__info = [];
    new MutationObserver(() => __info.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);

  test('say Opening… and Saving… while they last, and nothing for quick ones', async () => {
    const dir = freshDir();
    const pipe = join(dir, 'slow.txt');
    execFileSync('mkfifo', [pipe]);
    await watchInfo();
    await s.click('#toolbar button[data-cmd="open"]');
    await h.focusWindow('Open File');
    await h.xdotool('key', 'ctrl+l');
    await h.xdotool('type', '--delay', '5', pipe);
    await sleep(200);
    // Started before the read, so that the window, held while the pipe waits, is sure to come back.
    const writer = pipeAfter(1500, 'printf %s "$1" > "$2"', 'from the pipe', pipe);
    try {
      await h.xdotool('key', 'Return');
      await writer.done;
      await waitUntil(s, "return document.getElementById('status-file').textContent === 'slow.txt'");
    } finally {
      writer.stop();
    }
    assert.equal(await s.run("return document.getElementById('editor').textContent"), 'from the pipe');
    assert.deepEqual(await s.run('return __info.splice(0)'), ['Opening…', '']);

    const copy = join(dir, 'copy.txt');
    await s.type('#editor', ' and back');
    const reader = pipeAfter(1500, 'cat "$1" > "$2"', pipe, copy);
    try {
      await s.click('#toolbar button[data-cmd="save"]');
      await reader.done;
      await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    } finally {
      reader.stop();
    }
    assert.equal(readFileSync(copy, 'utf8'), await s.run("return (await import('./main.js')).editor.getText()"));
    assert.match(readFileSync(copy, 'utf8'), /and back/);
    assert.deepEqual(await s.run('return __info.splice(0)'), ['Saving…', '']);

    await grant(s, join(dir, 'quick.txt'));
    await s.run("(await import('./main.js')).state.filePath = args[0]", join(dir, 'quick.txt'));
    await s.type('#editor', '!');
    await s.click('#toolbar button[data-cmd="save"]');
    await waitUntil(s, "return document.getElementById('status-dirty').textContent === ''");
    // Longer than the delay before a progress message, by the page's own timers.
    await pageTimersPassed(s, 400);
    assert.deepEqual(await s.run('return __info.splice(0)'), []);
  });
});

describe('the road of a quotation', () => {
  beforeEach(reset);

  // What the panel hands to the editor, captured before the engine's insertion reformats it.
  const handedOver = (fn, ...args) => s.run(`const m = await import('./main.js');
    let html = null; m.editor.insertHTML = (h) => { html = h; };
    try { m[args[0]](...args.slice(1)); } finally { delete m.editor.insertHTML; }
    return html;`, fn, ...args);

  test('the quotation blocks are built exactly', async () => {
    assert.equal(await handedOver('insertVerseHTML', 'John 11:35', 'Jesus wept.'),
      `<blockquote style="${QUOTE}">Jesus wept. <cite style="${CITE}">— John 11:35 (KJV)</cite></blockquote>`);
    assert.equal(await handedOver('insertVerseHTML', 'A & <B>', '<sup>1</sup> x', true),
      `<blockquote style="${QUOTE}"><sup>1</sup> x <cite style="${CITE}">— A &amp; &lt;B&gt; (KJV)</cite></blockquote>`);
    assert.equal(await handedOver('insertVerseHTML', 'L', 'a <b> & c'),
      `<blockquote style="${QUOTE}">a &lt;b&gt; &amp; c <cite style="${CITE}">— L (KJV)</cite></blockquote>`);
    await s.run("document.getElementById('ref-input').value = 'Gen 1:1-2'");
    assert.equal(await handedOver('insertPassage'),
      `<blockquote style="${QUOTE}"><sup>1</sup> In the beginning God created the heaven and the earth. <sup>2</sup> ` +
      'And the earth was without form, and void; and darkness [was] upon the face of the deep. And the Spirit of God ' +
      `moved upon the face of the waters. <cite style="${CITE}">— Genesis 1:1-2 (KJV)</cite></blockquote>`);
  });

  test('a typed reference and Enter insert the passage block at the caret', async () => {
    await s.run(`(await import('./main.js')).editor.setHTML('<p>before</p><p>after</p>');
      const t = document.querySelector('#editor p').firstChild; getSelection().collapse(t, 6);`);
    await s.run("document.getElementById('ref-input').value = ''");
    await s.type('#ref-input', `John 11:35${Key.ENTER}`);
    const doc = await html();
    assert.match(doc, /^<p>before<\/p><blockquote style="[^"]*"><sup>35<\/sup> Jesus wept\. <cite style="[^"]*">— John 11:35 \(KJV\)<\/cite>/);
    assert.equal(await s.run("return getComputedStyle(document.querySelector('#editor blockquote')).borderLeftColor"),
      'rgb(178, 58, 31)');
    assert.match(doc, /<p>after<\/p>$/);
    assert.equal((await status()).dirty, '• Edited');
    assert.equal(await s.run('return document.activeElement.id'), 'editor');
    await settlesTo(ranges, ['John 11:35'], 'the inserted passage\'s reference underlined');
    assert.equal(await s.run("return document.getElementById('ref-input').value"), 'John 11:35');
  });

  test('a passage block numbers every verse and cites the whole range', async () => {
    await s.run("document.getElementById('ref-input').value = 'Psalm 23'");
    await s.click('#ref-insert');
    const r = await s.run(`const q = document.querySelector('#editor blockquote');
      return { sups: [...q.querySelectorAll('sup')].map((e) => e.textContent), cite: q.querySelector('cite').textContent }`);
    assert.deepEqual(r, { sups: ['1', '2', '3', '4', '5', '6'], cite: '— Psalms 23:1-6 (KJV)' });
  });

  test('an unknown reference inserts nothing and says so', async () => {
    await s.run("document.getElementById('ref-input').value = 'Jude 5'");
    await s.click('#ref-insert');
    assert.equal(await html(), '');
    assert.equal((await status()).info, 'Reference not found.');
  });

  test('search lists cards; a click inserts the verse without a number', async () => {
    await s.type('#search-input', `jesus wept${Key.ENTER}`);
    const cards = await s.run(`return [...document.querySelectorAll('#bible-results .verse')].map((c) =>
      [c.querySelector('.ref').textContent, c.textContent, c.title])`);
    assert.deepEqual(cards, [['John 11:35', 'John 11:35Jesus wept.', 'Click to insert into the document']]);
    assert.equal(await s.run('return document.activeElement.id'), 'search-input');
    await s.click('#bible-results .verse');
    assert.match(await html(), /^<blockquote style="[^"]*">Jesus wept\. <cite style="[^"]*">— John 11:35 \(KJV\)<\/cite><\/blockquote><p><br><\/p>$/);
    await settlesTo(ranges, ['John 11:35'], 'the inserted verse\'s reference underlined');

    await s.run("document.getElementById('search-input').value = 'love'");
    await s.click('#search-go');
    assert.equal(await s.run("return document.querySelectorAll('#bible-results .verse').length"), 100);
    await s.run("document.getElementById('search-input').value = '   '");
    await s.click('#search-go');
    assert.equal(await s.run("return document.getElementById('bible-results').textContent"), 'No results.');
  });

  test('the panel hides and shows again with its contents, moving the focus', async () => {
    await s.click('#toolbar button[data-cmd="toggle-bible"]');
    assert.deepEqual(await s.run("return [document.getElementById('bible-panel').hidden, document.activeElement.id]"), [true, 'editor']);
    await s.click('#toolbar button[data-cmd="toggle-bible"]');
    assert.deepEqual(await s.run(`return [document.getElementById('bible-panel').hidden, document.activeElement.id,
      document.getElementById('status-info').textContent]`), [false, 'ref-input', '']);
  });
});

describe('shortcuts', () => {
  beforeEach(reset);

  test('Ctrl+S with Caps Lock, Ctrl+Shift+S and Meta+S all save', async () => {
    for (const keys of [[Key.CONTROL, 'S'], [Key.CONTROL, Key.SHIFT, 's'], [Key.META, 's']]) {
      await s.type('#editor', 'x');
      await s.chord(...keys);
      await h.cancelDialog('Save File');
    }
  });

  test('Ctrl+B from the panel formats the document; Ctrl+Z undoes, other Ctrl keys keep the engine\'s behaviour', async () => {
    await s.click('#search-input');
    await s.chord(Key.CONTROL, 'b');
    assert.equal(await s.run('return document.activeElement.id'), 'editor');
    assert.equal((await status()).dirty, '• Edited');
    await s.type('#editor', 'strong');
    assert.equal(await html(), '<p><b>strong</b></p>');

    await s.run("window.__keys = []; window.addEventListener('keydown', (e) => __keys.push([e.key, e.defaultPrevented]))");
    for (const k of ['a', 'e', 'i']) await s.chord(Key.CONTROL, k);
    assert.deepEqual((await s.run('return __keys')).filter(([k]) => k !== 'Control'), [['a', false], ['e', false], ['i', true]]);
    const italic = await html();

    // Real keys: Ctrl+Z takes the italic back, then the typing; Ctrl+Shift+Z brings the typing again.
    await h.focusWindow('Tessaline');
    await h.xdotool('mousemove', '400', '300');
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    assert.notEqual(italic, '<p><b>strong</b></p>');
    assert.equal(await html(), '<p><b>strong</b></p>');
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    assert.equal(await html(), '');
    await h.xdotool('key', 'ctrl+shift+z');
    await h.keysLanded(s);
    assert.equal(await html(), '<p><b>strong</b></p>');
  });
});
