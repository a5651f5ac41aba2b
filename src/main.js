// The page's entry: it makes the one editor, hands it to every module that needs it, and runs the
// start-up sequence. The folders are the layers, each importing only from those before it: the
// document's basics (document/), the editor's inside (editor/, with editor.js its face), what reads
// the document (readers/, with references.js the underlining's face), the office formats (office/),
// the application (app/: the file, the shell contract, the crash copy, commands and keys, printing,
// the status bar) and the Bible panel (panel/). bible.js and edition.js stand beside them.
import { loadBible } from './bible.js';
import { initCited } from './panel/cited.js';
import { COMMANDS, initCommands, refreshToolbarStates, runCommand, wireShortcuts, wireToolbar } from './app/commands.js';
import { loadEdition } from './edition.js';
import { initFidelityMarks } from './readers/fidelity-marks.js';
import { Editor } from './editor.js';
import { initFile, noteUpdate, openPath, refreshStatus, state } from './app/file.js';
import { wireFocus } from './app/focus.js';
import { initChoices } from './app/choices.js';
import { initPanel, initScriptureChoices, showPanel } from './panel/panel.js';
import { initLibrary } from './panel/library.js';
import { initPrinting } from './app/printing.js';
import { initReferenceHover, initReferences, refreshReferences } from './references.js';
import { keptPanel, listLeftDrafts, pageReady, startSession, wireLeftDrafts } from './app/session.js';
import { initMarks } from './readers/marks.js';
import { initSpelling } from './readers/spelling.js';
import { answerShell } from './app/shell.js';
import { tellFailure } from './app/status.js';
import { showWordCount } from './readers/words.js';

export { COMMANDS, refreshToolbarStates, runCommand, wireShortcuts, wireToolbar };
export {
  FILTERS, askPath, baseName, confirmDiscard, contentFor, exportHTML, isHTML, markDirty, newDoc, openDoc,
  openPath, refreshStatus, saveAs, saveDoc, state, wrapHTMLDocument,
} from './app/file.js';
export { insertPassage, insertVerseHTML, quotationHTML, quoteReference, renderResults, runSearch, toggleBible } from './panel/panel.js';
export { flashInfo, showNotice, withProgress } from './app/status.js';

const $ = (id) => document.getElementById(id);

// The one editor. The document as a file hears of every change first; the readers of the document
// subscribe before anything can change it.
export const editor = new Editor($('editor'), noteUpdate);
initFile(editor);
initCommands(editor);
initPanel(editor);
initLibrary();
initPrinting(editor);
initMarks(editor);
initReferences(editor);
initFidelityMarks(editor);
initSpelling(editor);

async function main() {
  await startSession(editor);
  state.edition = await loadEdition();
  $('edition-badge').textContent = state.edition.displayName;
  const panel = await keptPanel();
  if (panel ?? state.edition.bibleProminent) showPanel(true);
  await initChoices(editor);
  await initScriptureChoices();
  wireToolbar();
  wireShortcuts();
  wireFocus(editor);
  refreshStatus();
  showWordCount(editor, $('status-words'));
  initReferenceHover(editor.el);
  initCited(editor);
  // Its quotations are checked as it comes in (the quotation check hears of every text loaded).
  afterFirstFrame(() => loadBible().then(() => refreshReferences(editor.el), () => {}));
  editor.focus();
  wireLeftDrafts();
  listLeftDrafts();
  // A file given on the command line or dropped on the window comes once the page is ready.
  answerShell('open-path', (path) => openPath(path));
  // What the shell has to tell the writer (a file it could not hand on, drafts it cannot keep).
  answerShell('tell', (said) => tellFailure(said));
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
