// A Scripture quotation as a word processor keeps it, back as the panel made it. The exports write
// a quotation as paragraphs in "Scripture Quotation" with one in "Scripture Citation" after them;
// another word processor keeps those styles through its own saves. Read back, they are the panel's
// own markup again (schema.js), so the quotation is checked against its translation like any other, keeps
// its "edited" mark and can be restored. Works on markup as text, so that it runs wherever the
// readers run.
import { isTranslation } from '../bible.js';
import { citationParts, quotationMarkup } from '../document/schema.js';

const TAGS = /<[^>]*>/g;

// The label and translation of a citation line as its paragraph's markup holds it (escaped, as the
// markup is): "— John 3:16 (WEB)" gives { label: "John 3:16", translation: "WEB" }. A line a writer
// shortened in the word processor ("John 3:16", "- John 3:16 KJV") names its passage all the same,
// in the KJV when it names none; null when nothing is left to name one.
export function citationOfLine(citationHTML) {
  const text = String(citationHTML ?? '').replace(TAGS, '').replace(/&nbsp;|\u00a0/g, ' ');
  const exact = citationParts(text);
  if (exact !== null) return exact;
  const named = /\s*\(?\b([A-Z][A-Za-z0-9]{1,9})\)?$/u.exec(text.trim());
  const translation = named && isTranslation(named[1]) ? named[1] : 'KJV';
  const rest = named && named[1] === translation ? text.trim().slice(0, named.index) : text.trim();
  const label = rest.replace(/^[\u2014\u2013\u2015-]+\s*/u, '').trim();
  return label === '' ? null : { label, translation };
}

// Just the label.
export function labelOf(citationHTML) {
  return citationOfLine(citationHTML)?.label ?? null;
}

// A verse number is a superscript that holds digits alone, written as the panel writes it; any other
// superscript in the verses (a footnote mark, say) is its text only, since a quotation's superscripts
// are its verse numbers.
function verseNumbers(html) {
  return html.replace(/<sup\b[^>]*>([\s\S]*?)<\/sup>/g, (whole, inner) => {
    const text = inner.replace(TAGS, '').trim();
    return /^\d+$/.test(text) ? `<sup>${text}</sup>` : inner;
  });
}

// The quotation's markup from its verse paragraphs and its citation line (each a paragraph's inner
// markup, escaped); null when the citation names nothing or there are no verses.
export function quotationFrom(verseParagraphs, citationHTML) {
  const cited = citationOfLine(citationHTML);
  const body = verseParagraphs.map((p) => verseNumbers(p).trim()).filter((p) => p !== '').join(' ');
  if (cited === null || body === '') return null;
  return quotationMarkup(cited.label, body, cited.translation);
}

// The paragraphs of a run of quotation styles, as readers meet them: { kind: 'verses' | 'citation',
// html }. Each citation closes the quotation whose verses came before it; verses with no citation
// after them, and a citation with no verses, are an ordinary block quote, as they read.
export function quotationsOf(paragraphs) {
  let out = '';
  let verses = [];
  const plain = (list) => (list.length ? `<blockquote>${list.map((p) => `<p>${p}</p>`).join('')}</blockquote>` : '');
  for (const p of paragraphs) {
    if (p.kind === 'verses') {
      verses.push(p.html);
      continue;
    }
    out += quotationFrom(verses, p.html) ?? plain([...verses, p.html]);
    verses = [];
  }
  return out + plain(verses);
}
