#include "key_gate.hpp"

#include <utility>

namespace tessaline {

KeyGate::KeyGate(GtkWindow* window, guint hold_limit_ms) : window_(window), hold_limit_ms_(hold_limit_ms) {}

KeyGate::~KeyGate() {
  if (replay_source_) g_source_remove(replay_source_);
  if (limit_source_) g_source_remove(limit_source_);
}

void KeyGate::page_ready() {
  if (ready_) return;
  schedule_replay();
}

bool KeyGate::hold(GdkEvent* event) {
  if (ready_) return false;
  if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
  GdkWindow* main = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!main || !event->key.window || gdk_window_get_toplevel(event->key.window) != main) return false;
  held_.emplace_back(gdk_event_copy(event));
  // A page that never gets ready must not swallow the keyboard for good.
  if (!limit_source_) limit_source_ = g_timeout_add(hold_limit_ms_, on_hold_limit, this);
  return true;
}

void KeyGate::schedule_replay() {
  // From the main loop rather than from inside the page's call, and in one go: keys that come in
  // meanwhile join the end of the queue.
  if (!replay_source_) replay_source_ = g_idle_add(on_replay, this);
}

gboolean KeyGate::on_hold_limit(gpointer self) {
  auto* gate = static_cast<KeyGate*>(self);
  gate->limit_source_ = 0;
  gate->schedule_replay();
  return G_SOURCE_REMOVE;
}

gboolean KeyGate::on_replay(gpointer self) {
  auto* gate = static_cast<KeyGate*>(self);
  gate->replay_source_ = 0;
  if (gate->limit_source_) {
    g_source_remove(gate->limit_source_);
    gate->limit_source_ = 0;
  }
  gate->ready_ = true;
  auto held = std::move(gate->held_);
  gate->held_.clear();
  for (auto& event : held) gtk_main_do_event(event.get());
  return G_SOURCE_REMOVE;
}

}  // namespace tessaline
