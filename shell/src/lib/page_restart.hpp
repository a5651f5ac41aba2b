// Brings the page back, with its document, when its web process dies, and says so; gives up after
// a few deaths in a row rather than going round in circles.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <string>

namespace tessaline {

class DocumentCopy;
class KeyGate;

class PageRestart {
 public:
  // `start_page` is loaded again after the web process died; `copy` holds the document meanwhile
  // and `keys` holds what is typed until the page is back.
  PageRestart(GtkWindow* window, WebKitWebView* view, std::string start_page, DocumentCopy& copy, KeyGate& keys);
  ~PageRestart();
  PageRestart(const PageRestart&) = delete;
  PageRestart& operator=(const PageRestart&) = delete;

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void tell(const char* title, const std::string& text);

  GtkWindow* window_;
  WebKitWebView* view_;
  std::string start_page_;
  DocumentCopy& copy_;
  KeyGate& keys_;
  std::deque<gint64> deaths_;  // monotonic times of the recent ends of the web process
  bool restarting_ = false;
};

}  // namespace tessaline
