// A failure's value and its wording: every text here is one a writer may read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "failure.hpp"

namespace {

using json = nlohmann::ordered_json;
using tessaline::Failure;

// Rows fill Failure in field order: code, path, cause, command, key. Trailing fields that a row
// leaves out stay unset and have no entry in its JSON, while a missing path is still written, as
// null. So the "print" row has three JSON entries and the "invalid_args" row has five.
TEST(Failures, EachCodeIsWordedAsTheWriterReadsIt) {
  const struct {
    Failure failure;
    const char* text;
    // In ordered_json an object keeps its entries in the order they were added, and two objects
    // are equal only when that order matches too. Moving an entry in a row, or in what
    // failure_json writes, fails the comparison.
    json value;
  } cases[] = {
      {{"read", "/d/a.txt", "stream did not contain valid UTF-8"},
       "Couldn't read /d/a.txt: stream did not contain valid UTF-8",
       {{"code", "read"}, {"path", "/d/a.txt"}, {"cause", "stream did not contain valid UTF-8"}}},
      {{"write", "/d/a.txt", "No space left on device (os error 28)"},
       "Couldn't write /d/a.txt: No space left on device (os error 28)",
       {{"code", "write"}, {"path", "/d/a.txt"}, {"cause", "No space left on device (os error 28)"}}},
      {{"export", "/d/a.pdf", "the printed pages were empty"}, "Couldn't export /d/a.pdf: the printed pages were empty",
       {{"code", "export"}, {"path", "/d/a.pdf"}, {"cause", "the printed pages were empty"}}},
      {{"open", "/d/a.docx", "out of memory"}, "Couldn't open /d/a.docx: out of memory",
       {{"code", "open"}, {"path", "/d/a.docx"}, {"cause", "out of memory"}}},
      {{"print", std::nullopt, "printing failed"}, "Couldn't print: printing failed",
       {{"code", "print"}, {"path", nullptr}, {"cause", "printing failed"}}},
      {{"window", std::nullopt, "Failed to fork"}, "Couldn't start another window: Failed to fork",
       {{"code", "window"}, {"path", nullptr}, {"cause", "Failed to fork"}}},
      {{"refused", std::nullopt, "it did not come from the application page"},
       "Call refused: it did not come from the application page",
       {{"code", "refused"}, {"path", nullptr}, {"cause", "it did not come from the application page"}}},
      {{"unknown_command", std::nullopt, "not found", "nope"}, "Command nope not found",
       {{"code", "unknown_command"}, {"path", nullptr}, {"cause", "not found"}, {"command", "nope"}}},
      {{"not_allowed", std::nullopt, "not allowed by ACL", "plugin:fs|x"}, "Command plugin:fs|x not allowed by ACL",
       {{"code", "not_allowed"}, {"path", nullptr}, {"cause", "not allowed by ACL"}, {"command", "plugin:fs|x"}}},
      {{"invalid_args", std::nullopt, "invalid type: integer `7`, expected a string", "read_file", "path"},
       "invalid args `path` for command `read_file`: invalid type: integer `7`, expected a string",
       {{"code", "invalid_args"},
        {"path", nullptr},
        {"cause", "invalid type: integer `7`, expected a string"},
        {"command", "read_file"},
        {"key", "path"}}},
      {{"command", std::nullopt, "out of memory", "read_file"}, "Command read_file failed: out of memory",
       {{"code", "command"}, {"path", nullptr}, {"cause", "out of memory"}, {"command", "read_file"}}},
  };
  // Each failure is worded, turned into JSON and read back from it. The trip back is judged by the
  // wording alone, so a field lost on the way is noticed where the text uses it, such as the
  // command and key of "invalid_args".
  for (const auto& c : cases) {
    EXPECT_EQ(tessaline::failure_text(c.failure), c.text);
    EXPECT_EQ(tessaline::failure_json(c.failure), c.value) << c.text;
    const auto back = tessaline::failure_from_json(c.value);
    // An empty result ends the test here, because the next line dereferences it.
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(tessaline::failure_text(*back), c.text);
  }
  // A bare JSON string, even one worded like a failure, is not taken for one: the result is empty.
  EXPECT_FALSE(tessaline::failure_from_json(json("Couldn't read /x: why")));
}

}  // namespace
