/*
 * Keeps the set of granted paths and answers whether a path is in it. Granting and asking both go
 * through canonical_path, so two spellings of one path match.
 */
#include "grants.hpp"

#include <glib.h>

namespace tessaline {

std::optional<std::string> canonical_path(std::string_view path) {
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return std::nullopt;
  // Compares whole components: "/a/.." is refused at start 3, while "/a/..b" passes. It must run
  // before g_canonicalize_filename, which would resolve the ".." away.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  const std::string text(path);
  g_autofree gchar* canonical = g_canonicalize_filename(text.c_str(), "/");
  return std::string(canonical);
}

bool Grants::grant(std::string_view path) {
  auto canonical = canonical_path(path);
  if (!canonical) return false;
  paths_.insert(std::move(*canonical));
  return true;
}

bool Grants::allows(std::string_view path) const {
  const auto canonical = canonical_path(path);
  return canonical && paths_.contains(*canonical);
}

Failure refusal(Access access, const std::string& path) {
  return access == Access::read ? Failure{"read", path, "not a file opened in this window."}
                                : Failure{"write", path, "not a file chosen in this window."};
}

}  // namespace tessaline
