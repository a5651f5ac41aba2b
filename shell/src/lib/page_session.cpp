/*
 * Tracks the page's edited mark, path and latest document copy, and queues key events while the
 * page is not ready. note_change() and keep() maintain the two times from which page_lost() words
 * the restart text. hold() queues keys until page_ready() or the time limit schedules on_replay(),
 * which alone sets ready_ and dispatches the queue from the main loop.
 */
#include "page_session.hpp"

#include <utility>

namespace tessaline {

std::string age_in_words(gint64 microseconds) {
  const gint64 seconds = microseconds / G_USEC_PER_SEC;
  if (seconds < 120) {
    const gint64 s = seconds < 1 ? 1 : seconds;
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
  }
  // Reached from 120 seconds up, so the count is at least 2 and needs no singular: 179 seconds
  // gives "2 minutes".
  return std::to_string(seconds / 60) + " minutes";
}

PageSession::PageSession(GtkWindow* window, guint hold_limit_ms) : window_(window), hold_limit_ms_(hold_limit_ms) {}

PageSession::~PageSession() {
  // Both callbacks get a raw `this`, so a pending one must not outlive the session.
  if (replay_source_) g_source_remove(replay_source_);
  if (limit_source_) g_source_remove(limit_source_);
}

void PageSession::set_mark(bool edited, std::optional<std::string> path) {
  edited_ = edited;
  path_ = std::move(path);
}

std::string PageSession::name() const {
  if (!path_) return "Untitled";
  const std::size_t cut = path_->find_last_of("/\\");
  return cut == std::string::npos ? *path_ : path_->substr(cut + 1);
}

void PageSession::note_change() {
  // Later changes keep the first time; zero means the copy is current, which page_lost() reads as
  // nothing lost.
  if (!changed_at_) changed_at_ = g_get_monotonic_time();
}

void PageSession::keep(std::string document) {
  document_ = std::move(document);
  kept_at_ = g_get_monotonic_time();
  changed_at_ = 0;
}

void PageSession::page_lost() {
  ready_ = false;
  const std::string restarted = "It stopped unexpectedly and has been started again. ";
  if (!changed_at_) {
    restart_text_ = restarted + "Nothing was lost: the document is as it was.";
  } else if (kept_at_) {
    restart_text_ = restarted + "The document is back as it was " +
                    age_in_words(g_get_monotonic_time() - kept_at_) +
                    " before; what was changed after that could not be kept.";
  } else {
    restart_text_ = restarted + "The changes made before that could not be kept.";
  }
}

void PageSession::page_ready() {
  if (ready_) return;
  schedule_replay();
}

bool PageSession::hold(GdkEvent* event) {
  if (ready_) return false;
  if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
  GdkWindow* main = gtk_widget_get_window(GTK_WIDGET(window_));
  // Keys for another toplevel, such as a dialog, are not held.
  if (!main || !event->key.window || gdk_window_get_toplevel(event->key.window) != main) return false;
  held_.emplace_back(gdk_event_copy(event));
  // A page that never gets ready must not swallow the keyboard for good.
  if (!limit_source_) limit_source_ = g_timeout_add(hold_limit_ms_, on_hold_limit, this);
  return true;
}

void PageSession::schedule_replay() {
  // From the main loop rather than from inside the page's call, and in one go: keys that come in
  // meanwhile join the end of the queue.
  if (!replay_source_) replay_source_ = g_idle_add(on_replay, this);
}

gboolean PageSession::on_hold_limit(gpointer self) {
  auto* session = static_cast<PageSession*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared; on_replay() would otherwise
  // remove a dead one.
  session->limit_source_ = 0;
  session->schedule_replay();
  return G_SOURCE_REMOVE;
}

gboolean PageSession::on_replay(gpointer self) {
  auto* session = static_cast<PageSession*>(self);
  session->replay_source_ = 0;
  if (session->limit_source_) {
    g_source_remove(session->limit_source_);
    session->limit_source_ = 0;
  }
  // Set before the dispatch, so that a hold() reached from it declines the key instead of queueing
  // it again.
  session->ready_ = true;
  auto held = std::move(session->held_);
  session->held_.clear();
  for (auto& event : held) gtk_main_do_event(event.get());
  return G_SOURCE_REMOVE;
}

}  // namespace tessaline
