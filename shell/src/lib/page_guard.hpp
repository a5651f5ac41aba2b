// Keeps the page where it is: a context menu for editing only, no mouse back and forward, and a
// page that comes back, with its document, when its web process dies.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <string>

namespace tessaline {

class PageSession;

class PageGuard {
 public:
  // `start_page` is loaded again after the web process died; `session` holds the document meanwhile.
  PageGuard(GtkWindow* window, WebKitWebView* view, std::string start_page, PageSession& session);
  ~PageGuard();
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

  // The page's own item for the next context menu (its label; empty for none). Choosing it calls
  // the page's `tessalineMenuChosen`. It serves that one menu only.
  void offer_menu_item(std::string label);

 private:
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);
  static void on_page_item(GSimpleAction*, GVariant*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void tell(const char* title, const char* text);

  GtkWindow* window_;
  WebKitWebView* view_;
  std::string start_page_;
  PageSession& session_;
  std::deque<gint64> deaths_;  // monotonic times of the recent ends of the web process
  bool restarting_ = false;
  std::string offered_;  // the page's item for the next context menu
};

}  // namespace tessaline
