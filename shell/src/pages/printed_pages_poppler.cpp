// The module that reads the engine's printed pages with poppler and draws them again, loaded by
// the program (printed_pages.cpp) only when something is printed.
#include <poppler.h>

#include "printed_pages_api.h"

struct TslPages {
  PopplerDocument* document;
};

namespace {

// g_bytes_new copies the input, so the caller may free its buffer once this returns. The document
// holds its own reference to the copy, so data is released at once on both paths.
TslPages* open_pages(const char* bytes, size_t length, char** error) {
  GBytes* data = g_bytes_new(bytes, length);
  GError* failure = nullptr;
  PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, &failure);
  g_bytes_unref(data);
  if (document == nullptr) {
    *error = g_strdup(failure && failure->message ? failure->message : "the printed pages could not be read");
    g_clear_error(&failure);
    return nullptr;
  }
  return new TslPages{document};
}

int count(const TslPages* pages) { return poppler_document_get_n_pages(pages->document); }

void size(const TslPages* pages, int index, double* width, double* height) {
  // The page arrives with a reference owned here, hence the unref below; index must lie from 0 to
  // count - 1.
  PopplerPage* page = poppler_document_get_page(pages->document, index);
  poppler_page_get_size(page, width, height);
  g_object_unref(page);
}

void render(const TslPages* pages, int index, cairo_t* cr) {
  PopplerPage* page = poppler_document_get_page(pages->document, index);
  // Saved and restored so that no clip, matrix or colour set while drawing carries over into what
  // the caller draws next.
  cairo_save(cr);
  poppler_page_render_for_printing(page, cr);
  cairo_restore(cr);
  g_object_unref(page);
}

void close_pages(TslPages* pages) {
  g_object_unref(pages->document);
  delete pages;
}

constexpr TslPrintedPagesApi kApi{open_pages, count, size, render, close_pages};

}  // namespace

// C linkage keeps the name unmangled, so a symbol lookup by TSL_PRINTED_PAGES_ENTRY finds it.
extern "C" __attribute__((visibility("default"))) const TslPrintedPagesApi* tsl_printed_pages_v1() { return &kApi; }
