#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

#include "app.hpp"
#include "cli.hpp"

int main(int argc, char** argv) {
  g_autofree char* cwd = g_get_current_dir();
  const tessaline::CommandLine line =
      tessaline::parse_command_line(argc, argv, cwd, TESSALINE_AUTOMATION != 0);
  if (const int status = tessaline::finish_command_line(line); status >= 0) return status;
  tessaline::RunOptions options;
  options.automation = line.automation;
  options.files = line.files;
  options.recover = line.recover;
  if (line.ready_fd) {
    // Only this process says it is up: the engine's processes it starts must not hold the pipe.
    ::fcntl(*line.ready_fd, F_SETFD, FD_CLOEXEC);
    options.ready_fd = *line.ready_fd;
  }
  return tessaline::run(options);
}
