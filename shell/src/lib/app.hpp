// The process: configuration, GTK, the application's parts and the event loop.
#pragma once

#include <string>
#include <vector>

namespace tessaline {

struct RunOptions {
  // Lets WebKitWebDriver drive the window; only the test build can turn it on.
  bool automation = false;
  // Absolute paths given on the command line: the first opens in this window, each other in a
  // window of its own.
  std::vector<std::string> files;
};

// Builds the application and runs it until the window is closed; returns the exit status.
int run(const RunOptions& options = {});

}  // namespace tessaline
