#include <cstring>
#include <string_view>

#include "app.hpp"

namespace {

// The one place the command line is read.
tessaline::RunOptions parse_arguments(int argc, char** argv) {
  tessaline::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
#if TESSALINE_AUTOMATION
    if (arg == "--automation") {
      options.automation = true;
      continue;
    }
#endif
    // Private: the program starts itself this way for each draft beyond the first at a start.
    if (arg.starts_with("--recover=")) {
      options.recover = std::string(arg.substr(std::strlen("--recover=")));
      continue;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) { return tessaline::run(parse_arguments(argc, argv)); }
