// Plain text written by older Windows programs: a file that is not UTF-8 may still read as
// Windows-1252, the encoding such programs saved in. The page is told which of the two it got, so
// that the writer learns that saving changes the file's encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tessaline {

struct DecodedText {
  std::string text;      // UTF-8
  std::string encoding;  // "utf-8" or "windows-1252"
};

// The bytes as UTF-8, when they read as Windows-1252 text; nothing when one of the five bytes that
// encoding leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) is among them, or a control character
// other than tab, line ends and form feed (what is not UTF-8 and holds those is no text, but a
// program's file: a PDF, a zip).
std::optional<std::string> windows_1252_to_utf8(std::string_view bytes);

// The whole file as text: UTF-8 as it is, else Windows-1252 converted. A file that is neither is
// refused as read_text_file refuses it.
Result<DecodedText> read_text_any_encoding(const std::string& path);

}  // namespace tessaline
