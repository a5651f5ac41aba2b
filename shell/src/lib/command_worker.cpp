#include "command_worker.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "commands.hpp"

namespace tessaline {

using json = nlohmann::ordered_json;

namespace {

// The page's wrapper turns {"ok":v} into a resolved promise and {"err":failure} into a rejection with
// that failure. JSON text keeps the order of object keys; the engine's own value transfer would not.
std::string answer(const std::string& command, const std::string& args_text) {
  try {
    // Arguments that are not JSON are read as none: the command then names the key it misses.
    const json args = json::parse(args_text, nullptr, false);
    auto result = invoke_command(command, args.is_discarded() ? json::object() : args);
    if (!result) {
      return CommandWorker::error_envelope(
          result.failure() ? *result.failure() : Failure{"command", std::nullopt, result.error(), command});
    }
    // All ASCII: the engine then keeps the text in one byte per character, which halves the time the
    // interface thread spends handing a large file to the page.
    return json{{"ok", std::move(result.value())}}.dump(-1, ' ', true, json::error_handler_t::replace);
  } catch (const std::bad_alloc&) {
    return CommandWorker::error_envelope(Failure{"command", std::nullopt, "out of memory", command});
  }
}

}  // namespace

// Shared by the interface thread and the command threads; the threads keep it alive as long as they
// run, which may be longer than the worker.
struct CommandWorker::Core {
  Runner runner;
  Timing timing;

  // Guarded by `mutex`: for each path, the jobs on it in the order they were pushed; the first one
  // runs, the others wait for it. `turn` is told whenever one leaves its lane.
  std::mutex mutex;
  std::condition_variable turn;
  std::map<std::string, std::deque<std::uint64_t>> lanes;
  // Guarded by `mutex`: the worker is gone; a job that has not started by now never will.
  bool gone = false;

  // Interface thread only.
  bool closed = false;
  std::uint64_t next_id = 0;
  std::deque<std::unique_ptr<Job>> order;  // unanswered commands in the order they were pushed
};

// Interface thread only, apart from `cancelled`.
struct CommandWorker::Job {
  Core* core;
  std::uint64_t id;
  std::string code;
  std::optional<std::string> path;
  Done done;
  std::string envelope;
  bool finished = false;
  bool held = false;
  guint hold_timer = 0;
  guint abandon_timer = 0;
  // Set when the command was answered before it got its turn: it must then not run at all, so that
  // a write given up on never lands after a later one.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

  void stop_timers() {
    if (hold_timer) g_source_remove(hold_timer);
    if (abandon_timer) g_source_remove(abandon_timer);
    hold_timer = abandon_timer = 0;
  }
};

namespace {

struct Finished {
  std::shared_ptr<void> core;  // keeps the core alive until the answer has been handed over
  std::uint64_t id;
  std::string envelope;
};

}  // namespace

CommandWorker::CommandWorker() : CommandWorker(answer, Timing{}) {}

CommandWorker::CommandWorker(Runner runner, Timing timing) : core_(std::make_shared<Core>()) {
  core_->runner = std::move(runner);
  core_->timing = timing;
}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(core_->mutex);
    core_->gone = true;
  }
  core_->closed = true;
  for (auto& job : core_->order) job->stop_timers();
  core_->order.clear();
}

std::string CommandWorker::ok_envelope() { return R"({"ok":null})"; }

std::string CommandWorker::error_envelope(const Failure& failure) {
  return json{{"err", failure_json(failure)}}.dump(-1, ' ', true, json::error_handler_t::replace);
}

void CommandWorker::push(std::string command, std::optional<std::string> path, std::string code, std::string args,
                         Done done) {
  // The runner is reached through the core, which the thread keeps alive however long it runs.
  Work work = [core = std::weak_ptr<Core>(core_), command, args = std::move(args)] {
    const auto c = core.lock();
    return c ? c->runner(command, args) : std::string();
  };
  push_work(std::move(code), std::move(path), std::move(work), std::move(done));
}

void CommandWorker::push_work(std::string code, std::optional<std::string> path, Work work, Done done) {
  Core& core = *core_;
  auto job = std::make_unique<Job>();
  job->core = &core;
  job->id = core.next_id++;
  job->code = std::move(code);
  job->path = path;
  job->done = std::move(done);
  if (path) {
    std::lock_guard lock(core.mutex);
    core.lanes[*path].push_back(job->id);
  }
  job->hold_timer = g_timeout_add(core.timing.hold_ms, on_held, job.get());
  if (path) job->abandon_timer = g_timeout_add(core.timing.abandon_ms, on_abandon, job.get());
  start(core_, job->id, std::move(path), std::move(work), job->cancelled, true);
  core.order.push_back(std::move(job));
}

void CommandWorker::push_background(std::string path, BackgroundJob job) {
  Core& core = *core_;
  const std::uint64_t id = core.next_id++;
  {
    std::lock_guard lock(core.mutex);
    core.lanes[path].push_back(id);
  }
  Work work = [job = std::move(job)] {
    job();
    return std::string();
  };
  start(core_, id, std::move(path), std::move(work), std::make_shared<std::atomic<bool>>(false), false);
}

void CommandWorker::wait_idle(const std::string& path) {
  Core& core = *core_;
  std::unique_lock lock(core.mutex);
  core.turn.wait(lock, [&] { return !core.lanes.contains(path); });
}

void CommandWorker::start(const std::shared_ptr<Core>& core, std::uint64_t id, std::optional<std::string> path,
                          Work work, std::shared_ptr<std::atomic<bool>> cancelled, bool answered) {
  std::thread([core, id, path = std::move(path), work = std::move(work), cancelled = std::move(cancelled),
               answered]() mutable {
    bool go;
    {
      std::unique_lock lock(core->mutex);
      if (path) core->turn.wait(lock, [&] { return core->lanes[*path].front() == id; });
      // Decided under the lock the worker's going away takes: a job that waited past the window's
      // end (a save queued behind a slow one) does not write after it.
      go = !core->gone;
    }
    std::string envelope;
    if (go && !cancelled->load()) envelope = work();
    // What the work held (a temporary file, say) goes now, whether it ran or not.
    work = nullptr;
    if (answered) {
      // An explicit source, never a direct call: answers are handed over on the interface thread.
      // Attached before the file's next command may start: sources of one priority are dispatched in
      // the order they were attached, so the answers on one file keep their order too.
      g_autoptr(GSource) source = g_idle_source_new();
      g_source_set_priority(source, G_PRIORITY_DEFAULT);
      g_source_set_callback(source, on_finished, new Finished{core, id, std::move(envelope)},
                            [](gpointer f) { delete static_cast<Finished*>(f); });
      g_source_attach(source, nullptr);
    }
    if (path) {
      std::lock_guard lock(core->mutex);
      auto& lane = core->lanes[*path];
      lane.pop_front();
      if (lane.empty()) core->lanes.erase(*path);
      core->turn.notify_all();
    }
  }).detach();
}

gboolean CommandWorker::on_finished(gpointer data) {
  auto* finished = static_cast<Finished*>(data);
  Core& core = *static_cast<Core*>(finished->core.get());
  if (core.closed) return G_SOURCE_REMOVE;
  for (auto& job : core.order) {
    if (job->id != finished->id) continue;
    // A command given up on has had its answer; what it brings now is dropped.
    if (job->finished) break;
    job->stop_timers();
    job->finished = true;
    job->envelope = std::move(finished->envelope);
    flush(core);
    break;
  }
  return G_SOURCE_REMOVE;
}

gboolean CommandWorker::on_held(gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->hold_timer = 0;
  job->held = true;
  flush(*job->core);
  return G_SOURCE_REMOVE;
}

gboolean CommandWorker::on_abandon(gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->abandon_timer = 0;
  job->stop_timers();
  job->cancelled->store(true);
  job->finished = true;
  job->envelope = error_envelope(Failure{job->code, *job->path,
                                         "no answer from the file within " +
                                             std::to_string(job->core->timing.abandon_ms / 1000) + " seconds"});
  flush(*job->core);
  return G_SOURCE_REMOVE;
}

void CommandWorker::flush(Core& core) {
  // Taken out first, answered after: an answer may make the page push the next command at once.
  std::vector<std::unique_ptr<Job>> ready;
  for (auto it = core.order.begin(); it != core.order.end();) {
    if ((*it)->finished) {
      (*it)->stop_timers();
      ready.push_back(std::move(*it));
      it = core.order.erase(it);
    } else if ((*it)->held) {
      ++it;
    } else {
      break;
    }
  }
  for (auto& job : ready) job->done(std::move(job->envelope));
}

}  // namespace tessaline
