// The Bible panel and Scripture put where the writer needs it: looking up a passage, searching the
// text, inserting either as a quotation, and quoting a reference typed in the document where it
// stands (Ctrl+Shift+Q, or the item the document's context menu offers over a reference).
import { escapeHTML, loadBible, lookup, referenceLabel, search, searchWords, versesForRef } from './bible.js';
import { editor } from './file.js';
import { referenceIn } from './quoting.js';
import { quotationMarkup } from './schema.js';
import { answerShell, offerMenuItem } from './shell.js';
import { flashInfo } from './status.js';

const $ = (id) => document.getElementById(id);

// Shows or hides the panel; its toolbar button says which.
export function showPanel(shown) {
  $('bible-panel').hidden = !shown;
  const button = document.querySelector('#toolbar button[data-cmd="toggle-bible"]');
  if (button) {
    button.setAttribute('aria-pressed', String(shown));
    button.classList.toggle('active', shown);
  }
}

export async function toggleBible() {
  const panel = $('bible-panel');
  if (panel.hasAttribute('hidden')) {
    showPanel(true);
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

// The document's context menu is the shell's own. On the contextmenu event, which comes before the
// shell builds the menu, the page tells it the item to add for a reference under the pointer;
// choosing that item comes back here.
let menuPoint = null;

function offerQuoteItem(e) {
  menuPoint = null;
  let text = '';
  const el = editor.el;
  const at = el.contains(e.target) && document.caretRangeFromPoint
    ? document.caretRangeFromPoint(e.clientX, e.clientY) : null;
  if (at && el.contains(at.startContainer)) {
    const found = referenceIn(el, at);
    if (found) {
      menuPoint = at;
      const verses = versesForRef(found.ref);
      text = `Quote ${referenceLabel({ book: found.ref.book, chapter: found.ref.chapter, verses })}`;
    }
  }
  offerMenuItem(text);
}

export function wireQuoting() {
  document.addEventListener('contextmenu', offerQuoteItem);
  answerShell('menu-chosen', () => {
    const at = menuPoint;
    menuPoint = null;
    quoteReferenceIn(at);
  });
}
