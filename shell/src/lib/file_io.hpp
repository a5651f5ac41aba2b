// Whole-file reads and writes: the page's documents and exports, and the shell's own drafts and settings.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tessaline {

// The largest file read as bytes (a Word document, whose parts the page bounds by what they declare).
// The bytes go to the page as one string, in base64; this keeps it far below the engine's longest
// string (2^31 - 1 characters) and the several copies on the way within memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} * 1024 * 1024;
// The largest text or HTML file opened: what the page takes in whole within a minute on a modest
// machine. A larger one is refused before it is read.
inline constexpr std::size_t kMaxTextBytes = std::size_t{50} * 1024 * 1024;

// Reads the whole file as UTF-8 text, unchanged (a byte-order mark stays), up to kMaxTextBytes; a
// larger file fails as an opening: "Couldn't open PATH: the file is too large to open (N MB; the
// limit is M MB)."
Result<std::string> read_text_file(const std::string& path);

// Reads the whole file as bytes, unchecked, up to `limit`, failing as read_text_file does beyond it.
Result<std::string> read_binary_file(const std::string& path, std::size_t limit = kMaxReadBytes);

// How a file that does not exist yet is made.
struct ReplaceOptions {
  // The permission bits a new file is created with, less the process's umask: 0666 gives what any
  // program's new file gets, 0600 a file no one else may read (a draft).
  mode_t new_file_mode = 0666;
};

// The one way the program writes a whole file (documents, exports, drafts, settings). The bytes go to
// a new file beside the old one, which is flushed to the disk and then renamed over it, and the folder
// flushed: a failure at any point leaves the old file as it was and nothing beside it, and a crash
// leaves the old content or the new one whole, never a mix. A symbolic link is followed and its target replaced, the link kept. An existing file's permission bits
// (07777) and owner are kept; where the new file cannot have them (the owner cannot be given away) or
// where a rename would split the names of a file with several hard links, the file is written in place
// instead, and a content that cannot fit fails before the old one is touched wherever the file system
// can reserve space. Devices and pipes take the bytes as they come. A file-size limit fails the write
// (the application ignores SIGXFSZ). Failures read "Couldn't write PATH: CAUSE".
Result<Unit> replace_file(const std::string& path, std::string_view bytes, ReplaceOptions options = {});

}  // namespace tessaline
