// The clipboard's text, for Paste As Plain Text. The engine lets a page read the clipboard only when
// that page itself put there what it holds (and never asks the writer otherwise), so the page cannot
// read what another program copied: the shell reads it for the page.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace tessaline {

struct ClipboardText {
  // The clipboard's own text, when it offers any.
  std::optional<std::string> text;
  // Otherwise its HTML, for the page to take the text out of; UTF-8 either way.
  std::optional<std::string> html;
};

// Asks the desktop's clipboard of `widget`'s display; `done` runs once, on the interface thread.
void read_clipboard_text(GtkWidget* widget, std::function<void(ClipboardText)> done);

// HTML as another program offers it: UTF-16 with its byte-order mark (as some browsers give it), or
// UTF-8; what is neither valid is kept with its faults replaced.
std::string html_from_clipboard(std::string_view bytes);

}  // namespace tessaline
