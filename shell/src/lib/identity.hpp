// The build's identity as the page learns it.
#pragma once

#include <string>

namespace tessaline {

// The compact AppInfo JSON: edition, name, slug, hasCodingTools, bibleProminent, in that order.
const std::string& app_info_json();

}  // namespace tessaline
