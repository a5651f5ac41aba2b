// The application's native commands and the one table the bridge looks them up in.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tessaline {

// Runs the named command with its JSON arguments. The result is the command's JSON value
// (null for a command without one) or the failure the page receives.
Result<nlohmann::ordered_json> invoke_command(std::string_view name, const nlohmann::ordered_json& args);

// Every command invoke_command runs: the contract must name each, with the argument that is its file.
std::vector<std::string_view> command_names();

// The exporters' paper ("a4" or "letter") for a GTK paper name such as "iso_a4" or "na_letter".
std::string paper_for(std::string_view gtk_paper_name);

}  // namespace tessaline
