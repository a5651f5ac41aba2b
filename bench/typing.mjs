// Real keys (xdotool) typed into the real window, timed in the page from the key's keydown to the
// end of the frame that shows it. Each reference-dense document is measured next to its twin
// without references, a sermon next to an empty document, in the same run. Then the time of an
// ordinary key is split: page handlers, the engine's edit, and the frame (style, layout, paint),
// and what history, underlining and spell checking add, each found by switching it off. Beside the
// time from key down to frame, the processor time the application's processes spent per key, which
// other work on the machine disturbs far less.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Harness, bibleLoaded, sleep, waitUntil } from '../tests/lib/harness.mjs';
import { children, threadTicks } from './procs.mjs';
import { dense, manuscriptHTML, sermon } from './docs-refs.mjs';

const KEYS = process.env.KEYS || 'and so we read again ';
const DELAY = 125; // 8 keys a second: faster than the highlighting's pause, as a writer types

const h = new Harness();
await h.start();
const s = await h.launch();
try {
  await bibleLoaded(s);
  const win = await h.focusWindow('Tessaline');
  const appPid = Number(await h.xdotool('getwindowpid', win));
  const ticks = () => [appPid, ...children(appPid)].reduce((sum, pid) => {
    try {
      const f = readFileSync(`/proc/${pid}/stat`, 'utf8').slice(readFileSync(`/proc/${pid}/stat`, 'utf8').lastIndexOf(')') + 2).split(' ');
      return sum + Number(f[11]) + Number(f[12]);
    } catch {
      return sum;
    }
  }, 0);
  await s.run(`
    const times = window.__keyTimes = [];
    let cur = null;
    const now = () => performance.now();
    // One channel for the whole run: with a new channel a key, whose ports are never closed, the
    // processor time of every key grew with each document typed, by 13 ms a key after nine.
    const ch = new MessageChannel();
    const framed = [];
    ch.port1.onmessage = () => {
      const t = framed.shift();
      t.done = now();
      times.push(t);
    };
    addEventListener('keydown', (e) => {
      const t = cur = { t0: now(), stamp: e.timeStamp };
      requestAnimationFrame(() => {
        t.frame = now();
        framed.push(t);
        ch.port2.postMessage(0);
      });
    }, true);
    addEventListener('beforeinput', () => { if (cur) cur.before = now(); }, true);
    addEventListener('input', () => { if (cur) cur.inputStart = now(); }, true);
    addEventListener('input', () => { if (cur) cur.inputEnd = now(); });`);

  // Loads the markup, underlines it, and puts the caret in the middle of the block at `where`
  // (0 first, 1 last), scrolled into view.
  const load = (html, where) => s.run(`
    const { editor } = await import('./main.js');
    const { refreshReferences } = await import('./references.js');
    const el = document.getElementById('editor');
    editor.setHTML(args[0]);
    await editor.loading;
    refreshReferences(el);
    editor.focus();
    const blocks = el.children;
    if (blocks.length) {
      const b = blocks[Math.min(blocks.length - 1, Math.floor(args[1] * blocks.length))];
      const w = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
      const t = w.nextNode();
      getSelection().collapse(t, args[1] === 1 ? t.length : t.length >> 1);
      b.scrollIntoView({ block: 'center' });
    }
    await new Promise((r) => setTimeout(r, 600));`, html, where);

  const type = async () => {
    await s.run('window.__keyTimes.length = 0;');
    const cpu0 = ticks();
    const threads0 = threadTicks([appPid, ...children(appPid)]);
    await h.xdotool('type', '--delay', String(DELAY), KEYS);
    // Every key's frame, or no figure at all: a median of the keys that happened to arrive is not one.
    await waitUntil(s, `return window.__keyTimes.length >= ${KEYS.length}`, { timeout: 30000, what: `the frames of all ${KEYS.length} keys` });
    const cpu = ((ticks() - cpu0) * 10) / KEYS.length;
    const threads1 = threadTicks([appPid, ...children(appPid)]);
    const per = (k) => ((threads1[k] - threads0[k]) * 10) / KEYS.length;
    await sleep(400);
    const t = await s.run('return window.__keyTimes');
    const med = (f) => {
      const v = t.map(f).filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
      return v[v.length >> 1];
    };
    return {
      total: med((k) => k.done - k.t0),
      waited: med((k) => k.t0 - k.stamp),
      handlersBefore: med((k) => k.before - k.t0),
      edit: med((k) => k.inputStart - k.before),
      handlersAfter: med((k) => k.inputEnd - k.inputStart),
      toFrame: med((k) => k.frame - k.inputEnd),
      frame: med((k) => k.done - k.frame),
      keys: t.length,
      cpu,
      page: per('page'),
      painting: per('painting'),
    };
  };

  // The first keys of a run load what typing needs (spelling dictionaries and the like).
  await load('', 0);
  await type();

  const ms = (x) => `${x.toFixed(1)} ms`;
  // Rounds of each, taken in turns, so that a burst of other work on the machine weighs on both;
  // with two, the ratio of one pair moved between 0.9 and 1.5 from run to run.
  const ROUNDS = Number(process.env.ROUNDS || 4);
  const mean = (...rs) => Object.fromEntries(Object.keys(rs[0]).map((k) => [k, rs.reduce((sum, r) => sum + r[k], 0) / rs.length]));
  // `setup` runs after each load (a script for the page).
  const pair = async (label, html, baseHTML, where, baseLabel, twinHTML, setup = '') => {
    const rounds = { a: [], b: [] };
    for (let i = 0; i < ROUNDS; i++) {
      await load(html, where);
      if (setup) await s.run(setup);
      rounds.a.push(await type());
      await load(baseHTML, where);
      if (setup) await s.run(setup);
      rounds.b.push(await type());
    }
    const a = mean(...rounds.a);
    const b = mean(...rounds.b);
    console.log(`${label}: key down to frame ${ms(a.total)}, ${baseLabel} ${ms(b.total)} (ratio ${(a.total / b.total).toFixed(2)}; ` +
      `goal <= 1.2); processor time a key ${ms(a.cpu)}, ${baseLabel} ${ms(b.cpu)} (ratio ${(a.cpu / b.cpu).toFixed(2)})\n` +
      `  of it the page's thread ${ms(a.page)}, ${baseLabel} ${ms(b.page)}; painting and compositing ${ms(a.painting)}, ` +
      `${baseLabel} ${ms(b.painting)}`);
    if (twinHTML !== undefined) {
      // The same words without their references: what the document costs the editor by itself.
      await load(twinHTML, where);
      const c = await type();
      console.log(`  the same without its references: key down to frame ${ms(c.total)}, processor ${ms(c.cpu)} ` +
        `(page's thread ${ms(c.page)}, painting and compositing ${ms(c.painting)})`);
    }
    return a;
  };

  const empty = '';
  await pair('sermon, 1,500 words, 12 references', sermon(), empty, 1, 'empty document', sermon({ withRefs: false }));
  await pair('the same sermon as one paragraph', sermon({ onePara: true }), empty, 1, 'empty document',
    sermon({ onePara: true, withRefs: false }));
  // What the engine alone makes of one long paragraph: no reference, no spell checking, next to
  // an empty document likewise unchecked.
  const unchecked = "document.getElementById('editor').spellcheck = false;";
  await pair('the same paragraph without references or spell checking', sermon({ onePara: true, withRefs: false }), empty, 1,
    'empty document unchecked', undefined, unchecked);
  await s.run("document.getElementById('editor').spellcheck = true;");
  for (const kb of [100, 300, 1000]) {
    await pair(`${kb} KB of short paragraphs, each citing a verse`, dense(kb * 1000), dense(kb * 1000, false), 0.5,
      'without references');
  }
  await pair('1 MB of long paragraphs, about 5,000 references', manuscriptHTML(), manuscriptHTML(false), 0.5,
    'without references');

  await load(sermon({ onePara: true }), 1);
  const one = await type();
  console.log(`split of a key at the end of the one-paragraph sermon (total ${ms(one.total)}, processor ${ms(one.cpu)}):\n` +
    `  handlers before the edit ${ms(one.handlersBefore)}, engine's edit ${ms(one.edit)}, input handlers ${ms(one.handlersAfter)}, ` +
    `until the frame ${ms(one.toFrame)}, frame (style, layout, paint) ${ms(one.frame)}`);

  // Where an ordinary key's time goes, in 1 MB of dense references.
  await load(dense(1_000_000), 0.5);
  const split = (r) => `handlers before the edit ${ms(r.handlersBefore)}, engine's edit ${ms(r.edit)}, ` +
    `input handlers ${ms(r.handlersAfter)}, until the frame ${ms(r.toFrame)}, frame (style, layout, paint) ${ms(r.frame)}`;
  const full = await type();
  console.log(`split of a key in 1 MB of dense references (total ${ms(full.total)}, processor ${ms(full.cpu)}: page's thread ` +
    `${ms(full.page)}, painting and compositing ${ms(full.painting)}):\n  ${split(full)}`);
  // What a part costs: runs with it and without it in turns, so that a burst of other work on the
  // machine weighs on both sides of the difference.
  // `off` and `on` are scripts for the page, or functions run here.
  const without = async (label, off, on) => {
    const rounds = { with: [], without: [] };
    const act = (what) => (typeof what === 'function' ? what() : s.run(what));
    for (let i = 0; i < ROUNDS; i++) {
      rounds.with.push(await type());
      await act(off);
      await sleep(300);
      rounds.without.push(await type());
      await act(on);
      await sleep(300);
    }
    const a = mean(...rounds.with);
    const r = mean(...rounds.without);
    console.log(`  without ${label}: ${ms(r.total)}, processor ${ms(r.cpu)}; with it in the same turns ${ms(a.total)}, ` +
      `processor ${ms(a.cpu)} (it costs ${ms(a.total - r.total)}, processor ${ms(a.cpu - r.cpu)}, of it painting and ` +
      `compositing ${ms(a.painting - r.painting)})`);
  };
  await without('spell checking', "document.getElementById('editor').spellcheck = false;",
    "document.getElementById('editor').spellcheck = true;");
  // The checker's word lists with the Bible's words and without (a list of the dictionaries' words
  // alone): it reads a list again when the file changes, at its next word.
  const folder = join(h.path('data'), 'tessaline', 'spelling');
  const lists = Object.fromEntries(readdirSync(folder).filter((f) => f.endsWith('.dic'))
    .map((f) => [join(folder, f), readFileSync(join(folder, f), 'utf8')]));
  await without("the Bible's words known to the spell checker",
    () => { for (const path of Object.keys(lists)) writeFileSync(path, ''); },
    () => { for (const [path, text] of Object.entries(lists)) writeFileSync(path, text); });
  await without('underlining', "window.__hl = CSS.highlights.get('bible-ref'); CSS.highlights.delete('bible-ref');",
    "CSS.highlights.set('bible-ref', window.__hl);");
  await without('the change records', "(await import('./main.js')).editor.changes.observer.disconnect();",
    "const { editor } = await import('./main.js'); editor.changes.observer.observe(editor.el, " +
    "{ subtree: true, childList: true, characterData: true, characterDataOldValue: true, attributes: true, attributeOldValue: true });");
} finally {
  await s.quit();
  await h.stop();
}
