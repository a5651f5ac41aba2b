// The text of a document of the library, read without the page: an HTML or plain-text file as the
// program saves it, a Word document's main part, an OpenDocument text's content. Each paragraph,
// heading, list item or table cell is a line of its own, as the page's units are: a reference never
// runs from one into the next. Markup is read by libxml2 and packages by libarchive; nothing here
// parses either by hand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tessaline {

struct DocumentText {
  // The first heading's text; empty when the document has none.
  std::string title;
  // Lines joined by '\n', each without line breaks of its own, none empty.
  std::string text;
  // Words as the status bar counts them: runs of letters and digits, an apostrophe inside a word
  // part of it.
  std::size_t words = 0;
};

// The kinds of file the library reads, by the name's extension in any letter case.
enum class DocumentKind { html, text, docx, odt };
bool library_kind(std::string_view name, DocumentKind* kind = nullptr);

// What is read of one file at most: text and HTML as the page opens them, and a package's part as
// the page's Word reader unpacks it.
inline constexpr std::size_t kMaxLibraryPart = std::size_t{12} * 1024 * 1024;

// Reads the document at `path`. A file that cannot be read, or is not what its name says, fails
// with the writer's words for why ("not a Word document", "the file is too large to read (…)").
Result<DocumentText> read_document_text(const std::string& path);

// The same from bytes already read, for the tests: `name` gives the kind.
Result<DocumentText> document_text_from_bytes(std::string_view name, std::string_view bytes);

std::size_t count_words(std::string_view text);

}  // namespace tessaline
