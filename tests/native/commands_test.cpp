/*
 * Drives the commands by name through invoke_command, the way a caller outside C++ would, and
 * compares the exact JSON or error text that comes back. Each result holds either a value or an
 * error, so the tests ask ok() first and then read the side it names. The file tests keep their
 * paths inside a TempDir, and what write_file stores reaches read_file through the disk alone.
 */
#include <gtest/gtest.h>

#include "build_config.hpp"
#include "commands.hpp"
#include "temp_dir.hpp"

namespace {

using json = nlohmann::ordered_json;
using tessaline::invoke_command;

TEST(Commands, AppInfoIsTheCompactIdentityInKeyOrder) {
  auto r = invoke_command("app_info", json::object());
  ASSERT_TRUE(r.ok());
  // kEdition is fixed by the build, so one build exercises one of these two branches. dump()
  // writes ordered_json in insertion order and without spaces, so the comparison pins the key
  // order as well as the values.
  if (std::string(tessaline::config::kEdition) == "bible") {
    EXPECT_EQ(r.value().dump(),
              R"({"edition":"bible","name":"Tessaline","slug":"tessaline","hasCodingTools":false,"bibleProminent":true})");
  } else {
    EXPECT_EQ(r.value().dump(),
              R"({"edition":"full","name":"Tessaline Studio","slug":"tessaline-studio","hasCodingTools":true,"bibleProminent":false})");
  }
  EXPECT_EQ(invoke_command("app_info", json{{"ignored", 1}}).value(), r.value());
}

TEST(Commands, UnknownAndUngrantedNamesAreRefused) {
  // Names must match exactly, in case and in trailing spaces: the two spaces in `read_file  not
  // found` are the name's own and the one the message adds. A plugin command gets a different
  // refusal from an unknown name.
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"nope", "Command nope not found"},
      {"Read_File", "Command Read_File not found"},
      {"read_file ", "Command read_file  not found"},
      {"", "Command  not found"},
      {"plugin:fs|read_text_file", "Command plugin:fs|read_text_file not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto r = invoke_command(c.name, json::object());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Commands, ArgumentsAreCheckedInOrderBeforeAnythingIsTouched) {
  TempDir dir;
  const std::string path = dir / "untouched.txt";
  // When both arguments are wrong the path is the one reported, as in the row with an array for
  // path and an object for contents.
  const struct {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"read_file", json::object(),
       "invalid args `path` for command `read_file`: command read_file missing required key path"},
      {"read_file", json{{"path", 5}},
       "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
      {"read_file", json{{"path", nullptr}},
       "invalid args `path` for command `read_file`: invalid type: null, expected a string"},
      {"write_file", json{{"path", path}},
       "invalid args `contents` for command `write_file`: command write_file missing required key contents"},
      {"write_file", json{{"contents", "x"}},
       "invalid args `path` for command `write_file`: command write_file missing required key path"},
      {"write_file", json{{"path", path}, {"contents", true}},
       "invalid args `contents` for command `write_file`: invalid type: boolean `true`, expected a string"},
      {"write_file", json{{"path", json::array()}, {"contents", json::object()}},
       "invalid args `path` for command `write_file`: invalid type: sequence, expected a string"},
      {"write_file", json{{"path", path}, {"contents", 1.5}},
       "invalid args `contents` for command `write_file`: invalid type: floating point `1.5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = invoke_command(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error(), c.error);
  }
  // Three rows gave write_file this usable path with contents missing or of the wrong type, so a
  // file here would mean it was opened before the arguments were checked.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Commands, WriteThenReadRoundTripsAndIgnoresExtraKeys) {
  TempDir dir;
  const std::string path = dir / "doc.html";
  auto w = invoke_command("write_file", json{{"path", path}, {"contents", "<p>é</p>\n"}, {"extra", 1}});
  ASSERT_TRUE(w.ok()) << w.error();
  // A successful write carries JSON null as its value, not a missing result.
  EXPECT_TRUE(w.value().is_null());
  auto r = invoke_command("read_file", json{{"path", path}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "<p>é</p>\n");

  r = invoke_command("read_file", json{{"path", dir / "missing"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't read " + (dir / "missing") + ": No such file or directory (os error 2)");
}

}  // namespace
