// The engine writes a no-break space where a typed space would otherwise collapse or vanish: after
// leaving italics (`<i>seeks</i>&nbsp;them`), at the end of a line being typed, beside another
// space. Between two words it is an accident of editing, and a saved file must not carry it: find
// elsewhere, other programs and plain text would all read one word. A no-break space the writer
// means stays: at a line's start or end, or beside another space. Imports nothing.

const NBSP = '\u00a0';

// Elements that run inside a line: text on either side of them is one line's text. Any other
// tag (a block, a line break, a citation line) ends the line.
const INLINE = new Set([
  'a', 'abbr', 'b', 'bdi', 'bdo', 'big', 'code', 'del', 'dfn', 'em', 'font', 'i', 'ins', 'kbd', 'mark', 'q', 's',
  'samp', 'small', 'span', 'strike', 'strong', 'sub', 'sup', 'tt', 'u', 'var',
]);

const isSpaceChar = (c) => c === ' ' || c === '\n' || c === '\t' || c === '\r' || c === '\f' || c === NBSP;

// Plain text: a no-break space between two characters that are not white space.
export function ordinaryTextSpaces(text) {
  const s = String(text ?? '');
  return s.indexOf(NBSP) < 0 ? s : s.replace(/(?<=\S)\u00a0(?=\S)/gu, ' ');
}

// Serialized HTML (as the engine writes it: `&nbsp;` in text): the same, with the characters on
// either side read through inline tags, so that `<i>seeks</i>&nbsp;them` reads "s", "t".
export function ordinarySpaces(html) {
  const s = String(html ?? '');
  if (s.indexOf('&nbsp;') < 0) return s;
  const out = [];
  let copied = 0;
  // The `&nbsp;` waiting for the character after it, and whether the text before it was a word's.
  let pending = -1;
  let afterWord = false;
  const settle = (nextIsWord) => {
    if (pending >= 0 && nextIsWord) {
      out.push(s.slice(copied, pending), ' ');
      copied = pending + 6;
    }
    pending = -1;
  };
  const n = s.length;
  let i = 0;
  while (i < n) {
    const c = s[i];
    if (c === '<') {
      const end = tagEnd(s, i);
      const name = tagName(s, i);
      if (name !== '' && !INLINE.has(name)) {
        settle(false);
        afterWord = false;
      }
      i = end;
    } else if (c === '&') {
      if (s.startsWith('&nbsp;', i)) {
        settle(false);
        if (afterWord) pending = i;
        afterWord = false;
        i += 6;
      } else {
        settle(true);
        afterWord = true;
        const semi = s.indexOf(';', i);
        i = semi < 0 ? i + 1 : semi + 1;
      }
    } else {
      const word = !isSpaceChar(c);
      settle(word);
      afterWord = word;
      i += 1;
    }
  }
  settle(false);
  if (copied === 0) return s;
  out.push(s.slice(copied));
  return out.join('');
}

// The lower-cased name of the tag opening at `at` ('' for a comment, which ends no line).
function tagName(s, at) {
  let i = at + 1;
  if (s[i] === '/') i += 1;
  let j = i;
  while (j < s.length && /[A-Za-z0-9-]/.test(s[j])) j += 1;
  return s.slice(i, j).toLowerCase();
}

// Where the tag opening at `at` ends: after its '>', attribute values read through (the serializer
// quotes them with '"' and escapes no '>' in them), a comment read to its end.
function tagEnd(s, at) {
  if (s.startsWith('<!--', at)) {
    const close = s.indexOf('-->', at + 4);
    return close < 0 ? s.length : close + 3;
  }
  let quote = '';
  for (let i = at + 1; i < s.length; i++) {
    const c = s[i];
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"') {
      quote = c;
    } else if (c === '>') {
      return i + 1;
    }
  }
  return s.length;
}
