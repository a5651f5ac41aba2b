#include "windows.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "gobject_ptr.hpp"
#include "unique_fd.hpp"

namespace tessaline {

// A window on its way up: the read end of the pipe it says "up" on (or closes, when it ends
// first), the source watching it and the timer that stops waiting for it.
struct WindowStarter::Running {
  WindowStarter* owner;
  UniqueFd ready;
  guint watch = 0;
  guint give_up = 0;

  ~Running() {
    if (watch) g_source_remove(watch);
    if (give_up) g_source_remove(give_up);
  }
};

WindowStarter::WindowStarter(std::string program) : program_(std::move(program)) {}

WindowStarter::~WindowStarter() = default;

std::size_t WindowStarter::starting() const { return running_.size(); }
std::size_t WindowStarter::waiting() const { return queue_.size(); }

void WindowStarter::start(std::vector<std::string> args, std::function<void(Failure)> failed) {
  Pending pending{std::move(args), std::move(failed)};
  if (running_.size() >= kAtOnce) {
    queue_.push_back(std::move(pending));
    return;
  }
  launch(std::move(pending));
}

void WindowStarter::start_files(const std::vector<std::string>& files, std::function<void(Failure)> failed) {
  for (const std::string& file : files) start({"--", file}, failed);
}

void WindowStarter::launch(Pending pending) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (pending.failed) pending.failed(Failure{"window", std::nullopt, g_strerror(errno)});
    return;
  }
  UniqueFd read_end(fds[0]);
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
  // The write end becomes the new window's descriptor kReadyFd, and is closed here once it started:
  // the pipe then ends when the window says it is up, or when it ends, whichever comes first.
  g_subprocess_launcher_take_fd(launcher.get(), fds[1], kReadyFd);
  const std::string ready = std::string(kReadyFdOption) + "=" + std::to_string(kReadyFd);
  std::vector<const char*> argv{program_.c_str(), ready.c_str()};
  for (const std::string& a : pending.args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  GObjectPtr<GSubprocess> process(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
  launcher.reset();
  if (!process) {
    if (pending.failed) pending.failed(Failure{"window", std::nullopt, error ? error->message : "it did not start"});
    return;
  }
  auto running = std::make_unique<Running>();
  running->owner = this;
  running->ready = std::move(read_end);
  Running* r = running.get();
  running->watch = g_unix_fd_add(
      r->ready.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](int, GIOCondition, gpointer data) -> gboolean {
        auto* run = static_cast<Running*>(data);
        run->watch = 0;
        run->owner->finished(run);
        return G_SOURCE_REMOVE;
      },
      r);
  running->give_up = g_timeout_add(
      kGiveUpMs,
      +[](gpointer data) -> gboolean {
        auto* run = static_cast<Running*>(data);
        run->give_up = 0;
        run->owner->finished(run);
        return G_SOURCE_REMOVE;
      },
      r);
  running_.push_back(std::move(running));
}

void WindowStarter::finished(Running* running) {
  const auto it = std::find_if(running_.begin(), running_.end(), [&](const auto& r) { return r.get() == running; });
  if (it != running_.end()) running_.erase(it);
  while (running_.size() < kAtOnce && !queue_.empty()) {
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    launch(std::move(next));
  }
}

void say_ready(int fd) {
  if (fd < 0) return;
  const char up = '\n';
  [[maybe_unused]] const ssize_t written = ::write(fd, &up, 1);
  ::close(fd);
}

}  // namespace tessaline
