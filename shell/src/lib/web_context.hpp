// The web engine's context and what the page may do in it: where its data lives, the content
// policy every answer carries, where the page may navigate, and the languages spell checking uses.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "gobject_ptr.hpp"

namespace tessaline {

// The Content-Security-Policy header every asset is served with.
extern const char* const kContentSecurityPolicy;

// The context the main window's view runs in: the application's own scheme served from the asset
// table, data and cache in the product's folders, spell checking in the user's language.
GObjectPtr<WebKitWebContext> make_context();

// The user's languages in the plain form dictionaries use ("en_GB", "de"), English when the locale
// names none.
std::vector<std::string> spelling_languages();

// Keeps `view` on the application's own origin: no link, drop or script takes it elsewhere.
void keep_on_own_origin(WebKitWebView* view);

}  // namespace tessaline
