// The KJV text in memory, the reference grammar over it, passage lookup and phrase search.
// Touches no DOM and imports nothing, so the same file runs in the page and under Node.

let BOOKS = null;
let BOOK_NAMES = [];
let aliasToBook = null;
let refRegex = null;
// The same pattern, tried at one position at a time, and how many non-space characters at most
// stand between a match's start and its first chapter digit.
let refSticky = null;
let maxPrefix = 0;
let bookOf = new Map();

export const BOOK_ALIASES = {
  'Genesis': ['Gen', 'Ge', 'Gn'],
  'Exodus': ['Exod', 'Exo', 'Ex'],
  'Leviticus': ['Lev', 'Le', 'Lv'],
  'Numbers': ['Num', 'Nu', 'Nm'],
  'Deuteronomy': ['Deut', 'Deu', 'Dt'],
  'Joshua': ['Josh', 'Jos', 'Jsh'],
  'Judges': ['Judg', 'Jdg', 'Jg'],
  'Ruth': ['Rth', 'Ru'],
  '1 Samuel': ['1 Sam', '1Sam', '1 Sa', '1Sa', 'I Samuel'],
  '2 Samuel': ['2 Sam', '2Sam', '2 Sa', '2Sa', 'II Samuel'],
  '1 Kings': ['1 Kgs', '1Kgs', '1 Ki', '1Ki', 'I Kings'],
  '2 Kings': ['2 Kgs', '2Kgs', '2 Ki', '2Ki', 'II Kings'],
  '1 Chronicles': ['1 Chron', '1 Chr', '1Chr', '1 Ch', '1Ch'],
  '2 Chronicles': ['2 Chron', '2 Chr', '2Chr', '2 Ch', '2Ch'],
  'Ezra': ['Ezr'],
  'Nehemiah': ['Neh', 'Ne'],
  'Esther': ['Esth', 'Est'],
  'Job': ['Jb'],
  'Psalms': ['Psalm', 'Pslm', 'Psa', 'Ps'],
  'Proverbs': ['Prov', 'Pro', 'Prv', 'Pr'],
  'Ecclesiastes': ['Eccles', 'Eccl', 'Ecc', 'Ec'],
  'Song of Solomon': ['Song of Songs', 'Song', 'SOS', 'Canticles'],
  'Isaiah': ['Isa', 'Is'],
  'Jeremiah': ['Jer', 'Je'],
  'Lamentations': ['Lam', 'La'],
  'Ezekiel': ['Ezek', 'Eze', 'Ezk'],
  'Daniel': ['Dan', 'Da', 'Dn'],
  'Hosea': ['Hos', 'Ho'],
  'Joel': ['Joe', 'Jl'],
  'Amos': ['Am'],
  'Obadiah': ['Obad', 'Ob'],
  'Jonah': ['Jon', 'Jnh'],
  'Micah': ['Mic', 'Mc'],
  'Nahum': ['Nah', 'Na'],
  'Habakkuk': ['Hab', 'Hb'],
  'Zephaniah': ['Zeph', 'Zep', 'Zp'],
  'Haggai': ['Hag', 'Hg'],
  'Zechariah': ['Zech', 'Zec', 'Zc'],
  'Malachi': ['Mal', 'Ml'],
  'Matthew': ['Matt', 'Mat', 'Mt'],
  'Mark': ['Mrk', 'Mk', 'Mr'],
  'Luke': ['Luk', 'Lk'],
  'John': ['Jhn', 'Jn'],
  'Acts': ['Act', 'Ac'],
  'Romans': ['Rom', 'Ro', 'Rm'],
  '1 Corinthians': ['1 Cor', '1Cor', '1 Co', '1Co', 'I Corinthians'],
  '2 Corinthians': ['2 Cor', '2Cor', '2 Co', '2Co', 'II Corinthians'],
  'Galatians': ['Gal', 'Ga'],
  'Ephesians': ['Eph', 'Ephes'],
  'Philippians': ['Phil', 'Php', 'Pp'],
  'Colossians': ['Col', 'Co'],
  '1 Thessalonians': ['1 Thess', '1 Thes', '1Thess', '1 Th', '1Th'],
  '2 Thessalonians': ['2 Thess', '2 Thes', '2Thess', '2 Th', '2Th'],
  '1 Timothy': ['1 Tim', '1Tim', '1 Ti', '1Ti'],
  '2 Timothy': ['2 Tim', '2Tim', '2 Ti', '2Ti'],
  'Titus': ['Tit', 'Ti'],
  'Philemon': ['Philem', 'Phlm', 'Phm'],
  'Hebrews': ['Heb'],
  'James': ['Jas', 'Jm'],
  '1 Peter': ['1 Pet', '1Pet', '1 Pe', '1Pe'],
  '2 Peter': ['2 Pet', '2Pet', '2 Pe', '2Pe'],
  '1 John': ['1 Jn', '1Jn', '1 Jhn', 'I John'],
  '2 John': ['2 Jn', '2Jn', '2 Jhn', 'II John'],
  '3 John': ['3 Jn', '3Jn', '3 Jhn', 'III John'],
  'Jude': ['Jud', 'Jd'],
  'Revelation': ['Rev', 'Re', 'Rv', 'Apocalypse'],
};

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

// What follows the book: chapter, then optionally ":" verse and "-" end verse, then a boundary.
export const NUMBERS_SOURCE = '\\.?\\s+(\\d{1,3})(?:\\s*:\\s*(\\d{1,3})(?:\\s*-\\s*(\\d{1,3}))?)?\\b';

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

export function isLoaded() {
  return BOOKS !== null;
}

export async function loadBible() {
  if (BOOKS) return BOOKS;
  const response = await fetch('assets/kjv.json');
  const data = await response.json();
  // Installed in one step, so no reader ever sees the text without its index.
  BOOKS = data;
  BOOK_NAMES = Object.keys(data);
  buildIndex();
  return BOOKS;
}

export function isValid(ref) {
  if (!BOOKS || !Object.prototype.hasOwnProperty.call(BOOKS, ref.book)) return false;
  const chapters = BOOKS[ref.book];
  if (ref.chapter < 1 || ref.chapter > chapters.length) return false;
  if (ref.startVerse != null) {
    const count = chapters[ref.chapter - 1].length;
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

export function versesForRef(ref) {
  if (!BOOKS || !Object.prototype.hasOwnProperty.call(BOOKS, ref.book)) return [];
  const chapter = BOOKS[ref.book][ref.chapter - 1];
  if (!chapter) return [];
  const first = Math.max(1, ref.startVerse ?? 1);
  const last = Math.min(chapter.length, ref.endVerse ?? ref.startVerse ?? chapter.length);
  const out = [];
  for (let v = first; v <= last; v++) out.push({ verse: v, text: chapter[v - 1] });
  return out;
}

export function lookup(reference) {
  const matches = scan(reference);
  if (matches.length === 0) return null;
  const { ref } = matches[0];
  return { book: ref.book, chapter: ref.chapter, verses: versesForRef(ref) };
}

export function referenceLabel(p) {
  const first = p.verses[0].verse;
  const last = p.verses[p.verses.length - 1].verse;
  return `${p.book} ${p.chapter}:${first === last ? first : `${first}-${last}`}`;
}

// Whether every verse is plain ASCII; worked out on the first search of each installed text.
let asciiText = null;

function textIsAscii() {
  if (asciiText === null || asciiText.books !== BOOKS) {
    const nonAscii = /[^\x00-\x7f]/;
    asciiText = { books: BOOKS, value: !Object.values(BOOKS).some((chapters) => chapters.some((verses) =>
      verses.some((v) => nonAscii.test(v)))) };
  }
  return asciiText.value;
}

export function search(phrase, limit = 100) {
  if (!BOOKS || phrase.trim() === '') return [];
  const needle = phrase.toLowerCase();
  // On ASCII text a case-insensitive pattern of the lower-cased phrase matches exactly the verses
  // whose lower-cased text contains it, without lower-casing (and copying) every verse; the
  // lower-cased check still decides every hit.
  const quick = textIsAscii() ? new RegExp(escapeRe(needle), 'i') : null;
  const hits = [];
  for (const book of BOOK_NAMES) {
    const chapters = BOOKS[book];
    for (let c = 0; c < chapters.length; c++) {
      const verses = chapters[c];
      for (let v = 0; v < verses.length; v++) {
        if ((quick === null || quick.test(verses[v])) && verses[v].toLowerCase().includes(needle)) {
          hits.push({ ref: `${book} ${c + 1}:${v + 1}`, text: verses[v] });
          if (hits.length >= limit) return hits;
        }
      }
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

// A word's hash: letters and digits folded to lower case, apostrophes as one mark.
const HASH_START = 5381;
const APOSTROPHE_MARK = 39;

function hashWord(word) {
  let h = HASH_START;
  for (let i = 0; i < word.length; i++) h = ((h << 5) + h + word.charCodeAt(i)) | 0;
  return h;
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

// Calls onWord(start, end, hash) for each word of the text, in order. The index's build has the
// same loop written out; the tests hold the two to the same words.
function eachWord(text, onWord) {
  const length = text.length;
  let h = HASH_START;
  let start = -1;
  for (let i = 0; i < length; i++) {
    const c = text.charCodeAt(i);
    const unit = wordUnit(c);
    if (unit >= 0) {
      if (start < 0) start = i;
      h = ((h << 5) + h + unit) | 0;
    } else if (start >= 0) {
      if ((c === 39 || c === 0x2019) && i + 1 < length && wordUnit(text.charCodeAt(i + 1)) >= 0) {
        h = ((h << 5) + h + APOSTROPHE_MARK) | 0;
      } else {
        onWord(start, i, h);
        h = HASH_START;
        start = -1;
      }
    }
  }
  if (start >= 0) onWord(start, length, h);
}

// Whether text[start, end) is the word (lower-cased, with one form of apostrophe).
function sameWord(text, start, end, word) {
  if (end - start !== word.length) return false;
  for (let i = start; i < end; i++) {
    const c = text.charCodeAt(i);
    const unit = c === 39 || c === 0x2019 ? APOSTROPHE_MARK : wordUnit(c);
    if (unit !== word.charCodeAt(i - start)) return false;
  }
  return true;
}

function holdsAll(text, words, hashes) {
  const found = new Uint8Array(words.length);
  let missing = words.length;
  eachWord(text, (start, end, h) => {
    for (let k = 0; k < words.length; k++) {
      if (found[k] === 0 && hashes[k] === h && sameWord(text, start, end, words[k])) {
        found[k] = 1;
        missing--;
      }
    }
  });
  return missing === 0;
}

// The index maps a word's hash, folded to a bucket, to the verses holding a word of that bucket.
// Words that share a bucket share its list, so each verse a list gives is checked against the
// query's words before it counts: the index never decides a hit, it only narrows the verses to
// look at. It is made in one pass over the text that makes no string per word, noting each
// (bucket, verse) pair once, and then the pairs are sorted by bucket into one array, so that a
// bucket's verses lie side by side in canonical order.
const BUCKET_BITS = 16;
const BUCKET_MASK = (1 << BUCKET_BITS) - 1;
const bucketOf = (h) => (h ^ (h >>> BUCKET_BITS)) & BUCKET_MASK;

let wordIndex = null;

function grow(array) {
  const bigger = new Int32Array(array.length * 2);
  bigger.set(array);
  return bigger;
}

// Made on the first forgiving search of each installed text, never before.
export function buildWordIndex() {
  if (!BOOKS) return null;
  if (wordIndex && wordIndex.books === BOOKS) return wordIndex;
  const texts = [];
  const places = [];
  for (let b = 0; b < BOOK_NAMES.length; b++) {
    const chapters = BOOKS[BOOK_NAMES[b]];
    for (let c = 0; c < chapters.length; c++) {
      for (let v = 0; v < chapters[c].length; v++) {
        texts.push(chapters[c][v]);
        places.push(b, c + 1, v + 1);
      }
    }
  }
  // Verses count from 1, so that 0 means none.
  const lastVerse = new Int32Array(BUCKET_MASK + 1);
  const counts = new Int32Array(BUCKET_MASK + 2);
  let pairBucket = new Int32Array(1 << 20);
  let pairVerse = new Int32Array(1 << 20);
  let pairs = 0;
  // The loop of eachWord, written out: a callback per word made the build several times slower.
  for (let verse = 1; verse <= texts.length; verse++) {
    const text = texts[verse - 1];
    const length = text.length;
    let h = HASH_START;
    let inWord = false;
    for (let i = 0; i <= length; i++) {
      const c = i < length ? text.charCodeAt(i) : 32;
      const unit = c < 128 ? ASCII_UNITS[c] : Math.max(foldedUnit(c), 0);
      if (unit !== 0) {
        h = ((h << 5) + h + unit) | 0;
        inWord = true;
        continue;
      }
      if (!inWord) continue;
      if ((c === 39 || c === 0x2019) && i + 1 < length && wordUnit(text.charCodeAt(i + 1)) >= 0) {
        h = ((h << 5) + h + APOSTROPHE_MARK) | 0;
        continue;
      }
      const b = bucketOf(h);
      h = HASH_START;
      inWord = false;
      if (lastVerse[b] === verse) continue;
      lastVerse[b] = verse;
      counts[b + 1]++;
      if (pairs === pairBucket.length) {
        pairBucket = grow(pairBucket);
        pairVerse = grow(pairVerse);
      }
      pairBucket[pairs] = b;
      pairVerse[pairs] = verse;
      pairs++;
    }
  }
  // starts[b] to starts[b + 1] is bucket b's run of verses.
  const starts = counts;
  for (let b = 1; b < starts.length; b++) starts[b] += starts[b - 1];
  const fill = lastVerse;
  fill.set(starts.subarray(0, BUCKET_MASK + 1));
  const verses = new Int32Array(pairs);
  for (let k = 0; k < pairs; k++) verses[fill[pairBucket[k]]++] = pairVerse[k];
  wordIndex = { books: BOOKS, texts, places, starts, verses };
  return wordIndex;
}

export function searchWords(query, limit = 100) {
  if (!BOOKS) return [];
  const words = queryWords(query);
  if (words.length === 0) return [];
  const index = buildWordIndex();
  const { starts, verses } = index;
  const hashes = words.map(hashWord);
  // The shortest list leads; a verse of it is a candidate when every other list holds it too.
  const lists = [...new Set(hashes.map(bucketOf))].sort((a, b) => (starts[a + 1] - starts[a]) - (starts[b + 1] - starts[b]));
  const at = lists.map((b) => starts[b]);
  const holds = (k, verse) => {
    // Galloping: lists and candidates both ascend, so each list is read forward, in steps that
    // double until they pass the verse, then halve back onto it.
    const end = starts[lists[k] + 1];
    let lo = at[k];
    let step = 1;
    while (lo + step < end && verses[lo + step] < verse) {
      lo += step;
      step *= 2;
    }
    let hi = Math.min(lo + step, end);
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (verses[mid] < verse) lo = mid + 1;
      else hi = mid;
    }
    at[k] = lo;
    return lo < end && verses[lo] === verse;
  };
  const hits = [];
  for (let e = starts[lists[0]]; e < starts[lists[0] + 1] && hits.length < limit; e++) {
    const verse = verses[e];
    let all = true;
    for (let k = 1; k < lists.length && all; k++) all = holds(k, verse);
    if (!all) continue;
    const text = index.texts[verse - 1];
    if (!holdsAll(text, words, hashes)) continue;
    const p = (verse - 1) * 3;
    hits.push({ ref: `${BOOK_NAMES[index.places[p]]} ${index.places[p + 1]}:${index.places[p + 2]}`, text });
  }
  return hits;
}
