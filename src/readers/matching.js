// Matching for find and replace, as a reader sees the text: a no-break space is a space, a run of
// white space is one space, and (with "Aa" off) letter case and diacritics make no difference, so
// "αγαπη" finds ἀγάπη and "שלום" finds שָׁלוֹם. Touches no DOM and imports nothing.
//
// The document's text is folded once into a searchable string, with a map from each of its code
// units back to the text: a query typed a key at a time then costs one indexOf pass per key.
// Blocks are separated by U+0000, which folds to itself and never takes part in a match.

const SEP = 0;

// How a code unit folds, in a table per mode filled as characters are first met: one code unit,
// or one of these.
const UNKNOWN = -1;
const COMPLEX = -2; // the fold is longer than one unit, or the unit is half of a pair
const DROP = -3; // invisible, or a diacritic that the loose mode ignores
const SPACE = -4; // white space: a run of it folds to one space

// White space as the page's patterns know it (\s), less U+FEFF, which is no visible space.
const isWhite = (c) => (c >= 9 && c <= 13) || c === 32 || c === 160 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
  c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000;

// Invisible characters that the engine or a pasted text may hold between letters: soft hyphen,
// zero-width space, word joiner, zero-width no-break space.
const isInvisible = (c) => c === 0xad || c === 0x200b || c === 0x2060 || c === 0xfeff;

const MARK = /^\p{M}$/u;

// Marks that a reader takes for accents on a letter rather than a part of it: the combining
// diacritics (Latin, Greek accents and breathings, Cyrillic titlo), Hebrew points (vowels and
// cantillation), Arabic and Syriac vowel signs. The vowel signs of Indic and other scripts are
// letters' parts and stay, so that "क" does not find "कि".
function isDiacritic(cp) {
  return ((cp >= 0x300 && cp <= 0x36f) || (cp >= 0x483 && cp <= 0x489) || (cp >= 0x591 && cp <= 0x5c7) ||
    (cp >= 0x610 && cp <= 0x61a) || (cp >= 0x64b && cp <= 0x65f) || cp === 0x670 || (cp >= 0x6d6 && cp <= 0x6ed) ||
    (cp >= 0x730 && cp <= 0x74a) || (cp >= 0x1ab0 && cp <= 0x1aff) || (cp >= 0x1dc0 && cp <= 0x1dff) ||
    (cp >= 0x20d0 && cp <= 0x20ff) || (cp >= 0xfe20 && cp <= 0xfe2f)) && MARK.test(String.fromCodePoint(cp));
}

function stripDiacritics(s) {
  let out = '';
  for (const ch of s) if (!isDiacritic(ch.codePointAt(0))) out += ch;
  return out;
}

// One character folded for the loose mode: decomposed, its diacritics dropped, then case-folded
// (lower, upper, lower: so that ß and ẞ both read "ss", and final sigma reads as sigma). Curly
// quotes read as straight ones, as they are typed.
function looseFold(ch) {
  const cp = ch.codePointAt(0);
  if (cp === 0x2018 || cp === 0x2019) return "'";
  if (cp === 0x201c || cp === 0x201d) return '"';
  let s = ch;
  const d = ch.normalize('NFD');
  if (d !== ch) {
    const stripped = stripDiacritics(d);
    // A decomposition that drops no diacritic (a Hangul syllable, say) keeps the character whole.
    if (stripped !== d) s = stripped;
  } else if (isDiacritic(cp)) {
    return '';
  }
  return stripDiacritics(s.toLowerCase().toUpperCase().toLowerCase());
}

// One character for the exact mode: decomposed, so that a precomposed "é" and "e" with a
// combining accent read the same.
const exactFold = (ch) => ch.normalize('NFD');

function makeMode(fold) {
  const table = new Int32Array(65536).fill(UNKNOWN);
  const complex = new Map();
  const unitOf = (c) => {
    let v;
    if (c === SEP) v = SEP;
    else if (isWhite(c)) v = SPACE;
    else if (isInvisible(c)) v = DROP;
    else if (c >= 0xd800 && c <= 0xdfff) v = COMPLEX;
    else {
      const f = fold(String.fromCharCode(c));
      if (f.length === 0) v = DROP;
      else if (f.length === 1) v = f.charCodeAt(0);
      else {
        v = COMPLEX;
        complex.set(c, f);
      }
    }
    table[c] = v;
    return v;
  };
  // The fold of a character that is not one unit, or of a surrogate pair, by code point.
  const longFold = (cp) => {
    let f = complex.get(cp);
    if (f === undefined) {
      f = cp >= 0xd800 && cp <= 0xdfff ? String.fromCharCode(cp) : fold(String.fromCodePoint(cp));
      complex.set(cp, f);
    }
    return f;
  };
  return { table, unitOf, longFold };
}

const LOOSE = makeMode(looseFold);
const EXACT = makeMode(exactFold);
// Every ASCII character is folded once, up front: the common case then never leaves the table.
for (let c = 0; c < 128; c++) {
  LOOSE.unitOf(c);
  EXACT.unitOf(c);
}

// The folded units, in a buffer reused from one preparation to the next (they become a string),
// and the map, in a buffer of its own for each preparation; both grow when a character folds
// into more than one unit.
let units = new Uint16Array(1 << 16);
let where = null;

function grow(need) {
  if (units.length < need) {
    let size = units.length;
    while (size < need) size *= 2;
    const u = new Uint16Array(size);
    u.set(units);
    units = u;
  }
  if (where.length < need) {
    const w = new Int32Array(Math.max(need, where.length * 2));
    w.set(where);
    where = w;
  }
}

const CHUNK = 4096;
// Decoding the units' bytes makes a long string several times faster than building it from
// character codes; it reads them in the machine's byte order, so only where that is little-endian.
const decoder = typeof TextDecoder === 'function' && new Uint8Array(new Uint16Array([1]).buffer)[0] === 1
  ? new TextDecoder('utf-16le', { ignoreBOM: true }) : null;

function unitsToString(n) {
  if (n <= CHUNK) return String.fromCharCode.apply(null, units.subarray(0, n));
  if (decoder !== null) return decoder.decode(units.subarray(0, n));
  const parts = [];
  for (let i = 0; i < n; i += CHUNK) parts.push(String.fromCharCode.apply(null, units.subarray(i, Math.min(n, i + CHUNK))));
  return parts.join('');
}

// The searchable form of a text: `text`, its folded string, and `map`, for each code unit of it
// the offset in the original text of the character it came from (and at the end the original's
// length): the folded range [i, j) came from the original range [map[i], map[j]).
export function prepare(text, { matchCase = false } = {}) {
  const source = String(text ?? '');
  const mode = matchCase ? EXACT : LOOSE;
  const { table, unitOf, longFold } = mode;
  const length = source.length;
  where = new Int32Array(length + 1);
  grow(length + 1);
  // The buffers as locals: the loop then reads no module variable per character.
  let u = units;
  let w = where;
  let n = 0;
  let lastWasSpace = false;
  for (let i = 0; i < length; i++) {
    const c = source.charCodeAt(i);
    let v = table[c];
    if (v === UNKNOWN) v = unitOf(c);
    if (v >= 0) {
      u[n] = v;
      w[n++] = i;
      lastWasSpace = false;
    } else if (v === SPACE) {
      if (!lastWasSpace) {
        u[n] = 32;
        w[n++] = i;
        lastWasSpace = true;
      }
    } else if (v === COMPLEX) {
      let cp = c;
      let width = 1;
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < length) {
        const d = source.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          cp = (c - 0xd800) * 0x400 + (d - 0xdc00) + 0x10000;
          width = 2;
        }
      }
      const f = longFold(cp);
      if (f.length > 0) {
        grow(n + f.length + (length - i) + 1);
        u = units;
        w = where;
        for (let k = 0; k < f.length; k++) {
          u[n] = f.charCodeAt(k);
          w[n++] = i;
        }
        lastWasSpace = false;
      }
      i += width - 1;
    }
    // DROP: nothing of it is searched; a match that ends before it takes it along.
  }
  w[n] = length;
  const map = w.length === n + 1 ? w : w.subarray(0, n + 1);
  where = null;
  return { text: unitsToString(n), map, source, matchCase: !!matchCase };
}

const WORD_PART = /^[\p{L}\p{M}\p{N}]$/u;

function codePointBefore(s, at) {
  if (at <= 0) return -1;
  const c = s.charCodeAt(at - 1);
  if (c >= 0xdc00 && c <= 0xdfff && at >= 2) {
    const h = s.charCodeAt(at - 2);
    if (h >= 0xd800 && h <= 0xdbff) return (h - 0xd800) * 0x400 + (c - 0xdc00) + 0x10000;
  }
  return c;
}

const isWordPart = (cp) => {
  if (cp < 0) return false;
  if (cp < 128) return (cp >= 48 && cp <= 57) || (cp >= 65 && cp <= 90) || (cp >= 97 && cp <= 122);
  return WORD_PART.test(String.fromCodePoint(cp));
};

// Whether a match runs on into a word at either end: a letter, mark or digit at its edge with
// another one right outside it. An edge that is itself a space or a stop cuts no word, so that
// "love " finds "love them" with whole words on.
function cutsWord(source, start, stop) {
  return (isWordPart(source.codePointAt(start) ?? -1) && isWordPart(codePointBefore(source, start))) ||
    (isWordPart(codePointBefore(source, stop)) && isWordPart(source.codePointAt(stop) ?? -1));
}

// A folded unit that is a mark kept by the fold belongs to the character before it.
function isKeptMark(folded, i) {
  if (i >= folded.length) return false;
  const c = folded.charCodeAt(i);
  if (c < 0x300) return false;
  return MARK.test(String.fromCodePoint(folded.codePointAt(i)));
}

// Every match of the query in a prepared text, as [start, end] offsets of the original text, in
// order and not overlapping. The query is folded as the text was; a match covers whole characters
// (never a part of one that folded into several units, and never a base without its marks), never
// crosses a block separator, and with `wholeWords` does not cut into a word: where it begins or
// ends with a letter, mark or digit, none stands right beside it.
export function findAll(prepared, query, { matchCase = prepared.matchCase, wholeWords = false } = {}) {
  if (!!matchCase !== prepared.matchCase) {
    throw new TypeError('findAll: the text was prepared for the other letter-case mode');
  }
  const found = [];
  const needle = prepare(query, { matchCase: prepared.matchCase }).text;
  if (needle.length === 0 || needle.indexOf('\u0000') >= 0) return found;
  const { text, map, source } = prepared;
  const width = needle.length;
  for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at)) {
    const end = at + width;
    const start = map[at];
    const stop = map[end];
    if ((at > 0 && map[at - 1] === start) || (end < text.length && map[end - 1] === stop) || isKeptMark(text, end) ||
        (wholeWords && cutsWord(source, start, stop))) {
      at += 1;
      continue;
    }
    found.push([start, stop]);
    at = end;
  }
  return found;
}

// A replacement in the letter case of what it replaces, when matching ignored case: all
// capitals ("LOVE" gives "GRACE") when the match has two letters or more and all are capitals,
// a first capital ("Love" gives "Grace") when its first letter is one, else as typed.
export function caseLike(matched, replacement, { matchCase = false } = {}) {
  const typed = String(replacement ?? '');
  if (matchCase) return typed;
  let letters = 0;
  let capitals = 0;
  let firstIsCapital = null;
  for (const ch of String(matched ?? '')) {
    const upper = ch.toUpperCase();
    const lower = ch.toLowerCase();
    if (upper === lower) continue;
    letters++;
    const capital = ch === upper;
    if (capital) capitals++;
    if (firstIsCapital === null) firstIsCapital = capital;
  }
  if (letters >= 2 && capitals === letters) return typed.toUpperCase();
  if (firstIsCapital) {
    let i = 0;
    for (const ch of typed) {
      if (ch.toUpperCase() !== ch.toLowerCase()) return typed.slice(0, i) + ch.toUpperCase() + typed.slice(i + ch.length);
      i += ch.length;
    }
  }
  return typed;
}
