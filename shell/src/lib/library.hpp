// The preacher's library: every document under one folder, its words and the passages it cites kept
// in an index (library_store) that is brought up to date at start, when the writer saves and as the
// folder's files change (GIO's file monitors). The reading runs on a thread of its own with its own
// main loop, one file at a time, so neither typing nor the window waits on it; questions to the index
// are answered on another thread, so none waits behind the reading either. Both tell the window on
// its own main loop.
#pragma once

#include <glib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "library_store.hpp"

namespace tessaline {

// The index's file: $XDG_CACHE_HOME/tessaline/library.sqlite.
std::string library_index_file();

class Library {
 public:
  // What the window hears, on its own thread: {"kind":"progress","done":N,"total":M} while files are
  // read (done == total at the end of a batch), {"kind":"changed"} when documents came, changed or
  // went, {"kind":"problem","cause":...} when the index cannot be used at all.
  using Tell = std::function<void(const nlohmann::ordered_json& event)>;

  Library(std::string index_file, Tell tell);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The folder whose documents are the library's (empty: none): it is walked, watched, and every
  // document under no other folder leaves the index.
  void set_folder(std::string folder);
  const std::string& folder() const { return folder_; }
  // Whether `path` names a document of the library: under its folder, of a kind it reads, and no
  // hidden name on the way.
  bool holds(const std::string& path) const;
  // A file the writer saved or opened: read again if it is the library's and changed.
  void note_file(const std::string& path);

  // The reading under way, as last told; none when nothing is being read.
  struct Progress {
    std::size_t done = 0;
    std::size_t total = 0;
  };
  std::optional<Progress> progress() const { return progress_; }

  // A question for the index, put on the thread that answers them; `answer` gets its result on the
  // window's thread, or the failure when the index cannot be opened.
  using Question = std::function<Result<nlohmann::ordered_json>(LibraryStore&)>;
  void ask(Question question, std::function<void(Result<nlohmann::ordered_json>)> answer);

  // The folder offered when the writer chose none: the desktop's Documents folder, if it has one.
  static std::string default_folder();

  // Reads and indexes everything under `folder` on the calling thread until it is current, with no
  // monitors: for the benchmarks and tests of the reading alone.
  static Result<std::size_t> index_once(const std::string& index_file, const std::string& folder);

 private:
  struct Reader;
  struct Answerer;

  std::string folder_;
  std::optional<Progress> progress_;
  Tell tell_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<Reader> reader_;
  std::unique_ptr<Answerer> answerer_;
};

}  // namespace tessaline
