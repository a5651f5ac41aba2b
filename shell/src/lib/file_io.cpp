#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "utf8.hpp"
#include "unique_fd.hpp"

namespace tessaline {
namespace {

std::string os_error(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

Error read_failure(const std::string& path, const std::string& cause) { return Error{Failure{"read", path, cause}}; }
Error write_failure(const std::string& path, const std::string& cause) { return Error{Failure{"write", path, cause}}; }

constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

std::string too_large(std::size_t bytes) {
  constexpr std::size_t mb = 1024 * 1024;
  return "the file is too large to open (" + std::to_string((bytes + mb - 1) / mb) + " MB; the limit is " +
         std::to_string(kMaxReadBytes / mb) + " MB)";
}

}  // namespace

Result<std::string> read_binary_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return read_failure(path, kNulInPath);

  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return read_failure(path, os_error(errno));

  struct stat st {};
  std::size_t hint = 0;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) hint = static_cast<std::size_t>(st.st_size);
  if (hint > kMaxReadBytes) return read_failure(path, too_large(hint));

  std::string data;
  try {
    data.reserve(hint);
  } catch (const std::bad_alloc&) {
    return read_failure(path, "out of memory");
  } catch (const std::length_error&) {
    return read_failure(path, "out of memory");
  }

  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_failure(path, os_error(errno));
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > kMaxReadBytes) {
      return read_failure(path, too_large(data.size() + static_cast<std::size_t>(n)));
    }
    try {
      data.append(chunk, static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      return read_failure(path, "out of memory");
    }
  }

  return data;
}

Result<std::string> read_text_file(const std::string& path) {
  auto data = read_binary_file(path);
  if (!data) return data;
  if (!utf8_valid(data.value())) return read_failure(path, "stream did not contain valid UTF-8");
  return data;
}

namespace {

// Reserves the blocks the new content needs before any byte of the old content is touched, so that a
// full disk, a quota or a file-size limit fails the save while the file still holds what it held.
// False with errno set when reserving is not possible; EOPNOTSUPP-like errors mean the file system
// cannot reserve at all and the caller writes without a reservation.
bool reserve(int fd, std::size_t length) {
  for (;;) {
    if (::fallocate(fd, 0, 0, static_cast<off_t>(length)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool cannot_reserve(int err) { return err == EOPNOTSUPP || err == ENOSYS || err == EINVAL; }

}  // namespace

Result<Unit> write_text_file(const std::string& path, std::string_view contents) {
  if (path.find('\0') != std::string::npos) return write_failure(path, kNulInPath);

  // Not cut at opening: the old content stays until the new one is sure to fit.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return write_failure(path, os_error(errno));

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return write_failure(path, os_error(errno));
  // Devices and pipes have no length to keep or cut; they are written as they are.
  const bool regular = S_ISREG(st.st_mode);
  if (regular) {
    bool reserved = contents.empty();
    if (!reserved) {
      reserved = reserve(fd.get(), contents.size());
      if (!reserved && !cannot_reserve(errno)) return write_failure(path, os_error(errno));
    }
    // Without a reservation the file is cut first, as an ordinary truncating write would.
    if (!reserved && ::ftruncate(fd.get(), 0) != 0) return write_failure(path, os_error(errno));
  }

  std::string_view rest = contents;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return write_failure(path, os_error(errno));
    }
    if (n == 0) return write_failure(path, "failed to write whole buffer");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The new bytes went over the old ones; what is left of a longer old content goes now.
  if (regular && ::ftruncate(fd.get(), static_cast<off_t>(contents.size())) != 0) {
    return write_failure(path, os_error(errno));
  }
  // Only a flushed file survives a power cut or a pulled drive; a save is not done before that.
  // Devices and pipes cannot be flushed (EINVAL) and need not be.
  if (regular) {
    int synced;
    do {
      synced = ::fsync(fd.get());
    } while (synced != 0 && errno == EINTR);
    if (synced != 0) return write_failure(path, os_error(errno));
  }
  // A failed close can mean the data never reached the file; report it rather than claim success.
  if (fd.close() != 0 && errno != EINTR) return write_failure(path, os_error(errno));
  return Unit{};
}

namespace {

// Writes all of `bytes`, going on after a partial write and repeating an interrupted one.
bool write_all(int fd, std::string_view bytes, std::string& cause) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      cause = os_error(errno);
      return false;
    }
    if (n == 0) {
      cause = "failed to write whole buffer";
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool sync_fd(int fd) {
  int synced;
  do {
    synced = ::fsync(fd);
  } while (synced != 0 && errno == EINTR);
  return synced == 0;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names, through any chain of symbolic links, whether or not it exists yet:
// renaming over the link itself would replace the link by a plain file.
Result<std::string> link_target(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return Error{os_error(errno)};
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n < 0) return Error{os_error(errno)};
    std::string next(buf.data(), static_cast<std::size_t>(n));
    current = next.starts_with('/') ? next : folder_of(current) + "/" + next;
  }
  return Error{os_error(ELOOP)};
}

// The new content's file until it is renamed over the target; removed if it never is.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  // Creates a new file beside `target`, with 0666 less umask as any new file gets (the process's
  // umask cannot be read without changing it, and other threads may be creating files).
  bool create(const std::string& target, std::string& cause) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = folder_of(target);
    const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    for (int attempt = 0; attempt < 100; attempt++) {
      std::string name = folder + "/." + base + ".tsl-" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter.fetch_add(1)) + ".tmp";
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) {
        cause = os_error(errno);
        return false;
      }
    }
    cause = os_error(EEXIST);
    return false;
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  bool close(std::string& cause) {
    const int r = ::close(fd_);
    fd_ = -1;
    if (r != 0 && errno != EINTR) {
      cause = os_error(errno);
      return false;
    }
    return true;
  }

  // After the rename there is nothing left to remove.
  void release() { name_.clear(); }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace

Result<Unit> replace_file(const std::string& path, std::string_view bytes) {
  if (path.find('\0') != std::string::npos) return write_failure(path, kNulInPath);
  auto target = link_target(path);
  if (!target) return write_failure(path, target.error());

  struct stat old {};
  const bool exists = ::stat(target.value().c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return write_failure(path, os_error(errno));
  if (exists && S_ISDIR(old.st_mode)) return write_failure(path, os_error(EISDIR));
  // A device or a pipe is no file to replace; it takes the bytes as they come.
  if (exists && !S_ISREG(old.st_mode)) return write_text_file(path, bytes);

  PendingFile pending;
  std::string cause;
  if (!pending.create(target.value(), cause)) return write_failure(path, cause);
  if (exists) {
    // Only root may give a file away; anyone else keeps their own ownership, as an editor saving does.
    // The owner goes first: changing it clears set-id bits that the mode then puts back.
    [[maybe_unused]] const int owned = ::fchown(pending.fd(), old.st_uid, old.st_gid);
    if (::fchmod(pending.fd(), old.st_mode & 07777) != 0) return write_failure(path, os_error(errno));
  }
  if (!write_all(pending.fd(), bytes, cause)) return write_failure(path, cause);
  // Only a flushed file survives a power cut; the rename must not publish data still in memory.
  if (!sync_fd(pending.fd())) return write_failure(path, os_error(errno));
  if (!pending.close(cause)) return write_failure(path, cause);
  if (::rename(pending.name().c_str(), target.value().c_str()) != 0) return write_failure(path, os_error(errno));
  pending.release();

  // The rename is an entry in the folder; flushing the folder makes it survive a power cut too.
  // A folder that cannot be flushed does not undo a write that is already complete.
  UniqueFd folder(::open(folder_of(target.value()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) sync_fd(folder.get());
  return Unit{};
}

}  // namespace tessaline
