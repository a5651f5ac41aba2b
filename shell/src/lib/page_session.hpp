// What the shell knows of the page's document without asking the page: the edited mark, the path,
// and the latest copy of the document, held in memory only, so that a close never waits on the page
// and a page that dies comes back with the document. Also keeps the keys typed while the page cannot
// take them yet, and hands them over once it can.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaline {

class PageSession {
 public:
  // Keys for `window` are held until the page says it is ready, or for `hold_limit_ms` at most.
  explicit PageSession(GtkWindow* window, guint hold_limit_ms = 10000);
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // The page's edited mark and path, as it last told them.
  void set_mark(bool edited, std::optional<std::string> path);
  bool edited() const { return edited_; }
  const std::optional<std::string>& path() const { return path_; }
  // The path's base name (after the last "/" or "\"), "Untitled" without a path.
  std::string name() const;

  // The document changed since its last copy.
  void note_change();
  // The latest copy of the document, as the JSON text it came in; "null" before the first.
  void keep(std::string document);
  const std::string& document() const { return document_; }

  // The web process died: keys are held again, and what the restart can bring back is fixed now.
  void page_lost();
  // The page's start-up has finished and the document has the focus: held keys go to it, in order.
  void page_ready();
  bool page_up() const { return ready_; }
  // For the warning after a restart: whether the copy was up to date when the page died, or how old.
  std::string restart_text() const { return restart_text_; }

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
  bool edited_ = false;
  std::optional<std::string> path_;
  std::string document_ = "null";
  gint64 kept_at_ = 0;     // monotonic time of the latest copy, 0 before the first
  gint64 changed_at_ = 0;  // monotonic time of the first change since that copy, 0 when none
  std::string restart_text_;

  bool ready_ = false;
  std::vector<std::unique_ptr<GdkEvent, EventFree>> held_;
  guint replay_source_ = 0;
  guint limit_source_ = 0;
};

// How long ago, in words: "1 second", "40 seconds", "3 minutes".
std::string age_in_words(gint64 microseconds);

}  // namespace tessaline
