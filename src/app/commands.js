// Every user action as a named command: one table, `COMMANDS`, which the toolbar, the menu and the
// keyboard all reach; the keys that run them; and the one route of undo and redo (in a panel box
// that box's own history, anywhere else the document's).
import { blockKindAt, inEmptySubItem, inListItem, runBlockCommand, runItemCommand } from '../editor/blocks.js';
import { cellAt, moveToCell } from '../editor/cells.js';
import { exportHTML, exportOffice, newDoc, openDoc, openPath, saveAs, saveDoc } from './file.js';
import { initFind, openFind } from '../readers/find.js';
import { moveFocus } from './focus.js';
import { wireMenu, wireSubmenu } from './menu.js';
import { exportPDF, printDocument, toggleLargePrint } from './printing.js';
import { resetZoom, spellingEntries, toggleSmartPunctuation, toggleSpelling, zoomStep } from './choices.js';
import { shell } from './shell.js';
import { flashInfo, tellFailure } from './status.js';

// The one editor, handed down by the page's entry.
let editor = null;

export function initCommands(theEditor) {
  editor = theEditor;
  editor.onNotice(flashInfo);
}

const $ = (id) => document.getElementById(id);

function setBlockKind(kind) {
  runBlockCommand(editor, kind, flashInfo);
  refreshToolbarStates();
}

// Undo and redo: in a panel box they act on that box alone, anywhere else on the document. The
// engine's own history is never used, since the boxes and the document would share it.
function undoOrRedo(redo) {
  const box = boxHistories.get(document.activeElement);
  if (box) box[redo ? 'redo' : 'undo']();
  else if (redo) editor.redo();
  else editor.undo();
}

// Tab in the document: in a list item it makes the item a sub-item; elsewhere it is a character
// of the text, typed as a key types it.
function indentOrTab() {
  if (editor.busy) return;
  if (inListItem(editor.el)) runItemCommand(editor, false);
  else editor.type('\t');
  refreshToolbarStates();
}

function outdent() {
  if (inListItem(editor.el)) runItemCommand(editor, true);
  refreshToolbarStates();
}

// Tab and Shift+Tab in a table: the next cell and the one before, as in a word processor; past the
// last cell or before the first the caret stays where it is.
function toCell(backwards) {
  if (editor.busy) return;
  moveToCell(editor.el, backwards);
  refreshToolbarStates();
}

// Plain text from the clipboard, through the editor's one paste path. The engine lets a page read
// the clipboard (a paste it starts itself, or the asynchronous clipboard) only when that page put
// there what it holds, and refuses it otherwise without asking anyone: so the shell reads it.
async function pastePlain() {
  if (editor.busy) return;
  let held = null;
  try {
    held = await shell.desktop.clipboardText();
  } catch {
    held = null;
  }
  if (!editor.pasteText({ text: held?.text ?? null, html: held?.html ?? null })) flashInfo('The clipboard holds no text.');
}

// Windows: each is a process of the shell's own; closing goes through the close question, as the
// window manager's close does. A window is all a process has, so quitting closes it too.
function windowCall(call) {
  shell.desktop[call]().catch(tellFailure);
}

// The recent files as the menu lists them: name, and the folder beneath.
async function recentEntries() {
  const files = await shell.desktop.recent();
  return (Array.isArray(files) ? files : []).map((f) => ({ label: f.name, detail: f.folder, title: f.path, value: f.path }));
}

export const COMMANDS = {
  'new': newDoc,
  'open': openDoc,
  'new-window': () => windowCall('newWindow'),
  'close-window': () => windowCall('closeWindow'),
  'quit': () => windowCall('closeWindow'),
  'save': saveDoc,
  'export-html': exportHTML,
  'save-as': saveAs,
  'print': printDocument,
  'export-pdf': exportPDF,
  'large-print': toggleLargePrint,
  'export-docx': () => exportOffice('docx'),
  'export-odt': () => exportOffice('odt'),
  'bold': () => editor.exec('bold'),
  'italic': () => editor.exec('italic'),
  'underline': () => editor.exec('underline'),
  'bigger': () => editor.exec('bigger'),
  'smaller': () => editor.exec('smaller'),
  'heading-1': () => setBlockKind('heading-1'),
  'heading-2': () => setBlockKind('heading-2'),
  'paragraph': () => setBlockKind('paragraph'),
  'bullet-list': () => setBlockKind('bullet-list'),
  'numbered-list': () => setBlockKind('numbered-list'),
  'find': () => openFind(false),
  'replace': () => openFind(true),
  'indent-item': indentOrTab,
  'outdent-item': outdent,
  'next-cell': () => toCell(false),
  'previous-cell': () => toCell(true),
  'paste-plain': pastePlain,
  'next-stop': () => moveFocus(editor, false),
  'previous-stop': () => moveFocus(editor, true),
  'undo': () => undoOrRedo(false),
  'redo': () => undoOrRedo(true),
  'zoom-in': () => zoomStep(1),
  'zoom-out': () => zoomStep(-1),
  'zoom-reset': resetZoom,
  'smart-punctuation': toggleSmartPunctuation,
  'clear-formatting': () => editor.clearFormatting(),
};

// With Ctrl or Meta held; the key folded to lower case, Shift and Alt playing no part.
const SHORTCUTS = {
  n: 'new', o: 'open', s: 'save', b: 'bold', i: 'italic', u: 'underline', p: 'print', f: 'find', h: 'replace',
  w: 'close-window', q: 'quit',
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
  { code: 'KeyN', ctrl: true, alt: false, shift: true, cmd: 'new-window' },
  { code: 'KeyL', ctrl: true, alt: false, shift: true, cmd: 'library' },
  { code: 'F12', ctrl: false, alt: false, shift: false, cmd: 'save-as' },
  { code: 'F6', ctrl: false, alt: false, shift: false, cmd: 'switch-focus' },
  { code: 'F6', ctrl: false, alt: false, shift: true, cmd: 'switch-focus' },
  { code: 'Tab', ctrl: true, alt: false, shift: false, cmd: 'switch-focus' },
  { code: 'Tab', ctrl: true, alt: false, shift: true, cmd: 'switch-focus' },
  { code: 'KeyV', ctrl: true, alt: false, shift: true, cmd: 'paste-plain' },
  { code: 'Space', ctrl: true, alt: false, shift: false, cmd: 'clear-formatting' },
];

// The zoom keys, by the character they type, as browsers take them: Ctrl with "=" or "+" (shifted or
// not, on whichever key the layout has it, or the keypad's), "-", and "0" for the usual size.
function zoomShortcut(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  if (e.key === '=' || e.key === '+' || e.code === 'NumpadAdd') return 'zoom-in';
  if (e.key === '-' || e.code === 'NumpadSubtract') return 'zoom-out';
  if ((e.key === '0' && !e.shiftKey) || e.code === 'Numpad0') return 'zoom-reset';
  return null;
}

// Keys that mean something only with the caret in the document: Tab and Shift+Tab move between a
// table's cells, or move list items (or type a tab), Enter on an empty sub-item goes one level out.
function documentKey(e) {
  if (e.ctrlKey || e.metaKey || e.altKey || !editor.el.contains(e.target)) return null;
  // The engine names Shift+Tab's key "Unidentified"; its place on the keyboard is Tab's.
  if ((e.key === 'Tab' || e.code === 'Tab') && cellAt(editor.el)) return e.shiftKey ? 'previous-cell' : 'next-cell';
  if (e.key === 'Tab' || e.code === 'Tab') return e.shiftKey ? 'outdent-item' : 'indent-item';
  if (e.key === 'Enter' && !e.shiftKey && inEmptySubItem(editor.el)) return 'outdent-item';
  return null;
}

// Tab and Shift+Tab anywhere else take the focus from stop to stop, unless the control holding the
// focus took the key itself.
function focusKey(e) {
  if ((e.key !== 'Tab' && e.code !== 'Tab') || e.ctrlKey || e.altKey || e.metaKey || e.defaultPrevented) return null;
  return e.shiftKey ? 'previous-stop' : 'next-stop';
}

function exactShortcut(e) {
  const ctrl = e.ctrlKey || e.metaKey;
  const hit = EXACT_SHORTCUTS.find((k) => k.code === e.code && k.ctrl === ctrl && k.alt === e.altKey &&
    k.shift === e.shiftKey);
  return hit ? hit.cmd : null;
}

// Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo.
function undoShortcut(e) {
  const key = String(e.key).toLowerCase();
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !e.shiftKey) return 'redo';
  return null;
}

function ctrlShortcut(e) {
  if (!e.ctrlKey && !e.metaKey) return null;
  return undoShortcut(e) ?? SHORTCUTS[String(e.key).toLowerCase()] ?? null;
}

// Every key the page takes, in one order: keys with exact modifiers, the zoom, the document's own
// keys, moving the focus, then Ctrl with a letter.
function keyCommand(e) {
  return exactShortcut(e) ?? zoomShortcut(e) ?? documentKey(e) ?? focusKey(e) ?? ctrlShortcut(e);
}

// Commands of the layers above (the Bible panel's), added to the one table by their owners.
export function addCommands(table) {
  Object.assign(COMMANDS, table);
}

export function runCommand(name) {
  const op = Object.prototype.hasOwnProperty.call(COMMANDS, name) ? COMMANDS[name] : null;
  if (op) op();
}

// Each box keeps a small history of its own values: typing runs are undone together, as in the
// document.
const boxHistories = new Map();
export function keepOwnHistory(input) {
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
  const kind = blockKindAt(editor.el);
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
  wireSubmenu($('recent-button'), $('recent-menu'), recentEntries, openPath, { empty: 'No recent files' });
  wireSubmenu($('spelling-button'), $('spelling-menu'), spellingEntries, toggleSpelling, { empty: 'No dictionaries installed' });
  document.addEventListener('selectionchange', refreshToolbarStates);
  // An undo or redo may take away the block the caret was in and leave the caret where it was (the
  // start of an emptied document): no selection change then tells the buttons.
  editor.onUpdate((u) => {
    if (u.origin === 'undo' || u.origin === 'redo') refreshToolbarStates();
  });
  initFind({ editor, tell: flashInfo, keepHistory: keepOwnHistory });
}

export function wireShortcuts() {
  window.addEventListener('keydown', (e) => {
    if (e.isComposing) return;
    const name = keyCommand(e);
    if (!name) return;
    e.preventDefault();
    runCommand(name);
  });
}
