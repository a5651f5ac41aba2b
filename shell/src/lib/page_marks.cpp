#include "page_marks.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <vector>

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

struct Box {
  double width;
  double height;
};

// A PDF of the marks alone, a page for each box, each page the box's size.
Result<std::string> marks_alone(const std::vector<Box>& boxes, const PageMarks& marks) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_bytes, &out, boxes[0].width, boxes[0].height);
  cairo_t* cr = cairo_create(surface);
  const int count = static_cast<int>(boxes.size());
  for (int i = 0; i < count; ++i) {
    cairo_pdf_surface_set_size(surface, boxes[i].width, boxes[i].height);
    draw_marks(cr, i, count, boxes[i].width, boxes[i].height, marks);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return Error{cairo_status_to_string(status)};
  return out;
}

// A dictionary of the page's own to add to: a copy of what it had, which other pages may share.
QPDFObjectHandle own_dictionary(QPDFObjectHandle holder, const std::string& key, QPDFObjectHandle value) {
  QPDFObjectHandle own = value.isDictionary() ? value.shallowCopy() : QPDFObjectHandle::newDictionary();
  holder.replaceKey(key, own);
  return own;
}

// Lays `form` over `page`: the page's own drawing is closed off first, so that nothing it leaves
// set moves or colours the marks.
void lay_over(QPDF& pdf, QPDFPageObjectHelper& page, QPDFObjectHandle form, int& suffix) {
  QPDFObjectHandle page_object = page.getObjectHandle();
  QPDFObjectHandle resources = own_dictionary(page_object, "/Resources", page.getAttribute("/Resources", false));
  QPDFObjectHandle forms = own_dictionary(resources, "/XObject", resources.getKey("/XObject"));
  const std::string name = resources.getUniqueResourceName("/TslMarks", suffix);
  forms.replaceKey(name, form);
  const std::string placed = page.placeFormXObject(form, name, page.getCropBox(false).getArrayAsRectangle());
  page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
  page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\nq\n" + placed + "\nQ\n"), false);
}

}  // namespace

std::string page_number_text(int number, int count) {
  return std::to_string(number) + " of " + std::to_string(count);
}

void draw_marks(cairo_t* cr, int index, int count, double width, double height, const PageMarks& marks) {
  draw_centred(cr, page_number_text(index + 1, count), width, height - kMarkFromEdgePt, false, marks.scale);
  if (index > 0 && !marks.running_title.empty()) {
    draw_centred(cr, marks.running_title, width, kMarkFromEdgePt, true, marks.scale);
  }
}

Result<std::string> mark_pdf(const std::string& pdf, const PageMarks& marks) {
  // The PDF library tells what it cannot read by throwing; here that becomes the error it is.
  try {
    QPDF engine;
    engine.setSuppressWarnings(true);
    engine.processMemoryFile("the printed pages", pdf.data(), pdf.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(engine).getAllPages();
    if (pages.empty()) return Error{"the printed pages were empty"};
    std::vector<Box> boxes;
    for (QPDFPageObjectHelper& page : pages) {
      const QPDFObjectHandle::Rectangle r = page.getCropBox(false).getArrayAsRectangle();
      // A page turned a quarter is read across its height.
      const long long turn = page.getAttribute("/Rotate", false).isInteger()
                                 ? page.getAttribute("/Rotate", false).getIntValue() : 0;
      const bool across = ((turn % 180) + 180) % 180 == 90;
      const double w = r.urx - r.llx;
      const double h = r.ury - r.lly;
      boxes.push_back(across ? Box{h, w} : Box{w, h});
    }
    auto drawn = marks_alone(boxes, marks);
    if (!drawn) return drawn.failed();
    QPDF overlay;
    overlay.setSuppressWarnings(true);
    overlay.processMemoryFile("the page marks", drawn.value().data(), drawn.value().size());
    std::vector<QPDFPageObjectHelper> marked = QPDFPageDocumentHelper(overlay).getAllPages();
    if (marked.size() != pages.size()) return Error{"the page marks did not match the printed pages"};
    int suffix = 1;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      lay_over(engine, pages[i], engine.copyForeignObject(marked[i].getFormXObjectForPage()), suffix);
    }
    QPDFObjectHandle trailer = engine.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
      info = engine.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(marks.name));
    QPDFWriter writer(engine);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace tessaline
