// Answers the web view's requests for the application's own scheme from the asset table built into
// the executable, each with the content policy.
#pragma once

#include <webkit2/webkit2.h>

namespace tessaline {

// The scheme handler: every request ends at a row of the table (see assets.hpp).
void serve_asset(WebKitURISchemeRequest* request, gpointer);

}  // namespace tessaline
