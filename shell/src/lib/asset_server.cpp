#include "asset_server.hpp"

#include <string>

#include "assets.hpp"
#include "gobject_ptr.hpp"
#include "web_context.hpp"

namespace tessaline {
namespace {

void answer_asset(WebKitURISchemeRequest* request) {
  const Asset& asset = lookup_asset(webkit_uri_scheme_request_get_path(request));
  // The bytes live in the executable for the whole run: wrap them, never copy them.
  g_autoptr(GBytes) bytes = g_bytes_new_static(asset.bytes.data(), asset.bytes.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.bytes.size()));
  const std::string type(asset.content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

#if TESSALINE_AUTOMATION
// The start-up test needs the moment before the Bible text arrives to last as long as it wants:
// in the webdriver build, TESSALINE_TEST_HOLD_BIBLE names a file, and the text is answered only
// once that file exists.
bool held_for_test(WebKitURISchemeRequest* request) {
  const char* release = g_getenv("TESSALINE_TEST_HOLD_BIBLE");
  if (!release || !*release || resolve_asset_path(webkit_uri_scheme_request_get_path(request)) != "/assets/kjv.json") {
    return false;
  }
  struct Held {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::string release;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      +[](gpointer data) -> gboolean {
        auto* held = static_cast<Held*>(data);
        if (!g_file_test(held->release.c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
        answer_asset(held->request.get());
        return G_SOURCE_REMOVE;
      },
      new Held{ref_object(request), release}, +[](gpointer data) { delete static_cast<Held*>(data); });
  return true;
}
#endif

}  // namespace

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
#if TESSALINE_AUTOMATION
  if (held_for_test(request)) return;
#endif
  answer_asset(request);
}

}  // namespace tessaline
