// Printing the page: through GTK's print dialog, or into a PDF file.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "command_worker.hpp"
#include "gobject_ptr.hpp"
#include "page_marks.hpp"
#include "result.hpp"

namespace tessaline {

// What the user chose in the print dialog (printer, copies, paper) stays for the rest of the run, as
// it does in other programs; a PDF export follows the paper chosen there too. The main window owns it.
struct PrintChoices {
  GObjectPtr<GtkPrintSettings> settings;
  GObjectPtr<GtkPageSetup> page_setup;
};

// Shows GTK's print dialog for the page, parented to `parent`, and prints on OK, each page with its
// number and, from the second, the running title of `marks`. Print to File proposes the document's
// name as a PDF beside `document_path`. `done` is called once: true when the pages went to the
// printer, false when the dialog was cancelled, or the failure (code "print").
void print_with_dialog(WebKitWebView* view, GtkWindow* parent, PrintChoices& choices, PageMarks marks,
                       std::optional<std::string> document_path, std::function<void(Result<bool>)> done);

// Writes the page's printed form to `path` as a PDF, asking nothing, on the paper last chosen in the
// print dialog (the locale's until then), its pages numbered and headed as `marks` says. The engine
// prints into a temporary file; the file at `path` is written from it by `worker`, in turn with
// every other write to that path, and only once the whole PDF exists. `done` gets the envelope:
// {"ok":null}, or {"err":{"code":"export","path":path,"cause":...}}.
void export_pdf(WebKitWebView* view, const std::string& path, PageMarks marks, const PrintChoices& choices,
                CommandWorker& worker, CommandWorker::Done done);

}  // namespace tessaline
