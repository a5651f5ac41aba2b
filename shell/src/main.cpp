#include <cstring>

#include "app.hpp"

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  tessaline::RunOptions options;
#if TESSALINE_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
#endif
  return tessaline::run(options);
}
