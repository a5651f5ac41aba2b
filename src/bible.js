// The Bible texts in memory, the reference grammar over them, passage lookup and phrase search.
// Touches no DOM and imports only data, so the same file runs in the page and under Node.
import BOOK_ALIASES from './assets/book-aliases.json' with { type: 'json' };

// The KJV's books, in its order: the books a reference may name.
let BOOK_NAMES = [];
let aliasToBook = null;
let refRegex = null;
// The same pattern, tried at one position at a time, and how many non-space characters at most
// stand between a match's start and its first chapter digit.
let refSticky = null;
let maxPrefix = 0;
let bookOf = new Map();

// Each book's abbreviations a reference may use. Kept as data of their own, since the shell's spell
// checker must know them as words too.
export { BOOK_ALIASES };

export function escapeHTML(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

export function normalize(s) {
  return s.toLowerCase().replace(/\./g, '').replace(/\s+/g, ' ').trim();
}

export function escapeRe(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export function resolveBook(raw) {
  let book = bookOf.get(raw);
  if (book === undefined) {
    book = aliasToBook.get(normalize(raw));
    bookOf.set(raw, book);
  }
  return book;
}

// Every accepted spelling, longest first; equal lengths keep book order, name before abbreviations.
export function spellingList() {
  const list = [];
  for (const book of BOOK_NAMES) list.push(book, ...(BOOK_ALIASES[book] || []));
  return list.sort((a, b) => b.length - a.length);
}

// What follows the book: chapter, then optionally ":" verse and an end verse, then a boundary.
// The range mark is a hyphen or an en dash: style guides write verse ranges with the en dash and
// word processors turn a typed hyphen into one. Other dashes (em, figure, minus, the Unicode
// hyphens) are no range mark: an em dash between numbers is a break in the sentence.
export const NUMBERS_SOURCE = '\\.?\\s+(\\d{1,3})(?:\\s*:\\s*(\\d{1,3})(?:\\s*[-\\u2013]\\s*(\\d{1,3}))?)?\\b';

// The spellings as a trie of alternatives. At most one spelling can complete a match at any
// position, so any order of alternatives gives the same matches as the plain longest-first list;
// the trie lets the engine reject a position on its first character instead of trying 264 words.
function triePattern(spellings) {
  const root = new Map();
  for (const s of spellings) {
    let node = root;
    for (const token of s.toLowerCase().match(/ |[^ ]/g)) {
      if (!node.has(token)) node.set(token, new Map());
      node = node.get(token);
    }
    node.set('', null);
  }
  const emit = (node) => {
    const ends = node.has('');
    const branches = [];
    for (const [token, child] of node) {
      if (token === '') continue;
      branches.push((token === ' ' ? '\\s+' : escapeRe(token)) + emit(child));
    }
    if (branches.length === 0) return '';
    const body = branches.length === 1 ? branches[0] : `(?:${branches.join('|')})`;
    return ends ? `(?:${body})?` : body;
  };
  return emit(root);
}

export function buildIndex() {
  const map = new Map();
  for (const book of BOOK_NAMES) {
    map.set(normalize(book), book);
    for (const alias of BOOK_ALIASES[book] || []) map.set(normalize(alias), book);
  }
  aliasToBook = map;
  bookOf = new Map();
  const spellings = spellingList();
  const source = `\\b(${triePattern(spellings)})${NUMBERS_SOURCE}`;
  refRegex = new RegExp(source, 'gi');
  refSticky = new RegExp(refRegex.source, 'iy');
  maxPrefix = Math.max(...spellings.map((sp) => sp.replace(/ /g, '').length)) + 1;
}

const isWordChar = (c) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;

// Exactly the white space of the pattern's \s.
const isSpace = (c) => (c >= 9 && c <= 13) || c === 32 || c === 160 || c === 5760 || (c >= 8192 && c <= 8202) ||
  c === 8232 || c === 8233 || c === 8239 || c === 8287 || c === 12288 || c === 65279;

const DIGIT = /[0-9]/g;

// The matches of the reference pattern, in text order, each search starting where the previous
// match ended: exactly what repeated searches with refRegex find. Every match holds a digit, and
// its start lies at most maxPrefix non-space characters before its first digit, so only the word
// starts just before each digit need trying; prose between references is skipped at the speed
// of a digit search.
export function patternMatches(text, onMatch) {
  let from = 0;
  let tried = 0;
  DIGIT.lastIndex = 0;
  for (let d = DIGIT.exec(text); d !== null; d = DIGIT.exec(text)) {
    const digit = d.index;
    let p = digit;
    let seen = 0;
    const low = Math.max(from, tried);
    while (p > low) {
      if (!isSpace(text.charCodeAt(p - 1))) {
        if (seen === maxPrefix) break;
        seen++;
      }
      p--;
    }
    for (let q = p; q <= digit; q++) {
      if (!isWordChar(text.charCodeAt(q)) || (q > 0 && isWordChar(text.charCodeAt(q - 1)))) continue;
      refSticky.lastIndex = q;
      const m = refSticky.exec(text);
      if (m !== null) {
        onMatch(m);
        from = q + m[0].length;
        break;
      }
    }
    tried = Math.max(tried, digit + 1);
    DIGIT.lastIndex = Math.max(from, digit + 1);
  }
}

// The translations this build holds, each loaded on first use from its file in the asset table.
// The reference grammar, the book table and what a valid reference is are the KJV's: the other
// texts follow its books, chapters and numbering, a verse one does not have holding no text.
export const TRANSLATIONS = Object.freeze({ KJV: 'King James Version', WEB: 'World English Bible' });
export const DEFAULT_TRANSLATION = 'KJV';
const ASSETS = { KJV: 'assets/kjv.json', WEB: 'assets/web.json' };

export const isTranslation = (id) => Object.prototype.hasOwnProperty.call(TRANSLATIONS, id);

// Each loaded text, by its id. A text is held compactly: its verses are spans of one string (the
// file itself when every verse stands in it as written, else the verses joined one to a line),
// found through offsets; the books, chapters and verses as counts. The nested arrays of 31,102
// strings the file parses into are let go once the offsets are made.
const texts = new Map();

export function isLoaded(translation = DEFAULT_TRANSLATION) {
  return texts.has(translation);
}

// The text's shape from the parsed file, and where each verse stands in `source` when it stands
// there as written.
function textOf(id, data, source) {
  const books = Object.keys(data);
  const bookChapters = new Int32Array(books.length + 1);
  let chapters = 0;
  let count = 0;
  for (let b = 0; b < books.length; b++) {
    bookChapters[b] = chapters;
    chapters += data[books[b]].length;
    for (const verses of data[books[b]]) count += verses.length;
  }
  bookChapters[books.length] = chapters;
  const chapterVerses = new Int32Array(chapters + 1);
  let c = 0;
  let v = 0;
  for (const book of books) {
    for (const verses of data[book]) {
      chapterVerses[c++] = v;
      v += verses.length;
    }
  }
  chapterVerses[chapters] = count;
  const starts = new Int32Array(count);
  const ends = new Int32Array(count);
  let text = source;
  if (text === null || !placeInSource(text, books, data, starts, ends)) {
    const all = [];
    let at = 0;
    for (const book of books) {
      for (const verses of data[book]) {
        for (const t of verses) {
          starts[all.length] = at;
          ends[all.length] = at + t.length;
          at += t.length + 1;
          all.push(t);
        }
      }
    }
    text = all.join('\n');
  }
  const bookIndex = new Map(books.map((name, i) => [name, i]));
  return { id, name: TRANSLATIONS[id], books, bookIndex, bookChapters, chapterVerses, text, starts, ends, count, index: null };
}

// Where each verse stands in the file, or false when the file holds anything escaped or out of
// the order the verses were read in.
function placeInSource(source, books, data, starts, ends) {
  if (source.indexOf('\\') >= 0) return false;
  let at = 0;
  let verse = 0;
  for (const book of books) {
    at = source.indexOf('"', at);
    if (at < 0 || !source.startsWith(book, at + 1) || source.charCodeAt(at + 1 + book.length) !== QUOTE) return false;
    at += book.length + 2;
    for (const verses of data[book]) {
      for (const text of verses) {
        const open = source.indexOf('"', at);
        if (open < 0 || !source.startsWith(text, open + 1) || source.charCodeAt(open + 1 + text.length) !== QUOTE) return false;
        starts[verse] = open + 1;
        ends[verse] = open + 1 + text.length;
        at = ends[verse] + 1;
        verse++;
      }
    }
  }
  return true;
}

export async function loadBible(translation = DEFAULT_TRANSLATION) {
  const had = texts.get(translation);
  if (had) return had;
  if (!isTranslation(translation)) throw new Error(`No such translation: ${translation}`);
  const response = await fetch(ASSETS[translation]);
  // The file's own text is kept: the verses are read from it as it stands.
  const source = typeof response.text === 'function' ? await response.text() : null;
  const data = source === null ? await response.json() : JSON.parse(source);
  // Installed in one step, so no reader ever sees the text without its index; a load that overlapped
  // this one may have installed it already.
  const already = texts.get(translation);
  if (already) return already;
  const text = textOf(translation, data, source);
  texts.set(translation, text);
  if (translation === DEFAULT_TRANSLATION) {
    BOOK_NAMES = text.books;
    buildIndex();
  }
  for (const fn of loadListeners) fn(translation);
  return text;
}

// The text of a translation, loaded once however many ask for it meanwhile (quotations being
// checked, a preview, the panel); a load that failed is tried again by the next who asks.
const loading = new Map();
export function whenLoaded(translation = DEFAULT_TRANSLATION) {
  let pending = loading.get(translation);
  if (!pending) {
    pending = loadBible(translation);
    loading.set(translation, pending);
    pending.catch(() => loading.delete(translation));
  }
  return pending;
}

const loadListeners = [];
// fn(translation): a text has just been installed.
export function onBibleLoaded(fn) {
  loadListeners.push(fn);
}

// Chapter c (1-based) of the book: [first verse index, verse count] in its text, or null.
function chapterSpan(text, book, chapter) {
  const b = text.bookIndex.get(book);
  if (b === undefined) return null;
  const ch = text.bookChapters[b] + chapter - 1;
  if (chapter < 1 || ch >= text.bookChapters[b + 1]) return null;
  return [text.chapterVerses[ch], text.chapterVerses[ch + 1] - text.chapterVerses[ch]];
}

const verseAtIndex = (text, i) => text.text.slice(text.starts[i], text.ends[i]);

// Book, chapter and verse of a verse index.
function placeOf(text, i) {
  const ch = lastAtOrBefore(text.chapterVerses, i);
  const b = lastAtOrBefore(text.bookChapters, ch);
  return { book: text.books[b], chapter: ch - text.bookChapters[b] + 1, verse: i - text.chapterVerses[ch] + 1 };
}

// The index of the last of `sorted` at or before `at` (the first when none is): the verse, chapter or
// piece that holds an offset.
function lastAtOrBefore(sorted, at) {
  let lo = 0;
  let hi = sorted.length;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] <= at) lo = mid;
    else hi = mid;
  }
  return lo;
}

export function isValid(ref) {
  const kjv = texts.get(DEFAULT_TRANSLATION);
  if (!kjv) return false;
  const span = chapterSpan(kjv, ref.book, ref.chapter);
  if (span === null) return false;
  if (ref.startVerse != null) {
    const count = span[1];
    if (ref.startVerse < 1 || ref.startVerse > count) return false;
    if (ref.endVerse != null) return ref.startVerse <= ref.endVerse && ref.endVerse <= count;
  }
  return true;
}

export function scan(text) {
  if (!refRegex || !text) return [];
  const out = [];
  patternMatches(text, (m) => {
    const ref = {
      book: resolveBook(m[1]),
      chapter: parseInt(m[2], 10),
      startVerse: m[3] === undefined ? null : parseInt(m[3], 10),
      endVerse: m[4] === undefined ? null : parseInt(m[4], 10),
    };
    if (isValid(ref)) out.push({ start: m.index, end: m.index + m[0].length, ref });
  });
  return out;
}

export function refDisplay(ref) {
  let s = `${ref.book} ${ref.chapter}`;
  if (ref.startVerse != null) {
    s += `:${ref.startVerse}`;
    if (ref.endVerse != null && ref.endVerse !== ref.startVerse) s += `-${ref.endVerse}`;
  }
  return s;
}

// The verses of a reference in a loaded translation; a verse that translation does not have is
// left out, so a passage of such verses alone has none.
export function versesForRef(ref, translation = DEFAULT_TRANSLATION) {
  const text = texts.get(translation);
  if (!text) return [];
  const span = chapterSpan(text, ref.book, ref.chapter);
  if (span === null) return [];
  const [base, count] = span;
  const first = Math.max(1, ref.startVerse ?? 1);
  const last = Math.min(count, ref.endVerse ?? ref.startVerse ?? count);
  const out = [];
  for (let v = first; v <= last; v++) {
    const words = verseAtIndex(text, base + v - 1);
    if (words !== '') out.push({ verse: v, text: words });
  }
  return out;
}

// "Acts 8:37 is not in the World English Bible.": said when a reference names only verses the
// translation does not have.
export function missingText(ref, translation) {
  return `${refDisplay(ref)} is not in the ${TRANSLATIONS[translation] ?? translation}.`;
}

export function lookup(reference, translation = DEFAULT_TRANSLATION) {
  const matches = scan(reference);
  if (matches.length === 0) return null;
  const { ref } = matches[0];
  return { book: ref.book, chapter: ref.chapter, verses: versesForRef(ref, translation) };
}

// What may follow a reference without being a part of it that the writer meant: white space and
// the punctuation that closes a sentence, a clause, a bracket or a quotation.
const TRAILING = /^[\s\p{Pe}\p{Pf}.,;:!?\u2026'"]*$/u;

// The reference box's lookup, and what of the typed text it left out: the text after the first
// valid reference when it holds more than white space and closing punctuation (for "John 3:16, 18"
// that is ", 18"), so the writer learns that only part of it was used. Null when nothing was left
// out, or when nothing was found. `ref` is the reference read.
export function lookupReport(input, translation = DEFAULT_TRANSLATION) {
  const text = String(input ?? '');
  const matches = scan(text);
  if (matches.length === 0) return { passage: null, unused: null };
  const { ref, end } = matches[0];
  const passage = { book: ref.book, chapter: ref.chapter, verses: versesForRef(ref, translation) };
  const rest = text.slice(end);
  return { passage, unused: TRAILING.test(rest) ? null : rest.trim(), ref };
}

// The Bible text writes straight quotes; a phrase typed or pasted with curly ones is read as if
// written with straight ones, so "my brother’s keeper" finds Genesis 4:9.
export function searchQuery(input) {
  return String(input ?? '').replace(/[\u2018\u2019]/g, "'").replace(/[\u201c\u201d]/g, '"');
}

export function referenceLabel(p) {
  const first = p.verses[0].verse;
  const last = p.verses[p.verses.length - 1].verse;
  return `${p.book} ${p.chapter}:${first === last ? first : `${first}-${last}`}`;
}

const hitOf = (text, i) => {
  const { book, chapter, verse } = placeOf(text, i);
  return { ref: `${book} ${chapter}:${verse}`, text: verseAtIndex(text, i) };
};

// Every verse whose lower-cased text holds the lower-cased phrase, in canonical order. On an ASCII
// text only the blocks whose filter holds every run of three of the phrase are read, so a phrase
// the text cannot hold is answered from the filters alone; there a case-insensitive pattern of
// the lower-cased phrase finds exactly the verses whose lower-cased text holds it, and the
// lower-cased check still decides every hit.
export function search(phrase, limit = 100, translation = DEFAULT_TRANSLATION) {
  const text = texts.get(translation);
  if (!text || phrase.trim() === '') return [];
  const needle = phrase.toLowerCase();
  const index = indexFor(text);
  const hits = [];
  const { starts, ends, pieceStarts } = index;
  if (index.filters !== null) {
    if (NON_ASCII.test(needle)) return hits;
    const runs = runsOf(needle);
    const re = new RegExp(escapeRe(needle), 'gi');
    blocks: for (let c = 0; c < pieceStarts.length; c++) {
      const at = c * FILTER_WORDS;
      for (let r = 0; r < runs.length; r += 2) if ((index.filters[at + runs[r]] & runs[r + 1]) !== runs[r + 1]) continue blocks;
      const raw = blockText(index, c);
      const base = pieceStarts[c];
      re.lastIndex = 0;
      for (let m = re.exec(raw); m !== null; m = re.exec(raw)) {
        const v = lastAtOrBefore(starts, base + m.index);
        if (base + m.index >= starts[v] && base + m.index + m[0].length <= ends[v]) {
          const words = verseAtIndex(text, v);
          if (words.toLowerCase().includes(needle)) {
            hits.push(hitOf(text, v));
            if (hits.length >= limit) return hits;
          }
          re.lastIndex = Math.max(ends[v] - base, m.index + 1);
        } else {
          re.lastIndex = m.index + 1;
        }
      }
    }
    return hits;
  }
  for (let v = 0; v < text.count; v++) {
    if (verseAtIndex(text, v).toLowerCase().includes(needle)) {
      hits.push(hitOf(text, v));
      if (hits.length >= limit) return hits;
    }
  }
  return hits;
}

// Forgiving search: every word of the query as a whole word of the verse, in any order, whatever
// the letter case, the punctuation or the brackets around supplied words. A word is a run of
// letters and digits; an apostrophe (' or ’) between two of them belongs to the word.

const WORD = /[\p{L}\p{N}]+(?:['\u2019][\p{L}\p{N}]+)*/gu;

// The distinct words of a query, lower-cased, with one form of apostrophe.
export function queryWords(query) {
  const words = String(query).toLowerCase().match(WORD) || [];
  return [...new Set(words.map((w) => w.replace(/\u2019/g, "'")))];
}

// Letters outside ASCII (none in the shipped text) go the slow way.
const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u;
function foldedUnit(c) {
  const ch = String.fromCharCode(c);
  if (!LETTER_OR_DIGIT.test(ch)) return -1;
  const lower = ch.toLowerCase();
  return lower.length === 1 ? lower.charCodeAt(0) : c;
}

// ASCII's letters and digits as they take part in a word (lower-cased), 0 for the rest.
const ASCII_UNITS = new Uint8Array(128);
for (let c = 48; c <= 57; c++) ASCII_UNITS[c] = c;
for (let c = 97; c <= 122; c++) ASCII_UNITS[c] = ASCII_UNITS[c - 32] = c;

// A code unit as part of a word, lower-cased; -1 for one that separates words.
function wordUnit(c) {
  if (c < 128) return ASCII_UNITS[c] || -1;
  return foldedUnit(c);
}

// The index is the text in blocks, with where each verse starts and ends in it. A block that is
// searched folded keeps every length, so an offset in it is an offset in its verse. A block of
// plain ASCII is folded by the engine's own lower-casing; any other a code unit at a time: letters
// and digits as wordUnit gives them, both apostrophes as ', anything else as a space. Either way, in the folded text a code unit
// from 128 up is always part of a word. The text folded is the file the verses came from when each
// verse is found in it as it stands (outside the verses there is only punctuation and the books'
// names, and a word counts only inside a verse), else the verses joined one to a line.
const APOSTROPHE = 39;
const QUOTE = 34;
const PIECE = 1 << 10;

// The filters: 2,048 bits a block, one for each run of three bytes of it (hashed), letters
// lower-cased by setting one bit; no telling words apart or looking characters up, which made
// them cost twice as much to make. Every block that holds a word in any letter case has all its
// runs; and since a block's runs set about a sixth of the bits, a word of three runs passes the
// filter of a block that does not hold it about once in two hundred blocks.
const FILTER_WORDS = 64;
const runBit = (a, b, c) => (a * 961 + b * 31 + c) & 2047;

function filtersOf(text, starts) {
  const blocks = starts.length;
  const filters = new Int32Array(blocks * FILTER_WORDS);
  for (let k = 0; k < blocks; k++) {
    const end = k + 1 < blocks ? starts[k + 1] : text.length;
    const base = k * FILTER_WORDS;
    let a = text.charCodeAt(starts[k]) | 32;
    let b = text.charCodeAt(starts[k] + 1) | 32;
    for (let i = starts[k] + 2; i < end; i++) {
      const c = text.charCodeAt(i) | 32;
      const t = runBit(a, b, c);
      filters[base + (t >> 5)] |= 1 << (t & 31);
      a = b;
      b = c;
    }
  }
  return filters;
}

const isWordUnit = (c) => (c < 128 ? ASCII_UNITS[c] !== 0 : c < 65536);

function foldText(text) {
  const out = [];
  const chunk = new Uint16Array(8192);
  for (let from = 0; from < text.length; from += chunk.length) {
    const n = Math.min(chunk.length, text.length - from);
    for (let i = 0; i < n; i++) {
      const c = text.charCodeAt(from + i);
      const unit = wordUnit(c);
      chunk[i] = unit >= 0 ? unit : c === APOSTROPHE || c === 0x2019 ? APOSTROPHE : 32;
    }
    out.push(String.fromCharCode.apply(null, n === chunk.length ? chunk : chunk.subarray(0, n)));
  }
  return out.join('');
}

// Made on the first search of each installed text, never before; `rebuild` makes it anew (and
// forgets the words looked for).
function indexFor(text, rebuild = false) {
  if (!rebuild && text.index) return text.index;
  const { starts, ends, count } = text;
  const source = text.text;
  // Cut between verses into blocks, so that no word spans two. When the text is all ASCII, each
  // block has a filter of the runs of three bytes it holds, and a word or phrase is looked for, in
  // any letter case, only in the blocks whose filter holds all its runs: folding the whole text
  // first, as this once did, cost about a plain pass by itself, and the first search of a rare word
  // then scanned all of it. Any other text is folded a block at a time, the first time a block is
  // searched.
  const pieceStarts = [];
  let from = 0;
  for (let v = 0; v <= count; v++) {
    const to = v === count ? source.length : ends[v];
    if (to - from < PIECE && v < count) continue;
    pieceStarts.push(from);
    from = to;
  }
  const filters = NON_ASCII.test(source) ? null : filtersOf(source, pieceStarts);
  text.index = { text: source, pieces: new Array(pieceStarts.length), pieceStarts: Int32Array.from(pieceStarts),
    filters, starts, ends, count, words: new Map() };
  return text.index;
}

// The index of a loaded text (the KJV's by default), made now if it was not yet.
export function buildWordIndex(rebuild = false, translation = DEFAULT_TRANSLATION) {
  const text = texts.get(translation);
  return text ? indexFor(text, rebuild) : null;
}

// Letters from the rarest to the commonest in the text; a word is looked for by the part that
// starts at its rarest letter, so the engine's search stops at as few places as it can.
const LETTER_RANK = 'qxzjkvpbcgywmufldrsinoahte';

// Where to look for a word by: a part of at least three units (or the whole of a shorter word)
// that starts at a rare letter. A shorter part would be found inside too many other words.
function anchorOf(word) {
  let best = 0;
  let rank = Infinity;
  for (let k = 0; k <= word.length - Math.min(word.length, 3); k++) {
    const c = word.charCodeAt(k);
    const r = c >= 97 && c <= 122 ? LETTER_RANK.indexOf(word[k]) : c === APOSTROPHE ? 3 : -1;
    if (r < rank) {
      rank = r;
      best = k;
    }
  }
  return best;
}

// Each word looked for is remembered: `list` holds, in order, every verse below `upTo` that
// holds the word, so the index fills in as it is used. `gapFrom` and `gapNext` remember one
// search that jumped ahead of `upTo`: no verse from gapFrom to gapNext holds the word but gapNext.
const MAX_WORDS = 20000;
const FILL_LIMIT = 4;

function wordEntry(index, word) {
  let entry = index.words.get(word);
  if (entry === undefined) {
    if (index.words.size >= MAX_WORDS) index.words.clear();
    const k = anchorOf(word);
    entry = { word, head: word.slice(0, k), tail: word.slice(k), k, runs: runsOf(word), re: new RegExp(word, 'gi'), list: new Int32Array(16), n: 0, upTo: 0,
      cursor: 0, gapFrom: -1, gapNext: -1 };
    index.words.set(word, entry);
  }
  entry.cursor = 0;
  return entry;
}

const NON_ASCII = /[^\x00-\x7f]/;

// Block c of the text as it stands.
function blockText(index, c) {
  const { pieceStarts, text } = index;
  return text.slice(pieceStarts[c], c + 1 < pieceStarts.length ? pieceStarts[c + 1] : text.length);
}

// Block c of a text that is not all ASCII, folded when it is first searched.
function folded(index, c) {
  let piece = index.pieces[c];
  if (piece === undefined) {
    const raw = blockText(index, c);
    piece = index.pieces[c] = NON_ASCII.test(raw) ? foldText(raw) : raw.toLowerCase();
  }
  return piece;
}

// The filter words and bits of a word's runs of three, as pairs; the word is lower-cased already.
function runsOf(word) {
  const bits = new Map();
  for (let i = 2; i < word.length; i++) {
    const t = runBit(word.charCodeAt(i - 2) | 32, word.charCodeAt(i - 1) | 32, word.charCodeAt(i) | 32);
    bits.set(t >> 5, (bits.get(t >> 5) || 0) | (1 << (t & 31)));
  }
  const out = new Int32Array(bits.size * 2);
  let i = 0;
  for (const [w, m] of bits) {
    out[i++] = w;
    out[i++] = m;
  }
  return out;
}

// The first verse from `verse` on whose text holds the word whole, or index.count for none.
function scanFrom(index, entry, verse) {
  const { pieceStarts, starts, ends, filters } = index;
  const { head, tail, k, runs } = entry;
  const length = head.length + tail.length;
  const from = starts[verse];
  blocks: for (let c = lastAtOrBefore(pieceStarts, from); c < pieceStarts.length; c++) {
    if (filters !== null) {
      const at = c * FILTER_WORDS;
      for (let r = 0; r < runs.length; r += 2) if ((filters[at + runs[r]] & runs[r + 1]) !== runs[r + 1]) continue blocks;
    }
    const base = pieceStarts[c];
    if (filters !== null) {
      // The file is ASCII: its block is searched as it stands, in any letter case, with no fold.
      const raw = blockText(index, c);
      const re = entry.re;
      re.lastIndex = Math.max(from - base, 0);
      for (let m = re.exec(raw); m !== null; m = re.exec(raw)) {
        const p = m.index;
        const end = p + length;
        const before = p > 0 ? raw.charCodeAt(p - 1) : 32;
        const after = end < raw.length ? raw.charCodeAt(end) : 32;
        if (!isWordUnit(before) && !(before === APOSTROPHE && p > 1 && isWordUnit(raw.charCodeAt(p - 2))) &&
            !isWordUnit(after) && !(after === APOSTROPHE && end + 1 < raw.length && isWordUnit(raw.charCodeAt(end + 1)))) {
          const found = lastAtOrBefore(starts, base + p);
          if (base + p >= starts[found] && base + end <= ends[found]) return found;
        }
        re.lastIndex = p + 1;
      }
      continue;
    }
    const piece = folded(index, c);
    let q = piece.indexOf(tail, Math.max(from - base, 0) + k);
    while (q >= 0) {
      const p = q - k;
      const end = p + length;
      // Outside the piece is the same as outside a word: pieces are cut between verses.
      const before = p > 0 ? piece.charCodeAt(p - 1) : 32;
      const after = end < piece.length ? piece.charCodeAt(end) : 32;
      if ((k === 0 || piece.startsWith(head, p)) &&
          !isWordUnit(before) && !(before === APOSTROPHE && p > 1 && isWordUnit(piece.charCodeAt(p - 2))) &&
          !isWordUnit(after) && !(after === APOSTROPHE && end + 1 < piece.length && isWordUnit(piece.charCodeAt(end + 1)))) {
        const found = lastAtOrBefore(starts, base + p);
        if (base + p >= starts[found] && base + end <= ends[found]) return found;
      }
      q = piece.indexOf(tail, q + 1);
    }
  }
  return index.count;
}

function remember(entry, verse) {
  if (entry.n === entry.list.length) {
    const bigger = new Int32Array(entry.list.length * 2);
    bigger.set(entry.list);
    entry.list = bigger;
  }
  entry.list[entry.n++] = verse;
}

// The first verse from `verse` on that holds the entry's word, or index.count for none.
function nextVerse(index, entry, verse) {
  if (verse >= index.count) return index.count;
  if (verse < entry.upTo) {
    // Candidates only grow within a query, so the list is read forward from where it was left.
    const { list, n } = entry;
    let i = entry.cursor;
    if (i < n && list[i] < verse) {
      // Galloping: steps that double until they pass the verse, then halve back onto it.
      let step = 1;
      while (i + step < n && list[i + step] < verse) {
        i += step;
        step *= 2;
      }
      let lo = i + 1;
      let hi = Math.min(i + step, n);
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (list[mid] < verse) lo = mid + 1;
        else hi = mid;
      }
      i = lo;
    }
    entry.cursor = i;
    if (i < n) return list[i];
    verse = entry.upTo;
    if (verse === index.count) return verse;
  }
  if (verse >= entry.gapFrom && verse <= entry.gapNext) return entry.gapNext;
  // A gap after what is known is filled when it is expected to hold few verses of the word
  // (the word's density so far says so); otherwise the search jumps it and remembers the jump.
  const gap = verse - entry.upTo;
  if (gap > 0 && (entry.n + 1) * gap > FILL_LIMIT * (entry.upTo + 1)) {
    const next = scanFrom(index, entry, verse);
    entry.gapFrom = verse;
    entry.gapNext = next;
    return next;
  }
  for (;;) {
    const next = scanFrom(index, entry, entry.upTo);
    if (next === index.count) {
      entry.upTo = index.count;
      return next;
    }
    remember(entry, next);
    entry.upTo = next + 1;
    if (entry.upTo > entry.gapNext) entry.gapFrom = entry.gapNext = -1;
    if (next >= verse) {
      entry.cursor = entry.n - 1;
      return next;
    }
  }
}

export function searchWords(query, limit = 100, translation = DEFAULT_TRANSLATION) {
  const text = texts.get(translation);
  if (!text) return [];
  const words = queryWords(query);
  if (words.length === 0) return [];
  const index = indexFor(text);
  // Words whose verses are all known and fewest lead; the order only changes how fast it goes.
  const entries = words.map((w) => wordEntry(index, w)).sort((a, b) => {
    const ka = a.upTo === index.count ? a.n : Infinity;
    const kb = b.upTo === index.count ? b.n : Infinity;
    return ka - kb || b.word.length - a.word.length;
  });
  const hits = [];
  // Leapfrog: each word in turn names its first verse from the candidate on; a verse that every
  // word names is a hit.
  let verse = 0;
  let i = 0;
  let agreed = 0;
  while (hits.length < limit) {
    const next = nextVerse(index, entries[i], verse);
    if (next >= index.count) break;
    if (next === verse) agreed++;
    else {
      verse = next;
      agreed = 1;
    }
    if (agreed === entries.length) {
      hits.push(hitOf(text, verse));
      verse++;
      agreed = 0;
    }
    i = (i + 1) % entries.length;
  }
  return hits;
}
