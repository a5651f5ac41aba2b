// Heard as well as seen: every control has a name a screen reader speaks (as the engine itself
// computes it), every text is legible in both themes, and the keyboard never lands on a stop nobody
// can see.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Harness, appForFile, waitUntil } from '../lib/harness.mjs';

const { h, s } = appForFile();

// The engine's own accessible name of the element the selector finds.
async function nameOf(session, css) {
  const id = await session.find(css);
  return session.cmd('GET', `/element/${id}/computedlabel`);
}

const NAMES = [
  ['button[data-cmd="new"]', 'New'], ['button[data-cmd="open"]', 'Open'], ['button[data-cmd="save"]', 'Save'],
  ['button[data-cmd="export-html"]', 'Save as HTML…'], ['#more-button', 'More'],
  ['button[data-cmd="bold"]', 'Bold'], ['button[data-cmd="italic"]', 'Italic'], ['button[data-cmd="underline"]', 'Underline'],
  ['button[data-cmd="bigger"]', 'Bigger text'], ['button[data-cmd="smaller"]', 'Smaller text'],
  ['button[data-cmd="heading-1"]', 'Heading 1'], ['button[data-cmd="heading-2"]', 'Heading 2'],
  ['button[data-cmd="paragraph"]', 'Paragraph'], ['button[data-cmd="bullet-list"]', 'Bulleted list'],
  ['button[data-cmd="numbered-list"]', 'Numbered list'], ['button[data-cmd="toggle-bible"]', 'Bible panel'],
  ['#editor', 'Document'], ['#ref-input', 'Reference'], ['#ref-insert', 'Insert'],
  ['#search-input', 'Search the Bible'], ['#search-go', 'Search'],
  ['#find-input', 'Find'], ['#find-case', 'Match case'], ['#find-prev', 'Previous match'], ['#find-next', 'Next match'],
  ['#find-close', 'Close find'], ['#replace-input', 'Replace with'], ['#replace-one', 'Replace'], ['#replace-all', 'Replace all'],
  ['button[data-cmd="new-window"]', 'New Window'], ['#recent-button', 'Open Recent'], ['#spelling-button', 'Spelling'],
  // A menu entry's keys and check mark are for the eye: its name is its words.
  ['button[data-cmd="print"]', 'Print…'], ['button[data-cmd="quote-reference"]', 'Quote Reference'],
  ['button[data-cmd="large-print"]', 'Large Print'], ['button[data-cmd="smart-punctuation"]', 'Smart Punctuation'],
  ['button[data-cmd="clear-formatting"]', 'Clear Formatting'],
];

// Texts of the chrome and what they must reach against what lies behind them.
const TEXTS = ['#status-file', '#status-words', '#status-dirty', '#cited-title', '#edition-badge', '.cited .ref',
  '.cited .count', '#find-count', '.results-note', '#status-info', '#status-zoom', '#status-print',
  '#ref-input::placeholder', '#replace-input::placeholder'];

// Contrast of each text with the first opaque background behind it, as the engine computed both.
const contrasts = (session) => session.run(`
  const rgb = (c) => (c.match(/[\\d.]+/g) || []).map(Number);
  const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((a, v, i) => a + v * [0.2126, 0.7152, 0.0722][i], 0);
  // The engine computes no style for a placeholder: its colour is the one the style sheet gives it
  // (else the engine's own grey), resolved on a probe beside the box.
  const placeholderColour = (el) => {
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) {
        const parts = (rule.selectorText ?? '').split(',').map((p) => p.trim()).filter((p) => p.endsWith('::placeholder'));
        if (!parts.some((p) => el.matches(p.slice(0, -'::placeholder'.length)))) continue;
        const probe = document.createElement('span');
        probe.style.color = rule.style.color;
        el.parentElement.append(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return colour;
      }
    }
    return 'rgb(169, 169, 169)';
  };
  const out = {};
  for (const css of args[0]) {
    // A box's placeholder is read from the box: its own colour, the box's background.
    const [base, pseudo = null] = css.split(/(?=::)/);
    const el = document.querySelector(base);
    if (!el || !(pseudo ? el.placeholder : el.textContent.trim())) { out[css] = 'no text'; continue; }
    let bg = null;
    for (let n = el; n && !bg; n = n.parentElement) {
      const c = rgb(getComputedStyle(n).backgroundColor);
      if (c.length === 3 || (c.length === 4 && c[3] === 1)) bg = c.slice(0, 3);
    }
    const fg = rgb(pseudo ? placeholderColour(el) : getComputedStyle(el).color).slice(0, 3);
    const [a, b] = [lum(fg), lum(bg ?? [255, 255, 255])].sort((x, y) => y - x);
    out[css] = Math.round(((a + 0.05) / (b + 0.05)) * 100) / 100;
  }
  return out;`, TEXTS);

// Puts something into every text of the table: a cited reference, a search note, a find count, a
// message, the edited mark.
const fillTexts = (session) => session.run(`
  const m = await import('./main.js');
  await (await import('./bible.js')).loadBible();
  m.editor.setHTML('<p>See John 3:16 and John 3:16 again.</p>');
  m.markDirty();
  document.getElementById('search-input').value = 'loved the world sent';
  m.runSearch();
  const { openFind } = await import('./readers/find.js');
  openFind(true);
  document.getElementById('find-input').value = 'nothing like this';
  document.getElementById('find-input').dispatchEvent(new Event('input'));
  m.showNotice('Couldn\\'t write /x: denied');
  m.COMMANDS['zoom-in']();
  if (!document.getElementById('status-print').textContent) m.COMMANDS['large-print']();
  await m.editor.whenPaused();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);

describe('names', () => {
  test('every control has the name a screen reader speaks, not its symbol', async () => {
    await s.run("(await import('./readers/find.js')).openFind(true);");
    const got = {};
    for (const [css] of NAMES) got[css] = await nameOf(s, css);
    await s.run("(await import('./readers/find.js')).closeFind();");
    assert.deepEqual(got, Object.fromEntries(NAMES));
  });

  test('the Bible button says whether the panel shows', async () => {
    const state = () => s.run(`const b = document.querySelector('button[data-cmd="toggle-bible"]');
      const plain = document.querySelector('button[data-cmd="new"]');
      return [b.getAttribute('aria-pressed'), getComputedStyle(b).borderTopColor !== getComputedStyle(plain).borderTopColor,
        !document.getElementById('bible-panel').hidden];`);
    assert.deepEqual(await state(), ['true', true, true]);
    await s.click('button[data-cmd="toggle-bible"]');
    await waitUntil(s, "return document.getElementById('bible-panel').hidden");
    assert.deepEqual(await state(), ['false', false, false]);
    await s.click('button[data-cmd="toggle-bible"]');
    await waitUntil(s, "return !document.getElementById('bible-panel').hidden");
    assert.deepEqual(await state(), ['true', true, true]);
  });
});

describe('the keyboard', () => {
  const active = () => s.run(`const a = document.activeElement;
    return a.id || a.dataset.cmd || a.className || a.localName;`);

  test('Tab goes on from the last stop to the first and back, never to an invisible one', async () => {
    await h.focusWindow('Tessaline');
    await s.run("(await import('./main.js')).editor.setHTML(''); document.getElementById('search-go').focus();");
    await h.xdotool('key', 'Tab');
    await waitUntil(s, "return document.activeElement.dataset.cmd === 'new'");
    await h.xdotool('key', 'shift+Tab');
    await waitUntil(s, "return document.activeElement.id === 'search-go'");
    // The find bar's last button likewise.
    await s.run("(await import('./readers/find.js')).openFind(false); document.getElementById('find-close').focus();");
    await h.xdotool('key', 'Tab');
    await waitUntil(s, "return document.activeElement.dataset.cmd === 'new'");
    await s.run("(await import('./readers/find.js')).closeFind();");
  });

  test('Escape on a toolbar button or in the cited list goes back to the document, caret where it was', async () => {
    await h.focusWindow('Tessaline');
    await s.run(`const m = await import('./main.js');
      await (await import('./bible.js')).loadBible();
      m.editor.setHTML('<p>See John 3:16 here.</p>');
      m.editor.focus();
      getSelection().collapse(m.editor.el.firstChild.firstChild, 4);
      await m.editor.whenPaused();`);
    const caret = () => s.run(`const sel = getSelection();
      return [document.activeElement.id, sel.anchorNode.data, sel.anchorOffset];`);
    for (const stop of ['button[data-cmd="italic"]', '#cited-list .cited']) {
      await waitUntil(s, `return !!document.querySelector(${JSON.stringify(stop)})`);
      await s.run(`document.querySelector(${JSON.stringify(stop)}).focus();`);
      assert.notEqual(await active(), 'editor');
      await h.xdotool('key', 'Escape');
      await waitUntil(s, "return document.activeElement.id === 'editor'");
      assert.deepEqual(await caret(), ['editor', 'See John 3:16 here.', 4], stop);
    }
  });
});

describe('legible in both themes', () => {
  test('every text of the chrome reaches 4.5:1 in the light theme', async () => {
    await fillTexts(s);
    const got = await contrasts(s);
    for (const [css, ratio] of Object.entries(got)) assert.ok(ratio >= 4.5, `${css}: ${ratio}`);
  });

  describe('dark', () => {
    const dark = new Harness();
    let session = null;
    before(async () => {
      const theme = process.env.GTK_THEME;
      process.env.GTK_THEME = 'Adwaita:dark';
      try {
        await dark.start();
      } finally {
        if (theme === undefined) delete process.env.GTK_THEME;
        else process.env.GTK_THEME = theme;
      }
      session = await dark.launch();
    });
    after(async () => {
      if (session) await session.quit();
      await dark.stop();
    });

    test('and in the dark theme', async () => {
      assert.equal(await session.run("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
      await fillTexts(session);
      const got = await contrasts(session);
      for (const [css, ratio] of Object.entries(got)) assert.ok(ratio >= 4.5, `${css}: ${ratio}`);
    });
  });
});
