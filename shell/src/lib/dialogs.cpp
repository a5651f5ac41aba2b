/*
 * Builds the GTK dialogs and shows them without blocking: each function returns at once, and the
 * answer arrives later through the dialog's "response" signal, on the main loop. The caller's
 * callback moves to the heap to live until then. The handlers share one order: take the callback
 * back into a unique_ptr, destroy the dialog, then call it, so the callback runs with the dialog
 * gone and may open another. `done` must hold a function, as it is called without a check. The
 * file choosers share `run_chooser`, while the message dialogs connect handlers of their own.
 */
#include "dialogs.hpp"

#include <memory>
#include <utility>

namespace tessaline {
namespace {

// Each entry becomes one choice in the chooser's list, in the order given. The extension "md"
// becomes the pattern "*.md"; ".md" would become "*..md" and miss the files.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser sinks it
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// One filter that shows every kind the others name, put first and chosen: a chooser opening on one
// kind alone hides the files of every other.
void add_all_documents_filter(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  // With a single filter, a joined one would only show the same files under a second name.
  if (filters.size() < 2) return;
  GtkFileFilter* all = gtk_file_filter_new();  // floating; the chooser sinks it
  gtk_file_filter_set_name(all, "All documents");
  for (const FileFilter& f : filters) {
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(all, ("*." + ext).c_str());
  }
  gtk_file_chooser_add_filter(chooser, all);
  gtk_file_chooser_set_filter(chooser, all);
}

// Shows a file chooser and calls `done` once with the chosen path, or nothing on cancel or close.
void run_chooser(GtkWidget* dialog, PathCallback done) {
  // The signal passes one plain pointer and fires after this function has returned, so the
  // callback cannot stay on the stack.
  auto* callback = new PathCallback(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     // Owns the callback from here on, so it is freed when the handler ends.
                     std::unique_ptr<PathCallback> cb(static_cast<PathCallback*>(data));
                     std::optional<std::string> path;
                     // Cancel, Escape and closing the window come with other response codes and
                     // leave `path` empty.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The chooser hands over a string the caller must free; `path` takes its
                       // own copy. It is null when the choice has no local file name, which then
                       // counts as no choice.
                       g_autofree char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                       if (name) path = name;
                     }
                     // The file name had to be read before this, since the chooser is gone
                     // afterwards. The callback is not part of the dialog and is still there to
                     // call.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*cb)(std::move(path));
                   }),
                   callback);
  gtk_widget_show(dialog);
}

// Both texts can be selected and copied, as in any message the user may want to quote.
void make_texts_selectable(GtkWidget* dialog) {
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  // Frees the list itself but not the labels in it, which belong to the dialog.
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = children; l; l = l->next) {
    if (GTK_IS_LABEL(l->data)) gtk_label_set_selectable(GTK_LABEL(l->data), TRUE);
  }
}

// GTK's own response codes are all negative, so a positive one cannot clash with Cancel, Accept or
// the close button.
constexpr gint kResponseDiscard = 1;

}  // namespace

void show_open_dialog(const std::vector<FileFilter>& filters, PathCallback done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Open File", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  // `run_chooser` asks for a file name, not a URI, so only places that have one are offered.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // Must come before `add_filters`: the chooser lists its filters in the order they are added.
  add_all_documents_filter(GTK_FILE_CHOOSER(dialog), filters);
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  run_chooser(dialog, std::move(done));
}

void show_folder_dialog(const std::string& title, const std::string& current, PathCallback done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Choose", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // An empty, missing or non-folder `current` is passed over, and the chooser opens where GTK
  // would open it by itself.
  if (!current.empty() && g_file_test(current.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), current.c_str());
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  run_chooser(dialog, std::move(done));
}

// The path comes back just as the user chose it: the selected filter decides which files are
// listed, and no extension is added to the name.
void show_save_dialog(const std::string& default_path, const std::vector<FileFilter>& filters, PathCallback done) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK itself asks before an existing file is accepted, so a path that reaches `done` has had
  // that question answered.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, filters);
  if (!default_path.empty()) {
    g_autofree char* base = g_path_get_basename(default_path.c_str());
    // "/tmp/notes.md" sets the folder "/tmp" and the name "notes.md". A bare "notes.md" sets the
    // name alone, as its directory would come out as ".", the program's working directory.
    if (default_path.find('/') != std::string::npos) {
      g_autofree char* dir = g_path_get_dirname(default_path.c_str());
      gtk_file_chooser_set_current_folder(chooser, dir);
    }
    gtk_file_chooser_set_current_name(chooser, base);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  run_chooser(dialog, std::move(done));
}

// `title` serves twice, as the window's title and as the bold first text, with `message` below it.
void show_confirm_dialog(GtkWindow* parent, const std::string& message, const std::string& title,
                         const std::string& ok_label, const std::string& cancel_label, std::function<void(bool)> done) {
  // One label is enough to leave GTK's stock pair: with "Save as _Text" and no cancel label, the
  // buttons are "_Cancel" and "Save as _Text".
  const bool named = !ok_label.empty() || !cancel_label.empty();
  // Texts go in through "%s" because these calls take a format: a percent sign in a title would
  // otherwise be read as a directive.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_INFO, named ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK_CANCEL, "%s",
                                             title.c_str());
  // A question whose answer is more than yes names what its buttons do.
  if (named) {
    // The same response codes as the stock OK and Cancel buttons, so the default below and the
    // handler work for both kinds.
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), cancel_label.empty() ? "_Cancel" : cancel_label.c_str(),
                           GTK_RESPONSE_CANCEL, ok_label.empty() ? "_OK" : ok_label.c_str(), GTK_RESPONSE_OK, nullptr);
  }
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // The question gives work up: a quick Enter must keep it. OK takes a click or Alt+O.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  make_texts_selectable(dialog);

  auto* callback = new std::function<void(bool)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(bool)>> cb(static_cast<std::function<void(bool)>*>(data));
                     // `response` is a plain value, so it can still be compared once the dialog is
                     // destroyed.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*cb)(response == GTK_RESPONSE_OK);
                   }),
                   callback);
  gtk_widget_show(dialog);
}

// Three ways out, each with its own response code: Save answers Accept, closing without saving
// answers `kResponseDiscard`, and whatever else arrives falls through to cancel, which gives
// nothing up.
void show_close_question(GtkWindow* parent, const std::string& name, std::function<void(CloseAnswer)> done) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "Save changes to %s before closing?", name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           "If you close without saving, the changes are lost.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Unsaved changes");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Close _without Saving", kResponseDiscard, "_Cancel",
                         GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  make_texts_selectable(dialog);

  auto* callback = new std::function<void(CloseAnswer)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(CloseAnswer)>> cb(
                         static_cast<std::function<void(CloseAnswer)>*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     // Escape and the window's own close button count as Cancel.
                     (*cb)(response == GTK_RESPONSE_ACCEPT   ? CloseAnswer::save
                           : response == kResponseDiscard ? CloseAnswer::discard
                                                          : CloseAnswer::cancel);
                   }),
                   callback);
  gtk_widget_show(dialog);
}

void show_warning(GtkWindow* parent, const std::string& title, const std::string& text, std::function<void()> done,
                  Modality modality) {
  // Both kinds go away with their parent; the modal one also blocks input to the program's other
  // windows.
  const auto flags = modality == Modality::modal ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
                                                 : GTK_DIALOG_DESTROY_WITH_PARENT;
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags,
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  make_texts_selectable(dialog);
  auto* callback = new std::function<void()>(std::move(done));
  // The response code is ignored, since OK, Escape and the close button all mean the warning was
  // seen.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     std::unique_ptr<std::function<void()>> cb(static_cast<std::function<void()>*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*cb)();
                   }),
                   callback);
  gtk_widget_show(dialog);
}

}  // namespace tessaline
