#include "open_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "build_config.hpp"

namespace tessaline {
namespace {

// The runtime folder is the user's own and emptied at logout; without one, the cache folder.
std::string lock_folder() {
  const char* base = g_getenv("XDG_RUNTIME_DIR") ? g_get_user_runtime_dir() : g_get_user_cache_dir();
  g_autofree char* folder = g_build_filename(base, config::kProductSlug, "open", nullptr);
  g_mkdir_with_parents(folder, 0700);
  return folder;
}

}  // namespace

OpenFiles::~OpenFiles() { release(); }

void OpenFiles::release() {
  // The lock files stay: removing one would race with a window locking it at that moment.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool OpenFiles::hold(const std::string& path) {
  if (path == path_ && fd_ >= 0) {
    // Still the same file: whether another window has it too may have changed.
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      flock(fd_, LOCK_SH);
      return false;
    }
    return true;
  }
  release();
  if (path.empty()) return false;
  g_autofree char* name = g_compute_checksum_for_string(G_CHECKSUM_SHA256, path.c_str(), -1);
  g_autofree char* file = g_build_filename(lock_folder().c_str(), name, nullptr);
  const int fd = ::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without a lock file the window only cannot tell; it works on as ever.
  if (fd < 0) return false;
  fd_ = fd;
  path_ = path;
  // An exclusive lock taken means no other window has the file; every holder then keeps a shared one.
  const bool alone = flock(fd_, LOCK_EX | LOCK_NB) == 0;
  flock(fd_, LOCK_SH);
  return !alone;
}

}  // namespace tessaline
