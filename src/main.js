// The page's entry: the document, its life as a file, the Bible panel, start-up and routing.
import { loadEdition } from './edition.js';
import { Editor } from './editor.js';
import { escapeHTML, loadBible, lookup, referenceLabel, search } from './bible.js';
import { initReferenceHover, refreshReferences } from './references.js';

const shell = globalThis.__SHELL__;
const hasShell = !!(shell && shell.core && typeof shell.core.invoke === 'function');

const $ = (id) => document.getElementById(id);

export const state = { filePath: null, dirty: false, edition: null };
// Counts every change, also while already edited, so that a save or an open can tell whether
// the user changed the document while a dialog was up or a file was being read or written.
let revision = 0;

const editorEl = $('editor');
export const editor = new Editor(editorEl, markDirty);

let refTimer = null;
function scheduleRefs() {
  clearTimeout(refTimer);
  refTimer = setTimeout(() => refreshReferences(editorEl), 160);
}
editorEl.addEventListener('input', scheduleRefs);

// Document workflow

export const FILTERS = [
  { name: 'HTML', extensions: ['html', 'htm'] },
  { name: 'Text', extensions: ['txt', 'text'] },
];

export function isHTML(path) {
  return /\.html?$/i.test(path);
}

export function baseName(path) {
  if (!path) return 'Untitled';
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function wrapHTMLDocument(fragment) {
  return `<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n</head>\n<body>\n${fragment}\n</body>\n</html>\n`;
}

export function markDirty() {
  revision += 1;
  if (state.dirty) return;
  state.dirty = true;
  refreshStatus();
}

export function refreshStatus() {
  $('status-file').textContent = baseName(state.filePath);
  $('status-dirty').textContent = state.dirty ? '• Edited' : '';
  if (state.edition) {
    document.title = `${state.dirty ? '• ' : ''}${baseName(state.filePath)} — ${state.edition.displayName}`;
  }
}

let infoTimer = null;
export function flashInfo(message) {
  $('status-info').textContent = message;
  clearTimeout(infoTimer);
  infoTimer = null;
  if (message) infoTimer = setTimeout(() => { $('status-info').textContent = ''; }, 2500);
}

export async function confirmDiscard() {
  if (!state.dirty) return true;
  const message = 'Discard unsaved changes?';
  if (shell && shell.dialog && typeof shell.dialog.confirm === 'function') {
    try {
      return (await shell.dialog.confirm(message, { title: 'Unsaved changes' })) === true;
    } catch {
      return false;
    }
  }
  return window.confirm(message);
}

async function askPath(kind, options) {
  if (!hasShell || !shell.dialog) return null;
  try {
    const path = await shell.dialog[kind]({ ...options, filters: FILTERS });
    return typeof path === 'string' ? path : null;
  } catch {
    return null;
  }
}

export async function newDoc() {
  if (!(await confirmDiscard())) return;
  editor.setHTML('');
  state.filePath = null;
  state.dirty = false;
  refreshStatus();
  refreshReferences(editorEl);
}

export async function openDoc() {
  if (!(await confirmDiscard())) return;
  const asked = revision;
  const path = await askPath('open', { multiple: false });
  if (!path) return;
  let text;
  try {
    text = await shell.core.invoke('read_file', { path });
  } catch {
    return;
  }
  // Edits made while the dialog was up or the file was read would be replaced unasked.
  if (revision !== asked && !(await confirmDiscard())) return;
  if (isHTML(path)) editor.setHTML(text);
  else editor.setText(text);
  state.filePath = path;
  state.dirty = false;
  refreshStatus();
  refreshReferences(editorEl);
}

export async function saveDoc() {
  let path = state.filePath;
  if (!path) {
    path = await askPath('save', { defaultPath: `${baseName(state.filePath)}.html` });
    if (!path) return;
  }
  const contents = isHTML(path) ? editor.getHTML() : editorEl.innerText;
  const taken = revision;
  try {
    await shell.core.invoke('write_file', { path, contents });
  } catch {
    return;
  }
  state.filePath = path;
  // What the user typed during the write is not in the file: it stays marked as edited.
  if (revision === taken) state.dirty = false;
  refreshStatus();
}

function exportName(path) {
  const base = baseName(path) || 'Untitled';
  return `${base.replace(/\.[^.]+$/, '')}.html`;
}

export async function exportHTML() {
  const path = await askPath('save', { defaultPath: exportName(state.filePath) });
  if (!path) return;
  try {
    await shell.core.invoke('write_file', { path, contents: wrapHTMLDocument(editor.getHTML()) });
  } catch {
    return;
  }
  flashInfo(`Exported ${baseName(path)}`);
}

// The shell asks this when the window is about to close, to put the same question as New and Open.
Object.defineProperty(globalThis, 'tessalineIsEdited', { value: () => state.dirty });

// Bible panel

const QUOTE_STYLE = 'border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;';
const CITE_STYLE = 'display:block;font-style:normal;opacity:.7;font-size:.85em;';

// The caret the document last had, so that a quotation lands there even after the panel took
// the focus.
let lastCaret = null;
function rememberCaret() {
  if (selectionInEditor()) lastCaret = window.getSelection().getRangeAt(0).cloneRange();
}

function selectionInEditor() {
  const sel = window.getSelection();
  return !!sel && sel.rangeCount > 0 && editorEl.contains(sel.getRangeAt(0).commonAncestorContainer);
}

export async function toggleBible() {
  const panel = $('bible-panel');
  if (panel.hasAttribute('hidden')) {
    panel.removeAttribute('hidden');
    flashInfo('Loading Bible…');
    try {
      await loadBible();
    } catch {
      return;
    }
    flashInfo('');
    $('ref-input').focus();
  } else {
    panel.setAttribute('hidden', '');
    editor.focus();
  }
}

export function insertVerseHTML(label, body, raw) {
  const inner = raw ? body : escapeHTML(body);
  const html = `<blockquote style="${QUOTE_STYLE}">${inner} ` +
    `<cite style="${CITE_STYLE}">— ${escapeHTML(label)} (KJV)</cite></blockquote>`;
  const caret = selectionInEditor() ? null : lastCaret;
  editor.focus();
  if (caret && editorEl.contains(caret.commonAncestorContainer)) {
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(caret);
  }
  editor.insertHTML(html);
}

export function insertPassage() {
  const passage = lookup($('ref-input').value);
  if (!passage) {
    flashInfo('Reference not found.');
    return;
  }
  const body = passage.verses.map((v) => `<sup>${v.verse}</sup> ${escapeHTML(v.text)}`).join(' ');
  insertVerseHTML(referenceLabel(passage), body, true);
}

export function renderResults(hits) {
  const box = $('bible-results');
  box.replaceChildren();
  for (const hit of hits) {
    const card = document.createElement('div');
    card.className = 'verse';
    card.title = 'Click to insert into the document';
    card.innerHTML = `<span class="ref">${escapeHTML(hit.ref)}</span>${escapeHTML(hit.text)}`;
    card.addEventListener('click', () => insertVerseHTML(hit.ref, hit.text));
    box.appendChild(card);
  }
  if (hits.length === 0) box.textContent = 'No results.';
}

export function runSearch() {
  renderResults(search($('search-input').value));
}

// Routing

export const COMMANDS = {
  'new': newDoc,
  'open': openDoc,
  'save': saveDoc,
  'export-html': exportHTML,
  'toggle-bible': toggleBible,
  'bold': () => editor.exec('bold'),
  'italic': () => editor.exec('italic'),
  'underline': () => editor.exec('underline'),
  'bigger': () => editor.exec('bigger'),
  'smaller': () => editor.exec('smaller'),
};

const SHORTCUTS = { n: 'new', o: 'open', s: 'save', b: 'bold', i: 'italic', u: 'underline' };

function runCommand(name) {
  const op = Object.prototype.hasOwnProperty.call(COMMANDS, name) ? COMMANDS[name] : null;
  if (op) op();
}

function onEnter(el, action) {
  el.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') action();
  });
}

export function refreshToolbarStates() {
  const states = editor.activeStates();
  for (const name of ['bold', 'italic', 'underline']) {
    const button = document.querySelector(`#toolbar button[data-cmd="${name}"]`);
    if (button) button.classList.toggle('active', states[name]);
  }
}

export function wireToolbar() {
  const toolbar = $('toolbar');
  toolbar.addEventListener('click', (e) => {
    const button = e.target.closest('button[data-cmd]');
    if (button && toolbar.contains(button)) runCommand(button.dataset.cmd);
  });
  // A press on a toolbar button must not pull the focus, and with it the selection, out of the
  // document that the button is about to format.
  toolbar.addEventListener('mousedown', (e) => {
    if (e.target.closest('button[data-cmd]')) e.preventDefault();
  });
  $('ref-insert').addEventListener('click', insertPassage);
  onEnter($('ref-input'), insertPassage);
  $('search-go').addEventListener('click', runSearch);
  onEnter($('search-input'), runSearch);
  document.addEventListener('selectionchange', () => {
    rememberCaret();
    refreshToolbarStates();
  });
}

export function wireShortcuts() {
  window.addEventListener('keydown', (e) => {
    if (!e.ctrlKey && !e.metaKey) return;
    const name = SHORTCUTS[String(e.key).toLowerCase()];
    if (!name) return;
    e.preventDefault();
    runCommand(name);
  });
}

async function main() {
  state.edition = await loadEdition();
  $('edition-badge').textContent = state.edition.displayName;
  if (state.edition.bibleProminent) $('bible-panel').removeAttribute('hidden');
  wireToolbar();
  wireShortcuts();
  refreshStatus();
  initReferenceHover(editorEl);
  afterFirstFrame(() => loadBible().then(() => refreshReferences(editorEl), () => {}));
  editor.focus();
}

// Receiving and parsing 4 MB keeps the engine busy; started at once, it held the window's first
// frame back by a fifth of a second. It starts once that frame is out (or after a second, should
// frames be held back, as for a window that is not shown).
function afterFirstFrame(fn) {
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    fn();
  };
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(start, 0)));
  setTimeout(start, 1000);
}

main();
