// The page's entry: it wires the modules together and runs the start-up sequence. Where each
// concern lives: the document's make-up in schema.js and its text in doctext.js; the editor
// (editor.js, with history.js, loader.js and the stream of changes, changes.js); what reads the
// document (references.js, quoting.js, find.js, words.js, blocks.js, printing.js, fidelity-marks.js,
// spelling.js); the document as a file (file.js), the crash copy (session.js), the shell contract
// (shell.js), the status bar's messages (status.js), the Bible panel (panel.js, cited.js), the
// commands and keys (commands.js, menu.js) and where the keyboard's focus goes (focus.js).
import { loadBible } from './bible.js';
import { initCited } from './cited.js';
import { COMMANDS, refreshToolbarStates, runCommand, wireShortcuts, wireToolbar } from './commands.js';
import { loadEdition } from './edition.js';
import { checkAllQuotations, initFidelityMarks } from './fidelity-marks.js';
import { editor, openPath, refreshStatus, state } from './file.js';
import { wireFocus } from './focus.js';
import { showPanel } from './panel.js';
import { initReferenceHover, initReferences, refreshReferences } from './references.js';
import { keptPanel, pageReady, startSession } from './session.js';
import { initSpelling } from './spelling.js';
import { answerShell } from './shell.js';
import { showWordCount } from './words.js';

export { COMMANDS, refreshToolbarStates, runCommand, wireShortcuts, wireToolbar };
export {
  FILTERS, askPath, baseName, confirmDiscard, contentFor, editor, exportHTML, isHTML, markDirty, newDoc, openDoc,
  openPath, refreshStatus, saveAs, saveDoc, state, wrapHTMLDocument,
} from './file.js';
export { insertPassage, insertVerseHTML, quotationHTML, quoteReference, renderResults, runSearch, toggleBible } from './panel.js';
export { flashInfo, showNotice, withProgress } from './status.js';

const $ = (id) => document.getElementById(id);

// The readers of the document subscribe before anything can change it.
initReferences(editor);
initFidelityMarks(editor);
initSpelling(editor);

async function main() {
  await startSession();
  state.edition = await loadEdition();
  $('edition-badge').textContent = state.edition.displayName;
  const panel = await keptPanel();
  if (panel ?? state.edition.bibleProminent) showPanel(true);
  wireToolbar();
  wireShortcuts();
  wireFocus(editor);
  refreshStatus();
  showWordCount(editor, $('status-words'));
  initReferenceHover(editor.el);
  initCited(editor);
  afterFirstFrame(() => loadBible().then(() => {
    refreshReferences(editor.el);
    checkAllQuotations();
  }, () => {}));
  editor.focus();
  // A file given on the command line or dropped on the window comes once the page is ready.
  answerShell('open-path', (path) => { openPath(path); });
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
