// The desktop's list of recently used files (GTK's recent manager, which the desktop's own Recent
// place shows): files opened or saved are added, and the program's own latest are listed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessaline {

// Adds `path` as used just now by this program.
void add_recent(const std::string& path);

struct RecentFile {
  std::string path;
  std::string name;
  std::string folder;
};

// This program's latest files that still exist, newest first, at most `limit`.
std::vector<RecentFile> recent_files(std::size_t limit = 10);

}  // namespace tessaline
