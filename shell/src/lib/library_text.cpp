/*
 * Turns the bytes of an HTML page, a plain text, a Word document or an OpenDocument text into
 * lines of text, a title and a word count. The name's extension picks the reader. HTML goes
 * straight to libxml2, while the two package kinds first have one part unpacked and then parsed as
 * XML. Each tree is walked recursively into one Lines object, which alone decides how white space
 * folds and where a line stands; plain text feeds it line by line. Failures come back as Error
 * values, and words are counted once, after a reader has succeeded.
 */
#include "library_text.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "file_io.hpp"
#include "text_encoding.hpp"

namespace tessaline {
namespace {

// Frees the whole tree, so node pointers, names and contents taken from it die with the DocPtr.
// The walkers copy what they keep into Lines and the title.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // g_ascii_tolower ignores the locale and leaves bytes above 127 alone, so UTF-8 sequences come
  // through unchanged.
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

std::string megabytes(std::size_t bytes) {
  // Rounds up, so a size just over a limit never reads as the limit itself: 12 MB and one byte
  // gives "13 MB".
  return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MB";
}

// Lines gathered as the document is walked: text runs join the line under way, a block boundary
// ends it. White space runs within a line fold to one space, as a page shows them.
class Lines {
 public:
  // White space is only noted here and written when the next visible character arrives, so a line
  // never ends in a space. The note outlives the call: the runs "a " and "b" give "a b", while "a"
  // and "b" give "ab", as when markup splits a word.
  void add(std::string_view run) {
    for (const char c : run) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        // On an empty line there is nothing to separate, so leading white space is dropped.
        space_ = !line_.empty();
      } else {
        if (space_) line_ += ' ';
        space_ = false;
        line_ += c;
      }
    }
  }
  void space() { space_ = !line_.empty(); }
  void end() {
    if (!line_.empty()) {
      // The separator goes before a line, not after it, so the text has no trailing newline. An
      // empty line adds nothing, which lets the walkers call end() both before and after a block
      // without making gaps.
      if (!text_.empty()) text_ += '\n';
      text_ += line_;
    }
    line_.clear();
    space_ = false;
  }
  // The text of the line under way, for a heading's title.
  const std::string& current() const { return line_; }
  std::string take() {
    // Closes the last line, which may have had no block boundary after it. The text is moved out,
    // so this is the last call on the object.
    end();
    return std::move(text_);
  }

 private:
  std::string text_;
  std::string line_;
  bool space_ = false;
};

const char* name_of(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

bool in_ns(const xmlNode* n, const char* href) {
  // Compares the namespace's address and not its prefix, since each document may choose its own
  // prefixes.
  return n->ns && n->ns->href && std::strcmp(reinterpret_cast<const char*>(n->ns->href), href) == 0;
}

// The blocks of the page's schema (src/document/schema.js BLOCK_TAGS), and the line breaks.
constexpr std::array<const char*, 34> kHtmlBlocks{
    "address", "article", "aside", "blockquote", "caption", "dd", "div", "dl", "dt", "figcaption", "figure",
    "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li", "nav", "ol", "p", "pre", "section",
    "table", "tbody", "td", "tfoot", "th", "thead", "tr", "ul"};
// These are left out with all that is below them. Skipping "head" also keeps the page's title
// element out, so a title can only come from a heading in the body.
constexpr std::array<const char*, 7> kHtmlSkipped{"script", "style", "head", "template", "noscript", "object", "iframe"};

template <std::size_t N>
bool one_of(const char* name, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return g_ascii_strcasecmp(n, name) == 0; });
}

// Accepts h1 to h6 in either case. The digit test is what keeps "hr" out, which has the same
// length.
bool html_heading(const char* name) {
  return std::strlen(name) == 2 && (name[0] == 'h' || name[0] == 'H') && name[1] >= '1' && name[1] <= '6';
}

// Goes through `node` and its following siblings and calls itself for children, so the stack grows
// with the nesting of the markup and not with the page's length. A null `node` does nothing.
void walk_html(const xmlNode* node, Lines& lines, std::string& title) {
  for (const xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) lines.add(reinterpret_cast<const char*>(n->content));
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const char* name = name_of(n);
    if (one_of(name, kHtmlSkipped)) continue;
    if (g_ascii_strcasecmp(name, "br") == 0) {
      lines.end();
      continue;
    }
    // A quotation's citation stands on a line of its own.
    const bool block = one_of(name, kHtmlBlocks) || g_ascii_strcasecmp(name, "cite") == 0;
    // Ends whatever stood before the block, so "<li>a<p>b</p></li>" gives the lines "a" and "b"
    // and not "ab".
    if (block) lines.end();
    walk_html(n->children, lines, title);
    // Must come after the children are walked and before the line is ended, while the heading's
    // text is still the line under way. A heading without text leaves the title empty, so the next
    // one gets its turn.
    if (title.empty() && html_heading(name)) title = lines.current();
    if (block) lines.end();
  }
}

Result<DocumentText> html_text(std::string_view bytes) {
  // Saved pages are UTF-8; one that is not says its encoding in its markup, or is read as libxml2
  // reads any page that says nothing.
  const bool utf8 = g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  // An encoding passed here wins over what the markup declares, so null is passed when the bytes
  // are not UTF-8. Broken markup is recovered into a tree and not refused, and nothing is fetched
  // from the network.
  DocPtr doc(htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, utf8 ? "UTF-8" : nullptr,
                            HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
  DocumentText out;
  if (!doc) return out;  // An empty page parses to nothing: a document without text.
  Lines lines;
  walk_html(xmlDocGetRootElement(doc.get()), lines, out.title);
  out.text = lines.take();
  return out;
}

Result<DocumentText> plain_text(std::string_view bytes) {
  std::string text;
  // With a length given, GLib's check also refuses NUL bytes, so text holding one goes on to the
  // Windows-1252 conversion.
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    text.assign(bytes);
  } else if (auto converted = windows_1252_to_utf8(bytes)) {
    text = std::move(*converted);
  } else {
    return Error{"it is neither UTF-8 nor Windows-1252 text"};
  }
  Lines lines;
  std::size_t start = 0;
  // The last line need not end in a newline: for "a\nb" the second search finds nothing, `end`
  // becomes 3, and `start` then becomes 4 and stops the loop. With `start` equal to the size,
  // substr gives an empty view, which adds no line. The '\r' of a Windows line end folds away as
  // trailing white space.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.add(std::string_view(text).substr(start, end - start));
    lines.end();
    start = end + 1;
  }
  // Plain text has no headings, hence no title. The word count stays 0 until
  // document_text_from_bytes fills it in.
  return DocumentText{"", lines.take(), 0};
}

// One part of a zip package, bounded before it is inflated by what its header declares and while it
// is by what comes out.
Result<std::string> package_part(std::string_view bytes, const char* part, const char* what) {
  ArchivePtr a(archive_read_new());
  if (!a) return Error{"out of memory"};
  // Only the zip format is enabled, so an archive of another format is not recognised.
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return Error{std::string("it is not ") + what};
  }
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    // Every entry has been passed without meeting the part: a zip file, perhaps, but not of the
    // kind its name promised.
    if (r == ARCHIVE_EOF) return Error{std::string("it is not ") + what};
    // A warning still leaves a usable entry, so only worse results count as damage.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return Error{std::string("it is damaged: ") + archive_error_string(a.get())};
    const char* name = archive_entry_pathname(entry);
    // Leaves the archive standing at this entry's data, which the reading loop below depends on.
    if (name && std::strcmp(name, part) == 0) break;
    archive_read_data_skip(a.get());
  }
  // A zip written as a stream may not declare the size in its header, so an unset size is no
  // failure here; the loop's own check then sets the bound.
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(kMaxLibraryPart)) {
    return Error{"it is larger than this program reads (" + megabytes(static_cast<std::size_t>(archive_entry_size(entry))) +
                 " when unpacked)"};
  }
  std::string out;
  std::array<char, 65536> buffer{};
  for (;;) {
    const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) return Error{std::string("it is damaged: ") + archive_error_string(a.get())};
    out.append(buffer.data(), static_cast<std::size_t>(n));
    // Checked after each block is added, so `out` passes the limit by at most one buffer of 65536
    // bytes before the part is refused. A part of exactly the limit is accepted.
    if (out.size() > kMaxLibraryPart) return Error{"it is larger than this program reads (more than " + megabytes(kMaxLibraryPart) + " when unpacked)"};
  }
  return out;
}

// XML from a package, read with no network and no entities expanded: markup only.
Result<DocPtr> parse_xml(const std::string& xml, const char* what) {
  // Without the recover option, malformed XML gives null and not half a tree. The size fits an int
  // because package_part has already bounded it.
  DocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return Error{std::string("it is damaged: its ") + what + " is not well-formed"};
  return doc;
}

constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Returns an empty string both for a missing attribute and for an empty one. With `ns` null the
// lookup goes by name alone. libxml2 hands over a copy, which has to be released with xmlFree.
std::string attr(const xmlNode* n, const char* name, const char* ns) {
  xmlChar* v = ns ? xmlGetNsProp(n, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(ns))
                  : xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

// A paragraph whose style is a heading or the title: Word names them "Heading1", "Title".
bool word_heading(const xmlNode* p) {
  for (const xmlNode* pr = p->children; pr; pr = pr->next) {
    if (pr->type != XML_ELEMENT_NODE || !in_ns(pr, kWordNs) || std::strcmp(name_of(pr), "pPr") != 0) continue;
    for (const xmlNode* s = pr->children; s; s = s->next) {
      if (s->type == XML_ELEMENT_NODE && std::strcmp(name_of(s), "pStyle") == 0) {
        // The first style found decides. After lowering, "Heading1" and "heading 2" both match by
        // their beginning, while "title" must match whole, so "Subtitle" is no heading.
        const std::string style = lower_ascii(attr(s, "val", kWordNs));
        return style.starts_with("heading") || style == "title";
      }
    }
  }
  return false;
}

void walk_docx(const xmlNode* node, Lines& lines, std::string& title) {
  for (const xmlNode* n = node; n; n = n->next) {
    // An element of another namespace is left out with all below it. Text nodes met here are
    // skipped too: only those directly inside a "t" element count, so indentation between elements
    // never reaches a line.
    if (n->type != XML_ELEMENT_NODE || !in_ns(n, kWordNs)) continue;
    const char* name = name_of(n);
    if (std::strcmp(name, "t") == 0) {
      for (const xmlNode* t = n->children; t; t = t->next) {
        if (t->type == XML_TEXT_NODE && t->content) lines.add(reinterpret_cast<const char*>(t->content));
      }
    } else if (std::strcmp(name, "tab") == 0) {
      // Tab stops in a paragraph's properties are also named "tab". They come before the
      // paragraph's text, when the line is still empty, so space() does nothing for them.
      lines.space();
    } else if (std::strcmp(name, "br") == 0 || std::strcmp(name, "cr") == 0) {
      lines.end();
    } else if (std::strcmp(name, "p") == 0) {
      lines.end();
      walk_docx(n->children, lines, title);
      // As in walk_html, the title is taken before the line is ended. The style is looked up only
      // while no title has been found.
      if (title.empty() && word_heading(n)) title = lines.current();
      lines.end();
    } else if (std::strcmp(name, "delText") != 0 && std::strcmp(name, "instrText") != 0) {
      // Runs, links, tables and cells are plain wrappers here. A cell still gets lines of its own
      // because its text sits in paragraphs.
      walk_docx(n->children, lines, title);
    }
  }
}

constexpr const char* kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// Unlike walk_docx, this takes text nodes wherever they stand, since OpenDocument puts text
// directly into paragraphs and spans. White space between blocks does no harm, because the line is
// empty there.
void walk_odt(const xmlNode* node, Lines& lines, std::string& title) {
  for (const xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE) {
      if (n->content) lines.add(reinterpret_cast<const char*>(n->content));
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const char* name = name_of(n);
    const bool text_ns = in_ns(n, kOdfText);
    if (text_ns && (std::strcmp(name, "s") == 0 || std::strcmp(name, "tab") == 0)) {
      // An "s" element can stand for several spaces through its count, which is not read: white
      // space folds to one space anyway.
      lines.space();
    } else if (text_ns && std::strcmp(name, "line-break") == 0) {
      lines.end();
    } else if (text_ns && (std::strcmp(name, "p") == 0 || std::strcmp(name, "h") == 0)) {
      // Also separates a paragraph nested in another, such as a footnote's body, from the text
      // around it.
      lines.end();
      walk_odt(n->children, lines, title);
      if (title.empty() && std::strcmp(name, "h") == 0) title = lines.current();
      lines.end();
    } else if (!(text_ns && (std::strcmp(name, "note-citation") == 0 || std::strcmp(name, "tracked-changes") == 0))) {
      // Elements of every other kind are entered, whatever their namespace. The exceptions are a
      // note's citation, whose number would stick to the word before it ("word1"), and the record
      // of tracked changes, which keeps deleted text.
      walk_odt(n->children, lines, title);
    }
  }
}

Result<DocumentText> docx_text(std::string_view bytes) {
  auto xml = package_part(bytes, "word/document.xml", "a Word document");
  if (!xml) return xml.failed();
  auto doc = parse_xml(xml.value(), "text");
  if (!doc) return doc.failed();
  DocumentText out;
  Lines lines;
  // `doc` has to stay alive during the walk, as it owns the nodes.
  walk_docx(xmlDocGetRootElement(doc.value().get()), lines, out.title);
  out.text = lines.take();
  return out;
}

Result<DocumentText> odt_text(std::string_view bytes) {
  auto xml = package_part(bytes, "content.xml", "an OpenDocument text");
  if (!xml) return xml.failed();
  auto doc = parse_xml(xml.value(), "content");
  if (!doc) return doc.failed();
  DocumentText out;
  Lines lines;
  walk_odt(xmlDocGetRootElement(doc.value().get()), lines, out.title);
  out.text = lines.take();
  return out;
}

// Marks count, so a letter followed by a combining accent stays within one word. The underscore
// does not: "a_b" is two words.
bool word_char(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER: case G_UNICODE_UPPERCASE_LETTER: case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER: case G_UNICODE_OTHER_LETTER: case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK: case G_UNICODE_NON_SPACING_MARK: case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER: case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool digit(gunichar c) {
  const GUnicodeType t = g_unichar_type(c);
  return t == G_UNICODE_DECIMAL_NUMBER || t == G_UNICODE_LETTER_NUMBER || t == G_UNICODE_OTHER_NUMBER;
}

}  // namespace

// Looks only at what follows the last dot, so "a.b.txt" is text. Whole paths work too: in
// "/x.txt/notes" the extension would be "txt/notes", which matches nothing. `kind` may be null and
// is written only on success.
bool library_kind(std::string_view name, DocumentKind* kind) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  DocumentKind k;
  if (ext == "html" || ext == "htm") k = DocumentKind::html;
  else if (ext == "txt") k = DocumentKind::text;
  else if (ext == "docx") k = DocumentKind::docx;
  else if (ext == "odt") k = DocumentKind::odt;
  else return false;
  if (kind) *kind = k;
  return true;
}

// The page's rule (src/readers/words.js): letters, marks and digits; an apostrophe or a hyphen
// between two of them joins, and so do ':' ',' '.' '/' between digits.
std::size_t count_words(std::string_view text) {
  std::size_t n = 0;
  bool in_word = false;
  gunichar last = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // An invalid or cut-off sequence moves on by one byte, so the loop always advances, and the
    // byte parts words like any other non-letter.
    const char* next = (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) ? p + 1 : g_utf8_next_char(p);
    if (word_char(c)) {
      if (!in_word) ++n;
      in_word = true;
    } else if (in_word && next < end) {
      const gunichar after = g_utf8_get_char_validated(next, end - next);
      // Looks one character ahead, so a joiner keeps the word open only if the word really goes
      // on. "it's" and "3.14" are one word each; "end.Next" is two, as the dot has no digits
      // beside it, and so is "a--b", as a hyphen follows the first hyphen.
      const bool joins = (c == '\'' || c == 0x2019 || c == 0x2010 || c == 0x2011 || c == '-') ? word_char(after)
                         : (c == ':' || c == ',' || c == '.' || c == '/') ? (digit(last) && digit(after))
                                                                            : false;
      in_word = joins;
    } else {
      in_word = false;
    }
    last = c;
    p = next;
  }
  return n;
}

Result<DocumentText> document_text_from_bytes(std::string_view name, std::string_view bytes) {
  DocumentKind kind;
  if (!library_kind(name, &kind)) return Error{"it is not a kind of document the library reads"};
  // The last branch takes whatever is left, so a new DocumentKind needs a branch here as well as
  // in library_kind, or it would be read as OpenDocument.
  Result<DocumentText> read = kind == DocumentKind::html   ? html_text(bytes)
                              : kind == DocumentKind::text ? plain_text(bytes)
                              : kind == DocumentKind::docx ? docx_text(bytes)
                                                           : odt_text(bytes);
  if (read) read.value().words = count_words(read.value().text);
  return read;
}

Result<DocumentText> read_document_text(const std::string& path) {
  DocumentKind kind;
  // Decided before the file is opened, so a file of another kind is never read.
  if (!library_kind(path, &kind)) return Error{"it is not a kind of document the library reads"};
  // Text and HTML as the page would open them; a package whole, its parts bounded as they unpack.
  auto bytes = kind == DocumentKind::html || kind == DocumentKind::text ? read_text_file(path)
                                                                         : read_binary_file(path, kMaxTextBytes);
  if (!bytes) {
    const auto& failed = bytes.failure();
    // The recorded cause is preferred where the failure has one; otherwise the general error text
    // is passed on.
    return Error{failed ? failed->cause : bytes.error()};
  }
  return document_text_from_bytes(path, bytes.value());
}

}  // namespace tessaline
