// The page's entry: the document, its life as a file, the Bible panel, start-up and routing.
import { loadEdition } from './edition.js';
import { Editor } from './editor.js';
import { escapeHTML, loadBible, lookup, referenceLabel, search, searchWords, versesForRef } from './bible.js';
import { referenceIn } from './quoting.js';
import { initReferenceHover, refreshReferences, updateReferences } from './references.js';
import { wireMenu } from './menu.js';
import { blockKindAt, runBlockCommand } from './blocks.js';
import { initFind, openFind } from './find.js';
import { noteChange, noteState, pageReady, startSession } from './session.js';
import { exportPDF, printDocument } from './printing.js';
import { showWordCount } from './words.js';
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
  noteChange();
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
  noteState();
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

export async function withProgress(message, work, delay = PROGRESS_DELAY_MS) {
  let shown = null;
  const timer = setTimeout(() => { shown = showInfo(message, 'progress'); }, delay);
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

export async function askPath(kind, options) {
  if (!hasShell || !shell.dialog) return null;
  try {
    const path = await shell.dialog[kind]({ filters: FILTERS, ...options });
    return typeof path === 'string' ? path : null;
  } catch (e) {
    tellFailure(e);
    return null;
  }
}

// Loads replace the document shown: a save or an export takes the path and the content together,
// after the load under way has settled, and one that started while a save was waiting cancels it.
let loads = 0;
let loadKind = null;
let loadPending = false;
let loadSettled = Promise.resolve();

function beginLoad(kind) {
  loads += 1;
  const serial = loads;
  loadKind = kind;
  loadPending = true;
  let settle;
  loadSettled = new Promise((resolve) => { settle = resolve; });
  return () => {
    if (loads === serial) loadPending = false;
    settle();
  };
}

// True at once when no load is under way and none started since `serial`; otherwise waits for
// the load under way (and for a document still going in, whoever put it there) and gives false,
// with the reason told, when another load started meanwhile. Without a load the answer comes at
// once, so that the content is taken before anything typed next.
function sameDocument(serial, what) {
  if (!loadPending && loads === serial && !editor.filling) return true;
  return (async () => {
    for (;;) {
      if (loadPending) await loadSettled;
      if (loads !== serial) {
        showNotice(loadKind === 'new' ? `${what} cancelled: a new document was started.`
          : `${what} cancelled: another document was opened.`);
        return false;
      }
      if (!editor.filling) return true;
      await editor.settled();
    }
  })();
}

export async function newDoc() {
  if (!(await confirmDiscard())) return;
  const done = beginLoad('new');
  try {
    editor.setHTML('');
    state.filePath = null;
    state.dirty = false;
    refreshStatus();
    refreshReferences(editorEl);
    editor.focus();
  } finally {
    done();
  }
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
  const done = beginLoad('open');
  try {
    // A large file goes in a slice at a time; another New or Open meanwhile takes over. A load
    // that fails, at once or half-way, brings the document shown before back, and the path and
    // the edited mark stay those of that document.
    try {
      if (isHTML(path)) editor.setHTML(text);
      else editor.setText(text);
      if (!(await withProgress('Opening…', () => editor.loading))) return;
    } catch (e) {
      refreshReferences(editorEl);
      tellFailure(`Couldn't open ${path}: ${failureText(e)}`);
      return;
    }
    const leftOut = isHTML(path) ? editor.removed : 0;
    state.filePath = path;
    state.dirty = false;
    refreshStatus();
    refreshReferences(editorEl);
    if (leftOut > 0) {
      showNotice(`Parts of ${baseName(path)} were left out: only text, formatting, lists, tables, links and pictures are kept.`);
    }
    editor.focus();
  } finally {
    done();
  }
}

// Writes the document shown to a path: the path known, or one asked for (always, when `ask` is
// set: Save As), and the content are taken together once any load under way has settled.
export async function saveDoc({ ask = false, proposal = null } = {}) {
  const serial = loads;
  const first = sameDocument(serial, 'Save');
  if (first !== true && !(await first)) return;
  let path = ask ? null : state.filePath;
  if (!path) {
    path = await askPath('save', { defaultPath: proposal ?? `${baseName(state.filePath)}.html` });
    if (!path) return;
    const again = sameDocument(serial, 'Save');
    if (again !== true && !(await again)) return;
  }
  const contents = isHTML(path) ? fragmentToWrite() : editor.getText();
  const taken = revision;
  try {
    await withProgress('Saving…', () => shell.core.invoke('write_file', { path, contents }));
  } catch (e) {
    tellFailure(e);
    return;
  }
  // A document opened during the write is not the one written: its path and mark stay its own.
  if (loads !== serial) return;
  state.filePath = path;
  // What the user typed during the write is not in the file: it stays marked as edited.
  if (revision === taken) state.dirty = false;
  // A failure told earlier is over once the document is written.
  if (infoKind === 'notice') showInfo('', null);
  refreshStatus();
}

// Save As: the document goes to a new path, in the format that path names, and carries it from then
// on. The dialog opens in the current file's folder with its name filled in.
export function saveAs() {
  return saveDoc({ ask: true, proposal: state.filePath || 'Untitled.html' });
}

// A plain-text document keeps its lines' runs of spaces and tabs on screen by a class of this page,
// which another program showing the file knows nothing of; written as HTML, those lines carry the
// rule themselves.
function fragmentToWrite() {
  const html = editor.getHTML();
  return editor.eol === null ? html : html.replaceAll('<p class="pre">', '<p style="white-space: pre-wrap;">');
}

function exportName(path) {
  const base = baseName(path) || 'Untitled';
  return `${base.replace(/\.[^.]+$/, '')}.html`;
}

export async function exportHTML() {
  const serial = loads;
  const first = sameDocument(serial, 'Export');
  if (first !== true && !(await first)) return;
  const path = await askPath('save', { defaultPath: exportName(state.filePath) });
  if (!path) return;
  const again = sameDocument(serial, 'Export');
  if (again !== true && !(await again)) return;
  try {
    const contents = wrapHTMLDocument(editor.getHTML());
    await withProgress('Saving…', () => shell.core.invoke('write_file', { path, contents }));
  } catch (e) {
    tellFailure(e);
    return;
  }
  flashInfo(`Exported ${baseName(path)}`);
}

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

export function quotationHTML(label, body, raw) {
  const inner = raw ? body : escapeHTML(body);
  return `<blockquote style="${QUOTE_STYLE}">${inner} ` +
    `<cite style="${CITE_STYLE}">— ${escapeHTML(label)} (KJV)</cite></blockquote>`;
}

export function insertVerseHTML(label, body, raw) {
  // insertHTML focuses the document, which brings back the caret it had before the panel took the
  // focus, so the block lands where the user left off.
  editor.insertHTML(quotationHTML(label, body, raw));
}

function passageBody(passage) {
  return passage.verses.map((v) => `<sup>${v.verse}</sup> ${escapeHTML(v.text)}`).join(' ');
}

export function insertPassage() {
  const passage = lookup($('ref-input').value);
  if (!passage) {
    flashInfo('Reference not found.');
    return;
  }
  insertVerseHTML(referenceLabel(passage), passageBody(passage), true);
}

// `note`, when given, is a line above the cards that says what kind of hits they are.
export function renderResults(hits, note) {
  const box = $('bible-results');
  box.replaceChildren();
  if (note && hits.length > 0) {
    const line = document.createElement('div');
    line.className = 'results-note';
    line.textContent = note;
    box.appendChild(line);
  }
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

// A phrase as remembered seldom matches the text letter for letter (supplied words stand in
// brackets, commas where memory has none): when the exact search finds nothing, the verses that
// hold all its words are offered instead, and said to be.
export function runSearch() {
  const phrase = $('search-input').value;
  const exact = search(phrase);
  if (exact.length > 0 || phrase.trim() === '') {
    renderResults(exact);
    return;
  }
  renderResults(searchWords(phrase), 'No exact match. Verses with all these words:');
}

// Quoting a reference where it stands

// The reference at a point or range of the document, and its quotation put right after the block
// that holds it; the reference itself stays as typed.
function quoteReferenceIn(range) {
  const found = range ? referenceIn(editorEl, range) : null;
  if (!found) {
    flashInfo('Place the caret on a reference to quote it.');
    return;
  }
  const passage = { book: found.ref.book, chapter: found.ref.chapter, verses: versesForRef(found.ref) };
  const html = quotationHTML(referenceLabel(passage), passageBody(passage), true);
  editor.insertAfterBlock(html, found.node, found.offset);
}

// The selection in the document, or the one it had before the focus went elsewhere.
function documentRange() {
  const sel = window.getSelection();
  if (sel && sel.rangeCount > 0 && editorEl.contains(sel.getRangeAt(0).commonAncestorContainer)) {
    return sel.getRangeAt(0);
  }
  const s = editor.saved;
  if (!s || !editorEl.contains(s.anchor) || !editorEl.contains(s.focus)) return null;
  const range = document.createRange();
  range.setStart(s.anchor, s.anchorOffset);
  if (range.comparePoint(s.focus, s.focusOffset) < 0) range.setStart(s.focus, s.focusOffset);
  else range.setEnd(s.focus, s.focusOffset);
  return range;
}

export function quoteReference() {
  quoteReferenceIn(documentRange());
}

// The document's context menu is the shell's own. On the contextmenu event, which comes before the
// shell builds the menu, the page tells it the item to add for a reference under the pointer;
// choosing that item comes back here.
let menuPoint = null;

function offerMenuItem(e) {
  menuPoint = null;
  let text = '';
  const at = editorEl.contains(e.target) && document.caretRangeFromPoint
    ? document.caretRangeFromPoint(e.clientX, e.clientY) : null;
  if (at && editorEl.contains(at.startContainer)) {
    const found = referenceIn(editorEl, at);
    if (found) {
      menuPoint = at;
      const verses = versesForRef(found.ref);
      text = `Quote ${referenceLabel({ book: found.ref.book, chapter: found.ref.chapter, verses })}`;
    }
  }
  if (hasShell && shell.menu) shell.menu.offer(text).catch(() => {});
}

Object.defineProperty(globalThis, 'tessalineMenuChosen', {
  value: () => {
    const at = menuPoint;
    menuPoint = null;
    quoteReferenceIn(at);
  },
});

// Routing

export const COMMANDS = {
  'new': newDoc,
  'open': openDoc,
  'save': saveDoc,
  'export-html': exportHTML,
  'save-as': saveAs,
  'print': printDocument,
  'export-pdf': exportPDF,
  'toggle-bible': toggleBible,
  'bold': () => editor.exec('bold'),
  'italic': () => editor.exec('italic'),
  'underline': () => editor.exec('underline'),
  'bigger': () => editor.exec('bigger'),
  'smaller': () => editor.exec('smaller'),
  'quote-reference': quoteReference,
  'heading-1': () => setBlockKind('heading-1'),
  'heading-2': () => setBlockKind('heading-2'),
  'paragraph': () => setBlockKind('paragraph'),
  'bullet-list': () => setBlockKind('bullet-list'),
  'numbered-list': () => setBlockKind('numbered-list'),
  'find': () => openFind(false),
  'replace': () => openFind(true),
};

function setBlockKind(kind) {
  runBlockCommand(editor, kind, flashInfo);
  refreshToolbarStates();
}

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
  const kind = blockKindAt(editorEl);
  for (const name of ['heading-1', 'heading-2', 'paragraph', 'bullet-list', 'numbered-list']) {
    const button = document.querySelector(`#toolbar button[data-cmd="${name}"]`);
    if (button) button.classList.toggle('active', kind === name);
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
  // An undo or redo may take away the block the caret was in and leave the caret where it was (the
  // start of an emptied document): no selection change then tells the buttons.
  editorEl.addEventListener('input', (e) => {
    if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') refreshToolbarStates();
  });
  document.addEventListener('contextmenu', offerMenuItem);
  initFind({ editor, tell: flashInfo, keepHistory: keepOwnHistory });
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
  await startSession({ editor, state, refreshStatus, save: saveDoc });
  state.edition = await loadEdition();
  $('edition-badge').textContent = state.edition.displayName;
  if (state.edition.bibleProminent) $('bible-panel').removeAttribute('hidden');
  wireToolbar();
  wireShortcuts();
  refreshStatus();
  showWordCount(editorEl, $('status-words'));
  initReferenceHover(editorEl);
  initCited(editor);
  afterFirstFrame(() => loadBible().then(() => refreshReferences(editorEl), () => {}));
  editor.focus();
  pageReady();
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
