#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_worker.hpp"

namespace {

using tessaline::CommandWorker;
using namespace std::chrono_literals;

// A runner whose commands named "block" wait until released; every command that starts is logged.
// Arguments carry the milliseconds a command takes.
class FakeFiles {
 public:
  CommandWorker::Runner runner() {
    return [this](const std::string& command, const std::string& args) {
      {
        std::lock_guard lock(mutex_);
        started_.push_back(command + " " + args);
      }
      if (command == "block") {
        std::unique_lock lock(mutex_);
        released_cv_.wait(lock, [this] { return released_; });
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args)));
      }
      return "{\"ok\":\"" + command + " " + args + "\"}";
    };
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  ~FakeFiles() { release(); }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<std::string> started_;
};

// Runs the main loop until `done` holds or `ms` have passed; true when it holds.
template <class Pred>
bool spin_until(Pred done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Answers {
  std::vector<std::string> list;
  CommandWorker::Done add() {
    return [this](std::string envelope) { list.push_back(std::move(envelope)); };
  }
};

TEST(CommandWorker, AnswersKeepTheOrderOfTheCallsWhateverTheyTake) {
  FakeFiles files;
  CommandWorker worker(files.runner(), {2000, 10000});
  Answers answers;
  worker.push("write_file", "/a", "write", "150", answers.add());
  worker.push("read_file", "/b", "read", "0", answers.add());
  worker.push("app_info", std::nullopt, "", "20", answers.add());
  worker.push("read_file", "/a", "read", "0", answers.add());
  ASSERT_TRUE(spin_until([&] { return answers.list.size() == 4; }));
  EXPECT_EQ(answers.list, (std::vector<std::string>{R"({"ok":"write_file 150"})", R"({"ok":"read_file 0"})",
                                                    R"({"ok":"app_info 20"})", R"({"ok":"read_file 0"})"}));
}

TEST(CommandWorker, ABlockedFileHoldsUpNothingElseAndIsGivenUpWithTheCodeItWasPushedWith) {
  FakeFiles files;
  CommandWorker worker(files.runner(), {100, 600});
  Answers answers;
  const auto start = std::chrono::steady_clock::now();
  worker.push("block", "/pipe", "write", "0", answers.add());
  worker.push("read_file", "/pipe", "read", "0", answers.add());  // same file: waits its turn, never overtakes
  worker.push("write_file", "/other", "write", "0", answers.add());
  ASSERT_TRUE(spin_until([&] { return answers.list.size() == 1; }));
  const auto first = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answers.list[0], R"({"ok":"write_file 0"})");

  ASSERT_TRUE(spin_until([&] { return answers.list.size() == 3; }));
  // Against the time the worker took to give up on the blocked command, in this same run: an answer
  // that waited behind it would come as late, however busy the machine.
  const auto given_up = std::chrono::steady_clock::now() - start;
  EXPECT_LT(first * 2, given_up) << "answered behind the blocked command";
  EXPECT_EQ(answers.list[1],
            R"({"err":{"code":"write","path":"/pipe","cause":"no answer from the file within 0 seconds"}})");
  EXPECT_EQ(answers.list[2],
            R"({"err":{"code":"read","path":"/pipe","cause":"no answer from the file within 0 seconds"}})");

  // The command given up on before its turn never runs: a write abandoned cannot land after a later one.
  files.release();
  std::this_thread::sleep_for(200ms);
  spin_until([] { return false; }, 100);
  auto started = files.started();
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"block 0", "write_file 0"}));
  EXPECT_EQ(answers.list.size(), 3u) << "a late result is dropped";
}

// The shell's own work (a PDF written after printing) takes its turn on a path with the page's
// commands, and is given up on like them: never run once abandoned, what it held let go all the same.
TEST(CommandWorker, TheShellsOwnWorkKeepsTheOrderOnItsPath) {
  FakeFiles files;
  CommandWorker worker(files.runner(), {100, 600});
  Answers answers;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  bool ran = false;
  worker.push("block", "/out.pdf", "write", "0", answers.add());
  worker.push_work("export", "/out.pdf", [held = std::move(held), &ran] {
    ran = true;
    return CommandWorker::ok_envelope();
  }, answers.add());
  worker.push_work("export", "/other.pdf", [] {
    return CommandWorker::error_envelope(tessaline::Failure{"export", "/other.pdf", "a \"quoted\" cause"});
  }, answers.add());
  ASSERT_TRUE(spin_until([&] { return answers.list.size() == 1; }));
  EXPECT_EQ(answers.list[0], R"({"err":{"code":"export","path":"/other.pdf","cause":"a \"quoted\" cause"}})");
  ASSERT_TRUE(spin_until([&] { return answers.list.size() == 3; }));
  EXPECT_EQ(answers.list[2],
            R"({"err":{"code":"export","path":"/out.pdf","cause":"no answer from the file within 0 seconds"}})");
  files.release();
  ASSERT_TRUE(spin_until([&] { return watch.expired(); }));
  EXPECT_FALSE(ran);

  worker.push_work("export", "/out.pdf", [] { return CommandWorker::ok_envelope(); }, answers.add());
  ASSERT_TRUE(spin_until([&] { return answers.list.size() == 4; }));
  EXPECT_EQ(answers.list[3], R"({"ok":null})");
}

TEST(CommandWorker, GoingAwayDoesNotWaitForABlockedCommand) {
  FakeFiles files;
  Answers answers;
  auto worker = std::make_unique<CommandWorker>(files.runner(), CommandWorker::Timing{100, 600});
  worker->push("block", "/pipe", "read", "0", answers.add());
  ASSERT_TRUE(spin_until([&] { return files.started().size() == 1; }));
  // The blocked command is let go only after the worker is gone, or by a watchdog after a minute: a
  // worker that waited for it would still be going away then.
  std::mutex mutex;
  std::condition_variable cv;
  bool gone = false;
  bool waited = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, 60s, [&] { return gone; })) {
      waited = true;
      files.release();
    }
  });
  worker.reset();
  {
    std::lock_guard lock(mutex);
    gone = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_FALSE(waited) << "going away waited for the blocked command";
  files.release();
  spin_until([] { return false; }, 200);
  EXPECT_TRUE(answers.list.empty());
}

// A draft on a slow disk must still land: the shell's background jobs are never given up on, where a
// page's command queued behind them on the same file is.
TEST(CommandWorker, ABackgroundJobIsNeverGivenUp) {
  FakeFiles files;
  CommandWorker worker(files.runner(), {100, 300});
  Answers answers;
  const auto run = files.runner();
  worker.push_background("/d.draft", [run] { run("block", "1"); });
  worker.push_background("/d.draft", [run] { run("draft", "0"); });
  worker.push("read_file", "/d.draft", "read", "0", answers.add());
  // Given up on only once the abandon time has passed for the jobs before it too.
  ASSERT_TRUE(spin_until([&] { return answers.list.size() == 1; }));
  EXPECT_EQ(answers.list[0],
            R"({"err":{"code":"read","path":"/d.draft","cause":"no answer from the file within 0 seconds"}})");

  files.release();
  worker.wait_idle("/d.draft");
  EXPECT_EQ(files.started(), (std::vector<std::string>{"block 1", "draft 0"}));
}

// A save queued behind a slow one when the window closes must not land after it closed.
TEST(CommandWorker, JobsWaitingTheirTurnDoNotRunOnceTheWorkerIsGone) {
  FakeFiles files;
  Answers answers;
  auto worker = std::make_unique<CommandWorker>(files.runner(), CommandWorker::Timing{100, 60000});
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  worker->push("block", "/a", "write", "0", answers.add());
  worker->push("write_file", "/a", "write", "0", answers.add());
  worker->push_work("export", "/a", [ran, held] {
    ++*ran;
    return CommandWorker::ok_envelope();
  }, answers.add());
  worker->push_background("/a", [ran, held = std::move(held)] { ++*ran; });
  ASSERT_TRUE(spin_until([&] { return files.started().size() == 1; }));

  worker.reset();
  files.release();
  // Each job lets go of what it holds once its turn has come and it has run or been passed over; the
  // last in the lane comes after all the others.
  ASSERT_TRUE(spin_until([&] { return watch.expired(); }));
  EXPECT_EQ(files.started(), std::vector<std::string>{"block 0"});
  EXPECT_EQ(ran->load(), 0);
  EXPECT_TRUE(answers.list.empty());
}

TEST(CommandWorker, WaitingForAFileNeedsNoMainLoopAndEndsOnceItsJobsAreDone) {
  FakeFiles files;
  CommandWorker worker(files.runner(), {100, 60000});
  const auto run = files.runner();
  worker.wait_idle("/nothing-pushed");
  worker.push_background("/d.draft", [run] { run("block", "1"); });
  worker.push("read_file", "/d.draft", "read", "0", [](std::string) {});
  worker.push_background("/d.draft", [run] { run("draft", "0"); });
  std::vector<std::string> seen;
  std::thread waiter([&] {
    worker.wait_idle("/d.draft");
    seen = files.started();
  });
  files.release();
  waiter.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"block 1", "read_file 0", "draft 0"}));
}

}  // namespace
