/*
 * Turns a request's path into a finished in-memory response: the lookup picks the row, a stream
 * wraps its bytes, and the type and policy headers go on before the request is finished.
 */
#include "asset_server.hpp"

#include <string>

#include "assets.hpp"
#include "web_context.hpp"

namespace tessaline {

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  // The lookup falls back to the index page, so an unknown path is also answered with status 200.
  const Asset& asset = lookup_asset(webkit_uri_scheme_request_get_path(request));
  // The bytes live in the executable for the whole run: wrap them, never copy them.
  g_autoptr(GBytes) bytes = g_bytes_new_static(asset.bytes.data(), asset.bytes.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.bytes.size()));
  // A string_view need not end in NUL, which the C calls below rely on.
  const std::string type(asset.content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace tessaline
