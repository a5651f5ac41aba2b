/*
 * Reads the clipboard asynchronously through GTK, plain text first and HTML only when there is no
 * text. The caller's callback travels as a heap-allocated pointer through GTK's user data, and
 * whichever handler answers last calls and frees it.
 */
#include "clipboard.hpp"

#include <memory>
#include <utility>

#include "utf8.hpp"

namespace tessaline {
namespace {

using Done = std::function<void(ClipboardText)>;

void on_html(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  const std::unique_ptr<Done> done(static_cast<Done*>(user));
  ClipboardText out;
  // Failed retrieval gives a negative length; then, as with empty HTML, the callback still runs,
  // with both fields unset.
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length > 0) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    std::string html = html_from_clipboard(std::string_view(bytes, static_cast<std::size_t>(length)));
    if (!html.empty()) out.html = std::move(html);
  }
  (*done)(std::move(out));
}

void on_text(GtkClipboard* clipboard, const gchar* text, gpointer user) {
  // Takes back ownership from the request. It is not const because the HTML fallback releases it
  // again to on_html.
  std::unique_ptr<Done> done(static_cast<Done*>(user));
  if (text && *text) {
    (*done)(ClipboardText{std::string(text), std::nullopt});
    return;
  }
  // No text of its own: HTML alone (a copy that offers only its markup) still holds text.
  gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/html"), on_html, done.release());
}

}  // namespace

std::string html_from_clipboard(std::string_view bytes) {
  // Only the little-endian mark is recognised: FF FE 3C 00 becomes "<".
  const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                     static_cast<unsigned char>(bytes[1]) == 0xFE;
  if (utf16) {
    gsize written = 0;
    g_autofree gchar* text = g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8", "UTF-16LE",
                                       nullptr, &written, nullptr);
    // If conversion fails, the bytes go through the UTF-8 path below instead.
    if (text) return std::string(text, written);
  }
  // A string's terminating NUL is sometimes counted in its length.
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return utf8_lossy(bytes);
}

void read_clipboard_text(GtkWidget* widget, std::function<void(ClipboardText)> done) {
  GtkClipboard* clipboard = gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(clipboard, on_text, std::make_unique<Done>(std::move(done)).release());
}

}  // namespace tessaline
