#include "page_restart.hpp"

#include <utility>

#include "dialogs.hpp"
#include "document_copy.hpp"
#include "key_gate.hpp"

namespace tessaline {
namespace {

// More deaths than this within the window of time below, and the page is left as it is: restarting
// it again would only go round in circles.
constexpr std::size_t kMaxRestarts = 3;
constexpr gint64 kRestartWindowUs = 60 * G_USEC_PER_SEC;

}  // namespace

PageRestart::PageRestart(GtkWindow* window, WebKitWebView* view, std::string start_page, DocumentCopy& copy,
                         KeyGate& keys)
    : window_(window), view_(view), start_page_(std::move(start_page)), copy_(copy), keys_(keys) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

PageRestart::~PageRestart() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void PageRestart::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* restart = static_cast<PageRestart*>(self);
  restart->keys_.page_lost();
  restart->copy_.page_lost();
  const gint64 now = g_get_monotonic_time();
  restart->deaths_.push_back(now);
  while (!restart->deaths_.empty() && now - restart->deaths_.front() > kRestartWindowUs) {
    restart->deaths_.pop_front();
  }
  if (restart->deaths_.size() > kMaxRestarts) {
    restart->tell("The page keeps stopping",
                  "It stopped unexpectedly several times in a row and was not restarted again. Close the window "
                  "and start the program again; closing offers to save the document as it was last seen.");
    return;
  }
  // A blank window is no use to anyone: load the page again and say so once it is back.
  restart->restarting_ = true;
  webkit_web_view_load_uri(restart->view_, restart->start_page_.c_str());
}

void PageRestart::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* restart = static_cast<PageRestart*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !restart->restarting_) return;
  restart->restarting_ = false;
  // The restarted page takes the document back from the copy itself, as part of its start-up.
  restart->tell("The page was restarted", restart->copy_.restart_text());
}

void PageRestart::tell(const char* title, const std::string& text) {
  // Modeless: the user can go on working while it shows.
  if (window_) show_warning(window_, title, text, [] {}, Modality::modeless);
}

}  // namespace tessaline
