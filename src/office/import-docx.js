// Reads a Word document (.docx) into HTML for the page's loader, through `mammoth`, loaded on first
// use. What comes in is what the loader keeps of any paste: paragraphs, headings, lists, bold,
// italic, underline, line breaks, block quotes (and tables, links, super- and subscripts). What
// cannot come in is named in `leftOut`, so that the status bar can say so.
import { loadLibrary } from './libraries.js';
import { inflateParts, openedParts, storedPackage, tooLargeText } from './package.js';
import { quotationsOf } from './scripture.js';

export const NOT_READABLE = 'it is not a Word document this program can read.';

export { tooLargeText };

// A password-protected Word file is not a zip archive but an OLE compound file holding the
// encrypted package; so is the old binary .doc.
const OLE_MAGIC = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const ZIP_MAGIC = [0x50, 0x4b, 0x03, 0x04];
const startsWith = (bytes, magic) => magic.every((b, i) => bytes[i] === b);

const LIST_LEVELS = 9; // Word's limit

// A numbered paragraph is a list item whatever its style (Word gives most "List Paragraph"), except
// a heading: these come before the style rules below, which would take them first otherwise. mammoth's
// own map stops at five levels; Word goes to nine.
function headingAndListRules() {
  const rules = [];
  for (let level = 1; level <= 6; level++) {
    rules.push(`p.Heading${level} => h${level}:fresh`);
    rules.push(`p[style-name='Heading ${level}'] => h${level}:fresh`);
    rules.push(`p[style-name='heading ${level}'] => h${level}:fresh`);
  }
  for (let level = 1; level <= LIST_LEVELS; level++) {
    const outer = 'ul|ol > li > '.repeat(level - 1);
    rules.push(`p:unordered-list(${level}) => ${outer}ul > li:fresh`);
    rules.push(`p:ordered-list(${level}) => ${outer}ol > li:fresh`);
  }
  return rules;
}

// This program's own quotation styles come in as the quotations they were written from
// (scripture.js); Word's and LibreOffice's as block quotes. A run of Scripture paragraphs is gathered
// in one block of its own, its paragraphs marked verses or citation, so that scripture.js can part
// it into quotations, each closed by its citation; the classes only say which is which here and
// never reach the page.
const SCRIPTURE_RUN = /<blockquote class="tsl-scripture">([\s\S]*?)<\/blockquote>/g;
const SCRIPTURE_PARAGRAPH = /<p class="tsl-(verses|citation)">([\s\S]*?)<\/p>/g;

const STYLE_MAP = [
  ...headingAndListRules(),
  "p[style-name='Scripture Quotation'] => blockquote.tsl-scripture > p.tsl-verses:fresh",
  "p[style-name='Scripture Citation'] => blockquote.tsl-scripture > p.tsl-citation:fresh",
  "p[style-name='Quote'] => blockquote > p:fresh",
  "p[style-name='Intense Quote'] => blockquote > p:fresh",
  "p[style-name='Block Text'] => blockquote > p:fresh",
  "p[style-name='Quotations'] => blockquote > p:fresh",
  "p[style-name='Title'] => h1:fresh",
  "p[style-name='Subtitle'] => h2:fresh",
  // Ordinary paragraph styles whose look is all that is lost; they are not worth a mention.
  "p[style-name='List Paragraph'] => p:fresh",
  "p[style-name^='List '] => p:fresh",
  "p[style-name='Body Text'] => p:fresh",
  "p[style-name='Text Body'] => p:fresh",
  "p[style-name='No Spacing'] => p:fresh",
  "p[style-name='Default Paragraph Style'] => p:fresh",
  "p[style-name='Standard'] => p:fresh",
  "p[style-name='Table Contents'] => p:fresh",
  "p[style-name='Compact'] => p:fresh",
  "p[style-name='First Paragraph'] => p:fresh",
  "r[style-name='Emphasis'] => em",
  "r[style-name='Strong Emphasis'] => strong",
  "u => u",
  "strike => s",
];

// The parts of a Word document the converter reads: the package's own, and the XML parts beside
// the main document (its styles, numbering, notes, comments and their relationships). Pictures,
// embedded files and anything else are never inflated.
function readerNeeds(name) {
  return name === '[Content_Types].xml' || name === '_rels/.rels' ||
    /^word\/[^/]+\.xml$/.test(name) || /^word\/_rels\/[^/]+\.rels$/.test(name);
}

// A paragraph whose own properties carry an outline level gets a style of this program's own for
// that level, which the converter is then told is a heading. No such style is defined in the file,
// so the converter's notice about it is this program's doing and is left out.
const OUTLINE_STYLE = 'TessalineOutline';
const OUTLINE_STYLE_ID = new RegExp(`^${OUTLINE_STYLE}([1-6])$`);

// Paragraph styles that carry an outline level (a word processor's own way of saying "heading") -> level 1..6.
function outlineLevels(stylesXml) {
  const levels = new Map();
  for (const [, attrs, body] of stylesXml.matchAll(/<w:style\b([^>]*)>([\s\S]*?)<\/w:style>/g)) {
    if (!/w:type="paragraph"/.test(attrs)) continue;
    const id = /w:styleId="([^"]*)"/.exec(attrs)?.[1];
    const level = /<w:outlineLvl\b[^>]*w:val="(\d+)"/.exec(body)?.[1];
    if (id !== undefined && level !== undefined && Number(level) < 6) levels.set(id, Number(level) + 1);
  }
  return levels;
}

// Gives each paragraph whose own properties carry an outline level of 1..6 this program's outline
// style of that level, unless its style is a heading already. The style goes first, where the format
// wants it.
function markOutlinedParagraphs(xml, headingStyles) {
  return xml.replace(/<w:pPr>([\s\S]*?)<\/w:pPr>/g, (whole, props) => {
    const level = /<w:outlineLvl\b[^>]*w:val="(\d+)"/.exec(props);
    if (!level || Number(level[1]) > 5) return whole;
    const style = /<w:pStyle\b[^>]*w:val="([^"]*)"[^>]*\/>/.exec(props);
    if (style && (headingStyles.has(style[1]) || /^Heading[1-6]$/.test(style[1]))) return whole;
    const heading = `<w:pStyle w:val="${OUTLINE_STYLE}${Number(level[1]) + 1}"/>`;
    return `<w:pPr>${heading}${style ? props.replace(style[0], '') : props}</w:pPr>`;
  });
}

const HEADING_NAME = /^heading [1-6]$/i;
const LIST_STYLE_LEVEL = /^List (?:Bullet|Number|Continue) ([2-9])$/;

function plural(count, one, many) {
  return count === 1 ? `1 ${one}` : `${count} ${many}`;
}

// What mammoth warns about, worded for the status bar; repeated warnings count once.
function describeMessages(messages) {
  const out = new Set();
  for (const m of messages) {
    if (m.message.includes(`ID ${OUTLINE_STYLE}`)) continue;
    const style = /^Unrecognised (paragraph|run) style: '(.*)' \(Style ID: .*\)$/.exec(m.message);
    if (style) out.add(`the ${style[1] === 'run' ? 'character' : 'paragraph'} style “${style[2]}”`);
    else if (m.type === 'warning' || m.type === 'error') out.add(m.message.replace(/\.$/, ''));
  }
  return [...out];
}

// The .docx file's bytes (Uint8Array or ArrayBuffer) as { html, leftOut }. A file that is no Word
// document, a damaged one or a password-protected one throws an Error whose message is NOT_READABLE.
export async function fromDocx(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (startsWith(data, OLE_MAGIC) || !startsWith(data, ZIP_MAGIC)) throw new Error(NOT_READABLE);
  const [fflate, mammoth] = await Promise.all([loadLibrary('fflate'), loadLibrary('mammoth')]);

  // What the package declares is read first: one too large to open is refused before anything
  // is inflated.
  const parts = openedParts(fflate, data, 'word/document.xml', NOT_READABLE);

  let headingStyles;
  let input;
  try {
    const inflated = inflateParts(fflate, data, readerNeeds);
    const styles = inflated['word/styles.xml'] ? fflate.strFromU8(inflated['word/styles.xml']) : '';
    headingStyles = outlineLevels(styles);
    // mammoth reads no outline level set on a paragraph itself; such a paragraph gets a style of
    // its level here, before the parts go to the converter.
    const body = fflate.strFromU8(inflated['word/document.xml']);
    if (body.includes('<w:outlineLvl')) {
      const marked = markOutlinedParagraphs(body, headingStyles);
      if (marked !== body) inflated['word/document.xml'] = fflate.strToU8(marked);
    }
    input = storedPackage(fflate, parts, inflated);
  } catch {
    throw new Error(NOT_READABLE);
  }

  let pictures = 0;
  let result;
  try {
    result = await mammoth.convertToHtml({ arrayBuffer: input.slice().buffer }, {
      styleMap: STYLE_MAP,
      ignoreEmptyParagraphs: false,
      transformDocument: mammoth.transforms.paragraph((p) => {
        // A paragraph given an outline level of its own comes in as a heading of that level.
        const outlined = OUTLINE_STYLE_ID.exec(p.styleId ?? '');
        if (outlined) return { ...p, styleId: `Heading${outlined[1]}`, styleName: `heading ${outlined[1]}` };
        // A style of the writer's own that a word processor marks as a heading comes in as one.
        const level = headingStyles.get(p.styleId);
        if (level && !HEADING_NAME.test(p.styleName ?? '')) {
          return { ...p, styleId: `Heading${level}`, styleName: `heading ${level}` };
        }
        // Word's "List Bullet 2" and its kin are one-level lists of their own, nested by their name.
        const nested = LIST_STYLE_LEVEL.exec(p.styleName ?? '');
        if (nested && p.numbering && Number(p.numbering.level) === 0) {
          return { ...p, numbering: { ...p.numbering, level: String(Number(nested[1]) - 1) } };
        }
        return p;
      }),
      convertImage: mammoth.images.imgElement(() => {
        pictures++;
        return Promise.resolve({ src: '' });
      }),
    });
  } catch {
    throw new Error(NOT_READABLE);
  }

  // Pictures stay out: the page keeps no images. Their place is taken by nothing. So do a bookmark's
  // empty anchors (the exports mark the running title's heading with one): the page keeps no ids.
  const html = result.value.replace(/<img\b[^>]*>/g, '').replace(/<a id="[^"]*"><\/a>/g, '')
    .replace(SCRIPTURE_RUN, (whole, inner) => quotationsOf([...inner.matchAll(SCRIPTURE_PARAGRAPH)]
      .map(([, kind, paragraph]) => ({ kind, html: paragraph }))));
  const leftOut = [];
  if (pictures) leftOut.push(plural(pictures, 'picture', 'pictures'));
  leftOut.push(...describeMessages(result.messages));
  return { html, leftOut };
}
