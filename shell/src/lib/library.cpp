#include "library.hpp"

#include <gio/gio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "grants.hpp"
#include "library_text.hpp"
#include "scripture_refs.hpp"

namespace tessaline {
namespace {

using json = nlohmann::ordered_json;

// Runs `fn` on the thread whose main loop runs `context`.
void post(GMainContext* context, std::function<void()> fn, int priority = G_PRIORITY_DEFAULT) {
  g_main_context_invoke_full(
      context, priority,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::optional<IndexStamp> stamp_of(const std::string& path, bool* folder = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (folder) *folder = S_ISDIR(st.st_mode);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::nullopt;
  return IndexStamp{static_cast<std::int64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::string base_name(const std::string& path) {
  g_autofree gchar* base = g_path_get_basename(path.c_str());
  return base;
}

bool hidden_below(const std::string& root, const std::string& path) {
  if (root.empty() || !path.starts_with(root + "/")) return true;
  const std::string rest = path.substr(root.size() + 1);
  std::size_t start = 0;
  while (start < rest.size()) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    if (end == start || rest[start] == '.') return true;
    start = end + 1;
  }
  return false;
}

// One document read into the index: its text and the references the page's grammar finds in it, or
// why it could not be read.
Result<Unit> read_into(LibraryStore& store, std::unique_ptr<ScriptureReader>& grammar, const std::string& path,
                       IndexStamp stamp) {
  auto read = read_document_text(path);
  if (!read) return store.put_problem(path, stamp, base_name(path), read.error());
  if (!grammar) {
    auto made = ScriptureReader::create();
    if (!made) return store.put_problem(path, stamp, base_name(path), made.error());
    grammar = std::move(made.value());
  }
  auto cited = grammar->read(read.value().text);
  if (!cited) return store.put_problem(path, stamp, base_name(path), cited.error());
  const DocumentText& doc = read.value();
  return store.put(path, stamp, doc.title.empty() ? base_name(path) : doc.title, doc.text,
                   static_cast<std::int64_t>(doc.words), cited.value());
}

}  // namespace

// The reading thread: its own main loop, the folder's monitors, the index's writing connection and
// the grammar, all made, used and ended on that thread.
struct Library::Reader {
  Reader(std::string file, std::function<void(json)> tell_window)
      : index_file(std::move(file)), tell(std::move(tell_window)), context(g_main_context_new()),
        loop(g_main_loop_new(context, FALSE)) {
    thread = std::thread([this] { run(); });
  }

  ~Reader() {
    stopping = true;
    post(context, [this] { g_main_loop_quit(loop); }, G_PRIORITY_HIGH);
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void run() {
    // The reading gives way to everything else the machine does, typing in the window first: a
    // thread's niceness is its own on Linux, and the engine's helper threads started from here take it.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    stop_work();
    monitors.clear();
    grammar.reset();
    store.reset();
    g_main_context_pop_thread_default(context);
  }

  bool ensure_store() {
    if (store) return true;
    auto opened = LibraryStore::open(index_file);
    if (!opened) {
      tell(json{{"kind", "problem"}, {"cause", opened.error()}});
      return false;
    }
    store = std::move(opened.value());
    return true;
  }

  // A write that failed on a damaged index: the index is made anew and the folder read again.
  void after_failure() {
    if (!store || !store->damaged()) return;
    store.reset();
    known.clear();
    post(context, [this] { full_pass(); }, G_PRIORITY_DEFAULT_IDLE);
  }

  void watch(const std::string& folder) {
    if (monitors.contains(folder)) return;
    g_autoptr(GFile) file = g_file_new_for_path(folder.c_str());
    GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    if (!monitor) return;
    g_signal_connect(monitor, "changed", G_CALLBACK(on_changed), this);
    monitors.emplace(folder, GObjectPtr<GFileMonitor>(monitor));
  }

  // Every document under `folder`, into `found`; each folder watched. A folder reached again (by a
  // symbolic link, or a loop of them) is walked once.
  void walk(const std::string& folder, std::map<std::string, IndexStamp>& found) {
    if (stopping) return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!visited.emplace(st.st_dev, st.st_ino).second) return;
    watch(folder);
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) return;
    std::vector<std::string> names;
    while (const char* name = g_dir_read_name(dir)) {
      if (name[0] != '.') names.emplace_back(name);
    }
    g_dir_close(dir);
    for (const std::string& name : names) {
      const std::string path = folder + "/" + name;
      bool is_folder = false;
      const auto stamp = stamp_of(path, &is_folder);
      if (!stamp) continue;
      if (is_folder) walk(path, found);
      else if (library_kind(name)) found.emplace(path, *stamp);
    }
  }

  // At start and for a new folder: what changed since the index was written is read again, what went
  // leaves it.
  void full_pass() {
    // With no folder there is nothing to read, and the index is left as it is for the folder's return.
    if (stopping || root.empty()) {
      monitors.clear();
      return;
    }
    if (!ensure_store()) return;
    auto stamps = store->stamps();
    if (!stamps) {
      tell(json{{"kind", "problem"}, {"cause", stamps.error()}});
      after_failure();
      return;
    }
    known = std::move(stamps.value());
    monitors.clear();
    visited.clear();
    std::map<std::string, IndexStamp> found;
    walk(root, found);
    bool changed = false;
    for (auto it = known.begin(); it != known.end();) {
      if (found.contains(it->first)) {
        ++it;
        continue;
      }
      if (!store->remove(it->first)) {
        after_failure();
        return;
      }
      it = known.erase(it);
      changed = true;
    }
    for (const auto& [path, stamp] : found) {
      const auto was = known.find(path);
      if (was == known.end() || !(was->second == stamp)) enqueue(path);
    }
    if (changed) tell(json{{"kind", "changed"}});
    schedule(0);
  }

  void enqueue(const std::string& path) {
    if (!queued.insert(path).second) return;
    queue.push_back(path);
    ++batch_total;
  }

  void schedule(guint delay_ms) {
    if (work || queue.empty()) {
      if (queue.empty() && batch_total == 0) {
        tell(json{{"kind", "progress"}, {"done", 0}, {"total", 0}});
        // A file that went is news with nothing left to read after it.
        if (dirty) tell(json{{"kind", "changed"}});
        dirty = false;
      }
      return;
    }
    work = delay_ms == 0 ? g_idle_source_new() : g_timeout_source_new(delay_ms);
    g_source_set_priority(work, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(work, +[](gpointer self) -> gboolean { return static_cast<Reader*>(self)->step(); }, this,
                          nullptr);
    g_source_attach(work, context);
  }

  void stop_work() {
    if (!work) return;
    g_source_destroy(work);
    g_source_unref(work);
    work = nullptr;
  }

  // One file a turn of the loop, so that monitors' news and the end of the program come between.
  gboolean step() {
    if (stopping || queue.empty()) return finish_batch();
    const std::string path = queue.front();
    queue.pop_front();
    queued.erase(path);
    check(path);
    ++batch_done;
    const gint64 now = g_get_monotonic_time();
    if (now - told_at >= 100000) {
      told_at = now;
      tell(json{{"kind", "progress"}, {"done", batch_done}, {"total", batch_total}});
    }
    if (dirty && now - changed_at >= 1000000) {
      changed_at = now;
      dirty = false;
      tell(json{{"kind", "changed"}});
    }
    return queue.empty() ? finish_batch() : G_SOURCE_CONTINUE;
  }

  gboolean finish_batch() {
    g_source_unref(work);
    work = nullptr;
    tell(json{{"kind", "progress"}, {"done", batch_done}, {"total", batch_total}});
    if (dirty) tell(json{{"kind", "changed"}});
    dirty = false;
    batch_done = batch_total = 0;
    return G_SOURCE_REMOVE;
  }

  // A file as it is now: read when it changed, gone from the index when it went.
  void check(const std::string& path) {
    if (!ensure_store()) return;
    bool is_folder = false;
    const auto stamp = hidden_below(root, path) ? std::nullopt : stamp_of(path, &is_folder);
    if (!stamp || is_folder || !library_kind(path)) {
      if (known.erase(path) > 0) {
        if (!store->remove(path)) after_failure();
        dirty = true;
      }
      return;
    }
    const auto was = known.find(path);
    if (was != known.end() && was->second == *stamp) return;
    // Another window may have read it meanwhile.
    if (auto now = store->stamp(path); now && now.value() && *now.value() == *stamp) {
      known[path] = *stamp;
      dirty = true;
      return;
    }
    if (!read_into(*store, grammar, path, *stamp)) {
      after_failure();
      return;
    }
    known[path] = *stamp;
    dirty = true;
  }

  // A file or folder that went: it and everything under it leave the index.
  void gone(const std::string& path) {
    const std::string below = path + "/";
    for (auto it = known.begin(); it != known.end();) {
      if (it->first == path || it->first.starts_with(below)) {
        if (store && !store->remove(it->first)) after_failure();
        it = known.erase(it);
        dirty = true;
      } else {
        ++it;
      }
    }
    for (auto it = monitors.begin(); it != monitors.end();) {
      it = it->first == path || it->first.starts_with(below) ? monitors.erase(it) : std::next(it);
    }
    schedule(kSettle);
  }

  // Something new or changed under the folder: a file read once it settles, a folder walked.
  void arrived(const std::string& path) {
    if (hidden_below(root, path)) return;
    bool is_folder = false;
    const auto stamp = stamp_of(path, &is_folder);
    if (stamp && is_folder) {
      std::map<std::string, IndexStamp> found;
      walk(path, found);
      for (const auto& [file, s] : found) enqueue(file);
    } else if (library_kind(path)) {
      enqueue(path);
    }
    schedule(kSettle);
  }

  static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self) {
    auto* r = static_cast<Reader*>(self);
    g_autofree char* path = g_file_get_path(file);
    if (!path) return;
    switch (event) {
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
      case G_FILE_MONITOR_EVENT_CHANGED:
        r->arrived(path);
        break;
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
        r->gone(path);
        break;
      case G_FILE_MONITOR_EVENT_RENAMED: {
        r->gone(path);
        g_autofree char* to = other ? g_file_get_path(other) : nullptr;
        if (to) r->arrived(to);
        break;
      }
      default:
        break;
    }
  }

  // How long a file that changed is left to settle before it is read: a save's bursts of changes
  // come as one.
  static constexpr guint kSettle = 250;

  const std::string index_file;
  const std::function<void(json)> tell;
  GMainContext* const context;
  GMainLoop* const loop;
  std::thread thread;
  std::atomic<bool> stopping{false};

  // The reading thread's own.
  std::string root;
  std::unique_ptr<LibraryStore> store;
  std::unique_ptr<ScriptureReader> grammar;
  std::map<std::string, GObjectPtr<GFileMonitor>> monitors;
  std::set<std::pair<dev_t, ino_t>> visited;
  std::map<std::string, IndexStamp> known;
  std::deque<std::string> queue;
  std::set<std::string> queued;
  std::size_t batch_total = 0;
  std::size_t batch_done = 0;
  GSource* work = nullptr;
  gint64 told_at = 0;
  gint64 changed_at = 0;
  bool dirty = false;
};

// The thread that answers questions, with a connection of its own that readers share with no one.
struct Library::Answerer {
  explicit Answerer(std::string file) : index_file(std::move(file)) {
    pool = g_thread_pool_new(+[](gpointer task, gpointer self) { static_cast<Answerer*>(self)->answer(task); }, this, 1,
                             FALSE, nullptr);
  }
  ~Answerer() { g_thread_pool_free(pool, TRUE, TRUE); }

  struct Task {
    Question question;
    std::function<void(Result<json>)> done;
  };

  void answer(gpointer data) {
    std::unique_ptr<Task> task(static_cast<Task*>(data));
    Result<json> result = Error{"the library's index cannot be opened"};
    if (!store) {
      auto opened = LibraryStore::open(index_file);
      if (opened) store = std::move(opened.value());
      else result = opened.failed();
    }
    if (store) {
      result = task->question(*store);
      // A damaged index is opened anew for the next question; the reading thread makes it again.
      if (!result && store->damaged()) store.reset();
    }
    post(g_main_context_default(), [done = std::move(task->done), result = std::move(result)]() mutable {
      done(std::move(result));
    });
  }

  const std::string index_file;
  std::unique_ptr<LibraryStore> store;
  GThreadPool* pool = nullptr;
};

Library::Library(std::string index_file, Tell tell) : tell_(std::move(tell)) {
  std::weak_ptr<bool> alive = alive_;
  auto to_window = [this, alive](json event) {
    post(g_main_context_default(), [this, alive, event = std::move(event)] {
      if (!alive.lock()) return;
      if (event["kind"] == "progress") {
        const auto done = event["done"].get<std::size_t>();
        const auto total = event["total"].get<std::size_t>();
        progress_ = done < total ? std::optional<Progress>(Progress{done, total}) : std::nullopt;
      }
      if (tell_) tell_(event);
    });
  };
  answerer_ = std::make_unique<Answerer>(index_file);
  reader_ = std::make_unique<Reader>(std::move(index_file), std::move(to_window));
}

Library::~Library() {
  *alive_ = false;
  alive_.reset();
  reader_.reset();
  answerer_.reset();
}

void Library::set_folder(std::string folder) {
  if (!folder.empty()) {
    if (auto canonical = canonical_path(folder)) folder = *canonical;
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  }
  folder_ = folder;
  Reader* r = reader_.get();
  post(r->context, [r, folder = std::move(folder)] {
    r->root = folder;
    r->full_pass();
  });
}

bool Library::holds(const std::string& path) const {
  const auto canonical = canonical_path(path);
  return canonical && !folder_.empty() && !hidden_below(folder_, *canonical) && library_kind(*canonical);
}

void Library::note_file(const std::string& path) {
  if (!holds(path)) return;
  Reader* r = reader_.get();
  post(r->context, [r, path = *canonical_path(path)] {
    r->enqueue(path);
    r->schedule(0);
  });
}

void Library::ask(Question question, std::function<void(Result<json>)> answer) {
  std::weak_ptr<bool> alive = alive_;
  auto* task = new Answerer::Task{std::move(question), [alive, answer = std::move(answer)](Result<json> r) {
                                    if (alive.lock()) answer(std::move(r));
                                  }};
  g_thread_pool_push(answerer_->pool, task, nullptr);
}

std::string library_index_file() {
  g_autofree gchar* file = g_build_filename(g_get_user_cache_dir(), "tessaline", "library.sqlite", nullptr);
  return file;
}

std::string Library::default_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // Without a Documents folder of its own the desktop names the home folder: too wide to offer.
  if (!documents || g_strcmp0(documents, g_get_home_dir()) == 0) return {};
  return documents;
}

Result<std::size_t> Library::index_once(const std::string& index_file, const std::string& folder) {
  auto opened = LibraryStore::open(index_file);
  if (!opened) return opened.failed();
  LibraryStore& store = *opened.value();
  auto stamps = store.stamps();
  if (!stamps) return stamps.failed();
  std::unique_ptr<ScriptureReader> grammar;
  std::size_t read = 0;
  std::vector<std::string> folders{folder};
  std::set<std::pair<dev_t, ino_t>> seen;
  while (!folders.empty()) {
    const std::string dir_path = folders.back();
    folders.pop_back();
    struct stat st {};
    if (::stat(dir_path.c_str(), &st) != 0 || !seen.emplace(st.st_dev, st.st_ino).second) continue;
    GDir* dir = g_dir_open(dir_path.c_str(), 0, nullptr);
    if (!dir) continue;
    std::vector<std::string> names;
    while (const char* name = g_dir_read_name(dir)) {
      if (name[0] != '.') names.emplace_back(name);
    }
    g_dir_close(dir);
    for (const std::string& name : names) {
      const std::string path = dir_path + "/" + name;
      bool is_folder = false;
      const auto stamp = stamp_of(path, &is_folder);
      if (!stamp) continue;
      if (is_folder) {
        folders.push_back(path);
        continue;
      }
      if (!library_kind(name)) continue;
      const auto was = stamps.value().find(path);
      if (was != stamps.value().end() && was->second == *stamp) continue;
      if (auto done = read_into(store, grammar, path, *stamp); !done) return done.failed();
      ++read;
    }
  }
  return read;
}

}  // namespace tessaline
