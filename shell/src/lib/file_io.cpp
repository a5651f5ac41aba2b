#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "utf8.hpp"

namespace tessaline {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that the caller can see the error; the destructor then has nothing left to do.
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

std::string os_error(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

Error read_failure(const std::string& path, const std::string& cause) {
  return Error{"Couldn't read " + path + ": " + cause};
}
Error write_failure(const std::string& path, const std::string& cause) {
  return Error{"Couldn't write " + path + ": " + cause};
}

constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

std::string too_large(std::size_t bytes) {
  constexpr std::size_t mb = 1024 * 1024;
  return "the file is too large to open (" + std::to_string((bytes + mb - 1) / mb) + " MB; the limit is " +
         std::to_string(kMaxReadBytes / mb) + " MB)";
}

}  // namespace

Result<std::string> read_text_file(const std::string& path) {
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

  if (!utf8_valid(data)) return read_failure(path, "stream did not contain valid UTF-8");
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

}  // namespace tessaline
