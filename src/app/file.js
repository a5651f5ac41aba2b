// The document as a file: its path and edited mark, the status bar's file name and the page title,
// and new, open, save, save as and export. One function writes the document out (documentAs): the
// saved file, every export, the crash copy and the shell's fallback write on closing all come from
// it.
import { toDocx } from '../office/export-docx.js';
import { toOdt } from '../office/export-odt.js';
import { NOT_READABLE, fromDocx } from '../office/import-docx.js';
import { NOT_READABLE as NOT_OPENDOCUMENT, fromOdt } from '../office/import-odt.js';
import { documentModel } from '../document/model.js';
import { askConfirm, askOpen, askSave, hasShell, invoke, readBytes, shell, writeBytes } from './shell.js';
import { clearNotice, failureText, flashInfo, showNotice, tellFailure, withProgress } from './status.js';
import { clearToSend } from './misquotes.js';

const $ = (id) => document.getElementById(id);

// `proposal`: the name a first save proposes for a document opened from a file it must not write
// over (a Word document).
export const state = { filePath: null, dirty: false, edition: null, proposal: null };
// Counts every edit, also while already edited, so that a save or an open can tell whether the
// user changed the document while a dialog was up or a file was being read or written.
let revision = 0;
const statusListeners = [];

// The history's position when the document was last loaded or saved: undo or redo back to it
// brings the document back as it is on disk.
let savedMark = 0;

// The one editor, handed down by the page's entry.
let editor = null;

export function initFile(theEditor) {
  editor = theEditor;
}

// Every update but a load is an edit, except an undo or redo that arrives where the document was
// saved. The editor's change callback.
export function noteUpdate(update) {
  if (update.origin === 'load') return;
  if ((update.origin === 'undo' || update.origin === 'redo') && editor.atMark(savedMark)) {
    revision += 1;
    if (state.dirty) {
      state.dirty = false;
      refreshStatus();
    }
    return;
  }
  markDirty();
}

function markSaved() {
  savedMark = editor.historyMark();
}

export const FILTERS = [
  { name: 'HTML', extensions: ['html', 'htm'] },
  { name: 'Text', extensions: ['txt', 'text'] },
];
// What Open also takes: Word documents and OpenDocument texts come in as new, untitled documents.
const OPEN_FILTERS = [...FILTERS, { name: 'Word documents', extensions: ['docx'] },
  { name: 'OpenDocument text', extensions: ['odt'] }];
// A word processor's file, by its extension: how it is read, and what a failure to read it says.
const WORD_PROCESSOR = [
  { ext: /\.docx$/i, read: fromDocx, notReadable: NOT_READABLE },
  { ext: /\.odt$/i, read: fromOdt, notReadable: NOT_OPENDOCUMENT },
];
const wordProcessorOf = (path) => WORD_PROCESSOR.find((kind) => kind.ext.test(path)) ?? null;
const isOfficeFile = (path) => wordProcessorOf(path) !== null;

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

// The form a file at `path` holds the document in: its HTML fragment for an .html or .htm path
// (and for a document without a path, which is saved as HTML first), its rendered text for any
// other.
export const formFor = (path) => (path && !isHTML(path) ? 'text' : 'html');

// The document written out: every save, Save As, export, the crash copy and the drafts take it
// here, and only here. `form` is 'html', 'text', 'docx' or 'odt'; `purpose`:
//   'file'    the document as a file of that form holds it: { kind, content, eol? } (a save, and the
//             copy the shell keeps, which it writes itself when the page cannot);
//   'export'  a file made to share: for 'html' a standalone page, for 'docx' and 'odt' the bytes
//             (a promise; the document is read at once, the file made after: `paper` may be a
//             promise too);
//   'pieces'  what 'file' gives, the content as pieces to be joined, { kind, pieces, eol? }, for
//             'html' and 'text': a long document written out over several tasks (the copy the
//             shell keeps), unchanged meanwhile.
// A plain-text document keeps its lines' runs of spaces and tabs on screen by a class of this
// page, which another program showing the file knows nothing of; written as HTML, those lines
// carry the rule themselves. Reading the document never changes it.
export function documentAs(form, purpose = 'file', { title = '', paper = 'a4' } = {}) {
  if (form === 'docx' || form === 'odt') {
    const model = documentModel(editor.el, title);
    return (async () => OFFICE[form].build(model, { title, paper: await paper }))();
  }
  const kind = form === 'text' ? 'text' : 'html';
  const shape = kind === 'text' ? { kind, eol: editor.eol ?? '\n' } : { kind };
  const pieces = piecesAs(kind);
  if (purpose === 'pieces') return { ...shape, pieces };
  const content = Array.from(pieces).join('');
  return purpose === 'export' ? wrapHTMLDocument(content) : { ...shape, content };
}

function* piecesAs(kind) {
  if (kind === 'text' || editor.eol === null) {
    yield* editor.serialPieces(kind);
    return;
  }
  for (const piece of editor.serialPieces(kind)) yield piece.replaceAll('<p class="pre">', '<p style="white-space: pre-wrap;">');
}

// What a save to `path` writes.
export function contentFor(path) {
  return documentAs(formFor(path), 'file');
}

export function markDirty() {
  revision += 1;
  clearNotice();
  if (state.dirty) return;
  state.dirty = true;
  refreshStatus();
}

// fn() whenever the edited mark or the path may have changed.
export function onStatus(fn) {
  statusListeners.push(fn);
}

export function refreshStatus() {
  $('status-file').textContent = state.filePath ? baseName(state.filePath) : baseName(state.proposal);
  $('status-dirty').textContent = state.dirty ? '• Edited' : '';
  if (state.edition) {
    document.title = `${state.dirty ? '• ' : ''}${baseName(state.filePath)} — ${state.edition.displayName}`;
  }
  for (const fn of statusListeners) fn();
}

export async function confirmDiscard() {
  if (!state.dirty) return true;
  try {
    return await askConfirm('Discard unsaved changes?', 'Unsaved changes');
  } catch (e) {
    tellFailure(e);
    return false;
  }
}

export async function askPath(kind, options) {
  try {
    return await (kind === 'open' ? askOpen : askSave)({ filters: FILTERS, ...options });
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
  if (!loadPending && loads === serial && !editor.busy) return true;
  return (async () => {
    for (;;) {
      if (loadPending) await loadSettled;
      if (loads !== serial) {
        showNotice(loadKind === 'new' ? `${what} cancelled: a new document was started.`
          : `${what} cancelled: another document was opened.`);
        return false;
      }
      if (!editor.busy) return true;
      await editor.settled();
    }
  })();
}

// While a large document goes in: the path, proposal, edited mark and history mark of the last
// document that was all in, which a load that fails goes back to.
let lastWhole = null;

// Puts a document in place of the one shown, as a load: { kind, content, eol? }, with its path and
// edited mark. Used by open and by a copy brought back after a crash.
export async function loadDocument(doc, { path = null, dirty = false } = {}) {
  lastWhole = null;
  editor.load(doc);
  await editor.settled();
  markSaved();
  state.filePath = path;
  state.dirty = dirty;
  refreshStatus();
}

// The desktop hears of the file this window now has: it goes on the recent files, and an opened
// one that another window of the program has open too is told.
async function noteFile(path, { opened = false } = {}) {
  try {
    const answer = await shell.desktop.opened(path);
    if (opened && answer && answer.alsoOpen) showNotice(`${baseName(path)} is also open in another window.`);
  } catch {
    // The recent files and the other windows are a convenience; the document is open all the same.
  }
}

export async function newDoc() {
  if (!(await confirmDiscard())) return;
  const done = beginLoad('new');
  try {
    lastWhole = null;
    editor.load({ kind: 'html', content: '' });
    markSaved();
    state.filePath = null;
    state.proposal = null;
    state.dirty = false;
    refreshStatus();
    editor.focus();
  } finally {
    done();
  }
  noteFile(null);
}

export async function openDoc() {
  if (!(await confirmDiscard())) return;
  const asked = revision;
  const path = await askPath('open', { multiple: false, filters: OPEN_FILTERS });
  if (!path) return;
  await readAndLoad(path, asked);
}

// Opens the file at `path` as Open does, without the dialog: a file given on the command line,
// dropped on the window or chosen among the recent files.
// Gives whether it went ahead: false when the writer kept the document shown.
export async function openPath(path) {
  if (typeof path !== 'string' || !path) return false;
  if (!(await confirmDiscard())) return false;
  await readAndLoad(path, revision, { named: true });
  return true;
}

// The file's content as the loader takes it: { kind, content, leftOut, encoding? }. A word
// processor's file is read as bytes and comes in as HTML, with what it could not bring named.
async function readDocument(path) {
  const office = wordProcessorOf(path);
  if (!office && !isHTML(path)) return readPlainText(path);
  if (!office) {
    const text = await withProgress('Opening…', () => invoke('read_file', { path }));
    return { kind: isHTML(path) ? 'html' : 'text', content: text, leftOut: [] };
  }
  const bytes = await withProgress('Opening…', () => readBytes(path));
  try {
    const { html, leftOut } = await withProgress('Opening…', () => office.read(bytes));
    return { kind: 'html', content: html, leftOut };
  } catch (e) {
    throw { code: 'open', path, cause: e && e.message === office.notReadable ? office.notReadable : failureText(e) };
  }
}

// A plain-text file: UTF-8, or Windows-1252 where an older Windows program wrote it (the shell says
// which it was); `encoding` names the latter, as the writer is told after it opened.
async function readPlainText(path) {
  const { text, encoding } = await withProgress('Opening…', () => invoke('read_text', { path }));
  return { kind: 'text', content: text, leftOut: [], encoding };
}

function encodingNotice(path, encoding) {
  return encoding === 'windows-1252' ? `Opened ${baseName(path)} as Windows-1252 text; saving writes UTF-8.` : '';
}

async function readAndLoad(path, asked, { named = false } = {}) {
  let doc;
  try {
    doc = await readDocument(path);
  } catch (e) {
    // A read of a path the writer did not just pick in the dialog is told as what was being done.
    tellFailure(named ? failureText(e, { code: 'open', path }) : e);
    return;
  }
  // Edits made while the dialog was up or the file was read would be replaced unasked.
  if (revision !== asked && !(await confirmDiscard())) return;
  const done = beginLoad('open');
  const serial = loads;
  let opened = false;
  // What the document shown has, unless a large one is still going in: then what the last document
  // that was all in had, which a load that fails goes back to.
  const before = lastWhole ?? { filePath: state.filePath, proposal: state.proposal, dirty: state.dirty, mark: savedMark };
  const failed = (e) => {
    lastWhole = null;
    Object.assign(state, { filePath: before.filePath, proposal: before.proposal, dirty: before.dirty });
    savedMark = before.mark;
    refreshStatus();
    tellFailure({ code: 'open', path, cause: failureText(e) });
  };
  try {
    // A large file goes in a slice at a time; another New or Open meanwhile takes over. A load
    // that fails, at once or half-way, brings the document shown before back, and the path and
    // the edited mark stay those of that document.
    try {
      editor.load({ kind: doc.kind, content: doc.content });
    } catch (e) {
      failed(e);
      return;
    }
    // The document is open from its first part on: its name shows, and the writer may edit it
    // while the rest goes in (which a save waits for).
    lastWhole = editor.busy ? before : null;
    markSaved();
    // A word processor's file is never written over: it comes in as a new document named after it.
    state.filePath = isOfficeFile(path) ? null : path;
    state.proposal = isOfficeFile(path) ? `${path.replace(/\.(?:docx|odt)$/i, '')}.html` : null;
    state.dirty = false;
    refreshStatus();
    if (editor.busy) editor.focus();
    try {
      if (!(await withProgress('Opening…', () => editor.loading))) return;
    } catch (e) {
      failed(e);
      return;
    }
    lastWhole = null;
    const removed = doc.kind === 'html' ? editor.removed : 0;
    opened = true;
    // A failure told about the document before is over once another one is open.
    clearNotice();
    const notices = [];
    if (encodingNotice(path, doc.encoding)) {
      notices.push(encodingNotice(path, doc.encoding));
    } else if (doc.leftOut.length > 0) {
      notices.push(`Parts of ${baseName(path)} were left out: ${doc.leftOut.join(', ')}.`);
    } else if (removed > 0) {
      notices.push(`Parts of ${baseName(path)} were left out: only text, formatting, lists, tables, links and pictures are kept.`);
    }
    // Nothing is fetched from the network: such a picture stands as its address.
    if (doc.kind === 'html' && editor.remotePictures > 0) notices.push(`Remote pictures in ${baseName(path)} are not loaded.`);
    if (notices.length > 0) showNotice(notices.join(' '));
    editor.focus();
  } finally {
    done();
  }
  if (opened && loads === serial) await noteFile(path, { opened: true });
}

// Writes the document shown to a path: the path known, or one asked for (always, when `ask` is
// set: Save As), and the content are taken together once any load under way has settled.
export async function saveDoc({ ask = false, proposal = null } = {}) {
  const serial = loads;
  const first = sameDocument(serial, 'Save');
  if (first !== true && !(await first)) return;
  let path = ask ? null : state.filePath;
  if (!path) {
    path = await askPath('save', { defaultPath: proposal ?? state.proposal ?? `${proposedName()}.html` });
    if (!path) return;
    const again = sameDocument(serial, 'Save');
    if (again !== true && !(await again)) return;
  }
  // A document with formatting going to a text file for the first time loses it: asked once.
  if (!isHTML(path) && (ask || !state.filePath || isHTML(state.filePath)) && holdsFormatting()) {
    let yes;
    try {
      yes = await askConfirm("Bold, italic, sizes and headings' styles are lost; lists keep their marks.",
        'Save as plain text?', { ok: 'Save as _Text' });
    } catch (e) {
      tellFailure(e);
      return;
    }
    if (!yes) return;
    const still = sameDocument(serial, 'Save');
    if (still !== true && !(await still)) return;
  }
  const { content: contents } = contentFor(path);
  const taken = revision;
  const mark = editor.historyMark();
  try {
    await withProgress('Saving…', () => invoke('write_file', { path, contents }));
  } catch (e) {
    tellFailure(e);
    return;
  }
  // A document opened during the write is not the one written: its path and mark stay its own.
  if (loads !== serial) return;
  state.filePath = path;
  state.proposal = null;
  // What the user typed during the write is not in the file: it stays marked as edited.
  if (revision === taken) {
    state.dirty = false;
    savedMark = mark;
  }
  // A failure told earlier is over once the document is written.
  clearNotice();
  refreshStatus();
  await noteFile(path);
}

// Save As: the document goes to a new path, in the format that path names, and carries it from then
// on. The dialog opens in the current file's folder with its name filled in.
export function saveAs() {
  return saveDoc({ ask: true, proposal: state.filePath || state.proposal || `${proposedName()}.html` });
}

// Whether the document holds anything a text file cannot: emphasis, sizes, headings, lists,
// quotations, tables, links or pictures. A plain-text document holds none.
// A tab the engine typed is a span of its own, and a tab in a text file too.
const FORMATTING = 'b,strong,i,em,u,s,strike,del,ins,mark,sup,sub,small,big,font,h1,h2,h3,h4,h5,h6,' +
  'ul,ol,blockquote,table,a,img,hr,pre,code,[style]:not(.Apple-tab-span)';

export function holdsFormatting() {
  return editor.eol === null && editor.el.querySelector(FORMATTING) !== null;
}

// The name an untitled document is proposed under: its first heading, or the first words of its
// first line; "Untitled" for an empty one. Characters no file name may hold are left out.
const NAME_WORDS = 8;
const NAME_CHARS = 60;

export function proposedName() {
  if (state.filePath) return baseName(state.filePath);
  const root = editor.el;
  const heading = root.querySelector('h1,h2,h3,h4,h5,h6');
  let text = heading ? heading.textContent : '';
  if (!text.trim()) {
    const first = (root.innerText ?? '').split('\n').find((line) => line.trim() !== '') ?? '';
    text = first.trim().split(/\s+/).slice(0, NAME_WORDS).join(' ');
  }
  let name = text.replace(/[\u0000-\u001f/\\:*?"<>|]+/g, ' ').replace(/\s+/g, ' ').trim().replace(/^\.+/, '');
  if (name.length > NAME_CHARS) name = name.slice(0, NAME_CHARS).replace(/\s+\S*$/, '') || name.slice(0, NAME_CHARS);
  name = name.replace(/[\s.,;]+$/, '');
  return name || 'Untitled';
}

// "{name}{ext}" from the document's base name less its last extension, in the document's folder
// when `beside` (a copy made to share is looked for beside its document).
export function exportName(path, ext, { beside = false } = {}) {
  const from = path ?? state.proposal;
  const base = baseName(from) || 'Untitled';
  const slash = beside && from ? from.lastIndexOf('/') : -1;
  const folder = slash >= 0 && slash > from.lastIndexOf('\\') ? from.slice(0, slash + 1) : '';
  return `${folder}${base.replace(/\.[^.]+$/, '')}${ext}`;
}

// An export: a path asked for, then the file made from the document as it is then and written
// whole. A word processor's file that cannot be made or written is told as "Couldn't export {path}:
// {cause}" (`asExport`); the HTML export keeps the write's own text.
async function exportWith({ defaultPath, filters, make, asExport = false }) {
  const serial = loads;
  const first = sameDocument(serial, 'Export');
  if (first !== true && !(await first)) return;
  const path = await askPath('save', { defaultPath, ...(filters ? { filters } : {}) });
  if (!path) return;
  const again = sameDocument(serial, 'Export');
  if (again !== true && !(await again)) return;
  try {
    await withProgress('Exporting…', () => make(path));
  } catch (e) {
    tellFailure(asExport ? failureText(e, { code: 'export', path }) : e);
    return;
  }
  flashInfo(`Exported ${baseName(path)}`);
}

export function exportHTML() {
  return exportWith({
    defaultPath: exportName(state.filePath, '.html'),
    make: (path) => invoke('write_file', { path, contents: documentAs('html', 'export') }),
  });
}

// The paper the locale uses (A4, or US Letter where that is the default), for the exports' pages.
async function paper() {
  try {
    return await invoke('paper_size');
  } catch {
    return 'a4';
  }
}

const OFFICE = {
  docx: { build: toDocx, filters: [{ name: 'Word documents', extensions: ['docx'] }] },
  odt: { build: toOdt, filters: [{ name: 'OpenDocument text', extensions: ['odt'] }] },
};

// Exports to a word processor's format: the document's title (its file name) goes in the file's
// properties. Quotations that no longer read as the KJV are asked about first.
export async function exportOffice(kind) {
  const { filters } = OFFICE[kind];
  if (editor.busy) await editor.settled();
  if (!(await clearToSend(editor))) return;
  await exportWith({
    defaultPath: exportName(state.filePath, `.${kind}`, { beside: true }),
    filters,
    asExport: true,
    make: async (path) => {
      const title = exportName(state.filePath, '');
      // The document is taken before the paper is known: what is exported is what was shown.
      await writeBytes(path, await documentAs(kind, 'export', { title, paper: paper() }));
    },
  });
}

export { hasShell };
