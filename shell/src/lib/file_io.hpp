// Whole-file reads and writes for the page's documents.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace tessaline {

// Reads the whole file as UTF-8 text, unchanged (a byte-order mark stays).
Result<std::string> read_text_file(const std::string& path);

// Replaces the file's content with the text, creating it (0666 less umask) when missing.
Result<Unit> write_text_file(const std::string& path, std::string_view contents);

}  // namespace tessaline
