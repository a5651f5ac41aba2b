#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets.hpp"

namespace {

using tessaline::lookup_asset;
using tessaline::resolve_asset_path;

struct PathCase {
  const char* request;
  const char* row;
};

class ResolvePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ResolvePath, EndsAtTheExpectedRow) {
  EXPECT_EQ(resolve_asset_path(GetParam().request), GetParam().row) << "request " << GetParam().request;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolvePath,
    ::testing::Values(PathCase{"/", "/index.html"}, PathCase{"", "/index.html"},
                      PathCase{"/index.html", "/index.html"}, PathCase{"/index", "/index.html"},
                      PathCase{"/styles.css", "/styles.css"}, PathCase{"/styles.css/", "/styles.css"},
                      PathCase{"styles.css", "/styles.css"}, PathCase{"/main%2Ejs", "/main.js"},
                      PathCase{"/main%2ejs", "/main.js"}, PathCase{"/%6Dain.js", "/main.js"},
                      PathCase{"/assets/kjv.json", "/assets/kjv.json"},
                      PathCase{"/assets%2Fkjv.json", "/assets/kjv.json"}, PathCase{"/Main.js", "/index.html"},
                      PathCase{"/main.js//", "/index.html"}, PathCase{"//main.js", "/index.html"},
                      PathCase{"/nothing/here", "/index.html"}, PathCase{"/assets", "/index.html"},
                      PathCase{"/main.js%", "/index.html"}, PathCase{"/main.js%2", "/index.html"},
                      PathCase{"/%FF", "/index.html"}, PathCase{"/main.js%00", "/index.html"}));

TEST(PercentDecode, BadUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(tessaline::percent_decode_lossy("%C3%A9"), "\xC3\xA9");
  EXPECT_EQ(tessaline::percent_decode_lossy("a%FFb"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(tessaline::percent_decode_lossy("%C3"), "\xEF\xBF\xBD");
  EXPECT_EQ(tessaline::percent_decode_lossy("%zz%4"), "%zz%4");
  // An overlong encoding of "/" must not sneak a separator in.
  EXPECT_EQ(tessaline::percent_decode_lossy("%C0%AF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The page's libraries: asset path -> the file in node_modules it is copied from.
std::map<std::string, std::string> vendor_files() {
  std::map<std::string, std::string> out;
  std::stringstream list(TSL_VENDOR_ASSETS);
  for (std::string entry; std::getline(list, entry, ',');) {
    const auto eq = entry.find('=');
    // Appended, not "/" + substr(): GCC 12 at -O3 takes that for an overlapping copy (see below).
    std::string path = "/";
    path += entry.substr(0, eq);
    out[path] = entry.substr(eq + 1);
  }
  return out;
}

std::string read_source(const std::string& rel) {
  const auto vendor = vendor_files();
  const auto it = vendor.find("/" + rel);
  std::ifstream in(it != vendor.end() ? it->second : std::string(TSL_SOURCE_DIR) + "/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The page's files as they stand in the source folder, and its libraries: every one of them is in
// the table, and nothing else is.
std::vector<std::string> page_files() {
  std::vector<std::string> out;
  for (const auto& [path, source] : vendor_files()) out.push_back(path);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TSL_SOURCE_DIR)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext == ".html" || ext == ".css" || ext == ".js" || ext == ".json") {
      // Appended rather than "/" + name: GCC 12 at -O3 takes the insert that operator+ inlines for an
      // overlapping copy and fails the build with -Werror=restrict (a known false alarm of that compiler).
      std::string row = "/";
      row += std::filesystem::relative(entry.path(), TSL_SOURCE_DIR).generic_string();
      out.push_back(std::move(row));
    }
  }
  return out;
}

std::string type_of(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".css") return "text/css";
  if (ext == ".js") return "text/javascript";
  return "application/json";
}

TEST(AssetTable, ServesEveryPageFileByteForByteWithItsType) {
  const std::vector<std::string> files = page_files();
  ASSERT_GE(files.size(), 8u);
  EXPECT_EQ(tessaline::raw_assets().size(), files.size());
  for (const std::string& path : files) {
    const tessaline::Asset& a = lookup_asset(path);
    EXPECT_EQ(a.path, path);
    EXPECT_EQ(a.content_type, type_of(path)) << path;
    const std::string expected = read_source(path.substr(1));
    ASSERT_FALSE(expected.empty()) << path;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()), expected) << path;
  }
  EXPECT_EQ(lookup_asset("/assets/kjv.json").bytes.size(), 4246942u);
}

}  // namespace
