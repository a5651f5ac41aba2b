// Which files the program's windows have open, across its processes: each window holds a shared
// lock on a small file named after the path it shows. The system drops the lock when the process
// ends, however it ends, so a window that died never claims a file.
#pragma once

#include <string>


namespace tessaline {

class OpenFiles {
 public:
  OpenFiles() = default;
  ~OpenFiles();
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  // This window now shows `path` (empty: none) and lets go of the one before. True when another
  // window of the program has the same file open.
  bool hold(const std::string& path);

 private:
  void release();

  std::string path_;
  int fd_ = -1;
};

}  // namespace tessaline
