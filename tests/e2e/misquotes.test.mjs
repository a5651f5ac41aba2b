// Quotations whose words no longer read as the KJV are asked about before the document travels as
// the KJV: Print, Export PDF, Export Word Document and Export OpenDocument Text. Review shows the
// first such quotation and sends nothing; going ahead sends the document as it stands, with nothing
// of the question in it. Saving HTML, the writer's own file, asks nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { appForFile, waitFor, waitUntil } from '../lib/harness.mjs';
import { PYTHON } from '../lib/python.mjs';
import { passage } from '../lib/quotations.mjs';

const run = promisify(execFile);
const READER = new URL('../unit/office_reader.py', import.meta.url).pathname;
const { h, s } = appForFile({ bible: true, a11y: true });

const TITLE = 'Quotations differ from the KJV';
const TEXT = '2 quotations no longer read as the KJV text of their citation.';
// One quotation true to the text, then two whose words were changed.
const DOC = '<p>Opening.</p>' + passage('John', 3, 16) +
  passage('Psalms', 23, 1).replace('shall not want', 'shall never want') + '<p>Between.</p>' +
  passage('John', 11, 35).replace('Jesus wept.', 'Jesus wept much.') + '<p>End.</p>';

async function load() {
  await s.run(`const m = await import('./main.js');
    m.editor.setHTML(args[0]);
    await m.editor.settled();
    m.state.dirty = false;
    m.refreshStatus();
    m.editor.el.focus();
    getSelection().collapse(m.editor.el.lastChild, 1);
    await m.editor.whenPaused();`, DOC);
  await waitUntil(s, "return document.querySelectorAll('#fidelity-marks .fidelity-mark').length === 2");
}

async function fromMenu(cmd) {
  await s.click('#more-button');
  await s.click(`button[data-cmd="${cmd}"]`);
}

const everything = (node) => (node ? [node, ...(node.children ?? []).flatMap(everything)] : []);

// The question's own words and buttons, as the accessibility bus reads them once it is up.
async function question() {
  await h.focusWindow(TITLE);
  return waitFor('the question and its buttons', async () => {
    // The bus names a message dialog by its kind, not its title.
    const nodes = everything(await h.accessibleTree('Information'));
    const buttons = nodes.filter((n) => n.role === 'push button').map((n) => n.name);
    const labels = nodes.filter((n) => n.role === 'label').map((n) => n.name);
    return buttons.length === 2 ? { buttons, text: labels.includes(TEXT), title: labels.includes(TITLE) } : null;
  });
}

const selected = () => s.run(`const sel = getSelection();
  const quote = sel.anchorNode && (sel.anchorNode.nodeType === 1 ? sel.anchorNode : sel.anchorNode.parentNode).closest('#editor blockquote');
  return { cite: quote?.querySelector('cite').textContent ?? null, text: sel.toString().includes('shall never want'),
    inView: quote ? quote.getBoundingClientRect().top >= 0 && quote.getBoundingClientRect().bottom <= innerHeight : false };`);

const CASES = [
  { cmd: 'export-docx', anyway: 'Export Anyway', key: 'alt+e', file: 'told.docx' },
  { cmd: 'export-odt', anyway: 'Export Anyway', key: 'alt+e', file: 'told.odt' },
  { cmd: 'export-pdf', anyway: 'Export Anyway', key: 'alt+e', then: 'Save File' },
  { cmd: 'print', anyway: 'Print Anyway', key: 'alt+p', then: 'Print' },
];

test('each way out as the KJV asks first; Review shows the first differing quotation and sends nothing', async () => {
  for (const c of CASES) {
    await load();
    await fromMenu(c.cmd);
    assert.deepEqual(await question(), { buttons: ['Review', c.anyway], text: true, title: true }, c.cmd);
    // Review is the default: Return answers it.
    await h.xdotool('key', 'Return');
    await h.windowGone(TITLE);
    await waitUntil(s, "return getSelection().toString() !== ''");
    assert.deepEqual(await selected(), { cite: '— Psalms 23:1 (KJV)', text: true, inView: true }, c.cmd);
    assert.equal(await h.noWindow(c.then ?? 'Save File'), true, c.cmd);
  }
});

test('going ahead sends the document as it stands, and nothing of the question goes into the file', async () => {
  for (const c of CASES) {
    await load();
    await fromMenu(c.cmd);
    await question();
    await h.xdotool('key', c.key);
    await h.windowGone(TITLE);
    if (c.then) {
      await h.cancelDialog(c.then);
      continue;
    }
    await h.answerSave(h.path(c.file));
    await waitUntil(s, `return document.getElementById('status-info').textContent === 'Exported ${c.file}'`, { timeout: 30000 });
    const { stdout } = await run(PYTHON, [READER, h.path(c.file)]);
    const text = JSON.parse(stdout).paragraphs.map((p) => p.runs.map((r) => r.text).join('')).join('\n');
    assert.match(text, /shall never want/, c.file);
    assert.match(text, /Jesus wept much\./, c.file);
    assert.doesNotMatch(text, /differ|no longer read/i, c.file);
  }
});

test('saving HTML asks nothing and keeps the quotations as they stand', async () => {
  await load();
  await s.click('button[data-cmd="save"]');
  await h.focusWindow('Save File');
  assert.equal(await h.windowShown(TITLE), false);
  await h.answerSave(h.path('kept.html'));
  await waitUntil(s, "return (await import('./main.js')).state.filePath !== null");
  const html = readFileSync(h.path('kept.html'), 'utf8');
  assert.match(html, /shall never want/);
  assert.doesNotMatch(html, /differ|no longer read/i);
});
