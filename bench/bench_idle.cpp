// A program waiting in WAIT_KEY on a pseudo-terminal, watched from outside for a window of time:
// how often it wakes up (its voluntary context switches, each a wait that ended) and how much
// processor time it takes. The window is 10 seconds, or half a second when the benchmark runs
// with --benchmark_min_time below 1 (the quick run that checks the benchmarks still work), or
// what --idle_seconds=S asks for.
//
// The baseline waits for the same key in the same terminal the plainest way a program that
// keeps a time-out on the timer ticks can: poll(2) on the terminal with the time to the next
// tick as its limit, then a look at the clock. It draws no screen and keeps no BIOS buffer; it
// wakes once a tick, as the key wait may. The counter x_baseline is the program's wake-ups
// over the baseline's; wakeups_per_s and cpu_percent are the figures themselves.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "pc/console/terminal.h"
#include "pc/machine.h"
#include "qx/routines/services.h"
#include "qx/shared.h"

namespace {

using Clock = std::chrono::steady_clock;

double g_window_seconds = 10;
bool g_failed = false;  // the process ends with 1, so that a quick run of every benchmark sees it

// Wake-ups and processor time of a process so far, from /proc.
struct Usage {
  long wakeups = 0;
  double cpu_seconds = 0;
};

bool usage_of(pid_t pid, Usage& out) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool found = false;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      out.wakeups = std::stol(line.substr(line.find(':') + 1));
      found = true;
    }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends with the last ')': utime and stime are the
  // 12th and 13th of them.
  std::size_t close = all.rfind(')');
  if (!found || close == std::string::npos) return false;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  out.cpu_seconds = ticks / double(::sysconf(_SC_CLK_TCK));
  return true;
}

// The program the child runs on the terminal at fds 0 and 1; it ends when 'q' is typed.
using Waiter = std::function<bool()>;

bool wait_in_library() {
  qx::pc::Settings settings;
  settings.virtual_clock = false;  // the time-out runs on the host's clock, as for a person
  qx::pc::reset(settings);
  qx::pc::machine().set_console(std::make_unique<qx::pc::TerminalConsole>(0, 1));
  auto& s = qx::shared();
  s.IDLE_ON = 1;
  s.IDLE_MINUTES = "60";  // a time-out far beyond the window: it is watched, never reached
  s.IDLE_START = float(qx::pc::machine().clock.seconds_since_midnight());
  qx::Text key;
  qx::WAIT_KEY(key);
  qx::pc::TerminalConsole::restore_terminal();
  return key == "q";
}

bool wait_with_poll() {
  termios saved{}, raw{};
  ::tcgetattr(0, &saved);
  raw = saved;
  ::cfmakeraw(&raw);
  ::tcsetattr(0, TCSANOW, &raw);
  constexpr double kTickSeconds = 65536.0 / 1193182.0;
  char c = 0;
  for (;;) {
    double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    double next = (std::floor(now / kTickSeconds) + 1) * kTickSeconds;
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, int(std::ceil((next - now) * 1000))) > 0 && ::read(0, &c, 1) == 1) break;
  }
  ::tcsetattr(0, TCSANOW, &saved);
  return c == 'q';
}

// Reads what the child writes, so that it never blocks on a full terminal, for the given time.
void drain(int master, double seconds) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  char buf[4096];
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    int left = int(std::chrono::duration<double, std::milli>(end - now).count()) + 1;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, left) > 0 && ::read(master, buf, sizeof buf) <= 0) return;
  }
}

struct Figures {
  double wakeups_per_second = 0;
  double cpu_percent = 0;
  std::string error;
};

// Runs the waiter in a child on a new pseudo-terminal, lets it settle, watches it for the
// window, then types 'q' and checks that it ended because of it.
Figures measure(const Waiter& waiter) {
  Figures f;
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    f.error = std::string("forkpty: ") + std::strerror(errno);
    return f;
  }
  if (pid == 0) {
    ::setenv("TERM", "xterm", 1);
    bool ok = false;
    try {
      ok = waiter();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  drain(master, 0.5);  // start-up: the first screen, the terminal's modes
  Usage before, after;
  bool watched = usage_of(pid, before);
  auto start = Clock::now();
  drain(master, g_window_seconds);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  watched = watched && usage_of(pid, after);
  if (::write(master, "q", 1) != 1) f.error = "could not type the key";
  int status = 0;
  pid_t ended = 0;
  for (auto give_up = Clock::now() + std::chrono::seconds(5);
       (ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < give_up;) {
    drain(master, 0.05);
    ::usleep(10000);  // a terminal already hung up makes the drain return at once
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    f.error = "the waiting program did not end when the key came";
  } else if (ended < 0) {
    f.error = std::string("waitpid: ") + std::strerror(errno);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    f.error = "the waiting program did not get the key";
  }
  ::close(master);
  if (!watched && f.error.empty()) f.error = "could not read the waiting program's usage";
  f.wakeups_per_second = double(after.wakeups - before.wakeups) / seconds;
  f.cpu_percent = 100 * (after.cpu_seconds - before.cpu_seconds) / seconds;
  return f;
}

void BM_IdleWaitKey(benchmark::State& state) {
  Figures ours, base;
  for (auto _ : state) {
    base = measure(wait_with_poll);
    ours = measure(wait_in_library);
    state.SetIterationTime(g_window_seconds);
  }
  if (!ours.error.empty() || !base.error.empty()) {
    const std::string& error = ours.error.empty() ? base.error : ours.error;
    std::fprintf(stderr, "bench_idle: %s\n", error.c_str());
    g_failed = true;
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["wakeups_per_s"] = ours.wakeups_per_second;
  state.counters["cpu_percent"] = ours.cpu_percent;
  state.counters["baseline_wakeups_per_s"] = base.wakeups_per_second;
  state.counters["baseline_cpu_percent"] = base.cpu_percent;
  state.counters["x_baseline"] =
      base.wakeups_per_second > 0 ? ours.wakeups_per_second / base.wakeups_per_second : 0;
}
BENCHMARK(BM_IdleWaitKey)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    constexpr std::string_view kMinTime = "--benchmark_min_time=", kIdle = "--idle_seconds=";
    if (a.rfind(kMinTime, 0) == 0 && std::atof(argv[i] + kMinTime.size()) < 1)
      g_window_seconds = 0.5;
    if (a.rfind(kIdle, 0) == 0) {
      double s = std::atof(argv[i] + kIdle.size());
      if (!(s > 0)) {
        std::fprintf(stderr, "bench_idle: --idle_seconds wants a number of seconds above 0\n");
        return 1;
      }
      g_window_seconds = s;
      continue;  // ours, not the benchmark library's
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
