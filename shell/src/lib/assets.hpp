// The page's files, built into the executable, and the lookup the web view's requests go through.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tessaline {

struct RawAsset {
  const char* path;
  const char* content_type;
  const unsigned char* begin;
  const unsigned char* end;
};

// The generated table, in the order the rows were listed at build time.
std::span<const RawAsset> raw_assets();

struct Asset {
  std::string_view path;
  std::string_view content_type;
  std::span<const unsigned char> bytes;
};

// Exact, case-sensitive lookup of a row by its path ("/index.html"); nullptr when there is none.
const Asset* find_asset(std::string_view path);

// Percent-decodes a URL path; bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view in);

// Maps a request path to the path of the row that answers it. Always ends at a row.
std::string resolve_asset_path(std::string_view request_path);

// The row that answers a request path.
const Asset& lookup_asset(std::string_view request_path);

}  // namespace tessaline
