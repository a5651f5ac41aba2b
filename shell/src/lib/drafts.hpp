// Drafts of unsaved documents, kept on disk so that no crash of the whole program loses the writer's
// work: one file per window in the user's data folder, written whole and renamed into place, owned by
// its window through a lock the system drops when the process dies. The user's own file is never
// touched here.
#pragma once

#include <glib.h>

#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"

namespace tessaline {

class CommandWorker;

// What a file was at a moment: its size and modification time (nanoseconds since the epoch).
struct FileStamp {
  gint64 size = 0;
  gint64 mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stamp_of(const std::string& path);

// $XDG_DATA_HOME/tessaline/drafts (GLib's user data folder).
std::string drafts_folder();

// A draft as read back: the document as the page reported it (JSON text of {kind, content, eol?,
// path, dirty}), when it was copied (microseconds since the epoch), and the base: what the file at
// its path was when last opened or saved.
struct Draft {
  std::string file;
  std::string document;
  std::optional<std::string> path;
  gint64 time_us = 0;
  std::optional<FileStamp> base;
};
Result<Draft> read_draft(const std::string& file);
// The draft's file as written: the document's JSON text is kept as it came.
std::string draft_text(const std::string& document, const std::optional<std::string>& path, gint64 time_us,
                       const std::optional<FileStamp>& base);

// The exclusive lock on one draft, on an open descriptor of its lock file ("X.lock" beside
// "X.draft"); the system drops it with the process, however the process ends.
class DraftLock {
 public:
  // The lock on `draft`'s lock file, made if needed; nothing when another process holds it.
  static std::optional<DraftLock> take(const std::string& draft);
  DraftLock(DraftLock&& other) noexcept;
  DraftLock& operator=(DraftLock&& other) noexcept;
  DraftLock(const DraftLock&) = delete;
  DraftLock& operator=(const DraftLock&) = delete;
  ~DraftLock();
  const std::string& draft() const { return draft_; }
  // Removes the lock file (while still holding it), for a window that ends without a draft.
  void remove_file();

 private:
  DraftLock(int fd, std::string draft) : fd_(fd), draft_(std::move(draft)) {}
  int fd_ = -1;
  std::string draft_;
};

// A draft this process now owns, as read.
struct ClaimedDraft {
  DraftLock lock;
  Draft draft;
};

// Every draft in `folder` that no running window owns, each now locked by this process, newest first;
// and those that could not be read, each named with the reason (left where they are, unlocked).
struct Unowned {
  std::vector<ClaimedDraft> drafts;
  std::vector<std::string> unreadable;
};
Unowned claim_unowned(const std::string& folder);
// One draft by its file (a window started to recover it): locked and read, or why not.
Result<ClaimedDraft> claim_draft(const std::string& file);

// A window's draft: written, replaced and removed on the application's worker, one job after the
// other on the draft's own lane in the order asked, so that neither typing nor the window ever waits
// on the disk.
class DraftKeeper {
 public:
  // A fresh draft in `folder`, or the `adopted` one (recovered: its file, lock and base carry on).
  // The worker must outlive the keeper.
  DraftKeeper(CommandWorker& worker, std::string folder, std::optional<ClaimedDraft> adopted = std::nullopt);
  // Finishes what was asked; a window that ends with no draft leaves no lock file either.
  ~DraftKeeper();
  DraftKeeper(const DraftKeeper&) = delete;
  DraftKeeper& operator=(const DraftKeeper&) = delete;

  // Writes the document (the page's JSON text) as the draft, with the time it was copied.
  void write(std::string document, std::optional<std::string> path, gint64 time_us);
  // The document is clean (just opened, saved, made new, or discarded): the draft goes; with
  // `stamp_base`, what the file at `path` is now becomes the base of the drafts that follow.
  void clean(std::optional<std::string> path, bool stamp_base);
  // Waits until everything asked so far is done.
  void flush();

  const std::string& file() const { return file_; }
  // The last failure of a write or a removal, for whoever wants to show it; empty when the last
  // one succeeded.
  std::string last_error() const;
  // fn(cause) on the interface thread when drafts start failing (a draft cannot be written, or an old
  // one removed), fn(nullopt) when they work again: once each way, not at every draft.
  void on_trouble(std::function<void(std::optional<std::string>)> fn);

 private:
  struct Trouble;
  // From a job: what its write or removal came to (nullopt: it worked).
  void came_to(std::optional<std::string> cause);

  CommandWorker& worker_;
  std::string folder_;
  std::string file_;
  // The jobs' alone (they run one at a time, each after the last), and the keeper's once it has
  // waited for them.
  std::optional<DraftLock> lock_;
  std::optional<FileStamp> base_;
  bool written_ = false;  // a draft file is there
  mutable std::mutex mutex_;
  std::string error_;  // guarded by mutex_
  // Outlives the keeper for a word already on its way to the interface thread.
  std::shared_ptr<Trouble> trouble_;
};

}  // namespace tessaline
