// Keeps the keys typed while the page cannot take them yet (at start-up, after a restart) and hands
// them over, in order, once it can: nothing typed early is lost or lands in the wrong place.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace tessaline {

class KeyGate {
 public:
  // Keys for `window` are held until the page says it is ready, or for `hold_limit_ms` at most.
  explicit KeyGate(GtkWindow* window, guint hold_limit_ms = 10000);
  ~KeyGate();
  KeyGate(const KeyGate&) = delete;
  KeyGate& operator=(const KeyGate&) = delete;

  // The web process died: keys are held again until the restarted page is ready.
  void page_lost() { ready_ = false; }
  // The page's start-up has finished and the document has the focus: held keys go to it, in order.
  void page_ready();
  bool page_up() const { return ready_; }

  // Takes a key event for the window while the page is not ready; true when it was taken.
  bool hold(GdkEvent* event);

 private:
  struct EventFree {
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
  };
  static gboolean on_replay(gpointer self);
  static gboolean on_hold_limit(gpointer self);
  void schedule_replay();

  GtkWindow* window_;
  guint hold_limit_ms_;
  bool ready_ = false;
  std::vector<std::unique_ptr<GdkEvent, EventFree>> held_;
  guint replay_source_ = 0;
  guint limit_source_ = 0;
};

}  // namespace tessaline
