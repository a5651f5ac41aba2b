// Closing the window asks first when the document has unsaved changes.
#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"

namespace tessaline {

class CloseGuard {
 public:
  // Watches the window's close requests; the view's page is asked whether its document is edited.
  CloseGuard(GtkWindow* window, WebKitWebView* view);
  ~CloseGuard();
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

 private:
  struct Question;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_answer(GObject* view, GAsyncResult* result, gpointer question);
  static gboolean on_timeout(gpointer self);
  void answered(bool edited);
  void drop_question();
  void close();

  GtkWindow* window_;
  WebKitWebView* view_;
  gulong handler_ = 0;
  // The page's answer still awaited, if any; it forgets this guard when the answer is no longer wanted.
  Question* question_ = nullptr;
  guint timer_ = 0;
  bool busy_ = false;
};

}  // namespace tessaline
