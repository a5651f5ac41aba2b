// The files the writer gave a window: chosen in its Open or Save dialog, dropped on it, given on the
// command line, listed in its Open Recent, or the file of a draft it recovered. The page may read and
// write these and no others; a script that found its way into the page gets no further than them.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "failure.hpp"

namespace tessaline {

enum class Access { read, write };

// The one form in which paths are compared: absolute, without "." components or repeated slashes.
// Nothing for a relative path (relative to what the page cannot know), one with a NUL byte, or one
// with a ".." component: after a symbolic link ".." leads elsewhere than the path's text says, so
// such a path could name another file than the one granted under the same form.
std::optional<std::string> canonical_path(std::string_view path);

class Grants {
 public:
  // False, and nothing granted, for a path canonical_path refuses.
  bool grant(std::string_view path);
  bool allows(std::string_view path) const;

 private:
  std::set<std::string, std::less<>> paths_;
};

// What the page is told for a path it was not given: a read "not a file opened in this window.", a
// write "not a file chosen in this window.".
Failure refusal(Access access, const std::string& path);

}  // namespace tessaline
