#pragma once

#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

// Runs `write` (which gives back "ok" or its error) in a child process that `prepare` has first made
// what the test needs, and returns what it reported. What is changed there is the whole process's (a
// limit, a forbidden call, another user), so it is changed in a child; a child that dies (of a
// signal, say) reports that instead, and one that could not be prepared says so.
template <class Prepare, class Write>
std::string reported_in_child(Prepare prepare, Write write) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(fds[0]);
    const std::string text = prepare() ? write() : std::string("the child could not be prepared");
    [[maybe_unused]] auto n = ::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string reported;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) reported.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return "waitpid failed";
  if (!WIFEXITED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
  return reported;
}

// As if the process were killed between writing a file and renaming it into place: every rename
// fails with EPERM, so what a write touched before its rename shows.
template <class Write>
std::string reported_without_rename(Write write) {
  return reported_in_child(
      [] {
#ifdef __NR_rename
        constexpr unsigned plain_rename = __NR_rename;
#else
        // Newer architectures have no plain rename call; its slot then checks renameat once more.
        constexpr unsigned plain_rename = __NR_renameat;
#endif
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, plain_rename, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
      },
      write);
}

// The user nobody is on every system; it owns nothing in a test's folder unless given it.
constexpr uid_t kNobody = 65534;

// Runs `write` as the user nobody (needs root).
template <class Write>
std::string reported_as_nobody(Write write) {
  return reported_in_child(
      [] { return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }, write);
}
