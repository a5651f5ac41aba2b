// What the program keeps between runs of its window: its size, whether it was maximised, whether
// the Bible panel showed, the document's zoom and whether punctuation is made typographic; in $XDG_CONFIG_HOME/tessaline/settings.ini (a GLib key file).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tessaline {

struct ScriptureChoices {
  std::optional<std::string> translation;
  std::optional<std::string> verse_numbers;
  std::optional<bool> verse_per_line;
  std::optional<std::string> supplied_words;
  bool operator==(const ScriptureChoices&) const = default;
};

// The values each text choice may take; anything else read or told is none kept.
bool is_translation(std::string_view id);
bool is_verse_numbers(std::string_view style);
bool is_supplied_words(std::string_view style);

struct WindowSettings {
  // 0: not kept, the built-in size applies.
  int width = 0;
  int height = 0;
  bool maximized = false;
  // Unset: the edition's own choice applies.
  std::optional<bool> panel;
  // The writer's choices for the document, as the page tells them; unset: the page's defaults.
  std::optional<int> zoom;  // percent, kZoomMin to kZoomMax
  std::optional<bool> smart_punctuation;
  // How Scripture is quoted: the translation ("KJV", "WEB"), verse numbers ("as-now", "always",
  // "never"), one verse a line, supplied words ("brackets", "italics").
  ScriptureChoices scripture;
  // The dictionaries the spell checker reads the document with ("en_US", "es_ES"); unset: the
  // locale's language.
  std::optional<std::vector<std::string>> spelling;
};

inline constexpr int kZoomMin = 50;
inline constexpr int kZoomMax = 300;

std::string settings_file();
// A missing, unreadable or broken file, or a broken value in it, gives the built-in defaults.
WindowSettings load_settings(const std::string& file);
Result<Unit> save_settings(const std::string& file, const WindowSettings& settings);

// The library's folder the writer chose ([library] folder); none when never chosen. Kept apart from
// the window's settings, read and written on its own: another window may have chosen it since.
std::optional<std::string> load_library_folder(const std::string& file);
Result<Unit> keep_library_folder(const std::string& file, const std::string& folder);

// Follows a window's size and maximised state as they change and writes them, with the panel's
// state as the page tells it, a moment after each change and when the window goes. A kept size fits
// the screen's work area and the window's minimum when the window starts.
class WindowMemory {
 public:
  WindowMemory(std::string file, WindowSettings kept);
  ~WindowMemory();
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;

  const WindowSettings& kept() const { return kept_; }
  // Gives the window the kept size and state, and follows it from now on.
  void apply(GtkWindow* window);
  void set_panel(bool shown);
  void set_zoom(int percent);
  void set_smart_punctuation(bool on);
  void set_scripture(const ScriptureChoices& choices);
  void set_spelling(std::vector<std::string> languages);
  // Writes what the window is now; errors are of no use to the writer and are dropped.
  void save();

 private:
  // About this long after the last change, what changed is written.
  static constexpr guint kSaveDelayMs = 1000;
  void changed();
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);

  std::string file_;
  WindowSettings kept_;
  WindowSettings now_;
  GtkWindow* window_ = nullptr;
  guint timer_ = 0;
};

}  // namespace tessaline
