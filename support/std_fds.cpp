#include "support/std_fds.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

bool EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one: the
    // lower ones are open by now.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened == -1) return false;
    if (opened != fd) {
      close(opened);
      return false;
    }
  }
  return true;
}

#ifndef NULVANE_VERSION
#define NULVANE_VERSION "1.0"
#endif

const char kNulvaneVersion[] = NULVANE_VERSION;

int PrintToStdout(const char* program, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return FinishStdout(program, 0);
}

int FinishStdout(const char* program, int status) {
  // The buffer goes out here: a full disk or a closed pipe shows now.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(errno));
  return 1;
}
