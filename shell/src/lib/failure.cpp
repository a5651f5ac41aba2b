/*
 * Turns a Failure into the sentence a writer reads, and into JSON and back. One constant table,
 * looked up by code, drives both the wording and the choice of extra JSON fields, so a new code
 * needs just a new row. A code without a row still works: its text is the bare cause and its JSON
 * has the three basic fields.
 */
#include "failure.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace tessaline {
namespace {

using json = nlohmann::ordered_json;

// The text is a plain function pointer, so the lambdas in the table must capture nothing; that
// also lets the table be a compile-time constant.
struct Wording {
  std::string_view code;
  std::string (*text)(const Failure& f, const std::string& path);
  // Whether the value names the command (and the argument at fault).
  bool names_command;
  bool names_key;
};

// The page's status.js words the same codes the same way; every text here is one a writer may see.
constexpr std::array<Wording, 13> kWordings{{
    {"read", [](const Failure& f, const std::string& p) { return "Couldn't read " + p + ": " + f.cause; }, false,
     false},
    {"write", [](const Failure& f, const std::string& p) { return "Couldn't write " + p + ": " + f.cause; }, false,
     false},
    {"export", [](const Failure& f, const std::string& p) { return "Couldn't export " + p + ": " + f.cause; }, false,
     false},
    {"open", [](const Failure& f, const std::string& p) { return "Couldn't open " + p + ": " + f.cause; }, false,
     false},
    {"print", [](const Failure& f, const std::string&) { return "Couldn't print: " + f.cause; }, false, false},
    {"window", [](const Failure& f, const std::string&) { return "Couldn't start another window: " + f.cause; },
     false, false},
    {"refused", [](const Failure& f, const std::string&) { return "Call refused: " + f.cause; }, false, false},
    {"unknown_command", [](const Failure& f, const std::string&) { return "Command " + f.command + " not found"; },
     true, false},
    {"not_allowed",
     [](const Failure& f, const std::string&) { return "Command " + f.command + " not allowed by ACL"; }, true,
     false},
    {"invalid_args",
     [](const Failure& f, const std::string&) {
       return "invalid args `" + f.key + "` for command `" + f.command + "`: " + f.cause;
     },
     true, true},
    {"command", [](const Failure& f, const std::string&) { return "Command " + f.command + " failed: " + f.cause; },
     true, false},
    {"draft", [](const Failure& f, const std::string&) { return "Unsaved changes can't be kept as a draft: " + f.cause + "."; },
     false, false},
    {"draft_again", [](const Failure&, const std::string&) { return std::string("Unsaved changes are kept as a draft again."); },
     false, false},
}};

// The pointer leads into the static table, so it stays valid for the whole run; null means the
// code has no row.
const Wording* wording(std::string_view code) {
  for (const Wording& w : kWordings) {
    if (w.code == code) return &w;
  }
  return nullptr;
}

}  // namespace

std::string failure_text(const Failure& failure) {
  const Wording* w = wording(failure.code);
  // A missing path becomes an empty string, so "read" without one gives "Couldn't read : " and the
  // cause.
  return w ? w->text(failure, failure.path.value_or("")) : failure.cause;
}

json failure_json(const Failure& failure) {
  json value{{"code", failure.code},
             {"path", failure.path ? json(*failure.path) : json(nullptr)},
             {"cause", failure.cause}};
  const Wording* w = wording(failure.code);
  // The row decides, not the field: a command set on a "read" failure is left out, while an empty
  // one on "not_allowed" is still sent.
  if (w && w->names_command) value["command"] = failure.command;
  if (w && w->names_key) value["key"] = failure.key;
  return value;
}

std::optional<Failure> failure_from_json(const json& value) {
  const auto text = [&](const char* key) -> std::optional<std::string> {
    // The key must be known to exist before it is indexed, because indexing a const value by an
    // absent key is undefined.
    if (!value.is_object() || !value.contains(key) || !value[key].is_string()) return std::nullopt;
    return value[key].get<std::string>();
  };
  auto code = text("code");
  auto cause = text("cause");
  // These two are required, though the code need not be in the table. A null or non-string path
  // comes back as none, and a missing command or key as empty.
  if (!code || !cause) return std::nullopt;
  return Failure{*code, text("path"), *cause, text("command").value_or(""), text("key").value_or("")};
}

}  // namespace tessaline
