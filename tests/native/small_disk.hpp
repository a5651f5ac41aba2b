#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "temp_dir.hpp"

// A small tmpfs of its own, so that "the disk is full" is real and cheap. Mounting needs root (CI runs
// as root); elsewhere the tests that need it are skipped.
class SmallDisk {
 public:
  explicit SmallDisk(const TempDir& dir) : path_(dir / "disk") {
    std::filesystem::create_directory(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Takes all the free space there is, so that the next block asked for is refused.
  void fill() const {
    std::FILE* f = std::fopen((*this / "filler").c_str(), "wb");
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    std::fclose(f);
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};
