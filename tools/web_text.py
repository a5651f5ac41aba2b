"""Builds the World English Bible's text for the asset table, from Debian's SWORD module.

Usage: python3 web_text.py MOD2IMP MODULE KJV.json OUT.json

MOD2IMP is SWORD's exporter (Debian's libsword-utils), run here for MODULE (Debian's sword-text-web):
it writes "$$$Book C:V" lines, each followed by the verse's OSIS markup. KJV.json is the program's KJV, whose shape the output takes: the same 66 books in the same
order and with the same names, the same chapters and verses. The output is plain text:
  - notes, titles (Psalm superscriptions, section headings) and everything else that is no part of a
    verse's words are left out; words of Jesus, divine names and the like keep their text;
  - where a note or a tag stood before a word (after a word or the punctuation that ends one), a space
    stands, so that no two words run together ("his only born Son", not "his only bornSon");
  - typography as the KJV's text has it (straight quotes and apostrophes, "--" for a dash), single
    spaces, nothing at the ends;
  - the KJV's numbering wherever the module's differs, so that one reference names one passage in
    both texts; a KJV verse the module does not have holds an empty text.
The deuterocanonical books are left out.
"""
import json
import re
import subprocess
import sys
from html.parser import HTMLParser

# The module's book names that are not the KJV's.
BOOK_NAMES = {
    'I Samuel': '1 Samuel', 'II Samuel': '2 Samuel', 'I Kings': '1 Kings', 'II Kings': '2 Kings',
    'I Chronicles': '1 Chronicles', 'II Chronicles': '2 Chronicles', 'I Corinthians': '1 Corinthians',
    'II Corinthians': '2 Corinthians', 'I Thessalonians': '1 Thessalonians', 'II Thessalonians': '2 Thessalonians',
    'I Timothy': '1 Timothy', 'II Timothy': '2 Timothy', 'I Peter': '1 Peter', 'II Peter': '2 Peter',
    'I John': '1 John', 'II John': '2 John', 'III John': '3 John', 'Revelation of John': 'Revelation',
}

# Elements whose text is no part of the verse.
LEFT_OUT = {'note', 'title', 'rdg', 'reference'}

# Typography as the KJV's text has it.
TYPOGRAPHY = str.maketrans({
    '\u2018': "'", '\u2019': "'", '\u201c': '"', '\u201d': '"', '\u2013': '-', '\u00a0': ' ',
})

KEY = re.compile(r'^\$\$\$(.+) (\d+):(\d+)$')
WORD = re.compile(r'\w', re.UNICODE)


class Words(HTMLParser):
    """The words of one verse's markup. A verse's markup is a fragment of the book's: an element may
    open in one verse and close in another, so it is read as a stream of tags (Python's tolerant HTML
    parser), not as a tree. A tag between two word characters leaves a boundary that becomes a space."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.left_out = 0

    def handle_starttag(self, tag, attrs):
        self.parts.append('\x00')
        if tag in LEFT_OUT:
            self.left_out += 1

    def handle_endtag(self, tag):
        self.parts.append('\x00')
        if tag in LEFT_OUT and self.left_out > 0:
            self.left_out -= 1

    def handle_startendtag(self, tag, attrs):
        self.parts.append('\x00')

    def handle_data(self, data):
        if self.left_out == 0:
            self.parts.append(data)


def plain(markup):
    words = Words()
    words.feed(markup)
    words.close()
    text = ''.join(words.parts)
    # A boundary before a word, after a word or after the punctuation that ends one, is a space;
    # anywhere else (before punctuation, inside quotes) it is nothing.
    text = re.sub(r'(?<=[\w.,;:!?)])\x00+(?=\w)', ' ', text)
    text = text.replace('\x00', '')
    text = text.translate(TYPOGRAPHY).replace('\u2014', '--')
    return re.sub(r'\s+', ' ', text).strip()


def read_module(mod2imp, module):
    exported = subprocess.run([mod2imp, module], check=False, capture_output=True, text=True, encoding='utf-8')
    if exported.returncode != 0 or not exported.stdout.strip():
        raise SystemExit(f'web_text: {mod2imp} {module} gave nothing: {exported.stderr.strip()}')
    verses = {}
    book = chapter = verse = None
    for line in exported.stdout.split('\n'):
        m = KEY.match(line)
        if m:
            book = BOOK_NAMES.get(m.group(1), m.group(1))
            chapter, verse = int(m.group(2)), int(m.group(3))
            continue
        if book is not None and verse:
            verses[(book, chapter, verse)] = verses.get((book, chapter, verse), '') + line
    return verses


def split_at(text, marks):
    """The text cut before each of `marks`, in order: one part per verse."""
    parts = []
    rest = text
    for mark in marks:
        at = rest.find(mark)
        if at < 0:
            raise SystemExit(f'web_text: cannot find "{mark}" to number the verses as the KJV does')
        parts.append(rest[:at].strip())
        rest = rest[at:]
    parts.append(rest.strip())
    return parts


def renumber(text, kjv):
    """The module's text numbered as the KJV numbers it, where the two differ."""
    # Romans 16:25-27: the module has the doxology after Romans 14:23 (as its 14:24-26, which its
    # versification cannot hold, so they stand in 14:23's entry); the KJV numbers it 16:25-27.
    rom = text['Romans']
    first, *doxology = split_at(rom[13][22], ['Now to him who is able', 'but now is revealed', 'to the only wise God'])
    rom[13][22] = first
    rom[15][24:27] = doxology
    # 3 John 1:15 and Revelation 12:18: the module's versification has these verses, empty; their words
    # stand where the KJV has them.
    for book, chapter in (('3 John', 1), ('Revelation', 12)):
        extra = text[book][chapter - 1][len(kjv[book][chapter - 1]):]
        if any(extra):
            raise SystemExit(f'web_text: {book} {chapter} has words beyond the KJV\'s last verse')
        del text[book][chapter - 1][len(kjv[book][chapter - 1]):]
    return text


def main(mod2imp, module, kjv_path, out):
    with open(kjv_path, encoding='utf-8') as f:
        kjv = json.load(f)
    raw = read_module(mod2imp, module)
    last = {}
    for (b, ch, v) in raw:
        last[(b, ch)] = max(last.get((b, ch), 0), v)
    text = {}
    for book, chapters in kjv.items():
        text[book] = []
        for c, verses in enumerate(chapters, start=1):
            count = max(last.get((book, c), 0), len(verses))
            text[book].append([plain(raw.get((book, c, v), '')) for v in range(1, count + 1)])
    text = renumber(text, kjv)
    for book, chapters in kjv.items():
        for c, verses in enumerate(chapters):
            if len(text[book][c]) != len(verses):
                raise SystemExit(f'web_text: {book} {c + 1} has {len(text[book][c])} verses, the KJV {len(verses)}')
    with open(out, 'w', encoding='utf-8') as f:
        json.dump(text, f, ensure_ascii=False, separators=(',', ':'))


if __name__ == '__main__':
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
