// Runs the page's commands away from the interface thread, so that reading or writing a large file
// never stops the window from drawing.
#pragma once

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tessaline {

class CommandWorker {
 public:
  // Called on the interface thread with the envelope of the command's answer (JSON text).
  using Done = std::function<void(std::string envelope)>;

  CommandWorker();
  // Waits for the command under way; commands not started yet are dropped unanswered.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Queues a command: `args` is its JSON argument object as text. Commands run one at a time in the
  // order they were queued, and their `done` calls come in that same order.
  void push(std::string command, std::string args, Done done);

 private:
  struct Job;
  void run();
  static gboolean deliver(gpointer job);
  static void release(gpointer job);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Job>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessaline
