// Keeps the shell told about the document: its edited mark and path as they change, so that closing
// the window never has to ask the page; and a copy of the document, held by the shell in memory only,
// that a page restarted after its process died takes back. The copy is the document as a save to its
// path would write it (documentAs), so the shell can write it itself when the page cannot.
import { documentAs, formFor, loadDocument, onStatus, refreshStatus, saveDoc, state } from './file.js';
import { answerShell, hasShell, shell } from './shell.js';
import { failureText, showNotice, withProgress } from './status.js';
import { wireMenu } from './menu.js';

// Copying a long document takes a while (a megabyte of HTML about a fifth of a second), so after
// the editor's pause the copy waits longer in proportion to what the last one took, and typing that
// resumes finds the page free most of the time.
const DELAY_PER_COST = 5;
// A long document is copied over several tasks, this long at most each, and reaches the shell in
// parts of about this many characters: a 20 MB copy made and sent at once held up the window for
// more than a second.
const TASK_MS = 12;
const PART_CHARS = 1 << 20;

let editor = null;
let started = false;
let reportTimer = null;
let lastCost = 0;
let reporting = false;
let reportAgain = false;
let changeTold = false;
let markTold = null;
// Updates since the page started, so that a copy made over several tasks knows the document changed
// meanwhile; and the copies sent, each named apart from any other page's.
let updates = 0;
let copies = 0;

const quietly = (promise) => { promise.catch(() => {}); };
const nextTask = () => new Promise((resolve) => { setTimeout(resolve, 0); });

// Sends the shell a copy of the document as a save to its path would write it: JSON text in parts,
// the content last. Gives what the page itself spent on it, or null when the document changed before
// the copy was all made (the change brings another).
async function sendCopy() {
  const seen = updates;
  const id = `${performance.timeOrigin}.${++copies}`;
  const { pieces, ...shape } = documentAs(formFor(state.filePath), 'pieces');
  const head = JSON.stringify({ ...shape, path: state.filePath ?? null, dirty: state.dirty });
  let part = `${head.slice(0, -1)},"content":"`;
  let cost = 0;
  let since = performance.now();
  const sent = [];
  for (const piece of pieces) {
    part += JSON.stringify(piece).slice(1, -1);
    if (part.length >= PART_CHARS) {
      sent.push(shell.session.reportPart(id, part));
      part = '';
    }
    if (performance.now() - since >= TASK_MS) {
      cost += performance.now() - since;
      await nextTask();
      if (updates !== seen) return null;
      since = performance.now();
    }
  }
  sent.push(shell.session.report(id, `${part}"}`));
  cost += performance.now() - since;
  // The wait for the shell's answers costs the page nothing.
  await Promise.all(sent);
  return cost;
}

async function report() {
  reportTimer = null;
  // A document still going in is copied once it is all in (its load is an update of its own).
  if (editor.busy) return;
  // One copy on its way at a time; changes meanwhile get the next one.
  if (reporting) {
    reportAgain = true;
    return;
  }
  reporting = true;
  changeTold = false;
  try {
    const cost = await sendCopy();
    if (cost !== null) lastCost = cost;
  } catch {
    // The shell keeps the copy before; the next change brings another.
  } finally {
    reporting = false;
    if (reportAgain) {
      reportAgain = false;
      scheduleReport(0);
    }
  }
}

// The copy goes once the editor's pause is over, plus what the last copy's cost asks for.
function scheduleReport(extra = DELAY_PER_COST * lastCost) {
  clearTimeout(reportTimer);
  reportTimer = setTimeout(report, extra);
}

// The edited mark or the path may have changed: the shell hears of it at once.
function noteState() {
  const mark = `${state.dirty}\n${state.filePath ?? ''}`;
  if (mark === markTold) return;
  markTold = mark;
  quietly(shell.session.mark(state.dirty, state.filePath ?? null));
  scheduleReport();
}

// Takes the document back from the shell when the page was restarted after its process died, or
// when the shell recovered a draft at start (the copy then says so in `notice`, and names the draft
// in `recovered`), and from then on keeps the shell told.
export async function startSession(theEditor) {
  editor = theEditor;
  // Without the shell there is nobody to keep a copy for.
  if (!hasShell || started) return;
  started = true;
  // Closing the window asks the page to save, as Ctrl+S would; true once the document is saved.
  answerShell('save-for-close', async () => {
    await saveDoc();
    return !state.dirty;
  });
  let copy = null;
  try {
    copy = await shell.session.restore();
  } catch {
    copy = null;
  }
  let notice = copy && typeof copy === 'object' && typeof copy.notice === 'string' ? copy.notice : '';
  if (copy && typeof copy === 'object' && typeof copy.content === 'string') {
    try {
      const doc = { kind: copy.kind === 'text' ? 'text' : 'html', content: copy.content,
        eol: typeof copy.eol === 'string' ? copy.eol : null };
      const options = { path: typeof copy.path === 'string' ? copy.path : null, dirty: copy.dirty === true };
      // A large draft takes a while to come in: the writer sees that something is under way.
      await withProgress(copy.recovered ? 'Recovering…' : 'Opening…', () => loadDocument(doc, options));
    } catch (e) {
      // The shell keeps a draft it recovered until the page marks the document edited: a draft that
      // does not load stays on disk, and the status bar names it.
      const draft = copy.recovered && typeof copy.recovered.draft === 'string' ? copy.recovered.draft : 'the document';
      notice = `Couldn't recover ${draft}: ${failureText(e)}`;
    }
  }
  if (notice) showNotice(notice);
  onStatus(noteState);
  // Every update: one short call when a run of changes starts; the copy once the updates rest.
  editor.onUpdate(() => {
    updates += 1;
    if (!changeTold) {
      changeTold = true;
      quietly(shell.session.changed());
    }
    clearTimeout(reportTimer);
  });
  editor.onPause(() => scheduleReport());
  refreshStatus();
}

// The page has started and the document has the focus: the keys typed meanwhile may come.
export function pageReady() {
  quietly(shell.session.ready());
}

// Whether the Bible panel showed when the program last ended: true, false, or null when nothing is
// kept (the edition's choice then applies).
export async function keptPanel() {
  try {
    const kept = await shell.session.kept();
    return kept && typeof kept.panel === 'boolean' ? kept.panel : null;
  } catch {
    return null;
  }
}

// The writer's choices for the document kept from the last run: the zoom in percent and smart
// punctuation on or off, each null when nothing is kept.
const NO_CHOICES = Object.freeze({
  zoom: null, smartPunctuation: null, translation: null, verseNumbers: null, versePerLine: null, suppliedWords: null,
});

// Asked once: every module that keeps a choice reads the same answer.
let keptOnce = null;

export function keptChoices() {
  if (keptOnce === null) keptOnce = readKept();
  return keptOnce;
}

async function readKept() {
  try {
    const kept = await shell.session.kept();
    if (!kept) return NO_CHOICES;
    const text = (v) => (typeof v === 'string' ? v : null);
    return {
      zoom: Number.isInteger(kept.zoom) ? kept.zoom : null,
      smartPunctuation: typeof kept.smartPunctuation === 'boolean' ? kept.smartPunctuation : null,
      translation: text(kept.translation),
      verseNumbers: text(kept.verseNumbers),
      versePerLine: typeof kept.versePerLine === 'boolean' ? kept.versePerLine : null,
      suppliedWords: text(kept.suppliedWords),
    };
  } catch {
    return NO_CHOICES;
  }
}

// A choice changed ({ zoom }, { smartPunctuation }, { translation }, or the quotation style's
// { verseNumbers, versePerLine, suppliedWords }): kept by the shell for the next start.
export function keepChoice(choice) {
  quietly(shell.session.keep(choice));
}

// The panel shown or hidden: kept by the shell for the next start.
export function notePanel(shown) {
  quietly(shell.session.panel(shown));
}

// The drafts that did not come back at start (more than start at once) wait in a list in the status
// bar: "{n} more unsaved drafts", each brought back in a window of its own when chosen.
const $ = (id) => document.getElementById(id);
let leftDrafts = [];

function when(ms) {
  const date = new Date(ms);
  const today = date.toDateString() === new Date().toDateString();
  const pad = (n) => String(n).padStart(2, '0');
  const time = `${pad(date.getHours())}:${pad(date.getMinutes())}`;
  return today ? time : `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${time}`;
}

function showLeftDrafts() {
  $('drafts-host').hidden = leftDrafts.length === 0;
  $('drafts-button').textContent = leftDrafts.length === 1 ? '1 more unsaved draft' : `${leftDrafts.length} more unsaved drafts`;
  $('drafts-menu').replaceChildren(...leftDrafts.map((d) => {
    const item = document.createElement('button');
    item.setAttribute('role', 'menuitem');
    item.dataset.file = d.file;
    const name = document.createElement('span');
    name.textContent = d.name;
    const time = document.createElement('span');
    time.className = 'recent-folder';
    time.textContent = when(d.time);
    item.append(name, time);
    return item;
  }));
}

export async function listLeftDrafts() {
  try {
    const list = await shell.desktop.drafts();
    leftDrafts = Array.isArray(list) ? list : [];
  } catch {
    leftDrafts = [];
  }
  showLeftDrafts();
}

export function wireLeftDrafts() {
  wireMenu($('drafts-button'), $('drafts-menu'), () => editor.focus());
  $('drafts-menu').addEventListener('click', async (e) => {
    const item = e.target.closest('button[data-file]');
    if (!item) return;
    const file = item.dataset.file;
    leftDrafts = leftDrafts.filter((d) => d.file !== file);
    showLeftDrafts();
    try {
      await shell.desktop.recoverDraft(file);
    } catch (failure) {
      showNotice(failureText(failure));
    }
  });
}
