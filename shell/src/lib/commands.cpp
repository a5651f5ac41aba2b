#include "commands.hpp"

#include <glib.h>
#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "file_io.hpp"
#include "identity.hpp"
#include "text_encoding.hpp"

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
  const auto invalid = [&](std::string cause) {
    return Error{Failure{"invalid_args", std::nullopt, std::move(cause), std::string(command), key}};
  };
  if (!args.is_object() || !args.contains(key)) {
    return invalid("command " + std::string(command) + " missing required key " + key);
  }
  const json& v = args.at(key);
  if (!v.is_string()) return invalid("invalid type: " + unexpected(v) + ", expected a string");
  return v.get<std::string>();
}

Result<json> cmd_read_file(std::string_view name, const json& args) {
  auto path = string_arg(name, args, "path");
  if (!path) return path.failed();
  auto text = read_text_file(path.value());
  if (!text) return text.failed();
  return json(std::move(text.value()));
}

Result<json> cmd_write_file(std::string_view name, const json& args) {
  auto path = string_arg(name, args, "path");
  if (!path) return path.failed();
  auto contents = string_arg(name, args, "contents");
  if (!contents) return contents.failed();
  auto written = replace_file(path.value(), contents.value());
  if (!written) return written.failed();
  return json(nullptr);
}

// A plain-text document: UTF-8, or else Windows-1252 converted, and which of the two it was, so that
// the page can say that saving changes the file's encoding.
Result<json> cmd_read_text(std::string_view name, const json& args) {
  auto path = string_arg(name, args, "path");
  if (!path) return path.failed();
  auto decoded = read_text_any_encoding(path.value());
  if (!decoded) return decoded.failed();
  return json{{"text", std::move(decoded.value().text)}, {"encoding", decoded.value().encoding}};
}

// Binary files cross the bridge as base64 text, the one form JSON carries unchanged.
Result<json> cmd_read_bytes(std::string_view name, const json& args) {
  auto path = string_arg(name, args, "path");
  if (!path) return path.failed();
  auto bytes = read_binary_file(path.value());
  if (!bytes) return bytes.failed();
  std::unique_ptr<gchar, decltype(&g_free)> text(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.value().data()), bytes.value().size()), g_free);
  return json(std::string(text.get()));
}

// GLib's decoder skips what is not base64 without a word; a damaged text must fail instead, before
// anything is written. Standard alphabet, padded to a multiple of four, "=" only at the end. The
// number of bytes the text holds, or nothing when it is not such a text.
std::optional<std::size_t> base64_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.ends_with("==")) padding = 2;
  else if (text.ends_with('=')) padding = 1;
  for (std::size_t i = 0; i < text.size() - padding; i++) {
    const char c = text[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  return text.size() / 4 * 3 - padding;
}

Result<json> cmd_write_bytes(std::string_view name, const json& args) {
  auto path = string_arg(name, args, "path");
  if (!path) return path.failed();
  auto base64 = string_arg(name, args, "base64");
  if (!base64) return base64.failed();
  const std::string& text = base64.value();
  const auto size = base64_size(text);
  if (!size) return Error{Failure{"write", path.value(), "the data is not valid base64"}};
  // What could not be opened again is not written either.
  if (*size > kMaxReadBytes) {
    constexpr std::size_t mb = 1024 * 1024;
    return Error{Failure{"write", path.value(),
                         "the data is too large to write (" + std::to_string((*size + mb - 1) / mb) +
                             " MB; the limit is " + std::to_string(kMaxReadBytes / mb) + " MB)"}};
  }
  // Room for the decoder's whole last group; the padding is cut off after.
  std::string bytes(*size + 3, '\0');
  gint state = 0;
  guint save = 0;
  const gsize written =
      g_base64_decode_step(text.data(), text.size(), reinterpret_cast<guchar*>(bytes.data()), &state, &save);
  bytes.resize(written);
  auto replaced = replace_file(path.value(), bytes);
  if (!replaced) return replaced.failed();
  return json(nullptr);
}

// The page's exports are laid out on the locale's paper, as printing is: US Letter where the
// locale's paper is one of the North American sizes, A4 everywhere else.
Result<json> cmd_paper_size(std::string_view, const json&) { return json(paper_for(gtk_paper_size_get_default())); }

Result<json> cmd_app_info(std::string_view, const json&) { return json::parse(app_info_json()); }

struct Command {
  std::string_view name;
  Result<json> (*run)(std::string_view, const json&);
};

constexpr std::array<Command, 7> kCommands{{
    {"read_file", cmd_read_file},
    {"read_text", cmd_read_text},
    {"write_file", cmd_write_file},
    {"read_bytes", cmd_read_bytes},
    {"write_bytes", cmd_write_bytes},
    {"paper_size", cmd_paper_size},
    {"app_info", cmd_app_info},
}};

// The shell's own file-system operations exist but are not granted to the page: its only way to
// files is the commands above, and the bridge lets those reach only the files the writer gave the
// window (grants.hpp).
constexpr std::string_view kUngrantedPrefix = "plugin:fs|";

}  // namespace

std::string paper_for(std::string_view gtk_paper_name) {
  return gtk_paper_name.starts_with("na_") ? "letter" : "a4";
}

Result<nlohmann::ordered_json> invoke_command(std::string_view name, const nlohmann::ordered_json& args) {
  for (const Command& c : kCommands) {
    if (c.name == name) return c.run(name, args);
  }
  if (name.starts_with(kUngrantedPrefix)) {
    return Error{Failure{"not_allowed", std::nullopt, "not allowed by ACL", std::string(name)}};
  }
  return Error{Failure{"unknown_command", std::nullopt, "not found", std::string(name)}};
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const Command& c : kCommands) names.push_back(c.name);
  return names;
}

}  // namespace tessaline
