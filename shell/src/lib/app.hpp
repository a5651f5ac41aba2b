// The process: configuration, GTK, the application's parts and the event loop.
#pragma once

namespace tessaline {

struct RunOptions {
  // Lets WebKitWebDriver drive the window; only the test build can turn it on.
  bool automation = false;
};

// Builds the application and runs it until the window is closed; returns the exit status.
int run(const RunOptions& options = {});

}  // namespace tessaline
