#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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

std::string read_source(const std::string& rel) {
  std::ifstream in(std::string(TSL_SOURCE_DIR) + "/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AssetTable, ServesEveryPageFileByteForByteWithItsType) {
  const struct {
    const char* path;
    const char* type;
  } rows[] = {{"/index.html", "text/html"},         {"/styles.css", "text/css"},
              {"/main.js", "text/javascript"},      {"/editor.js", "text/javascript"},
              {"/edition.js", "text/javascript"},   {"/bible.js", "text/javascript"},
              {"/references.js", "text/javascript"}, {"/menu.js", "text/javascript"},
              {"/cited.js", "text/javascript"},     {"/assets/kjv.json", "application/json"}};
  EXPECT_EQ(tessaline::raw_assets().size(), std::size(rows));
  for (const auto& row : rows) {
    const tessaline::Asset& a = lookup_asset(row.path);
    EXPECT_EQ(a.path, row.path);
    EXPECT_EQ(a.content_type, row.type) << row.path;
    const std::string expected = read_source(std::string(row.path).substr(1));
    ASSERT_FALSE(expected.empty()) << row.path;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()), expected) << row.path;
  }
}

}  // namespace
