/*
 * Stores a window's unsaved document as a file made of one JSON header line followed by the
 * document's own text, and finds such files again after a restart. DraftKeeper queues its writes
 * and removals on the worker under the draft's file name, so its private state belongs to those
 * jobs until flush() returns. A DraftLock on a sibling file marks a draft as owned; claim_unowned
 * and claim_draft take that lock before reading, and the ClaimedDraft they return can be handed to
 * a new keeper. Outcomes pass through came_to, which tells the listener only when failing starts
 * or stops.
 */
#include "drafts.hpp"
#include "command_worker.hpp"
#include "file_io.hpp"
#include "random_hex.hpp"
#include "unique_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tessaline {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kSuffix = ".draft";
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kFormat = "tessaline-draft";
constexpr int kVersion = 1;
// A draft bigger than any document the program opens is not one of ours.
constexpr std::size_t kMaxDraftBytes = 512u * 1024 * 1024;

std::string os_error(int err) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);
  return text;
}

// As the writer reads a cause elsewhere: "{description} (os error {n})".
std::string os_cause(int err) { return os_error(err) + " (os error " + std::to_string(err) + ")"; }

// Cuts the suffix's length off without looking at it, so the name must already end in kSuffix:
// "/d/a.draft" gives "/d/a.lock".
std::string lock_file_of(const std::string& draft) {
  return draft.substr(0, draft.size() - std::strlen(kSuffix)) + kLockSuffix;
}

bool ends_with(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The folder and its parents, the folder itself private to the user.
Result<Unit> make_folder(const std::string& folder) {
  // A folder that already exists counts as success here and keeps its old permissions, which is
  // why the mode is set again below.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return Error{Failure{"write", folder, os_cause(errno)}};
  ::chmod(folder.c_str(), 0700);
  return Unit{};
}

Result<std::string> read_all(const std::string& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{os_error(errno)};
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error(errno)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Checked after each chunk rather than from the file's reported size, so a file that grows
    // while being read is stopped too. A file of exactly the limit passes.
    if (out.size() > kMaxDraftBytes) return Error{"it is too large to be a draft"};
  }
  return out;
}

// Seconds, process id and a random part: the last keeps names apart when one process makes two
// within the same second.
std::string fresh_name() {
  return std::to_string(g_get_real_time() / G_USEC_PER_SEC) + "-" + std::to_string(::getpid()) + "-" + random_hex(6);
}

}  // namespace

std::optional<FileStamp> stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds are joined into one number: 5 s and 7 ns become 5000000007.
  return FileStamp{static_cast<gint64>(st.st_size),
                   static_cast<gint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::string drafts_folder() {
  g_autofree gchar* folder = g_build_filename(g_get_user_data_dir(), "tessaline", "drafts", nullptr);
  return folder;
}

std::string draft_text(const std::string& document, const std::optional<std::string>& path, gint64 time_us,
                       const std::optional<FileStamp>& base) {
  // One line of what the shell knows, then the page's copy exactly as it came: read back, it goes to
  // the page as it is, without being parsed and written out again.
  json head{{"format", kFormat}, {"version", kVersion}, {"time", time_us},
            {"path", path ? json(*path) : json(nullptr)}, {"base", nullptr}};
  // Without a stamp the null set above stays, and read_draft turns it back into no base.
  if (base) head["base"] = json{{"size", base->size}, {"mtime_ns", base->mtime_ns}};
  // A dump without indentation escapes line breaks inside strings, so the first real one ends the
  // header even if the path contains one. The replace handler matters because a path need not be
  // UTF-8, and the default handler would throw on such bytes.
  return head.dump(-1, ' ', false, json::error_handler_t::replace) + "\n" + document;
}

Result<Draft> read_draft(const std::string& file) {
  auto bytes = read_all(file);
  if (!bytes) return Error{bytes.error()};
  const std::string& text = bytes.value();
  const std::size_t cut = text.find('\n');
  if (cut == std::string::npos) return Error{"it is incomplete"};
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so fails the
  // next test.
  const json head = json::parse(text.substr(0, cut), nullptr, false);
  if (!head.is_object() || head.value("format", "") != kFormat || !head.contains("version") ||
      !head["version"].is_number_integer() || !head.contains("time") || !head["time"].is_number_integer()) {
    return Error{"it is not a draft of this program"};
  }
  // Lower versions pass; a higher one gets its own message so that the file is not mistaken for a
  // foreign one.
  if (head["version"].get<int>() > kVersion) return Error{"it was written by a newer version of the program"};
  Draft draft;
  draft.file = file;
  draft.document = text.substr(cut + 1);
  // Parsed only to check that it is an object with a string `content`; the draft keeps the raw
  // text.
  const json document = json::parse(draft.document, nullptr, false);
  if (!document.is_object() || !document.contains("content") || !document["content"].is_string()) {
    return Error{"its document is damaged"};
  }
  draft.time_us = head["time"].get<gint64>();
  if (head.contains("path") && head["path"].is_string()) draft.path = head["path"].get<std::string>();
  // A missing or malformed base does not spoil the draft: it is returned without one. The
  // reference keeps the temporary alive until the function ends.
  const json& base = head.contains("base") ? head["base"] : json(nullptr);
  if (base.is_object() && base.contains("size") && base["size"].is_number_integer() && base.contains("mtime_ns") &&
      base["mtime_ns"].is_number_integer()) {
    draft.base = FileStamp{base["size"].get<gint64>(), base["mtime_ns"].get<gint64>()};
  }
  return draft;
}

// The descriptor carries the lock, so closing it releases it. Close-on-exec keeps a program
// started from here from inheriting the descriptor and holding the lock after this process ends.
// LOCK_NB makes a held lock an immediate refusal instead of a wait.
std::optional<DraftLock> DraftLock::take(const std::string& draft) {
  const std::string lock = lock_file_of(draft);
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return DraftLock(fd, draft);
}

// The source is left with -1, so its destructor cannot close the descriptor and drop the lock that
// has just moved.
DraftLock::DraftLock(DraftLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), draft_(std::move(other.draft_)) {}

DraftLock& DraftLock::operator=(DraftLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    draft_ = std::move(other.draft_);
  }
  return *this;
}

DraftLock::~DraftLock() {
  if (fd_ >= 0) ::close(fd_);
}

void DraftLock::remove_file() {
  if (fd_ >= 0) ::unlink(lock_file_of(draft_).c_str());
}

Unowned claim_unowned(const std::string& folder) {
  Unowned out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  std::vector<std::string> files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] != '.' && ends_with(name, kSuffix)) files.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  // Name order here, with the stable sort by time below, gives a fixed result: drafts of equal
  // time stay in name order, and the unreadable list is in name order as well.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    auto lock = DraftLock::take(file);
    if (!lock) continue;  // a running window's own
    auto draft = read_draft(file);
    if (!draft) {
      // The lock is released when this iteration ends, as it is not moved into the result.
      out.unreadable.push_back(file + " (" + draft.error() + ")");
      continue;
    }
    out.drafts.push_back(ClaimedDraft{std::move(*lock), std::move(draft.value())});
  }
  std::stable_sort(out.drafts.begin(), out.drafts.end(),
                   [](const ClaimedDraft& a, const ClaimedDraft& b) { return a.draft.time_us > b.draft.time_us; });
  return out;
}

Result<ClaimedDraft> claim_draft(const std::string& file) {
  // Tested before locking, because lock_file_of cuts blindly: "notes.txt" would create a stray
  // "not.lock".
  if (!ends_with(file, kSuffix)) return Error{file + " (it is not a draft of this program)"};
  auto lock = DraftLock::take(file);
  if (!lock) return Error{file + " (another window has it)"};
  auto draft = read_draft(file);
  if (!draft) return Error{file + " (" + draft.error() + ")"};
  return ClaimedDraft{std::move(*lock), std::move(draft.value())};
}

DraftKeeper::DraftKeeper(CommandWorker& worker, std::string folder, std::optional<ClaimedDraft> adopted)
    : worker_(worker), folder_(std::move(folder)), trouble_(std::make_shared<Trouble>()) {
  if (adopted) {
    file_ = adopted->draft.file;
    base_ = adopted->draft.base;
    // The adopted file is already on disk, so a later clean() must remove it.
    written_ = true;
    lock_.emplace(std::move(adopted->lock));
  } else {
    // No lock yet: the first write takes it, so a window that never writes a draft creates no lock
    // file.
    file_ = folder_ + "/" + fresh_name() + kSuffix;
  }
}

DraftKeeper::~DraftKeeper() {
  // The jobs still to run hold this keeper; and the last of them decides whether a draft is left.
  flush();
  // After the flush no job touches these fields, so they are read here without a mutex. If a draft
  // remains, its lock file stays and only the lock is dropped.
  if (lock_ && !written_) lock_->remove_file();
}

void DraftKeeper::flush() { worker_.wait_idle(file_); }

std::string DraftKeeper::last_error() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return error_;
}

// Whether drafts are failing now, and who is told when that changes.
struct DraftKeeper::Trouble {
  std::mutex mutex;
  bool failing = false;  // guarded by mutex
  std::function<void(std::optional<std::string>)> listener;  // the interface thread's alone
};

void DraftKeeper::on_trouble(std::function<void(std::optional<std::string>)> fn) { trouble_->listener = std::move(fn); }

void DraftKeeper::came_to(std::optional<std::string> cause) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    error_ = cause.value_or("");
  }
  {
    std::lock_guard<std::mutex> hold(trouble_->mutex);
    // Failed, failed, worked, worked gives two calls to the listener: at the first failure and at
    // the first success.
    if (trouble_->failing == cause.has_value()) return;
    trouble_->failing = cause.has_value();
  }
  struct Word {
    std::weak_ptr<Trouble> trouble;
    std::optional<std::string> cause;
  };
  // Called after the mutex is released. The weak pointer makes a word that arrives after the
  // keeper is gone do nothing, and the destroy function frees the Word.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* word = static_cast<Word*>(data);
        if (auto trouble = word->trouble.lock(); trouble && trouble->listener) trouble->listener(word->cause);
        return G_SOURCE_REMOVE;
      },
      new Word{trouble_, std::move(cause)}, +[](gpointer data) { delete static_cast<Word*>(data); });
}

void DraftKeeper::write(std::string document, std::optional<std::string> path, gint64 time_us) {
  // base_ is read when the job runs, not when it is queued, so a clean() asked for earlier has
  // already set it.
  worker_.push_background(file_, [this, document = std::move(document), path = std::move(path), time_us] {
    std::optional<std::string> cause;
    if (auto made = make_folder(folder_); !made) {
      cause = made.failure() ? made.failure()->cause : made.error();
    } else {
      // The lock comes before the first draft: no other window may take it for an orphan meanwhile.
      if (!lock_) lock_ = DraftLock::take(file_);
      if (!lock_) {
        cause = "another window holds it";
      } else if (auto done = replace_file(file_, draft_text(document, path, time_us, base_), {.new_file_mode = 0600});
                 !done) {
        cause = done.failure() ? done.failure()->cause : done.error();
      } else {
        // A failed replacement leaves this as it was, since an earlier draft may still be there to
        // remove.
        written_ = true;
      }
    }
    came_to(std::move(cause));
  });
}

void DraftKeeper::clean(std::optional<std::string> path, bool stamp_base) {
  worker_.push_background(file_, [this, path = std::move(path), stamp_base] {
    // Done before the early return: the base must follow a save even when no draft was ever
    // written. No path clears it.
    if (stamp_base) base_ = path ? stamp_of(*path) : std::nullopt;
    if (!written_) return;
    // A draft that stays after its document was saved would come back at every start, older than
    // the file: the writer hears that it could not be removed.
    if (::unlink(file_.c_str()) == 0 || errno == ENOENT) {
      // The lock is kept, so the next write reuses the same file name. A draft that was already
      // gone counts as removed.
      written_ = false;
      came_to(std::nullopt);
    } else {
      came_to(os_cause(errno));
    }
  });
}

}  // namespace tessaline
