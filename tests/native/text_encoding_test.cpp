// read_text: a plain-text file as UTF-8, or as Windows-1252 when it is not UTF-8 but every byte is a
// Windows-1252 character; anything else refused as a file that is not UTF-8 always was.
#include <gtest/gtest.h>

#include "commands.hpp"
#include "temp_dir.hpp"

namespace {

using json = nlohmann::ordered_json;
using tessaline::invoke_command;

TEST(ReadText, GivesTheTextAndTheEncodingItWasIn) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
    const char* encoding;
  } cases[] = {
      {"empty.txt", "", "", "utf-8"},
      {"utf8.txt", "caf\xC3\xA9 \xE2\x80\x94", "caf\xC3\xA9 \xE2\x80\x94", "utf-8"},
      {"bom.txt", "\xEF\xBB\xBFmarked", "\xEF\xBB\xBFmarked", "utf-8"},
      // é, curly quotes, the euro sign, an em dash, the ellipsis: the bytes Windows gave them.
      {"cp1252.txt", "caf\xE9 \x93quoted\x94 \x80 \x97 \x85\r\n", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC \xE2\x80\x94 \xE2\x80\xA6\r\n",
       "windows-1252"},
      {"latin1-only.txt", "na\xEFve", "na\xC3\xAFve", "windows-1252"},
  };
  for (const auto& c : cases) {
    TempDir::put(dir / c.name, c.bytes);
    auto r = invoke_command("read_text", json{{"path", dir / c.name}});
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r.value(), (json{{"text", c.text}, {"encoding", c.encoding}})) << c.name;
  }
}

TEST(ReadText, RefusesWhatIsNeitherAsBefore) {
  TempDir dir;
  const std::string missing = dir / "missing.txt";
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"undefined-81.txt", "caf\xE9 \x81"}, {"undefined-8d.txt", "\x8D"}, {"undefined-8f.txt", "a\x8F"},
      {"undefined-90.txt", "\x90z"},        {"undefined-9d.txt", "\xE9\x9D"},
      // Not UTF-8 and holding controls: a program's file, not text.
      {"binary.pdf", std::string("%PDF-1.5\n\xE2\xE3\xCF\xD3\n\0\x01", 16)},
  };
  for (const auto& c : cases) {
    TempDir::put(dir / c.name, c.bytes);
    auto r = invoke_command("read_text", json{{"path", dir / c.name}});
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), "Couldn't read " + (dir / c.name) + ": stream did not contain valid UTF-8") << c.name;
    ASSERT_TRUE(r.failure().has_value());
    EXPECT_EQ(r.failure()->code, "read");
  }
  auto gone = invoke_command("read_text", json{{"path", missing}});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "Couldn't read " + missing + ": No such file or directory (os error 2)");
}

}  // namespace
