/*
 * Checks how command-line arguments turn into an action and a list of absolute paths. The parsing
 * tests go through one helper that supplies the program name and a fixed working directory, so no
 * result depends on where they run. The usage text is only searched for a few words, which leaves
 * its wording free to change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.hpp"

namespace tessaline {
namespace {

CommandLine parse(std::vector<const char*> args, bool automation_allowed = false) {
  // The parser gets its arguments as main does, with the program's name first, so the test's own
  // start at index 1.
  args.insert(args.begin(), "tessaline");
  return parse_command_line(static_cast<int>(args.size()), args.data(), "/home/writer", automation_allowed);
}

using Action = CommandLine::Action;

TEST(CommandLine, FilesAreMadeAbsoluteInTheirOrder) {
  // Against /home/writer the .. climbs to /home, giving /home/notes/b.txt; the file URI loses its
  // scheme and its %20 becomes a space.
  const CommandLine line = parse({"a.html", "../notes/b.txt", "/tmp/c.txt", "file:///tmp/d%20e.html"});
  EXPECT_EQ(line.action, Action::run);
  EXPECT_EQ(line.files, (std::vector<std::string>{"/home/writer/a.html", "/home/notes/b.txt", "/tmp/c.txt",
                                                   "/tmp/d e.html"}));
}

TEST(CommandLine, OptionsAndWhatTheyDo) {
  struct Case {
    std::vector<const char*> args;
    bool automation_allowed;
    Action action;
    std::string bad;
  };
  const Case cases[] = {
      {{"--help"}, false, Action::help, ""},
      {{"-h"}, false, Action::help, ""},
      {{"--version"}, false, Action::version, ""},
      {{"a.html", "--verbose"}, false, Action::bad_option, "--verbose"},
      {{"--help=yes"}, false, Action::bad_option, "--help=yes"},
      // Only the test build knows --automation; the shipped one treats it as any unknown option.
      {{"--automation"}, false, Action::bad_option, "--automation"},
      {{"--automation"}, true, Action::run, ""},
      {{"-x"}, false, Action::bad_option, "-x"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.args, c.automation_allowed);
    EXPECT_EQ(line.action, c.action) << c.args.back();
    // Options that are accepted must leave bad_option empty; a refused one is kept whole, with its
    // value, as in --help=yes.
    EXPECT_EQ(line.bad_option, c.bad) << c.args.back();
  }
}

TEST(CommandLine, AfterADoubleDashEverythingIsAFile) {
  const CommandLine line = parse({"--", "--help", "-x"});
  EXPECT_EQ(line.action, Action::run);
  EXPECT_EQ(line.files, (std::vector<std::string>{"/home/writer/--help", "/home/writer/-x"}));
}

TEST(CommandLine, TheUsageNamesEveryOption) {
  const std::string usage = usage_text();
  for (const char* option : {"--help", "--version", "FILE"}) EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace tessaline
