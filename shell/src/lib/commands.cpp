#include "commands.hpp"

#include <array>
#include <functional>
#include <string>

#include "file_io.hpp"
#include "identity.hpp"

namespace tessaline {
namespace {

using json = nlohmann::ordered_json;

// Describes an unexpected JSON value the way the shell's JSON reader words it.
std::string unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// Takes the string argument `key`, or the bridge's argument error naming it and the command.
Result<std::string> string_arg(std::string_view command, const json& args, const char* key) {
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  if (!args.is_object() || !args.contains(key)) {
    return Error{prefix + "command " + std::string(command) + " missing required key " + key};
  }
  const json& v = args.at(key);
  if (!v.is_string()) return Error{prefix + "invalid type: " + unexpected(v) + ", expected a string"};
  return v.get<std::string>();
}

Result<json> cmd_read_file(std::string_view name, const json& args) {
  auto path = string_arg(name, args, "path");
  if (!path) return Error{path.error()};
  auto text = read_text_file(path.value());
  if (!text) return Error{text.error()};
  return json(std::move(text.value()));
}

Result<json> cmd_write_file(std::string_view name, const json& args) {
  auto path = string_arg(name, args, "path");
  if (!path) return Error{path.error()};
  auto contents = string_arg(name, args, "contents");
  if (!contents) return Error{contents.error()};
  auto written = write_text_file(path.value(), contents.value());
  if (!written) return Error{written.error()};
  return json(nullptr);
}

Result<json> cmd_app_info(std::string_view, const json&) { return json::parse(app_info_json()); }

struct Command {
  std::string_view name;
  Result<json> (*run)(std::string_view, const json&);
};

constexpr std::array<Command, 3> kCommands{{
    {"read_file", cmd_read_file},
    {"write_file", cmd_write_file},
    {"app_info", cmd_app_info},
}};

// The shell's own file-system operations exist but are not granted to the page: its only way to
// files is the two commands above, for paths the user picked.
constexpr std::string_view kUngrantedPrefix = "plugin:fs|";

}  // namespace

Result<nlohmann::ordered_json> invoke_command(std::string_view name, const nlohmann::ordered_json& args) {
  for (const Command& c : kCommands) {
    if (c.name == name) return c.run(name, args);
  }
  if (name.starts_with(kUngrantedPrefix)) return Error{"Command " + std::string(name) + " not allowed by ACL"};
  return Error{"Command " + std::string(name) + " not found"};
}

}  // namespace tessaline
