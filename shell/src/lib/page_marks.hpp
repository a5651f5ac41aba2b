// What the engine cannot print itself: each page's number at its foot ("3 of 7") and, from the
// second page, a running title at its head. The engine lays the document out into a PDF; the marks
// are drawn on pages of their own and laid over its pages, whose content stays as the engine wrote
// it: drawing every page again took longer than the engine's whole print.
#pragma once

#include <cairo.h>

#include <string>

#include "result.hpp"

namespace tessaline {

struct PageMarks {
  std::string name;           // the PDF's title property: the document's name
  std::string running_title;  // at the head of every page but the first; none when empty
  double scale = 1.0;         // the marks' size against their usual one: larger with Large Print
};

// Draws the marks of page `index` (from 0) of `count` onto `cr`, one unit a point, for a page
// `width` by `height` points with its top left at the origin.
void draw_marks(cairo_t* cr, int index, int count, double width, double height, const PageMarks& marks);

// The engine's PDF, given as its bytes, with every page's marks laid over it, titled `marks.name`.
Result<std::string> mark_pdf(const std::string& pdf, const PageMarks& marks);

// The foot's text: "3 of 7".
std::string page_number_text(int number, int count);

}  // namespace tessaline
