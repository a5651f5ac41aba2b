// Whole-file reads and writes for the page's documents.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace tessaline {

// Reads the whole file as UTF-8 text, unchanged (a byte-order mark stays).
Result<std::string> read_text_file(const std::string& path);

// Replaces the file's content with the text, creating it (0666 less umask) when missing. The same file
// is rewritten in place (owner, permissions and links kept); where the file system can reserve space,
// a new content that cannot fit fails before the old content is touched. A file-size limit only fails
// the write when SIGXFSZ is ignored, as the application does.
Result<Unit> write_text_file(const std::string& path, std::string_view contents);

}  // namespace tessaline
