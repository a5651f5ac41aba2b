// Further windows: each is a process of its own, started from this program's own executable, so a
// window that dies or hangs takes no other with it. Starting a window costs the machine a web engine
// and hundreds of megabytes: fifty at once (fifty drafts, fifty files dropped) brought it to its
// knees. So a window starts at most three others at a time, four with itself; the rest wait their
// turn and start as the earlier ones are up.
#pragma once

#include <glib.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "failure.hpp"

namespace tessaline {

class WindowStarter {
 public:
  // Windows started from here that may be starting at the same time.
  static constexpr std::size_t kAtOnce = 3;
  // A window that has not said it is up after this long no longer holds back the next.
  static constexpr guint kGiveUpMs = 30000;

  // `program`: the executable to start (this very program).
  explicit WindowStarter(std::string program);
  ~WindowStarter();
  WindowStarter(const WindowStarter&) = delete;
  WindowStarter& operator=(const WindowStarter&) = delete;

  // Starts another window with these arguments (none: an empty document; "--", FILE: that file;
  // "--recover=DRAFT"), now or once a window started before it is up. `failed` hears a window that
  // could not be started at all.
  void start(std::vector<std::string> args, std::function<void(Failure)> failed = {});
  // Each of `files` in a window of its own.
  void start_files(const std::vector<std::string>& files, std::function<void(Failure)> failed = {});

  std::size_t starting() const;
  std::size_t waiting() const;

 private:
  struct Pending {
    std::vector<std::string> args;
    std::function<void(Failure)> failed;
  };
  struct Running;
  void launch(Pending pending);
  void finished(Running* running);

  std::string program_;
  std::deque<Pending> queue_;
  std::vector<std::unique_ptr<Running>> running_;
};

// The option a started window is given, and the descriptor it writes to once its page is up; -1
// for a window started otherwise.
inline constexpr const char* kReadyFdOption = "--ready-fd";
inline constexpr int kReadyFd = 3;

// Says on `fd` that this window is up (its page ready), then lets it go.
void say_ready(int fd);

}  // namespace tessaline
