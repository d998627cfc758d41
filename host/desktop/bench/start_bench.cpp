// The desktop program's first picture against a minimal SDL program's, in
// one run on the display at hand:
//
//   nulvane-start-bench [--runs N] NULVANE MINIMAL PROBE.so
//
// Each run execs both, one after the other in alternating order, with the
// probe preloaded, and takes the time from just before exec to the return
// of the present that shows the title (nulvane's second present: the first
// is the black window) or the minimal program's one frame. Prints each
// program's minimum and median and the ratio of the medians and of the
// run-by-run ratios' median. Needs DISPLAY (Xvfb will do).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Starts `program` with the probe watching its `present`th present;
// returns nanoseconds from exec to that present, or -1.
long long TimeToPresent(const char* program, const char* probe, int present) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const long long start = NowNs();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("LD_PRELOAD", probe, 1);
    setenv("NULVANE_PROBE_FD", std::to_string(fds[1]).c_str(), 1);
    setenv("NULVANE_PROBE_PRESENT", std::to_string(present).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Their closing lines and messages are not the bench's.
    if (FILE* null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), STDOUT_FILENO);
      dup2(fileno(null), STDERR_FILENO);
    }
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char line[32] = {};
  size_t got = 0;
  while (got < sizeof line - 1) {
    const ssize_t n = read(fds[0], line + got, sizeof line - 1 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  if (got == 0) return -1;
  return std::atoll(line) - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kUsage[] =
      "Usage: DISPLAY=... nulvane-start-bench [--runs N] NULVANE MINIMAL PROBE.so\n"
      "Times the first picture of NULVANE against MINIMAL's, N runs each (default 15, 1-1000).\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
  }
  int runs = 15;
  int arg = 1;
  if (arg < argc && std::string(argv[arg]) == "--runs") {
    // A whole decimal number in range, nothing else: a typo is refused
    // rather than read as some other count.
    const char* text = arg + 1 < argc ? argv[arg + 1] : "";
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || value < 1 || value > 1000) {
      std::fprintf(stderr, "nulvane-start-bench: --runs takes a whole number from 1 to 1000, not '%s'\n", text);
      return 2;
    }
    runs = static_cast<int>(value);
    arg += 2;
  }
  if (argc - arg != 3 || !std::getenv("DISPLAY")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* nulvane = argv[arg];
  const char* minimal = argv[arg + 1];
  const char* probe = argv[arg + 2];
  std::vector<double> show_ms, minimal_ms, ratios;
  for (int i = 0; i < runs; ++i) {
    long long show = -1, base = -1;
    // Alternate who goes first, so that neither always meets a warmer
    // machine.
    if (i % 2) {
      base = TimeToPresent(minimal, probe, 1);
      show = TimeToPresent(nulvane, probe, 2);
    } else {
      show = TimeToPresent(nulvane, probe, 2);
      base = TimeToPresent(minimal, probe, 1);
    }
    if (show < 0 || base < 0) {
      std::fprintf(stderr, "nulvane-start-bench: run %d: a program showed no picture\n", i);
      return 1;
    }
    show_ms.push_back(show / 1e6);
    minimal_ms.push_back(base / 1e6);
    ratios.push_back(static_cast<double>(show) / static_cast<double>(base));
  }
  std::printf("exec to first picture, %d runs each, interleaved\n", runs);
  std::printf("  nulvane (title)       min %7.1f ms  median %7.1f ms\n",
              *std::min_element(show_ms.begin(), show_ms.end()), Median(show_ms));
  std::printf("  minimal SDL program   min %7.1f ms  median %7.1f ms\n",
              *std::min_element(minimal_ms.begin(), minimal_ms.end()), Median(minimal_ms));
  std::printf("  ratio nulvane/minimal: of the medians %.2fx, median of the runs %.2fx, min %.2fx\n",
              Median(show_ms) / Median(minimal_ms), Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()));
  return 0;
}
