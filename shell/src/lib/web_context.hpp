// The web engine's context and what the page may do in it: where its data lives, the content
// policy every answer carries, where the page may navigate, and the languages spell checking uses.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"

namespace tessaline {

// The Content-Security-Policy header every asset is served with.
extern const char* const kContentSecurityPolicy;

// The context the main window's view runs in: the application's own scheme served from the asset
// table, data and cache in the product's folders; spell checking is started apart (start_spelling).
GObjectPtr<WebKitWebContext> make_context();

// Starts the context's spell checking with the dictionaries chosen (none kept: the locale's
// language). Loading the dictionaries and the Bible's words takes a sixth of a second, so it waits
// until the page is in: the window shows sooner.
void start_spelling(WebKitWebContext* context, const std::optional<std::vector<std::string>>& chosen);

// Has the context's spell checker read with these dictionaries ("en_US", "es_ES") from now on, each
// knowing the Bible's words and the writer's learned ones. A dictionary not installed is passed
// over by the checker.
void check_spelling_in(WebKitWebContext* context, const std::vector<std::string>& languages);

// Keeps `view` on the application's own origin: no link, drop or script takes it elsewhere.
void keep_on_own_origin(WebKitWebView* view);

}  // namespace tessaline
