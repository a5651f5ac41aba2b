#include "file_io.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A file larger than is opened is refused as an opening, before it is read: reading it all would
// take the time and memory the bound is there to spare.
Error too_large(const std::string& path, std::size_t bytes, std::size_t limit) {
  constexpr std::size_t mb = 1024 * 1024;
  return Error{Failure{"open", path,
                       "the file is too large to open (" + std::to_string((bytes + mb - 1) / mb) + " MB; the limit is " +
                           std::to_string(limit / mb) + " MB)."}};
}

}  // namespace

Result<std::string> read_binary_file(const std::string& path, std::size_t limit) {
  if (path.find('\0') != std::string::npos) return read_failure(path, kNulInPath);

  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return read_failure(path, os_error(errno));

  struct stat st {};
  std::size_t hint = 0;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) hint = static_cast<std::size_t>(st.st_size);
  if (hint > limit) return too_large(path, hint, limit);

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
    if (data.size() + static_cast<std::size_t>(n) > limit) {
      return too_large(path, data.size() + static_cast<std::size_t>(n), limit);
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
  auto data = read_binary_file(path, kMaxTextBytes);
  if (!data) return data;
  if (!utf8_valid(data.value())) return read_failure(path, "stream did not contain valid UTF-8");
  return data;
}

// Written with POSIX calls rather than g_file_replace, to the same rules: a new file beside the old one,
// flushed and renamed over it; in place where a rename would lose something. GIO's errors are
// translated sentences without the error number, where the page shows "{strerror} (os error N)"; and
// where GIO writes in place it cuts the old content first, with no room reserved for the new one.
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

// The old file itself takes the new bytes: only where a rename would lose something (another name of
// the file, its owner), and for devices and pipes, which are no files to replace.
Result<Unit> write_in_place(const std::string& path, const std::string& file, std::string_view bytes) {
  // Not cut at opening: the old content stays until the new one is sure to fit.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return write_failure(path, os_error(errno));

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return write_failure(path, os_error(errno));
  // Devices and pipes have no length to keep or cut and cannot be flushed (EINVAL).
  const bool regular = S_ISREG(st.st_mode);
  if (regular) {
    bool reserved = bytes.empty();
    if (!reserved) {
      reserved = reserve(fd.get(), bytes.size());
      if (!reserved && !cannot_reserve(errno)) return write_failure(path, os_error(errno));
    }
    // Without a reservation the file is cut first, as an ordinary truncating write would.
    if (!reserved && ::ftruncate(fd.get(), 0) != 0) return write_failure(path, os_error(errno));
  }

  std::string cause;
  if (!write_all(fd.get(), bytes, cause)) return write_failure(path, cause);
  // The new bytes went over the old ones; what is left of a longer old content goes now.
  if (regular && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) {
    return write_failure(path, os_error(errno));
  }
  // Only a flushed file survives a power cut or a pulled drive; a save is not done before that.
  if (regular && !sync_fd(fd.get())) return write_failure(path, os_error(errno));
  // A failed close can mean the data never reached the file; report it rather than claim success.
  if (fd.close() != 0 && errno != EINTR) return write_failure(path, os_error(errno));
  return Unit{};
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
  ~PendingFile() { discard(); }

  // A new file beside `target`, with `mode` less umask. Hidden, and named after the target (cut short
  // to stay within the longest name a folder takes) so that one left by a crash says what it was.
  bool create(const std::string& target, mode_t mode, std::string& cause) {
    const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    std::string name = folder_of(target) + "/." + base.substr(0, 64) + ".tsl-XXXXXX";
    const int fd = g_mkstemp_full(name.data(), O_WRONLY | O_CLOEXEC, static_cast<int>(mode));
    if (fd < 0) {
      cause = os_error(errno);
      return false;
    }
    fd_ = fd;
    name_ = std::move(name);
    return true;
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

  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!name_.empty()) ::unlink(name_.c_str());
    name_.clear();
  }

 private:
  int fd_ = -1;
  std::string name_;
};

// Gives the new file the old one's owner; false when it cannot have it. Only root may give a file
// away; anyone else keeps only their own files' owner (and a group they are in). What the file has is
// checked, not what the call said: a file system may ignore owners altogether.
bool take_owner(int fd, const struct stat& old) {
  [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
  struct stat now {};
  return ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}

// Gives the new file the old one's permission bits; false when it cannot have them all. Only once the
// bytes are in: the kernel clears set-ID bits on a write by anyone but root, and a change of owner
// clears them too. A set-group-ID bit may be dropped without a word, so the result is checked.
bool take_mode(int fd, const struct stat& old) {
  [[maybe_unused]] const int moded = ::fchmod(fd, old.st_mode & 07777);
  struct stat now {};
  return ::fstat(fd, &now) == 0 && (now.st_mode & 07777) == (old.st_mode & 07777);
}

}  // namespace

Result<Unit> replace_file(const std::string& path, std::string_view bytes, ReplaceOptions options) {
  if (path.find('\0') != std::string::npos) return write_failure(path, kNulInPath);
  auto target = link_target(path);
  if (!target) return write_failure(path, target.error());
  const std::string& file = target.value();

  struct stat old {};
  const bool exists = ::stat(file.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return write_failure(path, os_error(errno));
  if (exists && S_ISDIR(old.st_mode)) return write_failure(path, os_error(EISDIR));
  // Devices and pipes are no files to replace; and a rename would leave a hard-linked file's other
  // names with the old content.
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) return write_in_place(path, file, bytes);

  PendingFile pending;
  std::string cause;
  // Over an existing file the new one stays private until it has the old one's mode: no one may open
  // it meanwhile who could not read the old file.
  if (!pending.create(file, exists ? 0600 : options.new_file_mode, cause)) {
    // A folder the writer may not add to (a shared folder, say) still holds files the writer may
    // change: those are written in place, as any editor saves them, rather than not at all.
    if (exists && (errno == EACCES || errno == EPERM)) return write_in_place(path, file, bytes);
    return write_failure(path, cause);
  }
  if (exists && !take_owner(pending.fd(), old)) {
    pending.discard();
    return write_in_place(path, file, bytes);
  }
  if (!write_all(pending.fd(), bytes, cause)) return write_failure(path, cause);
  if (exists && !take_mode(pending.fd(), old)) {
    pending.discard();
    return write_in_place(path, file, bytes);
  }
  // Only a flushed file survives a power cut; the rename must not publish data still in memory.
  if (!sync_fd(pending.fd())) return write_failure(path, os_error(errno));
  if (!pending.close(cause)) return write_failure(path, cause);
  if (::rename(pending.name().c_str(), file.c_str()) != 0) return write_failure(path, os_error(errno));
  pending.release();

  // The rename is an entry in the folder; flushing the folder makes it survive a power cut too.
  // A folder that cannot be flushed does not undo a write that is already complete.
  UniqueFd folder(::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) sync_fd(folder.get());
  return Unit{};
}

}  // namespace tessaline
