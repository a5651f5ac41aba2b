// The Bible panel and Scripture put where the writer needs it: looking up a passage, searching the
// text, inserting either as a quotation, and quoting a reference typed in the document where it
// stands (Ctrl+Shift+Q, or the item the document's context menu offers over a reference).
import {
  TRANSLATIONS, escapeHTML, isLoaded, loadBible, lookupReport, whenLoaded, missingText, refDisplay, referenceLabel, search, searchQuery,
  searchWords, versesForRef,
} from '../bible.js';
import { quotationText } from '../readers/fidelity.js';
import { differingAt } from '../readers/fidelity-marks.js';
import { referenceIn } from '../readers/quoting.js';
import {
  chooseStyle, chooseTranslation, chosenTranslation, onScriptureChoice, quotationStyle,
} from '../readers/scripture-choice.js';
import { citationParts, citationOf, isVerseNumber, quotationBody, quotationMarkup } from '../document/schema.js';
import { addCommands, keepOwnHistory } from '../app/commands.js';
import { wireMenu } from '../app/menu.js';
import { keepChoice, keptChoices, notePanel } from '../app/session.js';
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
  wireScriptureChoices();
  wireTabs((name) => {
    for (const fn of tabListeners) fn(name);
  });
}

// The translation's select and the quotation style's menu show the choices; a change is kept by
// the shell for the next start.
function showScriptureChoices() {
  $('translation').value = chosenTranslation();
  const style = quotationStyle();
  for (const item of $('style-menu').querySelectorAll('[data-style]')) {
    const key = item.dataset.style;
    const on = key === 'perLine' ? style.perLine : style[key] === item.dataset.value;
    item.setAttribute('aria-checked', String(on));
  }
}

function wireScriptureChoices() {
  onScriptureChoice(showScriptureChoices);
  $('translation').addEventListener('change', () => {
    if (chooseTranslation($('translation').value)) keepChoice({ translation: chosenTranslation() });
  });
  wireMenu($('style-button'), $('style-menu'), () => $('style-button').focus());
  $('style-menu').addEventListener('click', (e) => {
    const item = e.target.closest('[data-style]');
    if (!item) return;
    const key = item.dataset.style;
    const style = quotationStyle();
    if (chooseStyle({ [key]: key === 'perLine' ? !style.perLine : item.dataset.value })) {
      const { numbers, perLine, supplied } = quotationStyle();
      keepChoice({ verseNumbers: numbers, versePerLine: perLine, suppliedWords: supplied });
    }
  });
  showScriptureChoices();
}

// The choices the last run kept; the defaults where none is.
export async function initScriptureChoices() {
  const kept = await keptChoices();
  if (kept.translation) chooseTranslation(kept.translation);
  chooseStyle({ numbers: kept.verseNumbers, perLine: kept.versePerLine, supplied: kept.suppliedWords });
  showScriptureChoices();
}

// Runs fn once the translation's text is in: at once when it is, else when it has loaded (told in the
// status bar meanwhile); nothing when it cannot load.
function withText(translation, fn) {
  if (isLoaded(translation)) return fn();
  flashInfo('Loading Bible…');
  return whenLoaded(translation).then(() => {
    flashInfo('');
    return fn();
  }, () => flashInfo(`The ${TRANSLATIONS[translation]} could not be loaded.`));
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

export function quotationHTML(label, body, raw, translation = 'KJV') {
  return quotationMarkup(escapeHTML(label), raw ? body : escapeHTML(body), translation);
}

// A search hit's verse, as the writer's style makes a single verse from a search.
function hitHTML(hit, translation) {
  const [, verse] = /:(\d+)$/.exec(hit.ref) ?? [];
  const body = quotationBody([{ verse: Number(verse), text: hit.text }], quotationStyle(), true);
  return quotationHTML(hit.ref, body, true, translation);
}

export function insertVerseHTML(label, body, raw, translation = 'KJV') {
  insertQuotation(quotationHTML(label, body, raw, translation));
}

function insertQuotation(html) {
  // insertHTML focuses the document, which brings back the caret it had before the panel took the
  // focus, so the block lands where the user left off.
  editor.insertHTML(html, { origin: 'command' });
}

export function passageBody(passage, style = quotationStyle()) {
  return quotationBody(passage.verses, style);
}

// Inserts the first reference typed in the box, in the writer's translation; when text after it
// was not part of it ("John 3:16, 18"), the writer is told what was left out rather than left to
// find the verse missing.
export function insertPassage() {
  const translation = chosenTranslation();
  return withText(translation, () => {
    const { passage, unused, ref } = lookupReport($('ref-input').value, translation);
    if (!passage || passage.verses.length === 0) {
      flashInfo(ref ? missingText(ref, translation) : 'Reference not found.');
      return;
    }
    const label = referenceLabel(passage);
    insertQuotation(quotationHTML(label, passageBody(passage), true, translation));
    if (unused) flashInfo(`Inserted ${label}; “${unused}” is not part of a reference.`);
  });
}

// `note`, when given, is a line above the cards that says what kind of hits they are; the line
// after it names the translation they came from.
export function renderResults(hits, note, translation = 'KJV') {
  const box = $('bible-results');
  box.replaceChildren();
  if (note && hits.length > 0) {
    const line = document.createElement('div');
    line.className = 'results-note';
    line.textContent = note;
    box.appendChild(line);
  }
  if (hits.length > 0) {
    const source = document.createElement('div');
    source.className = 'results-source';
    source.textContent = TRANSLATIONS[translation];
    box.appendChild(source);
  }
  for (const hit of hits) {
    const card = document.createElement('div');
    card.className = 'verse';
    card.title = 'Click to insert into the document';
    card.innerHTML = `<span class="ref">${escapeHTML(hit.ref)}</span>${escapeHTML(hit.text)}`;
    // Reachable from the keyboard: Tab to a card, Enter or Space inserts it.
    card.tabIndex = 0;
    card.addEventListener('click', () => insertQuotation(hitHTML(hit, translation)));
    card.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      insertQuotation(hitHTML(hit, translation));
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
  const translation = chosenTranslation();
  return withText(translation, () => {
    const exact = search(phrase, 100, translation);
    if (exact.length > 0 || phrase.trim() === '') {
      renderResults(exact, undefined, translation);
      return;
    }
    renderResults(searchWords(phrase, 100, translation), 'No exact match. Verses with all these words:', translation);
  });
}

// The reference at a point or range of the document, and its quotation put right after the block
// that holds it; the reference itself stays as typed.
function quoteReferenceIn(range) {
  const found = range ? referenceIn(editor.el, range) : null;
  if (!found) {
    flashInfo('Place the caret on a reference to quote it.');
    return;
  }
  const translation = chosenTranslation();
  withText(translation, () => {
    const passage = { book: found.ref.book, chapter: found.ref.chapter, verses: versesForRef(found.ref, translation) };
    if (passage.verses.length === 0) {
      flashInfo(missingText(found.ref, translation));
      return;
    }
    const html = quotationHTML(referenceLabel(passage), passageBody(passage), true, translation);
    editor.insertAfterBlock(html, found.node, found.offset);
  });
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
  const { label, translation } = citationParts(citeText);
  // Numbered as it was: a passage of several verses keeps its numbers unless the writer's style
  // has none; the rest of the writer's style applies.
  const style = quotationStyle();
  const numbered = [...quote.querySelectorAll('sup')].some(isVerseNumber) ||
    (verses.length > 1 && style.numbers !== 'never');
  const body = quotationBody(verses, { ...style, numbers: numbered ? 'always' : 'never' });
  const fresh = document.createElement('template');
  fresh.innerHTML = quotationMarkup(escapeHTML(label), body, translation);
  const restored = fresh.content.firstElementChild;
  const changed = editor.transact('restore-quotation', () => quote.replaceWith(restored), {
    caret: { anchor: restored, anchorOffset: 0, focus: restored, focusOffset: 0 },
  });
  if (changed) flashInfo(`Restored the ${translation} text of ${label}.`);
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
      text = `Restore ${edited.translation} text`;
    } else if (found) {
      menuPoint = at;
      menuAction = quoteReferenceIn;
      const translation = chosenTranslation();
      const verses = versesForRef(found.ref, isLoaded(translation) ? translation : 'KJV');
      text = `Quote ${verses.length > 0 ? referenceLabel({ book: found.ref.book, chapter: found.ref.chapter, verses }) : refDisplay(found.ref)}`;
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
