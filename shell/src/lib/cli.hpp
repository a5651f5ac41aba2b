// The program's command line: the files to open and the few options it has.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaline {

struct CommandLine {
  enum class Action { run, help, version, bad_option };
  Action action = Action::run;
  // Absolute paths, in the order given: the first opens in this window, each other in one of its own.
  std::vector<std::string> files;
  // Lets WebKitWebDriver drive the window; honoured by the test build only.
  bool automation = false;
  // Private: the program starts itself with --recover=DRAFT for each draft beyond the first at a start.
  std::optional<std::string> recover;
  // Private: a window started by another says on this descriptor when it is up (windows.hpp).
  std::optional<int> ready_fd;
  // The option not understood, for Action::bad_option.
  std::string bad_option;
};

// Reads argv[1..]. Relative paths are made absolute against `cwd`; file:// URIs become paths.
// `automation_allowed` says whether --automation is an option at all (the test build's only).
CommandLine parse_command_line(int argc, const char* const* argv, const std::string& cwd, bool automation_allowed);

// The short usage `--help` prints, and an unknown option after its complaint.
std::string usage_text();

// Carries out help, version and a bad option: prints and gives the exit status. -1 for a command
// line that runs the program.
int finish_command_line(const CommandLine& line);

}  // namespace tessaline
