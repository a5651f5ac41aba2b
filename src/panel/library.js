// The Library tab: every document under the folder the writer chose, newest first, searched by its
// words or by the passages it cites, and the Scripture index of them all. The shell reads and
// indexes the documents off the window's thread; the page reads what the writer types in the search
// box with its own reference grammar (bible.js), so a reference means here what it means in the
// document.
import { BOOK_ALIASES, escapeHTML, isValid, loadBible, refDisplay, resolveBook, scan } from '../bible.js';
import { addCommands } from '../app/commands.js';
import { askPath, baseName, openPath } from '../app/file.js';
import { answerShell, invoke, shell } from '../app/shell.js';
import { flashInfo, tellFailure, withProgress } from '../app/status.js';
import { notePanel } from '../app/session.js';
import { onTabShown, showPanel, showTab } from './panel.js';

const $ = (id) => document.getElementById(id);

// The Bible's order, which the shell stores a book by: the same table its reading of the documents
// numbers books from.
const BOOKS = Object.keys(BOOK_ALIASES);
const WHOLE = 999;

let shown = false;
let searchSerial = 0;
let listSerial = 0;

export function initLibrary() {
  addCommands({ 'library': openLibrary, 'scripture-index': scriptureIndex });
  onTabShown((name) => {
    shown = name === 'library';
    if (shown) refresh();
  });
  $('library-choose').addEventListener('click', chooseFolder);
  const box = $('library-search');
  box.addEventListener('input', () => runSearch());
  box.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      runSearch();
    }
  });
  for (const list of [$('library-results'), $('library-list')]) {
    list.addEventListener('click', (e) => chooseItem(e.target.closest('li[data-path]')));
    list.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      const item = e.target.closest('li[data-path]');
      if (!item) return;
      e.preventDefault();
      chooseItem(item);
    });
  }
  answerShell('library', heard);
}

// More ▸ Library… and Ctrl+Shift+L: the panel shown at its Library tab, the search box focused.
export function openLibrary() {
  // The panel's being shown is kept for the next start, as the Bible button keeps it.
  if ($('bible-panel').hidden) notePanel(true);
  showPanel(true);
  showTab('library');
  shown = true;
  refresh();
  $('library-search').focus();
}

// What the shell's reading tells: progress, documents that came, changed or went, an index that
// cannot be used.
function heard(event) {
  if (!event || typeof event !== 'object') return;
  if (event.kind === 'progress') showProgress(event.done, event.total);
  else if (event.kind === 'changed' && shown) refreshSoon();
  else if (event.kind === 'problem') $('library-progress').textContent = `The library cannot be read: ${event.cause}`;
}

// While a thousand files are read, the list is drawn again every few seconds rather than at each
// news of them: a list that long, redrawn every second, took its share of every key typed meanwhile.
// Once the reading ends it is drawn at once.
const REDRAW_WHILE_READING_MS = 3000;
let lastRefresh = -Infinity;
let refreshTimer = null;

function refreshSoon() {
  const reading = $('library-progress').textContent !== '';
  const wait = reading ? Math.max(0, lastRefresh + REDRAW_WHILE_READING_MS - performance.now()) : 0;
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(() => {
    lastRefresh = performance.now();
    refresh();
  }, wait);
}

const count = (n) => Number(n).toLocaleString('en-US');

function showProgress(done, total) {
  $('library-progress').textContent = done < total ? `Reading ${count(done)} of ${count(total)}…` : '';
}

async function refresh() {
  const serial = ++listSerial;
  let state;
  try {
    state = await shell.library.state();
  } catch (e) {
    tellFailure(e);
    return;
  }
  if (serial !== listSerial || !state) return;
  $('library-folder').textContent = state.folder
    ? `${state.chosen ? '' : 'Offered: '}${state.folder}` : 'No folder chosen';
  $('library-folder').title = state.folder ?? '';
  if (state.progress) showProgress(state.progress.done, state.progress.total);
  fillList($('library-list'), state.documents ?? [], false);
  if ($('library-search').value.trim() !== '') runSearch();
}

async function chooseFolder() {
  try {
    const chosen = await shell.library.choose();
    if (chosen) refresh();
  } catch (e) {
    tellFailure(e);
  }
}

const DATE = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });

// One item a document: its title, date and words, why it could not be read, the line where the
// match is (marked between \x02 and \x03 by the shell) and how often it cites the passage.
function item(doc, passage) {
  const li = document.createElement('li');
  li.dataset.path = doc.path;
  li.tabIndex = 0;
  li.title = doc.path;
  const title = document.createElement('span');
  title.className = 'library-title';
  title.textContent = doc.title || baseName(doc.path);
  const meta = document.createElement('span');
  meta.className = 'library-meta';
  const parts = [DATE.format(new Date(doc.date)), `${count(doc.words)} words`];
  if (passage) parts.push(doc.times === 1 ? 'cited once' : `cited ${count(doc.times)} times`);
  meta.textContent = parts.join(' · ');
  li.append(title, meta);
  if (doc.problem) {
    li.classList.add('library-problem');
    const why = document.createElement('span');
    why.className = 'library-why';
    why.textContent = `Cannot be read: ${doc.problem}`;
    li.append(why);
  }
  if (doc.context) {
    const line = document.createElement('span');
    line.className = 'library-context';
    for (const [i, piece] of doc.context.split(/[\x02\x03]/).entries()) {
      if (!piece) continue;
      if (i % 2 === 1) {
        const mark = document.createElement('mark');
        mark.textContent = piece;
        line.append(mark);
      } else {
        line.append(piece);
      }
    }
    li.append(line);
  }
  return li;
}

function fillList(list, docs, passage) {
  list.replaceChildren(...docs.map((d) => item(d, passage)));
  list.classList.toggle('empty', docs.length === 0);
}

// What the box holds, read as a reference when the page's grammar reads all of it as one (a book
// alone included); otherwise as words.
export function libraryQuery(text) {
  const typed = String(text ?? '').trim();
  if (typed === '') return null;
  const book = resolveBook(typed.replace(/\.$/, ''));
  if (book && BOOKS.includes(book)) return { passage: { book: BOOKS.indexOf(book), chapterFrom: 1, chapterTo: WHOLE, first: 1, last: WHOLE } };
  const found = scan(typed);
  const rest = found.length === 1 ? typed.slice(found[0].end).trim() : null;
  if (found.length === 1 && found[0].start === 0 && /^[.,;]?$/.test(rest)) {
    const { ref } = found[0];
    return {
      passage: {
        book: BOOKS.indexOf(ref.book),
        chapterFrom: ref.chapter,
        chapterTo: ref.chapter,
        first: ref.startVerse ?? 1,
        last: ref.endVerse ?? ref.startVerse ?? WHOLE,
      },
    };
  }
  return { words: typed };
}

export async function runSearch() {
  const serial = ++searchSerial;
  const results = $('library-results');
  const list = $('library-list');
  const text = $('library-search').value;
  if (text.trim() === '') {
    results.hidden = true;
    results.replaceChildren();
    list.hidden = false;
    return;
  }
  try {
    await loadBible();
  } catch {
    // Without the Bible nothing reads as a reference: the words are searched as words.
  }
  const query = libraryQuery(text);
  let hits;
  try {
    hits = await shell.library.search(query);
  } catch (e) {
    if (serial === searchSerial) tellFailure(e);
    return;
  }
  if (serial !== searchSerial) return;
  fillList(results, Array.isArray(hits) ? hits : [], !!query.passage);
  results.dataset.query = text;
  results.hidden = false;
  list.hidden = true;
}

async function chooseItem(li) {
  if (!li) return;
  const path = li.dataset.path;
  try {
    if (!(await shell.library.open(path))) {
      flashInfo(`${baseName(path)} is no longer in the library.`);
      return;
    }
  } catch (e) {
    tellFailure(e);
    return;
  }
  await openPath(path);
}

// The chapters of a book, by asking the grammar's own check which exist.
function chaptersOf(book) {
  let n = 0;
  while (isValid({ book, chapter: n + 1, startVerse: null, endVerse: null })) n += 1;
  return n;
}

function passageLabel(book, chapter, first, last) {
  const whole = first === 1 && !isValid({ book, chapter, startVerse: last + 1, endVerse: null });
  return refDisplay({ book, chapter, startVerse: whole ? null : first, endVerse: whole ? null : last });
}

// The Scripture index as a page of its own: every cited passage in the Bible's order with the
// documents citing it, and how much of the Bible the library never cites.
export function scriptureIndexHTML(index, folder) {
  const docs = index.documents ?? [];
  const cited = new Map();
  const sections = [];
  let current = null;
  for (const [bookIndex, chapter, first, last, by] of index.passages ?? []) {
    const book = BOOKS[bookIndex];
    if (!book) continue;
    if (!cited.has(book)) cited.set(book, new Set());
    cited.get(book).add(chapter);
    if (!current || current.book !== book) {
      current = { book, rows: [] };
      sections.push(current);
    }
    const who = by.map(([d, times]) => {
      const doc = docs[d];
      if (!doc) return '';
      const name = escapeHTML(doc.title || baseName(doc.path));
      return `<li>${name} <span class="file">${escapeHTML(baseName(doc.path))}</span>${times > 1 ? ` (${times} times)` : ''}</li>`;
    }).join('');
    current.rows.push(`<li class="passage"><span class="ref">${escapeHTML(passageLabel(book, chapter, first, last))}</span><ul>${who}</ul></li>`);
  }
  let booksNever = 0;
  let chaptersNever = 0;
  let chaptersAll = 0;
  for (const book of BOOKS) {
    const n = chaptersOf(book);
    chaptersAll += n;
    const seen = cited.get(book);
    if (!seen) booksNever += 1;
    chaptersNever += n - (seen ? seen.size : 0);
  }
  const body = sections.map((s) => `<section><h2>${escapeHTML(s.book)}</h2><ul>${s.rows.join('')}</ul></section>`).join('\n');
  return `<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Scripture Index</title>
<style>body{font:12pt/1.4 Georgia,serif;margin:2em}h2{margin:1.2em 0 .3em;font-size:14pt}ul{list-style:none;padding-left:0}
li.passage{margin:.3em 0}li.passage>ul{padding-left:1.5em}.ref{font-weight:bold}.file{color:#666;font-size:10pt}</style>
</head><body>
<h1>Scripture Index</h1>
<p class="source">${escapeHTML(folder ?? '')}</p>
<p class="never" id="never-cited">Never cited: ${count(booksNever)} of ${count(BOOKS.length)} books, ${count(chaptersNever)} of ${count(chaptersAll)} chapters.</p>
${body}
</body></html>
`;
}

const INDEX_FILTERS = [{ name: 'HTML', extensions: ['html', 'htm'] }, { name: 'PDF', extensions: ['pdf'] }];

// More ▸ Scripture Index…: an HTML file, or a PDF when the name the writer gave ends so.
export async function scriptureIndex() {
  const path = await askPath('save', { defaultPath: 'Scripture Index.html', filters: INDEX_FILTERS });
  if (!path) return;
  try {
    await withProgress('Making the Scripture index…', async () => {
      await loadBible();
      const [index, state] = await Promise.all([shell.library.index(), shell.library.state()]);
      const html = scriptureIndexHTML(index ?? {}, state?.folder);
      if (/\.pdf$/i.test(path)) await shell.library.indexPdf(path, html);
      else await invoke('write_file', { path, contents: html });
    });
  } catch (e) {
    tellFailure(e);
    return;
  }
  flashInfo(`Exported ${baseName(path)}`);
}
