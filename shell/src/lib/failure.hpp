// A failure as the page is told of it: a value, never a sentence to be taken apart. Both sides word
// it from its fields, each in one place (here failure_text; on the page, status.js failureText).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tessaline {

struct Failure {
  // What was being done: "read", "write", "export", "print", "window", or the bridge's own refusals
  // ("refused", "unknown_command", "not_allowed", "invalid_args", "command").
  std::string code;
  // The file it was done to; none for a failure that is about no file.
  std::optional<std::string> path;
  // Why, in the words the writer reads after the colon: "No such file or directory (os error 2)".
  std::string cause;
  // For a call the bridge refuses or a command that broke down: the command it named, and the
  // argument at fault.
  std::string command = {};
  std::string key = {};
};

// The one wording of a failure: "Couldn't read {path}: {cause}", "Couldn't print: {cause}", ...
std::string failure_text(const Failure& failure);

// The value as it crosses to the page: {code, path, cause}, with `command` (and `key`) for the
// codes that name one.
nlohmann::ordered_json failure_json(const Failure& failure);
// Back from such a value; nothing when it is not one.
std::optional<Failure> failure_from_json(const nlohmann::ordered_json& value);

}  // namespace tessaline
