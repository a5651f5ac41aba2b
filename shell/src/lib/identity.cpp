/*
 * Builds the JSON from the build's constants on the first call and returns that same string
 * afterwards.
 */
#include "identity.hpp"

#include <nlohmann/json.hpp>

#include "build_config.hpp"

namespace tessaline {

const std::string& app_info_json() {
  static const std::string text = [] {
    // Keeps the keys in insertion order; plain json would sort them.
    nlohmann::ordered_json j;
    j["edition"] = config::kEdition;
    j["name"] = config::kProductName;
    j["slug"] = config::kProductSlug;
    j["hasCodingTools"] = config::kHasCodingTools;
    j["bibleProminent"] = config::kBibleProminent;
    return j.dump();
  }();
  return text;
}

}  // namespace tessaline
