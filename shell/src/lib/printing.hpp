// Printing the page: through GTK's print dialog, or straight into a PDF file.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "result.hpp"

namespace tessaline {

// Shows GTK's print dialog for the page, parented to `parent`, and prints on OK. `done` is called
// once: true when the pages went to the printer, false when the dialog was cancelled, or the failure.
void print_with_dialog(WebKitWebView* view, GtkWindow* parent, std::function<void(Result<bool>)> done);

// Writes the page's printed form to `path` as a PDF, asking nothing. `done` is called once, when the
// file is complete at `path` or with "Couldn't export {path}: {cause}". The file at `path` is only
// touched once the whole PDF exists.
void export_pdf(WebKitWebView* view, const std::string& path, std::function<void(Result<Unit>)> done);

// Makes the page's own window.print() show the same dialog as print_with_dialog.
void handle_page_print(WebKitWebView* view, GtkWindow* parent);

}  // namespace tessaline
