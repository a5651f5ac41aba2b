/*
 * Keeps the window's settings and the library's folder in one GLib key file, and follows a live
 * window so that its changes reach that file. Loading leaves the default in place of a value that
 * is missing or refused; saving reads the file again first and changes only the keys it has values
 * for. WindowMemory holds two copies, the settings last kept and those of the moment. Its setters
 * and GTK signal handlers change the second and restart one shared timer, and the save that
 * follows writes only if the two differ.
 */
#include "settings.hpp"

#include <algorithm>
#include <optional>

#include "build_config.hpp"

#include <glib/gstdio.h>

#include <string_view>

#include "file_io.hpp"

namespace tessaline {
namespace {

constexpr const char* kWindow = "window";
constexpr const char* kPanel = "panel";
constexpr const char* kView = "view";
constexpr const char* kTyping = "typing";
constexpr const char* kLibrary = "library";
constexpr const char* kScripture = "scripture";
constexpr const char* kSpelling = "spelling";

// A string value of the key file, when it is one of the allowed.
std::optional<std::string> choice(GKeyFile* keys, const char* key, bool (*allowed)(std::string_view)) {
  g_autofree gchar* value = g_key_file_get_string(keys, kScripture, key, nullptr);
  if (value == nullptr || !allowed(value)) return std::nullopt;
  return std::string(value);
}
// Sizes outside these bounds are not a window anyone had.
constexpr int kMinSide = 100;
constexpr int kMaxSide = 32767;

// Both bounds are allowed. GLib gives 0 for a missing or malformed integer, and 0 fails here, so
// load_settings need not look at the error for the sizes.
bool sane(int side) { return side >= kMinSide && side <= kMaxSide; }

// The page's own choices; a value out of its range is none kept.
void load_choices(GKeyFile* keys, WindowSettings& out) {
  // GLib wants a null error pointer at the start of each call, so the one variable is cleared
  // after every read; a leftover error would also make the next good value look broken.
  GError* error = nullptr;
  const int zoom = g_key_file_get_integer(keys, kView, "zoom", &error);
  if (!error && zoom >= kZoomMin && zoom <= kZoomMax) out.zoom = zoom;
  g_clear_error(&error);
  const gboolean smart = g_key_file_get_boolean(keys, kTyping, "smart_punctuation", &error);
  if (!error) out.smart_punctuation = smart;
  g_clear_error(&error);
  out.scripture.translation = choice(keys, "translation", is_translation);
  out.scripture.verse_numbers = choice(keys, "verse_numbers", is_verse_numbers);
  out.scripture.supplied_words = choice(keys, "supplied_words", is_supplied_words);
  const gboolean per_line = g_key_file_get_boolean(keys, kScripture, "one_verse_per_line", &error);
  if (!error) out.scripture.verse_per_line = per_line;
  g_clear_error(&error);
}

}  // namespace

bool is_translation(std::string_view id) { return id == "KJV" || id == "WEB"; }
bool is_verse_numbers(std::string_view style) { return style == "as-now" || style == "always" || style == "never"; }
bool is_supplied_words(std::string_view style) { return style == "brackets" || style == "italics"; }

std::string settings_file() {
  g_autofree gchar* file = g_build_filename(g_get_user_config_dir(), "tessaline", "settings.ini", nullptr);
  return file;
}

WindowSettings load_settings(const std::string& file) {
  WindowSettings out;
  g_autoptr(GKeyFile) keys = g_key_file_new();
  if (!g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) return out;
  GError* error = nullptr;
  const int width = g_key_file_get_integer(keys, kWindow, "width", &error);
  g_clear_error(&error);
  const int height = g_key_file_get_integer(keys, kWindow, "height", &error);
  g_clear_error(&error);
  // The sizes are taken as a pair: a width of 1200 beside a missing height leaves both at 0, so
  // the built-in size applies.
  if (sane(width) && sane(height)) {
    out.width = width;
    out.height = height;
  }
  const gboolean maximized = g_key_file_get_boolean(keys, kWindow, "maximized", &error);
  if (!error) out.maximized = maximized;
  g_clear_error(&error);
  const gboolean shown = g_key_file_get_boolean(keys, kPanel, "shown", &error);
  if (!error) out.panel = shown;
  g_clear_error(&error);
  load_choices(keys, out);
  gsize count = 0;
  // A missing key gives null and leaves the choice unset, while a list with nothing but empty
  // entries becomes a set but empty choice.
  if (gchar** languages = g_key_file_get_string_list(keys, kSpelling, "languages", &count, nullptr)) {
    std::vector<std::string> list;
    for (gsize i = 0; i < count; ++i) {
      if (*languages[i] != '\0') list.emplace_back(languages[i]);
    }
    g_strfreev(languages);
    out.spelling = std::move(list);
  }
  return out;
}

// An unset choice leaves its key as the file has it; it does not remove it. Load errors are
// ignored because on a first run there is no file yet, and the settings then start from an empty
// key file.
Result<Unit> save_settings(const std::string& file, const WindowSettings& settings) {
  g_autoptr(GKeyFile) keys = g_key_file_new();
  // What the window does not keep itself (the library's folder) stays as the file has it.
  g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  if (settings.width > 0 && settings.height > 0) {
    g_key_file_set_integer(keys, kWindow, "width", settings.width);
    g_key_file_set_integer(keys, kWindow, "height", settings.height);
  }
  g_key_file_set_boolean(keys, kWindow, "maximized", settings.maximized);
  if (settings.panel) g_key_file_set_boolean(keys, kPanel, "shown", *settings.panel);
  if (settings.zoom) g_key_file_set_integer(keys, kView, "zoom", *settings.zoom);
  if (settings.smart_punctuation) {
    g_key_file_set_boolean(keys, kTyping, "smart_punctuation", *settings.smart_punctuation);
  }
  const ScriptureChoices& scripture = settings.scripture;
  if (scripture.translation) g_key_file_set_string(keys, kScripture, "translation", scripture.translation->c_str());
  if (scripture.verse_numbers) g_key_file_set_string(keys, kScripture, "verse_numbers", scripture.verse_numbers->c_str());
  if (scripture.verse_per_line) g_key_file_set_boolean(keys, kScripture, "one_verse_per_line", *scripture.verse_per_line);
  if (scripture.supplied_words) {
    g_key_file_set_string(keys, kScripture, "supplied_words", scripture.supplied_words->c_str());
  }
  if (settings.spelling) {
    std::vector<const gchar*> languages;
    for (const std::string& l : *settings.spelling) languages.push_back(l.c_str());
    g_key_file_set_string_list(keys, kSpelling, "languages", languages.data(), languages.size());
  }
  g_autofree gchar* folder = g_path_get_dirname(file.c_str());
  if (g_mkdir_with_parents(folder, 0700) != 0) return Error{"Couldn't make the folder " + std::string(folder)};
  gsize length = 0;
  g_autofree gchar* text = g_key_file_to_data(keys, &length, nullptr);
  // Replaced whole: a crash meanwhile leaves the old settings as they were.
  auto written = replace_file(file, std::string_view(text, length));
  if (!written) return Error{written.error()};
  return Unit{};
}

std::optional<std::string> load_library_folder(const std::string& file) {
  g_autoptr(GKeyFile) keys = g_key_file_new();
  if (!g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  g_autofree gchar* folder = g_key_file_get_string(keys, kLibrary, "folder", nullptr);
  if (!folder || !*folder || !g_path_is_absolute(folder)) return std::nullopt;
  return std::string(folder);
}

// Reads the file afresh and sets the one key, so the window settings already in it survive, just
// as save_settings leaves this folder alone.
Result<Unit> keep_library_folder(const std::string& file, const std::string& folder) {
  g_autoptr(GKeyFile) keys = g_key_file_new();
  g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  g_key_file_set_string(keys, kLibrary, "folder", folder.c_str());
  g_autofree gchar* parent = g_path_get_dirname(file.c_str());
  if (g_mkdir_with_parents(parent, 0700) != 0) return Error{"Couldn't make the folder " + std::string(parent)};
  gsize length = 0;
  g_autofree gchar* text = g_key_file_to_data(keys, &length, nullptr);
  auto written = replace_file(file, std::string_view(text, length));
  if (!written) return Error{written.error()};
  return Unit{};
}

WindowMemory::WindowMemory(std::string file, WindowSettings kept)
    : file_(std::move(file)), kept_(kept), now_(kept) {}

// A pending write is cancelled here, not made, so save() has to come first if the latest changes
// are to be kept. The timer and the signal handlers hold a bare pointer to this object and must
// not outlive it.
WindowMemory::~WindowMemory() {
  if (timer_) g_source_remove(timer_);
  // The weak pointer has set window_ to null if the window went first; otherwise it must be
  // removed, since GLib would later write into a member that is gone.
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

namespace {

// The part of the screen a window may take (the monitor less its panels), or nothing without one.
std::optional<GdkRectangle> work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

}  // namespace

// Meant for one call per object: a second would connect the handlers again and overwrite window_
// with the weak pointer still on the first window.
void WindowMemory::apply(GtkWindow* window) {
  window_ = window;
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  if (kept_.width > 0 && kept_.height > 0) {
    // A size kept for another screen, or written by hand, fits this one: a window larger than the
    // screen costs the engine the whole of its area at every frame.
    int width = std::max(kept_.width, config::kWindowMinWidth);
    int height = std::max(kept_.height, config::kWindowMinHeight);
    if (const auto area = work_area(window_)) {
      // The window's minimum wins over the screen. If the minimum were 400, a kept 2560 on a work
      // area 1920 wide would become 1920, and on one 300 wide it would become 400.
      width = std::min(width, std::max(area->width, config::kWindowMinWidth));
      height = std::min(height, std::max(area->height, config::kWindowMinHeight));
    }
    // Only now_ takes the fitted size and no timer starts, so a configure event of that same size
    // is no change; the fitted size reaches the file with the next save.
    now_.width = width;
    now_.height = height;
    gtk_window_set_default_size(window_, width, height);
  }
  if (kept_.maximized) gtk_window_maximize(window_);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
}

// What changes is written a moment after it changes, not only when the window closes: a program
// killed (or a machine that lost power) comes back as it was.
void WindowMemory::changed() {
  // Each change cancels the last timer and starts a new one: changes at 0, 400 and 800 ms give a
  // single write at about 1800 ms.
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add(kSaveDelayMs, +[](gpointer self) -> gboolean {
    auto* memory = static_cast<WindowMemory*>(self);
    // The source ends when this returns, so its id is forgotten first; otherwise changed() or the
    // destructor would remove an id that no longer exists.
    memory->timer_ = 0;
    memory->save();
    return G_SOURCE_REMOVE;
  }, this);
}

void WindowMemory::set_panel(bool shown) {
  now_.panel = shown;
  changed();
}

void WindowMemory::set_zoom(int percent) {
  now_.zoom = percent;
  changed();
}

void WindowMemory::set_smart_punctuation(bool on) {
  now_.smart_punctuation = on;
  changed();
}

void WindowMemory::set_spelling(std::vector<std::string> languages) {
  now_.spelling = std::move(languages);
  changed();
}

// Merges: a field left unset in `choices` keeps its present value, so a caller may tell one choice
// alone.
void WindowMemory::set_scripture(const ScriptureChoices& choices) {
  ScriptureChoices& now = now_.scripture;
  if (choices.translation) now.translation = choices.translation;
  if (choices.verse_numbers) now.verse_numbers = choices.verse_numbers;
  if (choices.verse_per_line) now.verse_per_line = choices.verse_per_line;
  if (choices.supplied_words) now.supplied_words = choices.supplied_words;
  changed();
}

gboolean WindowMemory::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* memory = static_cast<WindowMemory*>(self);
  // The size kept is the window's own when not maximised, so that unmaximising after the next start
  // gives back the size the writer chose.
  // The event's size is the window's new one; the window itself reports it only once GTK has
  // handled the event, after this handler.
  if (!memory->now_.maximized && sane(event->width) && sane(event->height)) {
    // Configure events also come when a window only moves; without this test, dragging it would
    // keep putting the write off.
    if (memory->now_.width != event->width || memory->now_.height != event->height) {
      memory->now_.width = event->width;
      memory->now_.height = event->height;
      memory->changed();
    }
  }
  return FALSE;
}

gboolean WindowMemory::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* memory = static_cast<WindowMemory*>(self);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (maximized != memory->now_.maximized) {
    memory->now_.maximized = maximized;
    memory->changed();
  }
  return FALSE;
}

void WindowMemory::save() {
  // The fields are compared one by one: one added to WindowSettings has to be added here too, or a
  // change to it alone is never written.
  if (!(now_.width == kept_.width && now_.height == kept_.height && now_.maximized == kept_.maximized &&
        now_.panel == kept_.panel && now_.zoom == kept_.zoom && now_.smart_punctuation == kept_.smart_punctuation &&
        now_.scripture == kept_.scripture && now_.spelling == kept_.spelling)) {
    // kept_ moves on only after a successful write, so a failed one leaves the difference standing
    // and a later save tries again.
    if (save_settings(file_, now_)) kept_ = now_;
  }
}

}  // namespace tessaline
