// Whether a quotation still reads as the text its citation names, in the translation the citation
// names. A quotation is inserted whole, but the writer may type inside it afterwards; a misquote
// must not stand under a translation's name unnoticed. Touches no DOM, so the page asks it about
// the text it shows. A translation not loaded yet is asked for, and its quotations read as unchecked
// until it is in; one this build does not have is never checked.
import { isLoaded, isTranslation, referenceLabel, scan, versesForRef, whenLoaded } from '../bible.js';
import { citationLabel, citationParts } from '../document/schema.js';

export { citationLabel, citationParts };

// What each label quotes, kept while the same labels come back: the check runs at every pause
// in typing, on each quotation the edit touched.
const MAX_KEPT = 500;
const kept = new Map();

// The passage a label names, with each verse in the form it is compared in; null when the label
// is not exactly one reference (nothing before or after it) or the Bible text isn't loaded.
function passageOf(label, translation = 'KJV') {
  if (!isTranslation(translation)) return null;
  if (!isLoaded(translation)) {
    whenLoaded(translation).catch(() => {});
    return null;
  }
  const text = String(label ?? '').replace(/\s+/g, ' ').trim();
  const key = `${translation} ${text}`;
  let entry = kept.get(key);
  if (entry !== undefined) return entry;
  entry = null;
  const found = scan(text);
  if (found.length === 1 && found[0].start === 0 && found[0].end === text.length) {
    const verses = versesForRef(found[0].ref, translation);
    if (verses.length > 0) {
      const passage = { book: found[0].ref.book, chapter: found[0].ref.chapter, verses };
      entry = {
        label: referenceLabel(passage),
        verses,
        numbers: verses.map((v) => String(v.verse)),
        texts: verses.map((v) => tight(v.text)),
      };
    }
  }
  if (found.length > 0 || text === '') {
    // Only answers from the loaded text are kept: before it loads, every label reads as none.
    if (kept.size >= MAX_KEPT) kept.clear();
    kept.set(key, entry);
  }
  return entry;
}

// The form text is compared in: any run of white space as one space, none at the ends, and none
// beside a verse number (the text holds no digits, so every digit is a verse number or the
// writer's), since a superscript number reads the same with or without a space around it. The
// brackets of supplied words are left out: a quotation made with them in italics reads the same
// words.
function tight(s) {
  return s.replace(/[[\]]/g, '').replace(/\s+/g, ' ').trim().replace(/ ?([0-9]+) ?/g, '$1');
}

const isDigit = (s, at) => at < s.length && s.charCodeAt(at) >= 48 && s.charCodeAt(at) <= 57;

// Whether `s` holds the number `n` at `at`, and not as the start of a longer number.
const numberAt = (s, at, n) => s.startsWith(n, at) && !isDigit(s, at + n.length);

// Null when the quotation's verses read as the KJV text of its citation (white space aside), or
// when the citation is no passage label (nothing to check); else the first verse that differs
// and the passage's label. `versesText` is the verse part as the page shows it: each verse's
// number and text, or for a single verse quoted from a search its text alone.
export function quotationDiffers(citationText, versesText) {
  const parts = citationParts(citationText);
  if (parts === null) return null;
  const { translation } = parts;
  const passage = passageOf(parts.label, translation);
  if (passage === null) return null;
  const { numbers, texts } = passage;
  const shown = tight(String(versesText ?? ''));
  const differs = (i) => ({ verse: passage.verses[i].verse, label: passage.label, translation });
  // Quoted without verse numbers: the verses one after another.
  if (!isDigit(shown, 0)) {
    let at = 0;
    for (let i = 0; i < texts.length; i++) {
      if (!shown.startsWith(texts[i], at)) return differs(i);
      at += texts[i].length;
      if (i < texts.length - 1 && shown.charCodeAt(at) === 32) at++;
    }
    return at === shown.length ? null : differs(texts.length - 1);
  }
  let at = 0;
  for (let i = 0; i < numbers.length; i++) {
    const last = i === numbers.length - 1;
    if (!numberAt(shown, at, numbers[i]) || !shown.startsWith(texts[i], at + numbers[i].length)) return differs(i);
    at += numbers[i].length + texts[i].length;
    if (last) return at === shown.length ? null : differs(i);
    // The verse ends where the next one's number begins; text between them belongs to this one,
    // unless the next verse is missing: its text there without its number, or a later verse there.
    if (!numberAt(shown, at, numbers[i + 1])) {
      const next = shown.charCodeAt(at) === 32 ? at + 1 : at;
      const skipped = at === shown.length || shown.startsWith(texts[i + 1], next) || numbers.slice(i + 2).some((n) => numberAt(shown, at, n));
      return differs(skipped ? i + 1 : i);
    }
  }
  return null;
}

// The verses as the citation says they read, for putting a quotation back: a list of
// { verse, text } with the text as stored; null when the citation line names no passage of a
// loaded translation. A bare label is read in `translation`.
export function quotationText(citationOrLabel, translation = 'KJV') {
  const parts = citationParts(citationOrLabel) ?? { label: citationOrLabel, translation };
  const passage = passageOf(parts.label, parts.translation);
  return passage === null ? null : passage.verses.map((v) => ({ verse: v.verse, text: v.text }));
}
