#pragma once

#include <sys/resource.h>

#include <csignal>
#include <string>

#include "child_process.hpp"

// Runs `write` (which gives back "ok" or its error) in a child process whose files may grow to
// `limit` bytes at most, and returns what it reported. The limit is the whole process's, so it is
// set in a child; a child that dies (of SIGXFSZ, say) reports that instead.
template <class Write>
std::string reported_under_size_limit(rlim_t limit, Write write) {
  return reported_in_child(
      [limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
      },
      write);
}
