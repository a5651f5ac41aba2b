#include "web_context.hpp"

#include <string_view>

#include "asset_server.hpp"
#include "assets.hpp"
#include "spelling_languages.hpp"
#include "spelling_words.hpp"
#include "build_config.hpp"

namespace tessaline {
namespace {

bool is_own_origin(const char* uri) {
  const std::string_view u = uri ? uri : "";
  const std::string_view origin = config::kOrigin;
  return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/');
}

// The page holds the user's unsaved document: leaving it would silently discard the work.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_origin(webkit_uri_request_get_uri(request))) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

}  // namespace

// A second wall behind the document loader: whatever a document slips into the page cannot run
// script, embed plugins or frames, submit forms, move the base URL or fetch anything from the
// network (a picture from another host would tell its sender when and where a document was opened). Inline styles stay allowed,
// since documents carry their formatting in style attributes.
const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; frame-src 'none'; child-src 'none'; form-action 'none'; "
    "base-uri 'none'";

std::string locale_name() {
  const gchar* const* names = g_get_language_names();
  return names && *names ? *names : "C";
}

void check_spelling_in(WebKitWebContext* context, const std::vector<std::string>& languages) {
  // Every word of the Bible texts (the KJV's and the WEB's) and of a reference is known, as a
  // dictionary's words are: before the checker reads with a list.
  const auto text_of = [](const Asset* asset) {
    return asset ? std::string_view(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size())
                 : std::string_view();
  };
  if (const Asset* bible = find_asset("/assets/kjv.json")) {
    std::vector<std::string_view> bibles = {text_of(bible)};
    if (const Asset* web = find_asset("/assets/web.json")) bibles.push_back(text_of(web));
    const auto kept = keep_word_lists(spelling_folder(), languages, bibles,
                                      text_of(find_asset("/assets/book-aliases.json")), learned_words_file());
    if (!kept) g_warning("The Bible's words are not known to the spell checker: %s", kept.error().c_str());
  }
  std::vector<const gchar*> names;
  for (const std::string& l : languages) names.push_back(l.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

GObjectPtr<WebKitWebContext> make_context() {
  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), config::kProductSlug, nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), config::kProductSlug, nullptr);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data));
  if (!context) return context;

  webkit_web_context_register_uri_scheme(context.get(), config::kScheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, config::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kScheme);
  use_spelling_folder(spelling_folder());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_set_use_system_appearance_for_scrollbars(context.get(), FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return context;
}

void start_spelling(WebKitWebContext* context, const std::optional<std::vector<std::string>>& chosen) {
  // The document asks for spell checking; the engine only does it once the context allows it and
  // knows the languages.
  std::vector<std::string> installed;
  for (Dictionary& d : installed_dictionaries()) installed.push_back(std::move(d.tag));
  check_spelling_in(context, checked_languages(chosen, installed, locale_name()));
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

void keep_on_own_origin(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace tessaline
