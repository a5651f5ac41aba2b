#include "page_marks.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <poppler.h>

#include <utility>

#include "gobject_ptr.hpp"

namespace tessaline {
namespace {

// The marks sit in the middle of the page's top and bottom margins, small and grey: they find the
// page, they are not part of the sermon.
constexpr double kMarkFromEdgePt = 28.0;
constexpr const char* kMarkFont = "Sans 9";
constexpr double kMarkGrey = 0.35;

void draw_centred(cairo_t* cr, const std::string& text, double width, double baseline_from_top, bool above,
                  double scale) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(kMarkFont);
  // The marks grow with the text they stand beside.
  pango_font_description_set_size(font, static_cast<gint>(pango_font_description_get_size(font) * scale));
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // A long title keeps to one line, cut in the middle of the page's width.
  pango_layout_set_width(layout, static_cast<int>(width * 0.7 * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  cairo_save(cr);
  cairo_set_source_rgb(cr, kMarkGrey, kMarkGrey, kMarkGrey);
  cairo_move_to(cr, (width - w) / 2.0, above ? baseline_from_top - h : baseline_from_top);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

cairo_status_t append_bytes(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string page_number_text(int number, int count) {
  return std::to_string(number) + " of " + std::to_string(count);
}

struct MarkedPages::Parts {
  std::string bytes;  // poppler reads from them for as long as the document is open
  GObjectPtr<PopplerDocument> document;
};

MarkedPages::MarkedPages(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

MarkedPages::~MarkedPages() = default;

Result<std::shared_ptr<MarkedPages>> MarkedPages::open(std::string pdf) {
  auto parts = std::make_unique<Parts>();
  parts->bytes = std::move(pdf);
  g_autoptr(GBytes) bytes = g_bytes_new_static(parts->bytes.data(), parts->bytes.size());
  g_autoptr(GError) error = nullptr;
  parts->document.reset(poppler_document_new_from_bytes(bytes, nullptr, &error));
  if (!parts->document) return Error{error ? error->message : "the printed pages could not be read"};
  if (poppler_document_get_n_pages(parts->document.get()) < 1) return Error{"the printed pages were empty"};
  return std::shared_ptr<MarkedPages>(new MarkedPages(std::move(parts)));
}

int MarkedPages::count() const { return poppler_document_get_n_pages(parts_->document.get()); }

void MarkedPages::size(int index, double& width, double& height) const {
  const GObjectPtr<PopplerPage> page(poppler_document_get_page(parts_->document.get(), index));
  poppler_page_get_size(page.get(), &width, &height);
}

void MarkedPages::draw(cairo_t* cr, int index, const PageMarks& marks) const {
  const GObjectPtr<PopplerPage> page(poppler_document_get_page(parts_->document.get(), index));
  double width = 0;
  double height = 0;
  poppler_page_get_size(page.get(), &width, &height);
  cairo_save(cr);
  poppler_page_render_for_printing(page.get(), cr);
  cairo_restore(cr);
  draw_centred(cr, page_number_text(index + 1, count()), width, height - kMarkFromEdgePt, false, marks.scale);
  if (index > 0 && !marks.running_title.empty()) {
    draw_centred(cr, marks.running_title, width, kMarkFromEdgePt, true, marks.scale);
  }
}

Result<std::string> MarkedPages::to_pdf(const PageMarks& marks) const {
  std::string out;
  double width = 0;
  double height = 0;
  size(0, width, height);
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &out, width, height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, marks.name.c_str());
  cairo_t* cr = cairo_create(surface);
  for (int i = 0; i < count(); ++i) {
    size(i, width, height);
    cairo_pdf_surface_set_size(surface, width, height);
    draw(cr, i, marks);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return Error{cairo_status_to_string(status)};
  return out;
}

}  // namespace tessaline
