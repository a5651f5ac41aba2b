// Whole-file reads and writes for the page's documents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tessaline {

// The largest file read_text_file opens. The text goes to the page as one string, escaped to ASCII,
// which can take three characters per byte; this keeps it far below the engine's longest string
// (2^31 - 1 characters) and the several copies on the way within memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} * 1024 * 1024;

// Reads the whole file as UTF-8 text, unchanged (a byte-order mark stays).
Result<std::string> read_text_file(const std::string& path);

// Replaces the file's content with the text, creating it (0666 less umask) when missing, and flushes
// it to the disk before it reports success. The same file
// is rewritten in place (owner, permissions and links kept); where the file system can reserve space,
// a new content that cannot fit fails before the old content is touched. A file-size limit only fails
// the write when SIGXFSZ is ignored, as the application does.
Result<Unit> write_text_file(const std::string& path, std::string_view contents);

// Reads the whole file as bytes, unchecked, under the same limit as read_text_file.
Result<std::string> read_binary_file(const std::string& path);

// Replaces the file with the bytes as a whole or not at all: they go to a new file in the same folder,
// which is flushed to the disk and then renamed over the target, so that a failure at any point leaves
// the old file as it was (and no new file behind). A symbolic link is followed and its target replaced;
// an existing target's permission bits (and, where allowed, owner) are kept, a new file gets 0666 less
// umask. Devices and pipes cannot be replaced and are written in place.
Result<Unit> replace_file(const std::string& path, std::string_view bytes);

}  // namespace tessaline
