// The desktop program against its peer, nulvane-minimal-sdl (the same
// window, renderer and present loop with no show behind it), in one run on
// the display at hand:
//
//   nulvane-start-bench [--runs N] [--cpu-runs N] NULVANE MINIMAL PROBE.so
//
// The start: each run execs both, one after the other in alternating order,
// with the probe preloaded, and takes the time from just before exec to the
// return of the second present: nulvane's title, the peer's first picture
// (the first present of both is the black window). Prints each program's
// minimum and median and the ratio of the medians and of the run-by-run
// ratios' median.
//
// The CPU: each CPU run starts both in turn again, waits for the fourth
// present (nulvane's first page after the plasmas; the black window, the
// title and its redraw come before) and takes the process's CPU time over
// the next 6 s from /proc, and the pictures it presented in them: nulvane holds still pages without presenting and changes others on
// every refresh, the peer changes its picture on every one. Prints the
// medians of the CPU share of one core, of the pictures a second and of the
// CPU per picture, and the ratios. Needs DISPLAY (Xvfb will do).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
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

// The CPU time `pid` has used, user and system, in seconds; -1 if unknown.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces: fields count from after it.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = -1, stime = -1;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) {
      stime = std::atoll(field.c_str());
      break;
    }
  }
  if (utime < 0 || stime < 0) return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

constexpr int kCpuPresent = 4;
constexpr double kCpuSeconds = 6;

struct CpuFigure {
  double Share = -1;   // of one core
  double Pictures = 0;  // presented a second
};

// Starts `program` with the probe watching its `present`th present;
// returns nanoseconds from exec to that present, or -1. With `cpu_share`,
// it then measures the program's CPU over kCpuSeconds into it instead of
// ending it at once.
long long TimeToPresent(const char* program, const char* probe, int present,
                        CpuFigure* cpu = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const long long start = NowNs();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("LD_PRELOAD", probe, 1);
    setenv("NULVANE_PROBE_FD", std::to_string(fds[1]).c_str(), 1);
    setenv("NULVANE_PROBE_PRESENT", std::to_string(present).c_str(), 1);
    setenv("NULVANE_PROBE_EVERY", cpu ? "1" : "0", 1);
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
  // The first line: the present asked for.
  char line[32] = {};
  size_t got = 0;
  while (got < sizeof line - 1 && (got == 0 || line[got - 1] != '\n')) {
    const ssize_t n = read(fds[0], line + got, 1);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (pid > 0 && got > 0 && cpu) {
    // Then the lines of the presents that follow, counted for kCpuSeconds.
    const double before = CpuSeconds(pid);
    const auto from = std::chrono::steady_clock::now();
    const auto until = from + std::chrono::duration<double>(kCpuSeconds);
    long pictures = 0;
    char buffer[4096];
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < until) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) pictures += std::count(buffer, buffer + n, '\n');
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double after = CpuSeconds(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    cpu->Share = before >= 0 && after >= 0 ? (after - before) / wall : -1;
    cpu->Pictures = static_cast<double>(pictures) / wall;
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
      "Usage: DISPLAY=... nulvane-start-bench [--runs N] [--cpu-runs N] NULVANE MINIMAL PROBE.so\n"
      "Times the first picture of NULVANE against MINIMAL's (nulvane-minimal-sdl: the same\n"
      "window, renderer and present loop, no show), --runs runs each (default 15, 1-1000), then\n"
      "their CPU over 6 s from the 4th picture, --cpu-runs runs each (default 5, 0-1000).\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
  }
  int runs = 15, cpu_runs = 5;
  int arg = 1;
  while (arg < argc && (std::string(argv[arg]) == "--runs" || std::string(argv[arg]) == "--cpu-runs")) {
    // A whole decimal number in range, nothing else: a typo is refused
    // rather than read as some other count.
    const bool cpu = std::string(argv[arg]) == "--cpu-runs";
    const char* text = arg + 1 < argc ? argv[arg + 1] : "";
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    const long least = cpu ? 0 : 1;
    if (*text < '0' || *text > '9' || *end != '\0' || value < least || value > 1000) {
      std::fprintf(stderr, "nulvane-start-bench: %s takes a whole number from %ld to 1000, not '%s'\n",
                   argv[arg], least, text);
      return 2;
    }
    (cpu ? cpu_runs : runs) = static_cast<int>(value);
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
      base = TimeToPresent(minimal, probe, 2);
      show = TimeToPresent(nulvane, probe, 2);
    } else {
      show = TimeToPresent(nulvane, probe, 2);
      base = TimeToPresent(minimal, probe, 2);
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
  std::printf("  peer (same window)    min %7.1f ms  median %7.1f ms\n",
              *std::min_element(minimal_ms.begin(), minimal_ms.end()), Median(minimal_ms));
  std::printf("  ratio nulvane/peer: of the medians %.2fx, median of the runs %.2fx, min %.2fx\n",
              Median(show_ms) / Median(minimal_ms), Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()));
  std::fflush(stdout);
  if (cpu_runs == 0) return 0;
  std::vector<double> share[2], pictures[2], per_picture[2];  // nulvane, peer
  for (int i = 0; i < cpu_runs; ++i) {
    CpuFigure figure[2];
    const bool peer_first = i % 2;
    if (peer_first) TimeToPresent(minimal, probe, kCpuPresent, &figure[1]);
    TimeToPresent(nulvane, probe, kCpuPresent, &figure[0]);
    if (!peer_first) TimeToPresent(minimal, probe, kCpuPresent, &figure[1]);
    for (int p = 0; p < 2; ++p) {
      if (figure[p].Share < 0 || figure[p].Pictures <= 0) {
        std::fprintf(stderr, "nulvane-start-bench: CPU run %d: %s presented nothing to measure\n", i,
                     p ? "the peer" : "nulvane");
        return 1;
      }
      share[p].push_back(figure[p].Share * 100);
      pictures[p].push_back(figure[p].Pictures);
      per_picture[p].push_back(figure[p].Share * 1e3 / figure[p].Pictures);
    }
  }
  std::printf("CPU over %.0f s from the fourth picture, %d runs each, interleaved\n", kCpuSeconds,
              cpu_runs);
  const char* names[2] = {"nulvane (its show)   ", "peer (same window)   "};
  for (int p = 0; p < 2; ++p)
    std::printf("  %s median %5.1f %% of a core, %5.1f pictures/s, %6.2f ms a picture\n", names[p],
                Median(share[p]), Median(pictures[p]), Median(per_picture[p]));
  std::printf("  ratio nulvane/peer: CPU share %.2fx, CPU a picture %.2fx\n",
              Median(share[0]) / Median(share[1]), Median(per_picture[0]) / Median(per_picture[1]));
  return 0;
}
