// Native GTK dialogs: choose a file to open, choose where to save, an OK/Cancel question, the close
// question and the warning.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaline {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

using PathCallback = std::function<void(std::optional<std::string>)>;

// Neither dialog is modal or attached to the main window, which stays usable while they show.
void show_open_dialog(const std::vector<FileFilter>& filters, PathCallback done);
void show_save_dialog(const std::string& default_path, const std::vector<FileFilter>& filters, PathCallback done);
// A folder, opening on `current` when it is one.
void show_folder_dialog(const std::string& title, const std::string& current, PathCallback done);

// Modal over `parent`; true only for OK. Cancel is the default button. A non-empty `ok_label`
// (with its mnemonic, "Save as _Text") names the OK button, a non-empty `cancel_label` the Cancel one
// ("_Review"); Escape and closing the dialog answer as Cancel does.
void show_confirm_dialog(GtkWindow* parent, const std::string& message, const std::string& title,
                         const std::string& ok_label, const std::string& cancel_label, std::function<void(bool)> done);

enum class CloseAnswer { save, discard, cancel };

// Asks, modal over `parent`, whether to save the document called `name` before the window closes.
// Save is the default; Escape cancels.
void show_close_question(GtkWindow* parent, const std::string& name, std::function<void(CloseAnswer)> done);

enum class Modality { modal, modeless };

// The application's one warning: a title, a text and an OK button, over `parent` and gone with it.
// Modal when the user's next step waits on it; modeless when work can go on while it shows. `done`
// runs once it is gone.
void show_warning(GtkWindow* parent, const std::string& title, const std::string& text, std::function<void()> done,
                  Modality modality = Modality::modal);

}  // namespace tessaline
