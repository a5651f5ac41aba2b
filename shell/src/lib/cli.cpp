/*
 * Turns argv into a CommandLine and carries out the actions that end the program early. Parsing
 * walks the arguments once: file names are made absolute and collected, while options are looked
 * up in a table whose entries write straight into the result. The caller then passes that result
 * to finish_command_line, where -1 means go on and start, and any other number is the exit status.
 */
#include "cli.hpp"

#include <glib.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "build_config.hpp"

namespace tessaline {
namespace {

// One entry per option; an option that takes a value is written --name=VALUE and gets it in
// `value`. Adding an option is adding a line here.
struct Option {
  std::string_view name;
  bool takes_value;
  // When the caller disallows automation, such an entry never matches, so the option is reported
  // as unknown like any misspelling.
  bool automation_only;
  void (*apply)(CommandLine& line, std::string_view value);
};

constexpr std::array kOptions{
    Option{"--help", false, false, [](CommandLine& l, std::string_view) { l.action = CommandLine::Action::help; }},
    Option{"-h", false, false, [](CommandLine& l, std::string_view) { l.action = CommandLine::Action::help; }},
    Option{"--version", false, false,
           [](CommandLine& l, std::string_view) { l.action = CommandLine::Action::version; }},
    Option{"--automation", false, true, [](CommandLine& l, std::string_view) { l.automation = true; }},
    Option{"--recover", true, false, [](CommandLine& l, std::string_view v) { l.recover = std::string(v); }},
    Option{"--ready-fd", true, false,
           [](CommandLine& l, std::string_view v) {
             // The whole value must be a number above 2, which keeps standard input, output and
             // error out of reach. "7" is taken; "7x" stops short of the end and "2" is too low,
             // so both leave ready_fd unset without a complaint.
             int fd = -1;
             const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), fd);
             if (error == std::errc() && end == v.data() + v.size() && fd > 2) l.ready_fd = fd;
           }},
};

std::string absolute(std::string_view arg, const std::string& cwd) {
  const std::string text(arg);
  if (text.starts_with("file://")) {
    // A URI that GLib cannot convert gives null and falls through to be handled as an ordinary
    // file name. The returned std::string is copied before g_autofree releases the buffer.
    g_autofree char* path = g_filename_from_uri(text.c_str(), nullptr, nullptr);
    if (path) return path;
  }
  g_autofree char* path = g_canonicalize_filename(text.c_str(), cwd.c_str());
  return path;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv, const std::string& cwd, bool automation_allowed) {
  CommandLine line;
  bool options_over = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" counts as a file name, as does everything after "--", even if it starts with a
    // dash.
    if (options_over || arg == "-" || !arg.starts_with("-")) {
      line.files.push_back(absolute(arg, cwd));
      continue;
    }
    if (arg == "--") {
      options_over = true;
      continue;
    }
    // Only the first '=' splits, so "--recover=a=b" carries the value "a=b". Without one, eq is
    // npos and the name is the whole argument.
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const Option* found = nullptr;
    for (const Option& o : kOptions) {
      // The presence of '=' must agree with the entry: "--help=x" and a bare "--recover" are both
      // unknown options.
      if (o.name == name && o.takes_value == (eq != std::string_view::npos) &&
          (!o.automation_only || automation_allowed)) {
        found = &o;
      }
    }
    if (!found) {
      // Parsing stops here, so a bad option overrides an earlier --help; between --help and
      // --version, the later one wins.
      line.action = CommandLine::Action::bad_option;
      line.bad_option = std::string(arg);
      return line;
    }
    found->apply(line, eq == std::string_view::npos ? std::string_view{} : arg.substr(eq + 1));
  }
  return line;
}

std::string usage_text() {
  const std::string slug = config::kProductSlug;
  return "Usage: " + slug + " [FILE...]\n" +
         "Opens the first FILE in the window and each further FILE in a window of its own.\n\n" +
         "  -h, --help     show this help and exit\n" +
         "  --version      show the version and exit\n";
}

int finish_command_line(const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::run:
      return -1;
    case CommandLine::Action::help:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case CommandLine::Action::version:
      std::printf("%s %s\n", config::kProductSlug, config::kVersion);
      return 0;
    case CommandLine::Action::bad_option:
      std::fprintf(stderr, "%s: unknown option %s\n%s", config::kProductSlug, line.bad_option.c_str(),
                   usage_text().c_str());
      return 2;
  }
  return 2;
}

}  // namespace tessaline
