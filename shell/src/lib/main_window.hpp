// The main window: its web view, the files dragged in from outside (taken by the shell, never by
// the page, and handed on to be opened), the mouse's back and forward buttons (which would leave the page), and the page's own
// print requests with the choices the print dialog remembers.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "printing.hpp"

namespace tessaline {

class MainWindow {
 public:
  // Builds the window around a view in `context`; `automation` lets a WebDriver session drive the view.
  MainWindow(WebKitWebContext* context, bool automation);
  // Destroys the window if it is still there.
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Null once the window has been destroyed.
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitUserContentManager* content_manager() const;
  PrintChoices& print_choices() { return print_choices_; }

  // Loads `uri`, shows the window and gives the view the focus.
  void show(const char* uri);
  void destroy();

  // What the page's own window.print() does instead of the engine's printing.
  void on_page_print(std::function<void()> print) { page_print_ = std::move(print); }

  // Takes a file dragged in from outside before the engine sees it; true when it was taken.
  bool take_file_drop(GdkEvent* event);

  // `fn` gets the local files of each drop taken, in the order the drag gave them.
  void on_files_dropped(std::function<void(std::vector<std::string>)> fn) { files_dropped_ = std::move(fn); }

 private:
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* op, gpointer self);
  static void on_destroy(GtkWidget*, gpointer);

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  PrintChoices print_choices_;
  std::function<void()> page_print_;
  // The drop whose list of files is on its way, if any.
  GdkDragContext* drop_ = nullptr;
  guint32 drop_time_ = 0;
  std::function<void(std::vector<std::string>)> files_dropped_;

  bool take_drop_data(GdkEvent* event);
  void end_drop(bool success);
};

}  // namespace tessaline
