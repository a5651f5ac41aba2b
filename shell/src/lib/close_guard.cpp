#include "close_guard.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "command_worker.hpp"
#include "dialogs.hpp"
#include "document_copy.hpp"
#include "grants.hpp"
#include "key_gate.hpp"
#include "page_calls.hpp"

namespace tessaline {
namespace {

using json = nlohmann::ordered_json;

// While the page saves, it is asked now and then for a sign of life: a page waiting for the user in
// its save dialog answers at once, a busy one within moments. One silent this long is taken for hung.
constexpr guint kPingEveryMs = 1000;
constexpr gint64 kHungAfterUs = 5 * G_USEC_PER_SEC;

}  // namespace

// One call into the page: the page's save, or a sign of life asked for meanwhile. Forgets its guard
// when the answer is no longer wanted.
struct CloseGuard::Call {
  CloseGuard* guard;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  gint64 sent = g_get_monotonic_time();

  void drop() {
    guard = nullptr;
    g_cancellable_cancel(cancellable.get());
  }
};

CloseGuard::CloseGuard(GtkWindow* window, WebKitWebView* view, DocumentCopy& copy, const KeyGate& keys,
                       CommandWorker& worker, const Grants& grants)
    : window_(window), view_(view), copy_(copy), keys_(keys), worker_(worker), grants_(grants) {
  delete_handler_ = g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  // The window and its view go first when it is closed; the pointers then turn null instead of dangling.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

CloseGuard::~CloseGuard() {
  drop_save();
  if (window_) {
    g_signal_handler_disconnect(window_, delete_handler_);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  if (view_) {
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
}

gboolean CloseGuard::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  // A question, a save or a message is already under way: that one decides.
  if (guard->busy_) return TRUE;
  // The page reports every change of its edited mark as it happens, so this needs no answer from it:
  // a busy, hung or dead page closes as quickly as an idle one.
  if (!guard->copy_.edited()) return FALSE;
  guard->busy_ = true;
  guard->ask();
  return TRUE;
}

void CloseGuard::ask() {
  show_close_question(window_, copy_.name(), [this](CloseAnswer answer) {
    switch (answer) {
      case CloseAnswer::save: save(); break;
      case CloseAnswer::discard:
        // Given up on purpose: its draft goes too.
        copy_.discard();
        close();
        break;
      case CloseAnswer::cancel: busy_ = false; break;
    }
  });
}

void CloseGuard::save() {
  if (!view_ || !keys_.page_up() || !webkit_web_view_get_is_web_process_responsive(view_)) {
    save_copy();
    return;
  }
  save_ = new Call{this};
  page_calls::save_for_close(view_, save_->cancellable.get(), on_saved, save_);
  watchdog_ = g_timeout_add(kPingEveryMs, on_watch, this);
}

void CloseGuard::on_saved(GObject* view, GAsyncResult* result, gpointer data) {
  // The engine calls back exactly once, also when cancelled: the save's record ends here.
  std::unique_ptr<Call> save(static_cast<Call*>(data));
  bool page_gone = false;
  const bool saved = page_calls::saved(WEBKIT_WEB_VIEW(view), result, page_gone);
  CloseGuard* guard = save->guard;
  if (!guard) return;
  guard->drop_save();
  if (page_gone) {
    // The page went away while saving: what the shell holds is the document as it last was.
    guard->save_copy();
  } else if (saved) {
    guard->close();
  } else {
    // Not saved: its dialog was cancelled or the write failed, which the page has said itself.
    guard->busy_ = false;
  }
}

gboolean CloseGuard::on_watch(gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  if (guard->ping_ && g_get_monotonic_time() - guard->ping_->sent > kHungAfterUs) {
    // The page hangs in the middle of its save: it will not answer, so the shell saves its own copy.
    guard->watchdog_ = 0;
    guard->drop_save();
    guard->save_copy();
    return G_SOURCE_REMOVE;
  }
  if (!guard->ping_ && guard->view_) {
    guard->ping_ = new Call{guard};
    page_calls::ping(guard->view_, guard->ping_->cancellable.get(), on_ping, guard->ping_);
  }
  return G_SOURCE_CONTINUE;
}

void CloseGuard::on_ping(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> ping(static_cast<Call*>(data));
  page_calls::ping_finish(WEBKIT_WEB_VIEW(view), result);
  if (ping->guard) ping->guard->ping_ = nullptr;
}

// The page cannot save (its process is gone or hangs): the shell writes the copy of the document the
// page last reported, to the path the document has, as the page made it for that path. Without a
// path, or with a copy made for another one, nothing is written and the window stays.
void CloseGuard::save_copy() {
  const std::optional<std::string>& path = copy_.path();
  if (!path) {
    not_saved(
        "The page is not responding, and the document has no file yet to save it to. Close without saving, "
        "or wait a moment and try again.");
    return;
  }
  if (!grants_.allows(*path)) {
    not_saved(failure_text(refusal(Access::write, *path)));
    return;
  }
  auto content = copy_.content_for(*path);
  if (!content) {
    not_saved(content.error());
    return;
  }
  const json args{{"path", *path}, {"contents", std::move(content.value())}};
  worker_.push("write_file", *path, "write", args.dump(-1, ' ', false, json::error_handler_t::replace),
               [this](std::string envelope) {
                 const json answer = json::parse(envelope, nullptr, false);
                 const auto failure = answer.is_object() && answer.contains("err")
                                          ? failure_from_json(answer["err"])
                                          : std::nullopt;
                 if (answer.is_object() && answer.contains("ok")) {
                   close();
                 } else if (failure) {
                   not_saved(failure_text(*failure));
                 } else {
                   not_saved("The document could not be written.");
                 }
               });
}

void CloseGuard::not_saved(const std::string& why) {
  show_warning(window_, "Not saved", why, [this] { busy_ = false; });
}

void CloseGuard::drop_save() {
  if (watchdog_) g_source_remove(watchdog_);
  watchdog_ = 0;
  if (ping_) ping_->drop();
  ping_ = nullptr;
  if (save_) save_->drop();
  save_ = nullptr;
}

void CloseGuard::close() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace tessaline
