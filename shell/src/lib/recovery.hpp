// The drafts at work in a running program: when a window's draft is written and removed, and what a
// start brings back.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_copy.hpp"
#include "drafts.hpp"
#include "grants.hpp"

namespace tessaline {

// About this long after the last change the draft is written; a run of changes that never rests
// still gets one at least this often.
constexpr guint kDraftDelayMs = 2000;
constexpr gint64 kDraftLongestWaitUs = 10 * G_USEC_PER_SEC;

// Keeps a window's draft in step with what the page tells the shell: written a while after the
// changes rest, while the document is edited; removed when it turns clean (opened, saved, made new,
// discarded), the file then stamped as the base of later drafts.
class DraftSchedule {
 public:
  // `recovered`: the window holds a draft it recovered; it stays on disk until the page has taken it
  // in (the page marks the document edited), so a page that cannot load it loses nothing. A draft
  // names the document's file only when the window was given it (`grants`): the window that recovers
  // the draft is given that file in turn.
  DraftSchedule(DocumentCopy& copy, DraftKeeper& keeper, const Grants& grants, std::optional<gint64> recovered_time);
  ~DraftSchedule();
  DraftSchedule(const DraftSchedule&) = delete;
  DraftSchedule& operator=(const DraftSchedule&) = delete;

  // The window is closing by any way but Close without Saving: the draft is written now when the
  // document is edited, and on disk before this returns.
  void finish();

 private:
  void heard(DocumentCopy::Event event);
  void arm();
  void write_now();
  static gboolean on_timer(gpointer self);

  DocumentCopy& copy_;
  DraftKeeper& keeper_;
  const Grants& grants_;
  guint timer_ = 0;
  gint64 pending_since_ = 0;  // monotonic time of the first change not yet in a draft, 0 when none
  gint64 copied_at_ = 0;      // real time of the copy the next draft holds
  bool holding_recovered_ = false;
};

// What a start brings back: the draft for this window (none when a file was given, or none is
// left), and the text the status bar shows about the drafts (empty when there is nothing to say).
// A draft left for a window of its own, or for the writer to bring back from the first window's
// list: its file, the document's path and when it was written.
struct LeftDraft {
  std::string file;
  std::optional<std::string> path;
  gint64 time_us = 0;
};
struct Recovery {
  std::optional<ClaimedDraft> mine;
  // The other drafts no window owns, newest first, none of them locked.
  std::vector<LeftDraft> others;
  std::string notice;
};
// `recover`: the draft this window was started for (--recover); otherwise every draft no running
// window owns is found: the newest is this window's when `take_newest`, the rest are left in
// `others`. A draft older than the file saved at its path since is never brought back: it stays
// where it is, and the notice names it.
Recovery recover_drafts(const std::string& folder, const std::optional<std::string>& recover, bool take_newest);

// The document the page takes back at start (the page's restore), made from a recovered draft: the
// draft's copy, marked edited, with the status bar's notice; or only the notice; "null" for neither.
std::string recovered_copy(const Recovery& recovery);

// "Recovered unsaved changes from 14:05." (with the date when not today), and when the file at its
// path changed since the draft's base, " sermon.html changed on disk since; saving replaces it."
std::string recovery_text(const Draft& draft, gint64 now_us);

}  // namespace tessaline
