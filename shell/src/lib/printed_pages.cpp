#include "printed_pages.hpp"

#include <gmodule.h>

#include <utility>

#include "build_config.hpp"
#include "printed_pages_api.h"

namespace tessaline {
namespace {

constexpr const char* kModuleName = "libtessaline-pages.so";

// The module's table, or why it could not be had. Looked for beside the program first (the build
// folder), then where the package installs it, relative to the program's own folder; once found it
// stays loaded for the rest of the run.
Result<const TslPrintedPagesApi*> module_api() {
  static const TslPrintedPagesApi* api = nullptr;
  if (api != nullptr) return api;
  g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  g_autofree gchar* beside_dir = self ? g_path_get_dirname(self) : nullptr;
  g_autofree gchar* beside = beside_dir ? g_build_filename(beside_dir, kModuleName, nullptr) : nullptr;
  if (beside == nullptr) return Error{"printing could not start: the program's own folder is unknown"};
  g_autofree gchar* installed = g_build_filename(beside_dir, "..", config::kModuleDir, kModuleName, nullptr);
  const gchar* path = g_file_test(beside, G_FILE_TEST_IS_REGULAR) ? beside : installed;
  GModule* module = g_module_open(path, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (module == nullptr) return Error{std::string("printing could not start: ") + g_module_error()};
  gpointer entry = nullptr;
  if (!g_module_symbol(module, TSL_PRINTED_PAGES_ENTRY, &entry) || entry == nullptr) {
    const std::string cause = std::string("printing could not start: ") + g_module_error();
    g_module_close(module);
    return Error{cause};
  }
  // Kept for the rest of the run: pages it opened may be drawn at any time after.
  g_module_make_resident(module);
  api = reinterpret_cast<TslPrintedPagesEntry>(entry)();
  return api;
}

}  // namespace

struct PrintedPages::Parts {
  const TslPrintedPagesApi* api = nullptr;
  TslPages* pages = nullptr;
  ~Parts() {
    if (pages) api->close(pages);
  }
};

PrintedPages::PrintedPages(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

PrintedPages::~PrintedPages() = default;

Result<std::shared_ptr<PrintedPages>> PrintedPages::open(const std::string& pdf) {
  auto api = module_api();
  if (!api) return api.failed();
  auto parts = std::make_unique<Parts>();
  parts->api = api.value();
  char* raw_error = nullptr;
  parts->pages = parts->api->open(pdf.data(), pdf.size(), &raw_error);
  g_autofree char* error = raw_error;
  if (parts->pages == nullptr) return Error{error ? error : "the printed pages could not be read"};
  if (parts->api->count(parts->pages) < 1) return Error{"the printed pages were empty"};
  return std::shared_ptr<PrintedPages>(new PrintedPages(std::move(parts)));
}

int PrintedPages::count() const { return parts_->api->count(parts_->pages); }

void PrintedPages::draw(cairo_t* cr, int index, const PageMarks& marks) const {
  double width = 0;
  double height = 0;
  parts_->api->size(parts_->pages, index, &width, &height);
  parts_->api->render(parts_->pages, index, cr);
  draw_marks(cr, index, count(), width, height, marks);
}

}  // namespace tessaline
