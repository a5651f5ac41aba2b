#include "close_guard.hpp"

#include <memory>

#include "dialogs.hpp"

namespace tessaline {
namespace {

// The page publishes whether its document is edited; a page without the function has nothing to lose.
constexpr const char* kAskEdited =
    "return typeof globalThis.tessalineIsEdited === 'function' ? globalThis.tessalineIsEdited() === true : false";

// A page that cannot answer in this time is hung; it must not keep the window open.
constexpr guint kAnswerTimeoutMs = 1500;

}  // namespace

struct CloseGuard::Question {
  CloseGuard* guard;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
};

CloseGuard::CloseGuard(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {
  handler_ = g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  // The window goes first when it is closed; the pointer then turns null instead of dangling.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

CloseGuard::~CloseGuard() {
  drop_question();
  if (window_) {
    g_signal_handler_disconnect(window_, handler_);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

gboolean CloseGuard::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  // The question is already on its way or on the screen: one answer decides.
  if (guard->busy_) return TRUE;
  // A page known to be hung or gone has no answer to give.
  if (!webkit_web_view_get_is_web_process_responsive(guard->view_)) return FALSE;

  guard->busy_ = true;
  auto* question = new Question{guard};
  guard->question_ = question;
  guard->timer_ = g_timeout_add(kAnswerTimeoutMs, on_timeout, guard);
  webkit_web_view_call_async_javascript_function(guard->view_, kAskEdited, -1, nullptr, nullptr, nullptr,
                                                 question->cancellable.get(), on_answer, question);
  return TRUE;
}

void CloseGuard::on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  // The engine calls back exactly once, also when cancelled: the question ends here.
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  CloseGuard* guard = question->guard;
  if (!guard) return;
  guard->question_ = nullptr;
  if (guard->timer_) {
    g_source_remove(guard->timer_);
    guard->timer_ = 0;
  }
  // A failed call means the page is gone: nothing in it can be kept by staying open.
  guard->answered(value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value));
}

gboolean CloseGuard::on_timeout(gpointer self) {
  auto* guard = static_cast<CloseGuard*>(self);
  guard->timer_ = 0;
  guard->drop_question();
  guard->close();
  return G_SOURCE_REMOVE;
}

void CloseGuard::answered(bool edited) {
  if (!edited) {
    close();
    return;
  }
  // The same question, in the same words, as New and Open ask.
  show_confirm_dialog(window_, "Discard unsaved changes?", "Unsaved changes", [this](bool discard) {
    if (discard) {
      close();
    } else {
      busy_ = false;
    }
  });
}

void CloseGuard::drop_question() {
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  if (question_) {
    question_->guard = nullptr;
    g_cancellable_cancel(question_->cancellable.get());
    question_ = nullptr;
  }
}

void CloseGuard::close() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace tessaline
