/*
 * Registers files with GTK's default recent manager and reads them back as a sorted list. The
 * application name ties the two halves together: add_recent files an item under it, and
 * recent_files keeps only items carrying it, so the name has to be the same at both calls. Paths
 * are turned into file URIs on the way in and back into paths on the way out.
 */
#include "recent.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <ctime>

#include "build_config.hpp"

namespace tessaline {
namespace {

// Folds ASCII letters only, whatever the locale, so the bytes of a UTF-8 name outside ASCII stay
// as they are.
std::string lower_case(const std::string& path) {
  std::string s = path;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(g_ascii_tolower(char(c))); });
  return s;
}

const char* mime_type_of(const std::string& path) {
  const std::string lower = lower_case(path);
  return lower.ends_with(".html") || lower.ends_with(".htm") ? "text/html" : "text/plain";
}

// The desktop's file chooser puts every file chosen in it on the list under the program's name, the
// PDFs and exports it wrote too; only what the program opens is offered to open again.
bool opens(const std::string& path) {
  const std::string lower = lower_case(path);
  for (const char* ext : {".html", ".htm", ".txt", ".text", ".docx"}) {
    if (lower.ends_with(ext)) return true;
  }
  return false;
}

}  // namespace

void add_recent(const std::string& path) {
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // A relative path has no file URI, so it is silently not added.
  if (!uri) return;
  g_autofree char* exec = g_strconcat(config::kProductSlug, " %f", nullptr);
  GtkRecentData data{};
  data.display_name = nullptr;
  data.description = nullptr;
  data.mime_type = const_cast<char*>(mime_type_of(path));
  data.app_name = const_cast<char*>(g_get_application_name());
  data.app_exec = exec;
  data.groups = nullptr;
  data.is_private = FALSE;
  gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data);
}

std::vector<RecentFile> recent_files(std::size_t limit) {
  struct Entry {
    std::time_t when;
    RecentFile file;
  };
  std::vector<Entry> entries;
  const char* app = g_get_application_name();
  GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
  for (GList* l = items; l; l = l->next) {
    auto* info = static_cast<GtkRecentInfo*>(l->data);
    if (!gtk_recent_info_has_application(info, app) || !gtk_recent_info_is_local(info)) continue;
    g_autofree char* path = g_filename_from_uri(gtk_recent_info_get_uri(info), nullptr, nullptr);
    if (!path || !opens(path) || !g_file_test(path, G_FILE_TEST_IS_REGULAR)) continue;
    std::time_t when = 0;
    // The time this program last registered the file, so another program's later use does not move
    // it up; it stays 0, sorting last, if the lookup fails.
    gtk_recent_info_get_application_info(info, app, nullptr, nullptr, &when);
    g_autofree char* name = g_path_get_basename(path);
    g_autofree char* folder = g_path_get_dirname(path);
    entries.push_back({when, {path, name, folder}});
  }
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.when > b.when; });
  std::vector<RecentFile> out;
  // Cut only after sorting: with 12 entries and a limit of 10, the two oldest drop out.
  for (std::size_t i = 0; i < entries.size() && i < limit; ++i) out.push_back(std::move(entries[i].file));
  return out;
}

}  // namespace tessaline
