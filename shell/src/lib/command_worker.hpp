// Runs the page's commands away from the interface thread, so that reading or writing a large file
// never stops the window from drawing, and a file that never answers (a named pipe without a peer,
// a stalled network mount) holds up nothing but itself.
#pragma once

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "failure.hpp"

namespace tessaline {

class CommandWorker {
 public:
  // Called on the interface thread with the envelope of the command's answer (JSON text).
  using Done = std::function<void(std::string envelope)>;
  // Carries out one command on a thread of its own and gives its envelope; may block.
  using Runner = std::function<std::string(const std::string& command, const std::string& args)>;

  struct Timing {
    // A command still running this long no longer holds back the answers of the commands after it.
    guint hold_ms = 1000;
    // A command on a file still running this long is answered with a failure ("no answer from the
    // file within 15 seconds") and left behind.
    guint abandon_ms = 15000;
  };

  // The application's own commands (see commands.hpp) with the usual timing.
  CommandWorker();
  CommandWorker(Runner runner, Timing timing);
  // Answers nothing more and waits for nothing: a thread stuck in the kernel must not keep the
  // process alive after its window has gone. Jobs still waiting for their turn then never run, so
  // nothing is written after the window closed.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Starts a command: `args` is its JSON argument object as text, `path` the file it works on, if
  // any, and `code` what a failure to finish in time is told as ("read", "write"). Commands on the
  // same path run one after the other in the order they were pushed, others side by side. Answers
  // come in the order the commands were pushed, except that a command held up beyond `hold_ms` lets
  // the later ones pass.
  void push(std::string command, std::optional<std::string> path, std::string code, std::string args, Done done);

  // The same for a job of the shell's own that is no command of the page's (a PDF written after
  // printing): `work` runs on a thread of its own and gives the envelope. It keeps the order on its
  // path and is given up on like any command, its failure told as `code`.
  using Work = std::function<std::string()>;
  void push_work(std::string code, std::optional<std::string> path, Work work, Done done);

  // A job of the shell's own with nothing to answer (a draft written or removed): it runs on a thread
  // of its own after every job pushed before it on `path`, holds back no answer, and is never given up
  // on, however long it takes: a large draft on a slow disk must still land whole.
  using BackgroundJob = std::function<void()>;
  void push_background(std::string path, BackgroundJob job);

  // Blocks until every job pushed so far on `path` has finished or been passed over (given up on
  // before its turn). Needs no main loop, so a window going away can wait for its draft to be on disk.
  void wait_idle(const std::string& path);

  // Envelopes as the page's wrapper reads them: {"ok":null} and {"err":{code, path, cause}}, in ASCII.
  static std::string ok_envelope();
  static std::string error_envelope(const Failure& failure);

 private:
  struct Core;
  struct Job;
  static gboolean on_finished(gpointer finished);
  static gboolean on_held(gpointer job);
  static gboolean on_abandon(gpointer job);
  // Takes a place on `path` and runs `work` on a thread of its own in its turn, unless cancelled or
  // the worker is gone by then; an answered job hands its envelope over on the interface thread.
  static void start(const std::shared_ptr<Core>& core, std::uint64_t id, std::optional<std::string> path, Work work,
                    std::shared_ptr<std::atomic<bool>> cancelled, bool answered);
  static void flush(Core& core);

  std::shared_ptr<Core> core_;
};

}  // namespace tessaline
