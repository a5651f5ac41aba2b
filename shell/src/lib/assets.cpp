/*
 * Finds the built-in file that answers a request path. The path is decoded and normalised, then
 * tried against the table under a few spellings, with the index page as the last resort. The table
 * is built once, on first use, and its rows only point at the embedded bytes.
 */
#include "assets.hpp"

#include <algorithm>
#include <vector>

#include "utf8.hpp"

namespace tessaline {
namespace {

const std::vector<Asset>& table() {
  static const std::vector<Asset> rows = [] {
    std::vector<Asset> out;
    for (const RawAsset& r : raw_assets()) {
      out.push_back(Asset{r.path, r.content_type,
                          std::span<const unsigned char>(r.begin, static_cast<std::size_t>(r.end - r.begin))});
    }
    return out;
  }();
  return rows;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const Asset* find_asset(std::string_view path) {
  const auto& rows = table();
  auto it = std::find_if(rows.begin(), rows.end(), [&](const Asset& a) { return a.path == path; });
  return it == rows.end() ? nullptr : &*it;
}

std::string percent_decode_lossy(std::string_view in) {
  std::string bytes;
  bytes.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must be present: "%41" becomes 4 * 16 + 1 = 65, "A", while a cut-off "%4" stays
    // as written.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(in[i]);
  }
  // Checked only once all bytes are joined, since one character may span several escapes, as in
  // "%C3%A9".
  return utf8_lossy(bytes);
}

std::string resolve_asset_path(std::string_view request_path) {
  std::string_view p = request_path;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string name = percent_decode_lossy(p);
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  if (name.empty()) name = "index.html";

  const std::string base = "/" + name;
  // For "/help/" the name is "help", tried as "/help", "/help.html" and "/help/index.html"; the
  // first row found wins.
  for (const std::string& candidate : {base, base + ".html", base + "/index.html"}) {
    if (find_asset(candidate)) return candidate;
  }
  return "/index.html";
}

const Asset& lookup_asset(std::string_view request_path) {
  const Asset* a = find_asset(resolve_asset_path(request_path));
  // "/index.html" is always in the table, so the last fallback cannot miss.
  return *a;
}

}  // namespace tessaline
