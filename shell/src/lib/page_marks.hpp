// What the engine cannot print itself: each page's number at its foot ("3 of 7") and, from the
// second page, a running title at its head. The engine lays the document out into a PDF; its pages
// are drawn again here with the marks over them, for a PDF file and for the printer alike.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tessaline {

struct PageMarks {
  std::string name;           // the PDF's title property: the document's name
  std::string running_title;  // at the head of every page but the first; none when empty
  double scale = 1.0;         // the marks' size against their usual one: larger with Large Print
};

class MarkedPages {
 public:
  // Opens the engine's PDF, given as its bytes.
  static Result<std::shared_ptr<MarkedPages>> open(std::string pdf);
  ~MarkedPages();
  MarkedPages(const MarkedPages&) = delete;
  MarkedPages& operator=(const MarkedPages&) = delete;

  int count() const;
  // Page `index` (from 0) in points.
  void size(int index, double& width, double& height) const;
  // Draws page `index` with its marks onto `cr`, one unit a point, the page's top left at the origin.
  void draw(cairo_t* cr, int index, const PageMarks& marks) const;
  // The whole document as a new PDF: every page at its size, with its marks, titled `marks.name`.
  Result<std::string> to_pdf(const PageMarks& marks) const;

 private:
  struct Parts;
  explicit MarkedPages(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// The foot's text: "3 of 7".
std::string page_number_text(int number, int count);

}  // namespace tessaline
