// A page the page made that is not the document (the library's Scripture index), printed into a PDF:
// it is loaded into a view of its own that is never shown, with no script running in it, and printed
// as the document's PDF export prints.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "command_worker.hpp"
#include "printing.hpp"

namespace tessaline {

// `done` gets the envelope export_pdf gives, once; the view goes after it.
void print_html_to_pdf(WebKitWebContext* context, const std::string& html, const std::string& path,
                       const std::string& title, const PrintChoices& choices, CommandWorker& worker,
                       std::function<void(std::string)> done);

}  // namespace tessaline
