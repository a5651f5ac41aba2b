// The process: configuration, GTK, the application's parts and the event loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaline {

struct RunOptions {
  // Lets WebKitWebDriver drive the window; only the test build can turn it on.
  bool automation = false;
  // --recover=DRAFT: this window was started to bring back that draft (one of several found at a
  // start); it looks for no others.
  std::optional<std::string> recover;
  // Absolute paths given on the command line: the first opens in this window, each other in a
  // window of its own; any given, the starting window leaves every draft to windows of their own.
  std::vector<std::string> files;
  // A window started by another says on this descriptor when its page is up; -1: none.
  int ready_fd = -1;
};

// Builds the application and runs it until the window is closed; returns the exit status.
int run(const RunOptions& options = {});

}  // namespace tessaline
