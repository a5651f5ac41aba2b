// The Bible panel and Scripture put where the writer needs it: looking up a passage, searching the
// text, inserting either as a quotation, and quoting a reference typed in the document where it
// stands (Ctrl+Shift+Q, or the item the document's context menu offers over a reference).
import {
  escapeHTML, loadBible, lookupReport, referenceLabel, search, searchQuery, searchWords, versesForRef,
} from '../bible.js';
import { quotationText } from '../readers/fidelity.js';
import { differingAt } from '../readers/fidelity-marks.js';
import { referenceIn } from '../readers/quoting.js';
import { citationLabel, citationOf, isVerseNumber, quotationMarkup, verseMarkup } from '../document/schema.js';
import { addCommands, keepOwnHistory } from '../app/commands.js';
import { notePanel } from '../app/session.js';
import { answerShell, offerMenuItem } from '../app/shell.js';
import { flashInfo } from '../app/status.js';

const $ = (id) => document.getElementById(id);

// The one editor, handed down by the page's entry.
let editor = null;

// Tab belongs to the text, so F6 and Ctrl+Tab take the focus between the document and the panel
// (shown first, if it was hidden).
function switchFocus() {
  const panel = $('bible-panel');
  if (!panel.contains(document.activeElement)) {
    if (panel.hasAttribute('hidden')) toggleBible();
    else $(panelTab === 'library' ? 'library-search' : 'ref-input').focus();
  } else {
    editor.focus();
  }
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

// The panel's commands join the one table; its boxes insert and search, each with its own undo.
export function initPanel(theEditor) {
  editor = theEditor;
  addCommands({
    'toggle-bible': toggleBible,
    'quote-reference': quoteReference,
    'restore-quotation': restoreQuotation,
    'switch-focus': switchFocus,
  });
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
  wireQuoting();
  wireTabs((name) => {
    for (const fn of tabListeners) fn(name);
  });
}

// Shows or hides the panel; its toolbar button says which.
export function showPanel(shown) {
  $('bible-panel').hidden = !shown;
  const button = document.querySelector('#toolbar button[data-cmd="toggle-bible"]');
  if (button) button.setAttribute('aria-pressed', String(shown));
}

// The panel shows the Bible or the Library, as its tabs say; the Bible's parts are the panel's own
// children, each kept as it is while the Library is shown over them.
let panelTab = 'bible';

export function showTab(name) {
  panelTab = name === 'library' ? 'library' : 'bible';
  $('bible-panel').classList.toggle('library-shown', panelTab === 'library');
  $('library-view').hidden = panelTab !== 'library';
  for (const tab of [$('tab-bible'), $('tab-library')]) {
    const selected = tab.id === `tab-${panelTab}`;
    tab.setAttribute('aria-selected', String(selected));
    tab.tabIndex = selected ? 0 : -1;
  }
}

// Left and Right move between the tabs, as a tab list's keys do; a click or the key shows the tab.
function wireTabs(onShown) {
  const tabs = [$('tab-bible'), $('tab-library')];
  const choose = (tab) => {
    const name = tab.id === 'tab-library' ? 'library' : 'bible';
    showTab(name);
    tab.focus();
    onShown(name);
  };
  for (const tab of tabs) {
    tab.addEventListener('click', () => choose(tab));
    tab.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight' && e.key !== 'Home' && e.key !== 'End') return;
      e.preventDefault();
      const i = tabs.indexOf(tab);
      const next = e.key === 'Home' ? 0 : e.key === 'End' ? tabs.length - 1 : (i + (e.key === 'ArrowRight' ? 1 : -1) + tabs.length) % tabs.length;
      choose(tabs[next]);
    });
  }
}

// The Library tab's owner hears each time a tab is chosen.
const tabListeners = [];
export function onTabShown(fn) {
  tabListeners.push(fn);
}

export async function toggleBible() {
  const panel = $('bible-panel');
  // The writer's choice is kept for the next start.
  notePanel(panel.hasAttribute('hidden'));
  if (panel.hasAttribute('hidden')) {
    showPanel(true);
    showTab('bible');
    flashInfo('Loading Bible…');
    try {
      await loadBible();
    } catch {
      return;
    }
    flashInfo('');
    $('ref-input').focus();
  } else {
    showPanel(false);
    editor.focus();
  }
}

export function quotationHTML(label, body, raw) {
  return quotationMarkup(escapeHTML(label), raw ? body : escapeHTML(body));
}

export function insertVerseHTML(label, body, raw) {
  // insertHTML focuses the document, which brings back the caret it had before the panel took the
  // focus, so the block lands where the user left off.
  editor.insertHTML(quotationHTML(label, body, raw), { origin: 'command' });
}

export function passageBody(passage) {
  return verseMarkup(passage.verses.map((v) => ({ verse: v.verse, html: escapeHTML(v.text) })));
}

// Inserts the first reference typed in the box; when text after it was not part of it ("John
// 3:16, 18"), the writer is told what was left out rather than left to find the verse missing.
export function insertPassage() {
  const { passage, unused } = lookupReport($('ref-input').value);
  if (!passage || passage.verses.length === 0) {
    flashInfo('Reference not found.');
    return;
  }
  const label = referenceLabel(passage);
  insertVerseHTML(label, passageBody(passage), true);
  if (unused) flashInfo(`Inserted ${label}; “${unused}” is not part of a reference.`);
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
  // Curly quotes as a word processor types them read as the straight ones the text is written in.
  const phrase = searchQuery($('search-input').value);
  const exact = search(phrase);
  if (exact.length > 0 || phrase.trim() === '') {
    renderResults(exact);
    return;
  }
  renderResults(searchWords(phrase), 'No exact match. Verses with all these words:');
}

// The reference at a point or range of the document, and its quotation put right after the block
// that holds it; the reference itself stays as typed.
function quoteReferenceIn(range) {
  const found = range ? referenceIn(editor.el, range) : null;
  if (!found) {
    flashInfo('Place the caret on a reference to quote it.');
    return;
  }
  const passage = { book: found.ref.book, chapter: found.ref.chapter, verses: versesForRef(found.ref) };
  const html = quotationHTML(referenceLabel(passage), passageBody(passage), true);
  editor.insertAfterBlock(html, found.node, found.offset);
}

export function quoteReference() {
  quoteReferenceIn(editor.selectionRange());
}

// Puts the KJV text back into a quotation that no longer reads as its citation says, in the
// markup it was inserted with (a single verse quoted from a search, without its number, stays
// so), as one undo step. The citation line stays as it is.
function restoreQuotationIn(range) {
  const found = range ? differingAt(range.startContainer) : null;
  if (!found) {
    flashInfo('Place the caret in an edited quotation to restore its text.');
    return;
  }
  const { quote } = found;
  const citeText = citationOf(quote).textContent;
  const verses = quotationText(citeText);
  if (!verses) return;
  const label = citationLabel(citeText);
  const numbered = verses.length > 1 || [...quote.querySelectorAll('sup')].some(isVerseNumber);
  const body = numbered ? passageBody({ verses }) : escapeHTML(verses[0].text);
  const fresh = document.createElement('template');
  fresh.innerHTML = quotationMarkup(escapeHTML(label), body);
  const restored = fresh.content.firstElementChild;
  const changed = editor.transact('restore-quotation', () => quote.replaceWith(restored), {
    caret: { anchor: restored, anchorOffset: 0, focus: restored, focusOffset: 0 },
  });
  if (changed) flashInfo(`Restored the KJV text of ${label}.`);
}

export function restoreQuotation() {
  restoreQuotationIn(editor.selectionRange());
}

// The document's context menu is the shell's own. On the contextmenu event, which comes before the
// shell builds the menu, the page tells it the item to add under the pointer; choosing that item
// comes back here. The shell shows one such item: over an edited quotation it is "Restore KJV
// text" (its citation is a reference too, but quoting it again is not what the writer needs
// there), over any other reference "Quote …".
let menuPoint = null;
let menuAction = null;

function offerMenu(e) {
  menuPoint = null;
  menuAction = null;
  let text = '';
  const el = editor.el;
  const at = el.contains(e.target) && document.caretRangeFromPoint
    ? document.caretRangeFromPoint(e.clientX, e.clientY) : null;
  if (at && el.contains(at.startContainer)) {
    const edited = differingAt(at.startContainer);
    const found = edited ? null : referenceIn(el, at);
    if (edited) {
      menuPoint = at;
      menuAction = restoreQuotationIn;
      text = 'Restore KJV text';
    } else if (found) {
      menuPoint = at;
      menuAction = quoteReferenceIn;
      const verses = versesForRef(found.ref);
      text = `Quote ${referenceLabel({ book: found.ref.book, chapter: found.ref.chapter, verses })}`;
    }
  }
  offerMenuItem(text);
}

export function wireQuoting() {
  document.addEventListener('contextmenu', offerMenu);
  answerShell('menu-chosen', () => {
    const at = menuPoint;
    const action = menuAction ?? quoteReferenceIn;
    menuPoint = null;
    menuAction = null;
    action(at);
  });
}
