#include "command_worker.hpp"

#include <nlohmann/json.hpp>

#include <new>
#include <utility>

#include "commands.hpp"

namespace tessaline {

using json = nlohmann::ordered_json;

struct CommandWorker::Job {
  std::string command;
  std::string args;
  Done done;  // touched only on the interface thread
  std::string envelope;
};

namespace {

// The page's wrapper turns {"ok":v} into a resolved promise and {"err":"text"} into a rejection with
// exactly that text. JSON text keeps the order of object keys; the engine's own value transfer would not.
std::string answer(const std::string& command, const std::string& args_text) {
  try {
    // Arguments that are not JSON are read as none: the command then names the key it misses.
    const json args = json::parse(args_text, nullptr, false);
    auto result = invoke_command(command, args.is_discarded() ? json::object() : args);
    const json envelope = result ? json{{"ok", std::move(result.value())}} : json{{"err", result.error()}};
    // All ASCII: the engine then keeps the text in one byte per character, which halves the time the
    // interface thread spends handing a large file to the page.
    return envelope.dump(-1, ' ', true, json::error_handler_t::replace);
  } catch (const std::bad_alloc&) {
    return json{{"err", "Command " + command + " failed: out of memory"}}.dump();
  }
}

}  // namespace

CommandWorker::CommandWorker() : thread_([this] { run(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void CommandWorker::push(std::string command, std::string args, Done done) {
  auto job = std::make_unique<Job>(Job{std::move(command), std::move(args), std::move(done), {}});
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void CommandWorker::run() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job->envelope = answer(job->command, job->args);
    // Sources of one priority are dispatched in the order they were attached: answers keep the order.
    // An explicit source, never a direct call: `done` must run on the interface thread.
    g_autoptr(GSource) source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, deliver, job.release(), release);
    g_source_attach(source, nullptr);
  }
}

gboolean CommandWorker::deliver(gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->done(std::move(job->envelope));
  return G_SOURCE_REMOVE;
}

void CommandWorker::release(gpointer data) { delete static_cast<Job*>(data); }

}  // namespace tessaline
