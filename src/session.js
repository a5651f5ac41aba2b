// Keeps the shell told about the document: its edited mark and path as they change, so that closing
// the window never has to ask the page; and a copy of the document, held by the shell in memory only,
// that a page restarted after its process died takes back.
const shell = globalThis.__SHELL__;
const session = shell && shell.session;

// The same pause as the underlining's: the copy is taken when typing rests, never per key. Copying a
// long document takes a while (a megabyte of HTML about a fifth of a second), so the pause grows with
// what the last copy took, and typing that resumes finds the page free most of the time.
const REPORT_DELAY_MS = 160;
const DELAY_PER_COST = 5;

let doc = null;
let reportTimer = null;
let reportDelay = REPORT_DELAY_MS;
let reporting = false;
let reportAgain = false;
let changeTold = false;
let markTold = null;

const quietly = (promise) => { promise.catch(() => {}); };

async function report() {
  reportTimer = null;
  const { editor, state } = doc;
  // A document still going in is copied once it is all in (its last slice reports a change).
  if (editor.filling) return;
  // One copy on its way at a time; changes meanwhile get the next one.
  if (reporting) {
    reportAgain = true;
    return;
  }
  reporting = true;
  changeTold = false;
  // What the page itself spends on a copy; the wait for the shell's answer costs it nothing.
  let cost = 0;
  try {
    const started = performance.now();
    const copy = editor.eol === null
      ? { kind: 'html', content: editor.getHTML() }
      : { kind: 'text', content: editor.getText(), eol: editor.eol };
    const sent = session.report({ ...copy, path: state.filePath ?? null, dirty: state.dirty });
    cost = performance.now() - started;
    await sent;
  } catch {
    // The shell keeps the copy before; the next change brings another.
  } finally {
    reporting = false;
    reportDelay = Math.max(REPORT_DELAY_MS, DELAY_PER_COST * cost);
    if (reportAgain) {
      reportAgain = false;
      scheduleReport();
    }
  }
}

function scheduleReport() {
  clearTimeout(reportTimer);
  reportTimer = setTimeout(report, reportDelay);
}

// Every change of the document: one short call when a run of changes starts, then only a timer.
export function noteChange() {
  if (!doc || !session) return;
  if (!changeTold) {
    changeTold = true;
    quietly(session.changed());
  }
  scheduleReport();
}

// The edited mark or the path may have changed: the shell hears of it at once.
export function noteState() {
  if (!doc || !session) return;
  const { state } = doc;
  const mark = `${state.dirty}\n${state.filePath ?? ''}`;
  if (mark === markTold) return;
  markTold = mark;
  quietly(session.mark(state.dirty, state.filePath ?? null));
  scheduleReport();
}

// Takes the document back from the shell when the page was restarted after its process died.
// `refreshStatus` writes the status bar and title; `save` saves as Ctrl+S does.
export async function startSession({ editor, state, refreshStatus, save }) {
  doc = { editor, state };
  if (!session) return;
  // Closing the window asks the page to save, as Ctrl+S would; true once the document is saved.
  Object.defineProperty(globalThis, 'tessalineSaveForClose', {
    value: async () => {
      await save();
      return !state.dirty;
    },
  });
  let copy = null;
  try {
    copy = await session.restore();
  } catch {
    copy = null;
  }
  if (copy && typeof copy === 'object' && typeof copy.content === 'string') {
    if (copy.kind === 'text') {
      editor.setText(copy.content);
      if (typeof copy.eol === 'string') editor.plainText(copy.eol);
    } else {
      editor.setHTML(copy.content);
    }
    await editor.settled();
    state.filePath = typeof copy.path === 'string' ? copy.path : null;
    state.dirty = copy.dirty === true;
  }
  refreshStatus();
}

// The page has started and the document has the focus: the keys typed meanwhile may come.
export function pageReady() {
  if (session) quietly(session.ready());
}
