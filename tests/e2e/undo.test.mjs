// Undo and redo never corrupt the document: seeded random editing checked against snapshots, and
// the panel's boxes keep their own histories.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { appForFile, sleep, waitUntil } from '../lib/harness.mjs';
import { seeded, seedsFrom } from '../lib/random.mjs';

const { h, s } = appForFile({ bible: true });

const html = () => s.run("return (await import('./main.js')).editor.getHTML()");

// Each action runs in the page and answers whether it moved the caret or selection (typing runs
// are undone together only while the caret stays where the last keystroke left it).
const PAGE_ACTIONS = {
  type: `document.execCommand('insertText', false, args[0])`,
  backspace: `document.execCommand('delete')`,
  enter: `document.execCommand('insertParagraph')`,
  format: `m.COMMANDS[args[0]]()`,
  quote: `m.insertVerseHTML('John 11:35', 'Jesus wept.')`,
  passage: `document.getElementById('ref-input').value = 'Psalm 117'; m.insertPassage()`,
  undo: `m.COMMANDS.undo()`,
  redo: `m.COMMANDS.redo()`,
  // Puts the caret, or a selection, at random text positions of the document.
  move: `
    const el = document.getElementById('editor');
    const texts = [];
    const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) texts.push(n);
    const sel = getSelection();
    const before = [sel.anchorNode, sel.anchorOffset, sel.focusNode, sel.focusOffset];
    if (texts.length === 0) { sel.collapse(el, el.childNodes.length); }
    else {
      const [i, j, k, l, collapsed] = args[0];
      const a = texts[i % texts.length];
      const b = collapsed ? a : texts[Math.max(i % texts.length, k % texts.length)];
      const ao = j % (a.length + 1);
      const bo = collapsed ? ao : (a === b ? Math.max(ao, l % (b.length + 1)) : l % (b.length + 1));
      sel.setBaseAndExtent(a, ao, b, bo);
    }
    const after = [sel.anchorNode, sel.anchorOffset, sel.focusNode, sel.focusOffset];
    return before.some((v, x) => v !== after[x]);`,
};

const WORDS = ['grace ', 'and', ' peace', 'John 3:16', 'x', ' ', 'Amen.'];
const FORMATS = ['bold', 'italic', 'underline', 'bigger', 'smaller', 'heading-1', 'heading-2', 'paragraph', 'bullet-list', 'numbered-list'];

async function act(kind, arg) {
  return s.run(`const m = await import('./main.js'); ${PAGE_ACTIONS[kind]}`, arg);
}

// Real keys for some of the steps: the engine's own key handling is what users meet.
async function key(kind, arg) {
  if (kind === 'type') await h.xdotool('type', '--delay', '20', arg);
  else if (kind === 'enter') await h.xdotool('key', 'Return');
  else if (kind === 'undo') await h.xdotool('key', 'ctrl+z');
  else if (kind === 'redo') await h.xdotool('key', 'ctrl+shift+z');
  else if (kind === 'format') await h.xdotool('key', `ctrl+${arg[0]}`);
  await h.keysLanded(s);
}

// The words that typing `data` after the character `last` begins.
function wordsBegun(last, data) {
  let count = 0;
  let prev = last;
  for (const ch of data) {
    if (/\S/.test(ch) && (prev === '' || /\s/.test(prev))) count++;
    prev = ch;
  }
  return count;
}

// The history's clock, set by the test: pauses between steps are part of the seeded sequence
// rather than of how busy the machine happens to be.
const setClock = (ms) => s.run(`window.testClock = args[0];
  (await import('./main.js')).editor.useClock(() => window.testClock);`, ms);

async function runSequence(seed, length) {
  const rnd = seeded(seed);
  await s.run(`const { editor } = await import('./main.js');
    editor.setHTML('<p>In the beginning was the Word.</p><p>Psalm 23 is short.</p>');
    editor.focus();`);
  // The model: the document before and after each step, and which steps are undone.
  const done = [];
  let undone = [];
  // The typing run the next keystroke may extend: its kind, when it last grew, its words and its
  // last character. A run ends at a pause of a second, and before a word that would be its 21st.
  let run = null;
  let now = 0;
  const log = [];
  for (let i = 0; i < length; i++) {
    now += rnd(5) === 0 ? 1000 + rnd(600) : rnd(400);
    await setClock(now);
    const roll = rnd(100);
    let kind;
    let arg;
    if (roll < 22) [kind, arg] = ['type', WORDS[rnd(WORDS.length)]];
    else if (roll < 28) kind = 'backspace';
    else if (roll < 34) kind = 'enter';
    else if (roll < 46) [kind, arg] = ['format', FORMATS[rnd(FORMATS.length)]];
    else if (roll < 51) kind = rnd(2) ? 'quote' : 'passage';
    else if (roll < 60) [kind, arg] = ['move', [rnd(50), rnd(60), rnd(50), rnd(60), rnd(3) > 0]];
    else if (roll < 82) kind = 'undo';
    else kind = 'redo';
    // Real keys type a character at a time, so a run that is about to end takes the page's
    // insertion, which the model follows a string at a time.
    const real = (kind === 'type' && !arg.includes(':') && rnd(4) === 0 && !(run && run.words >= 20)) || ((kind === 'undo' || kind === 'redo') && rnd(3) === 0) ||
      (kind === 'enter' && rnd(3) === 0) || (kind === 'format' && ['bold', 'italic', 'underline'].includes(arg) && rnd(3) === 0);
    log.push(`${kind}${arg === undefined ? '' : ` ${JSON.stringify(arg)}`}${real ? ' (keys)' : ''} at ${now} ms`);
    const where = () => `seed ${seed}, step ${i}:\n  ${log.join('\n  ')}`;

    const before = await html();
    let moved = false;
    if (real) await key(kind, kind === 'format' ? arg : arg);
    else moved = await act(kind, arg);
    const after = await html();

    if (kind === 'undo' || kind === 'redo') {
      const from = kind === 'undo' ? done : undone;
      const to = kind === 'undo' ? undone : done;
      const step = from.pop();
      if (step) to.push(step);
      assert.equal(after, step ? (kind === 'undo' ? step.before : step.after) : before, where());
      // With nothing to undo or redo, nothing happened: a typing run goes on.
      if (step) run = null;
      continue;
    }
    if (kind === 'move') {
      if (moved) run = null;
      continue;
    }
    if (after === before) {
      run = null;
      continue;
    }
    undone = [];
    const data = kind === 'type' ? arg : '';
    const coalesce = (kind === 'type' || kind === 'backspace') && run && run.kind === kind && done.length > 0 &&
      now - run.at < 1000 && !(run.words >= 20 && wordsBegun(run.last, data) > 0);
    if (coalesce) done[done.length - 1].after = after;
    else done.push({ before, after });
    if (kind === 'type' || kind === 'backspace') {
      if (!coalesce) run = { kind, words: 0, last: '' };
      run.at = now;
      run.words += wordsBegun(run.last, data);
      if (data) run.last = data[data.length - 1];
    } else {
      run = null;
    }
  }
  // Unwinding everything and winding it up again passes through every state once more.
  while (done.length) {
    const step = done.pop();
    await act('undo');
    assert.equal(await html(), step.before, `seed ${seed}, unwinding`);
    undone.push(step);
  }
  while (undone.length) {
    const step = undone.pop();
    await act('redo');
    assert.equal(await html(), step.after, `seed ${seed}, rewinding`);
  }
}

describe('document history', () => {
  test('seeded editing: every undo gives the document before its step, every redo the one after', async (t) => {
    await h.focusWindow('Tessaline');
    await h.xdotool('mousemove', '500', '400');
    const seeds = seedsFrom(t, 'UNDO_SEED', [11, 2024, 777]);
    for (const seed of seeds) await runSequence(seed, 70);
  });

  test('a size step is one step, its markup kept, the text still selected for the next', async () => {
    await s.run(`const { editor } = await import('./main.js');
      editor.setHTML('<p>Title line here</p><p>other line</p>'); editor.focus();
      const r = document.createRange(); r.selectNodeContents(document.querySelector('#editor p'));
      getSelection().removeAllRanges(); getSelection().addRange(r);`);
    await s.click('#toolbar button[data-cmd="bigger"]');
    await s.click('#toolbar button[data-cmd="bigger"]');
    const bigger = '<p><span style="font-size: 18px;"><span style="font-size: 20px;">Title line here</span></span></p><p>other line</p>';
    assert.equal(await html(), bigger);
    await h.focusWindow('Tessaline');
    await h.xdotool('mousemove', '500', '400');
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    assert.equal(await html(), '<p><span style="font-size: 18px;">Title line here</span></p><p>other line</p>');
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    assert.equal(await html(), '<p>Title line here</p><p>other line</p>');
    await h.xdotool('key', 'ctrl+shift+z', 'ctrl+shift+z');
    await h.keysLanded(s);
    assert.equal(await html(), bigger);
  });
});

describe('typing runs', () => {
  const text = () => s.run("return document.getElementById('editor').innerText.trim()");
  const words = (n, from = 0) => Array.from({ length: n }, (_, i) => `w${from + i + 1}`).join(' ');
  const start = async () => {
    await s.run(`const { editor } = await import('./main.js'); editor.setHTML(''); editor.focus();`);
    await h.focusWindow('Tessaline');
    await h.xdotool('mousemove', '500', '400');
  };
  const undoUntil = async (expected) => {
    await h.xdotool('key', 'ctrl+z');
    await waitUntil(s, `return document.getElementById('editor').innerText.trim() === ${JSON.stringify(expected)}`)
      .catch(async () => assert.equal(await text(), expected));
  };

  test('sixty typed words come back in three presses of Ctrl+Z, twenty words each', async () => {
    await start();
    // Held still, so that only the word rule splits the run, however busy the machine is.
    await setClock(0);
    await h.xdotool('type', '--delay', '8', words(60));
    await waitUntil(s, `return document.getElementById('editor').innerText.trim() === ${JSON.stringify(words(60))}`,
      { timeout: 120000, what: 'the sixty words typed' });
    await undoUntil(words(40));
    await undoUntil(words(20));
    await undoUntil('');
  });

  test('a pause of a second ends a run; Enter does too', async () => {
    await s.run(`(await import('./main.js')).editor.useClock(() => performance.now())`);
    await start();
    await h.xdotool('type', '--delay', '20', 'before the pause');
    // The pause counts from the last key the page handled, not from the last one sent.
    await h.keysLanded(s);
    await sleep(1500);
    await h.xdotool('type', '--delay', '20', ' after');
    await h.xdotool('key', 'Return');
    await h.xdotool('type', '--delay', '20', 'next line');
    await waitUntil(s, "return document.getElementById('editor').innerText.includes('next line')");
    await undoUntil('before the pause after');
    await h.xdotool('key', 'ctrl+z');
    await waitUntil(s, "return (await import('./main.js')).editor.getHTML() === '<p>before the pause after</p>'");
    await undoUntil('before the pause');
    await undoUntil('');
  });
});

describe('panel boxes', () => {
  test('Ctrl+Z in a box undoes the box only; the document\'s undo leaves the boxes and the focus alone', async () => {
    await s.run(`const { editor } = await import('./main.js');
      editor.setHTML('<p>kept</p>'); editor.focus();
      getSelection().collapse(document.querySelector('#editor p').firstChild, 4);
      document.execCommand('insertText', false, ' typed');
      document.getElementById('search-input').value = '';`);
    await h.focusWindow('Tessaline');
    await s.run("document.getElementById('search-input').focus()");
    await h.xdotool('type', '--delay', '30', 'love');
    await h.xdotool('key', 'ctrl+a');
    await h.xdotool('type', '--delay', '30', 'grace');
    await h.keysLanded(s);
    const box = () => s.run("return [document.getElementById('search-input').value, document.activeElement.id, (await import('./main.js')).editor.getHTML()]");
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    assert.deepEqual(await box(), ['love', 'search-input', '<p>kept typed</p>']);
    await h.xdotool('key', 'ctrl+z', 'ctrl+z');
    await h.keysLanded(s);
    assert.deepEqual(await box(), ['', 'search-input', '<p>kept typed</p>']);
    await h.xdotool('key', 'ctrl+shift+z');
    await h.keysLanded(s);
    assert.deepEqual(await box(), ['love', 'search-input', '<p>kept typed</p>']);

    // Back in the document, Ctrl+Z undoes the typing there and nothing else.
    await s.run("(await import('./main.js')).editor.focus()");
    await h.xdotool('key', 'ctrl+z');
    await h.keysLanded(s);
    assert.deepEqual(await box(), ['love', 'editor', '<p>kept</p>']);
  });
});
