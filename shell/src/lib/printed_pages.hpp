// The engine's printed pages drawn again, each with its marks, for GTK's print operation: a printer
// is handed drawn pages, not a PDF. The drawing is a module's (poppler's, and the libraries it
// brings), loaded the first time pages are printed rather than at every start.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "page_marks.hpp"
#include "result.hpp"

namespace tessaline {

class PrintedPages {
 public:
  // Opens the engine's PDF, given as its bytes.
  static Result<std::shared_ptr<PrintedPages>> open(const std::string& pdf);
  ~PrintedPages();
  PrintedPages(const PrintedPages&) = delete;
  PrintedPages& operator=(const PrintedPages&) = delete;

  int count() const;
  // Draws page `index` (from 0) with its marks onto `cr`, one unit a point, the page's top left at
  // the origin.
  void draw(cairo_t* cr, int index, const PageMarks& marks) const;

 private:
  struct Parts;
  explicit PrintedPages(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace tessaline
