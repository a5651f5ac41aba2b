// Further windows: each is a process of its own, started from this program's own executable, so a
// window that dies or hangs takes no other with it.
#pragma once

#include <string>
#include <vector>

#include "result.hpp"

namespace tessaline {

// Starts another window showing `file`, or an empty document when it is empty.
Result<Unit> spawn_window(const std::string& file = {});

// Starts one window for each of `files`; the first failure is the answer, the others still start.
Result<Unit> spawn_windows(const std::vector<std::string>& files);

}  // namespace tessaline
