#include "windows.hpp"

#include <glib.h>

namespace tessaline {

Result<Unit> spawn_window(const std::string& file) {
  // The running executable itself, whatever it was started as; the file after "--" is never an option.
  std::vector<const char*> argv{"/proc/self/exe"};
  if (!file.empty()) {
    argv.push_back("--");
    argv.push_back(file.c_str());
  }
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv.data()), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    return Error{Failure{"window", std::nullopt, error->message}};
  }
  return Unit{};
}

Result<Unit> spawn_windows(const std::vector<std::string>& files) {
  Result<Unit> first = Unit{};
  for (const std::string& file : files) {
    Result<Unit> started = spawn_window(file);
    if (!started && first) first = started;
  }
  return first;
}

}  // namespace tessaline
