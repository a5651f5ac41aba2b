// The page's entry: the document, its life as a file, the Bible panel, start-up and routing.
import { loadEdition } from './edition.js';
import { Editor } from './editor.js';
import { escapeHTML, loadBible, lookup, referenceLabel, search } from './bible.js';
import { initReferenceHover, refreshReferences, updateReferences } from './references.js';
import { wireMenu } from './menu.js';
import { initCited } from './cited.js';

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
  refTimer = setTimeout(() => updateReferences(editorEl), 160);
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
  if (infoKind === 'notice') showInfo('', null);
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

// The status bar's message area holds one message of one of three kinds: a passing one ('flash')
// goes after 2500 ms; a 'notice' (a failure, or what a load left out) must be read, so it stays
// until the next message or the next edit; a 'progress' message stays until its operation ends.
let infoTimer = null;
let infoKind = null;
// Counts the messages shown, so an operation clears only its own progress message.
let infoSerial = 0;

function showInfo(message, kind) {
  const area = $('status-info');
  area.textContent = message;
  area.title = message;
  area.classList.toggle('notice', !!message && kind === 'notice');
  clearTimeout(infoTimer);
  infoTimer = null;
  infoKind = message ? kind : null;
  infoSerial += 1;
  if (message && kind === 'flash') infoTimer = setTimeout(() => showInfo('', null), 2500);
  return infoSerial;
}

export function flashInfo(message) {
  showInfo(message, 'flash');
}

export function showNotice(message) {
  showInfo(message, 'notice');
}

// The shell rejects with its failure text; anything else thrown is told by its message.
function failureText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return error === undefined || error === null ? '' : String(error);
}

function tellFailure(error) {
  const text = failureText(error);
  if (text) showNotice(text);
}

// Reads and writes of everyday files end within a moment, and a message shown and taken away that
// fast would only flicker. Beyond a delay a user starts to wonder whether anything happens, so a
// longer operation says what it is doing.
const PROGRESS_DELAY_MS = 300;

async function withProgress(message, work) {
  let shown = null;
  const timer = setTimeout(() => { shown = showInfo(message, 'progress'); }, PROGRESS_DELAY_MS);
  try {
    return await work();
  } finally {
    clearTimeout(timer);
    if (shown !== null && shown === infoSerial) showInfo('', null);
  }
}

export async function confirmDiscard() {
  if (!state.dirty) return true;
  const message = 'Discard unsaved changes?';
  if (shell && shell.dialog && typeof shell.dialog.confirm === 'function') {
    try {
      return (await shell.dialog.confirm(message, { title: 'Unsaved changes' })) === true;
    } catch (e) {
      tellFailure(e);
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
  } catch (e) {
    tellFailure(e);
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
  editor.focus();
}

export async function openDoc() {
  if (!(await confirmDiscard())) return;
  const asked = revision;
  const path = await askPath('open', { multiple: false });
  if (!path) return;
  let text;
  try {
    text = await withProgress('Opening…', () => shell.core.invoke('read_file', { path }));
  } catch (e) {
    tellFailure(e);
    return;
  }
  // Edits made while the dialog was up or the file was read would be replaced unasked.
  if (revision !== asked && !(await confirmDiscard())) return;
  let leftOut = 0;
  try {
    if (isHTML(path)) leftOut = editor.setHTML(text);
    else editor.setText(text);
  } catch (e) {
    // The engine gave up on the content (too large for it, say): the path and the edited mark stay
    // those of the document shown before.
    tellFailure(`Couldn't open ${path}: ${failureText(e)}`);
    return;
  }
  // A large file goes in a slice at a time; another New or Open meanwhile takes over.
  if (!(await withProgress('Opening…', () => editor.loading))) return;
  if (isHTML(path)) leftOut = editor.removed;
  state.filePath = path;
  state.dirty = false;
  refreshStatus();
  refreshReferences(editorEl);
  if (leftOut > 0) {
    showNotice(`Parts of ${baseName(path)} were left out: only text, formatting, lists, tables, links and pictures are kept.`);
  }
  editor.focus();
}

export async function saveDoc() {
  let path = state.filePath;
  if (!path) {
    path = await askPath('save', { defaultPath: `${baseName(state.filePath)}.html` });
    if (!path) return;
  }
  // A document still going in is saved whole, once it is all in; otherwise the content is taken
  // now, so that what is typed while the write is under way counts as unsaved.
  if (editor.filling) await editor.settled();
  const contents = isHTML(path) ? editor.getHTML() : editor.getText();
  const taken = revision;
  try {
    await withProgress('Saving…', () => shell.core.invoke('write_file', { path, contents }));
  } catch (e) {
    tellFailure(e);
    return;
  }
  state.filePath = path;
  // What the user typed during the write is not in the file: it stays marked as edited.
  if (revision === taken) state.dirty = false;
  // A failure told earlier is over once the document is written.
  if (infoKind === 'notice') showInfo('', null);
  refreshStatus();
}

function exportName(path) {
  const base = baseName(path) || 'Untitled';
  return `${base.replace(/\.[^.]+$/, '')}.html`;
}

export async function exportHTML() {
  const path = await askPath('save', { defaultPath: exportName(state.filePath) });
  if (!path) return;
  if (editor.filling) await editor.settled();
  try {
    const contents = wrapHTMLDocument(editor.getHTML());
    await withProgress('Saving…', () => shell.core.invoke('write_file', { path, contents }));
  } catch (e) {
    tellFailure(e);
    return;
  }
  flashInfo(`Exported ${baseName(path)}`);
}

// The shell asks this when the window is about to close, to put the same question as New and Open.
Object.defineProperty(globalThis, 'tessalineIsEdited', { value: () => state.dirty });

// Bible panel

const QUOTE_STYLE = 'border-left:3px solid #b23a1f;margin:1em 0;padding-left:1em;color:inherit;';
const CITE_STYLE = 'display:block;font-style:normal;opacity:.7;font-size:.85em;';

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
  // insertHTML focuses the document, which brings back the caret it had before the panel took the
  // focus, so the block lands where the user left off.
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
    // Reachable from the keyboard: Tab to a card, Enter or Space inserts it.
    card.tabIndex = 0;
    card.addEventListener('click', () => insertVerseHTML(hit.ref, hit.text));
    card.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      insertVerseHTML(hit.ref, hit.text);
    });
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

// With Ctrl or Meta held; the key folded to lower case, Shift and Alt playing no part.
const SHORTCUTS = {
  n: 'new', o: 'open', s: 'save', b: 'bold', i: 'italic', u: 'underline', p: 'print', f: 'find', h: 'replace',
};

// Keys that name their modifiers exactly, matched on the key's place on the keyboard so that a
// shifted digit is still that digit whatever the layout makes of it. They are looked at first, and
// none of them is one of the keys above.
const EXACT_SHORTCUTS = [
  { code: 'Digit1', ctrl: true, alt: true, shift: false, cmd: 'heading-1' },
  { code: 'Digit2', ctrl: true, alt: true, shift: false, cmd: 'heading-2' },
  { code: 'Digit0', ctrl: true, alt: true, shift: false, cmd: 'paragraph' },
  { code: 'Digit8', ctrl: true, alt: false, shift: true, cmd: 'bullet-list' },
  { code: 'Digit7', ctrl: true, alt: false, shift: true, cmd: 'numbered-list' },
  { code: 'KeyQ', ctrl: true, alt: false, shift: true, cmd: 'quote-reference' },
  { code: 'KeyE', ctrl: true, alt: false, shift: true, cmd: 'export-pdf' },
  { code: 'F12', ctrl: false, alt: false, shift: false, cmd: 'save-as' },
];

function exactShortcut(e) {
  const ctrl = e.ctrlKey || e.metaKey;
  const hit = EXACT_SHORTCUTS.find((k) => k.code === e.code && k.ctrl === ctrl && k.alt === e.altKey &&
    k.shift === e.shiftKey);
  return hit ? hit.cmd : null;
}

function runCommand(name) {
  const op = Object.prototype.hasOwnProperty.call(COMMANDS, name) ? COMMANDS[name] : null;
  if (op) op();
}

// The action moves the focus into the document; the key's own default must not follow it there
// and break the line the quotation was just put before.
function onEnter(el, action) {
  el.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    action();
  });
}

// Undo and redo: in a panel box they act on that box alone, anywhere else on the document. The
// engine's own history is never used, since the boxes and the document would share it.
function undoKey(e) {
  const key = String(e.key).toLowerCase();
  const redo = (key === 'z' && e.shiftKey) || (key === 'y' && !e.shiftKey);
  if (key !== 'z' && !redo) return false;
  e.preventDefault();
  undoOrRedo(redo);
  return true;
}

function undoOrRedo(redo) {
  const box = boxHistories.get(document.activeElement);
  if (box) box[redo ? 'redo' : 'undo']();
  else if (redo) editor.redo();
  else editor.undo();
}

// The engine's undo and redo commands, asked for by a script, answer from the same histories: the
// engine's own only fires while it still holds steps of its own, and knows nothing of the rest.
const engineCommand = Document.prototype.execCommand;
Document.prototype.execCommand = function execCommand(command, ...rest) {
  const name = String(command).toLowerCase();
  if (this !== document || (name !== 'undo' && name !== 'redo')) return engineCommand.call(this, command, ...rest);
  undoOrRedo(name === 'redo');
  return true;
};

// Each box keeps a small history of its own values: typing runs are undone together, as in the
// document.
const boxHistories = new Map();
function keepOwnHistory(input) {
  const past = [];
  const future = [];
  let typing = false;
  const snapshot = () => ({ value: input.value, start: input.selectionStart, end: input.selectionEnd });
  const apply = (from, to) => {
    if (from.length === 0) return;
    to.push(snapshot());
    const s = from.pop();
    input.value = s.value;
    input.setSelectionRange(s.start, s.end);
    typing = false;
  };
  const history = { undo: () => apply(past, future), redo: () => apply(future, past) };
  boxHistories.set(input, history);
  input.addEventListener('beforeinput', (e) => {
    if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') {
      e.preventDefault();
      history[e.inputType === 'historyUndo' ? 'undo' : 'redo']();
      return;
    }
    const continues = typing && e.inputType === 'insertText' && input.selectionStart === input.selectionEnd;
    if (!continues) past.push(snapshot());
    if (past.length > 200) past.shift();
    future.length = 0;
    typing = e.inputType === 'insertText';
  });
  input.addEventListener('blur', () => { typing = false; });
  input.addEventListener('click', () => { typing = false; });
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
    if (e.target.closest('button[data-cmd], button[aria-haspopup]')) e.preventDefault();
  });
  wireMenu($('more-button'), $('more-menu'), () => editor.focus());
  $('ref-insert').addEventListener('click', insertPassage);
  onEnter($('ref-input'), insertPassage);
  $('search-go').addEventListener('click', runSearch);
  onEnter($('search-input'), runSearch);
  for (const box of [$('ref-input'), $('search-input')]) {
    keepOwnHistory(box);
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') editor.focus();
    });
  }
  document.addEventListener('selectionchange', refreshToolbarStates);
}

export function wireShortcuts() {
  window.addEventListener('keydown', (e) => {
    const exact = exactShortcut(e);
    if (exact) {
      e.preventDefault();
      runCommand(exact);
      return;
    }
    if (!e.ctrlKey && !e.metaKey) return;
    if (undoKey(e)) return;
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
  initCited(editor);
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
