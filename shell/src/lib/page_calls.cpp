/*
 * Calls functions of the page from the shell by running small scripts in the web view, none of
 * which is waited for. Each script finds its function through the name the contract gives, is
 * built on first use and then kept. Values travel as named arguments, and a page without the
 * function simply does nothing. save_for_close and ping give the result to the caller's callback,
 * which finishes the call with saved or ping_finish; open_path finishes its own and reports a yes
 * or no; the others ignore the outcome.
 */
#include "page_calls.hpp"

#include <nlohmann/json.hpp>

#include <memory>

#include "contract.hpp"

namespace tessaline::page_calls {
namespace {

// The page's global for `call`, as the contract names it (a plain identifier: the table is checked
// for that when it is read).
std::string global(std::string_view call) {
  // Read as a property of globalThis, a missing function is undefined; a bare name would throw.
  std::string name = "globalThis.";
  name += Contract::app().page_global(call);
  return name;
}

const std::string& save_script() {
  // Promise.resolve lets the page's function answer at once or through a promise. Only a strict
  // true counts as saved, so a missing function or any other value gives false.
  static const std::string script = "const save = " + global("save-for-close") +
                                    ";"
                                    "return Promise.resolve(typeof save === 'function' ? save() : false)"
                                    ".then((saved) => saved === true);";
  return script;
}

const std::string& menu_chosen_script() {
  // Evaluated as a plain script and not as a function body, hence no "return".
  static const std::string script = global("menu-chosen") + "?.()";
  return script;
}

const std::string& open_path_script() {
  // `path` is the argument open_path passes, so the two names must stay the same. A missing
  // function gives undefined, which becomes false.
  static const std::string script =
      "return Promise.resolve(" + global("open-path") + "?.(path)).then((went) => went === true);";
  return script;
}

const std::string& tell_script() {
  static const std::string script = global("tell") + "?.(JSON.parse(said)); return true";
  return script;
}

const std::string& library_script() {
  static const std::string script = global("library") + "?.(JSON.parse(event)); return true";
  return script;
}

constexpr const char* kPing = "return true";

}  // namespace

void save_for_close(WebKitWebView* view, GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
  webkit_web_view_call_async_javascript_function(view, save_script().c_str(), -1, nullptr, nullptr, nullptr,
                                                 cancellable, done, data);
}

// Finishes the call begun by save_for_close. `page_gone` is written each time, so a caller can
// tell a page that refused or failed to save (false) from one that could not be asked (true).
bool saved(WebKitWebView* view, GAsyncResult* result, bool& page_gone) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
  // An error of the script itself is a save that did not happen; any other means no page answered.
  page_gone = error && error->domain != WEBKIT_JAVASCRIPT_ERROR;
  // The type is tested first because JavaScriptCore would turn other values, such as a non-empty
  // string, into true. `value` is null after an error.
  return value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
}

void ping(WebKitWebView* view, GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
  webkit_web_view_call_async_javascript_function(view, kPing, -1, nullptr, nullptr, nullptr, cancellable, done, data);
}

// Both the value and the error are dropped, so the caller learns only that the call has ended.
void ping_finish(WebKitWebView* view, GAsyncResult* result) {
  g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(view, result, nullptr);
}

void menu_chosen(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(view, menu_chosen_script().c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void open_path(WebKitWebView* view, const std::string& path, std::function<void(bool)> done) {
  // The page names files in UTF-8 only: the caller tells the writer of a name in another encoding.
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    // Here `done` runs before open_path returns; in the other case it runs later, from the main
    // loop.
    if (done) done(false);
    return;
  }
  // The path goes as an argument, never spliced into the script's text.
  GVariantBuilder args;
  // g_variant_new_string takes only valid UTF-8, so this must come after the check above.
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "path", g_variant_new_string(path.c_str()));
  // The C callback carries a single pointer, so the function is moved to the heap until the answer
  // comes.
  auto* pending = new std::function<void(bool)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, open_path_script().c_str(), -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership back first, so the function is freed whichever way the call ended.
        std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const bool went = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        // The caller may have passed an empty function. An error leaves `value` null and is
        // reported as false.
        if (*answer) (*answer)(went);
      },
      pending);
}

void tell(WebKitWebView* view, const Failure& said) {
  // Invalid UTF-8 in the failure's text is replaced and does not throw, which also keeps the
  // string valid for the variant below.
  const std::string text = failure_json(said).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "said", g_variant_new_string(text.c_str()));
  webkit_web_view_call_async_javascript_function(view, tell_script().c_str(), -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

// `event` must already be JSON in valid UTF-8: it is passed on unchanged and parsed in the page.
// With no callback given, an error thrown there is not reported here.
void library(WebKitWebView* view, const std::string& event) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  webkit_web_view_call_async_javascript_function(view, library_script().c_str(), -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tessaline::page_calls
