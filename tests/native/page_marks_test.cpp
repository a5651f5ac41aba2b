/*
 * Makes small PDFs with cairo, has page numbers and a title added to them, and reads the result
 * back with poppler, so that the checks rest on what another reader finds. The marks are tested in
 * two ways: mark_pdf takes and returns a whole PDF, while PrintedPages draws one page at a time on
 * a cairo context. Both are given a PageMarks with the document's name first and the running title
 * second.
 */
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <poppler.h>

#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "page_marks.hpp"
#include "printed_pages.hpp"

namespace {

using tessaline::mark_pdf;
using tessaline::PageMarks;
using tessaline::PrintedPages;

// In points, 72 to the inch, as cairo's PDF surfaces and poppler both measure a page.
struct Size {
  double width;
  double height;
};

// Cairo calls this once for each piece of output, so it must append and not assign. `out` is the
// std::string given when the surface was created, and it has to outlive the surface.
cairo_status_t append(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A PDF as the engine prints one: a page per size, each with its line of text in its body.
std::string printed(const std::vector<Size>& pages) {
  std::string out;
  // Takes the first page's size, so the list must not be empty.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, pages[0].width, pages[0].height);
  cairo_t* cr = cairo_create(surface);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // A new size holds from the current page on and must be set before anything is drawn on that
    // page.
    cairo_pdf_surface_set_size(surface, pages[i].width, pages[i].height);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    const std::string text = "Body of page " + std::to_string(i + 1);
    pango_layout_set_text(layout, text.c_str(), -1);
    // One inch from the left and 200 points down, which leaves the head and the foot of the page
    // free for the marks.
    cairo_move_to(cr, 72, 200);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Destroying the surface writes the end of the PDF; before this `out` is not a complete file.
  cairo_surface_destroy(surface);
  return out;
}

// What an independent reader finds in the PDF: its title, and each page's size and text.
struct ReadBack {
  std::string title;
  std::vector<Size> sizes;
  std::vector<std::string> texts;
};

ReadBack read_back(const std::string& pdf) {
  ReadBack out;
  g_autoptr(GBytes) bytes = g_bytes_new(pdf.data(), pdf.size());
  const tessaline::GObjectPtr<PopplerDocument> doc(poppler_document_new_from_bytes(bytes, nullptr, nullptr));
  // An unreadable PDF gives an empty result, so the callers' checks on the number of pages fail
  // instead of a null document being used.
  if (!doc) return out;
  g_autofree char* title = poppler_document_get_title(doc.get());
  out.title = title ? title : "";
  for (int i = 0; i < poppler_document_get_n_pages(doc.get()); ++i) {
    const tessaline::GObjectPtr<PopplerPage> page(poppler_document_get_page(doc.get(), i));
    Size s{};
    poppler_page_get_size(page.get(), &s.width, &s.height);
    out.sizes.push_back(s);
    g_autofree char* text = poppler_page_get_text(page.get());
    out.texts.emplace_back(text ? text : "");
  }
  return out;
}

constexpr Size kLetter{612, 792};
// 210 by 297 mm in points: 210 / 25.4 * 72 is 595.28.
constexpr Size kA4{595.28, 841.89};

TEST(PageMarks, EveryPageIsNumberedAndTheTitleRunsFromTheSecond) {
  const struct {
    const char* what;
    std::vector<Size> pages;
  } cases[] = {{"one A4 page", {kA4}}, {"three Letter pages", {kLetter, kLetter, kLetter}}, {"A4 then Letter", {kA4, kLetter}}};
  for (const auto& c : cases) {
    const PageMarks marks{"love-sermon.html", "The Love of God — ἀγάπη"};
    auto pdf = mark_pdf(printed(c.pages), marks);
    ASSERT_TRUE(pdf.ok()) << c.what << ": " << pdf.error();
    const ReadBack back = read_back(pdf.value());
    EXPECT_EQ(back.title, "love-sermon.html") << c.what;
    ASSERT_EQ(back.sizes.size(), c.pages.size()) << c.what;
    const int count = static_cast<int>(c.pages.size());
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(std::string(c.what) + ", page " + std::to_string(i + 1));
      // Half a point of slack allows for rounding on the way through the PDF.
      EXPECT_NEAR(back.sizes[i].width, c.pages[i].width, 0.5);
      EXPECT_NEAR(back.sizes[i].height, c.pages[i].height, 0.5);
      const std::string& text = back.texts[i];
      EXPECT_NE(text.find("Body of page " + std::to_string(i + 1)), std::string::npos) << text;
      EXPECT_NE(text.find(std::to_string(i + 1) + " of " + std::to_string(count)), std::string::npos) << text;
      // Compares two truths: the running title must be missing on the first page and present on
      // each later one. A single page therefore has "1 of 1" and no title.
      EXPECT_EQ(text.find("The Love of God") != std::string::npos, i > 0) << text;
      if (i > 0) {
        EXPECT_LT(text.find("The Love of God"), text.find("Body of page")) << "the title heads the page: " << text;
      }
      // The order of the extracted text stands for the order down the page. Had the number not
      // been found, npos would pass this test as well, so the check that it is there comes first.
      EXPECT_GT(text.find(std::to_string(i + 1) + " of "), text.find("Body of page")) << "the number is at the foot: " << text;
    }
  }
}

TEST(PageMarks, WithoutATitleOnlyTheNumbersAreAdded) {
  auto pdf = mark_pdf(printed({kA4, kA4}), PageMarks{"notes.txt", ""});
  ASSERT_TRUE(pdf.ok());
  const ReadBack back = read_back(pdf.value());
  ASSERT_EQ(back.texts.size(), 2u);
  EXPECT_EQ(back.title, "notes.txt");
  EXPECT_NE(back.texts[1].find("2 of 2"), std::string::npos);
  // The file's name goes into the PDF's title alone; with an empty running title it is not drawn
  // on the page instead.
  EXPECT_EQ(back.texts[1].find("notes"), std::string::npos) << back.texts[1];
}

TEST(PageMarks, WhatIsNoPdfIsAnErrorNotACrash) {
  // Nothing at all, a header with no document behind it, and text of another kind.
  for (const char* bad : {"", "%PDF-1.5\n", "<p>not a pdf</p>"}) {
    auto pdf = mark_pdf(bad, PageMarks{"notes.txt", ""});
    EXPECT_FALSE(pdf.ok()) << bad;
    if (!pdf.ok()) {
      EXPECT_FALSE(pdf.error().empty());
    }
  }
}

// For a printer the engine's pages are drawn again, by the module loaded for printing, with their
// marks: what a printer is handed is read back as a PDF.
TEST(PrintedPages, ThePrinterGetsEachPageWithItsMarks) {
  auto pages = PrintedPages::open(printed({kA4, kLetter, kA4}));
  ASSERT_TRUE(pages.ok()) << pages.error();
  ASSERT_EQ(pages.value()->count(), 3);
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, kLetter.width, kLetter.height);
  cairo_t* cr = cairo_create(surface);
  // Pages count from 0 here, so 1 is the second page: its body, "2 of 3" and the title, which the
  // first page would not have. The caller ends the page itself with cairo_show_page.
  pages.value()->draw(cr, 1, PageMarks{"notes.txt", "Grace"});
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  const ReadBack back = read_back(out);
  ASSERT_EQ(back.texts.size(), 1u);
  for (const char* part : {"Body of page 2", "2 of 3", "Grace"}) {
    EXPECT_NE(back.texts[0].find(part), std::string::npos) << part << " in " << back.texts[0];
  }
  EXPECT_FALSE(PrintedPages::open("<p>not a pdf</p>").ok());
}

}  // namespace
