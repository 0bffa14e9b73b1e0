// The whole program: seconds of show per second of CPU (and of wall time),
// the built odemo run headless on a show of the given length, with and
// without --record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

// User plus system time of the children already waited for. A running child is not counted, so a
// difference taken around RunShow, which waits, is that run's CPU time.
double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs odemo with `args` in the data folder; false when it could not be run
// or failed. `window`: in a window (SDL's offscreen driver, the sound to
// SDL's dummy driver).
bool RunOdemo(std::vector<std::string> args, bool window) {
  args.insert(args.begin(), ODEMO_BINARY);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    if (window) {
      dup2(null_fd, 2);
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    if (chdir(ODEMO_DATA_DIR) != 0) _exit(127);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs one show; false when it could not be run or failed.
bool RunShow(int seconds, const std::string& record_dir) {
  std::vector<std::string> args = {"--headless", "--time", "12:00:00", "/D1", "/M4", "/P1",
                                   "/F32", "--keys", std::to_string(seconds) + ":Esc"};
  if (!record_dir.empty()) {
    args.push_back("--record");
    args.push_back(record_dir);
  }
  return RunOdemo(args, false);
}

void ShowHeadless(benchmark::State& state) {
  // Briefly, a few seconds of show, to see that it runs.
  const int seconds = bench::Brief() ? 3 : int(state.range(0));
  const bool record = state.range(1) != 0;
  const std::string dir = (bench::ScratchFolder::Path() / "recording").string();
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    const double cpu0 = ChildCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    if (!RunShow(seconds, record ? dir : "")) {
      state.SkipWithError("odemo did not run");
      break;
    }
    const double c = ChildCpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu += c;
    state.SetIterationTime(c);
  }
  std::filesystem::remove_all(dir);
  const double shown = double(seconds) * double(state.iterations());
  state.counters["show_s_per_cpu_s"] = cpu > 0 ? shown / cpu : 0;
  state.counters["show_s_per_wall_s"] = wall > 0 ? shown / wall : 0;
  state.SetLabel(record ? "--record" : "no recording");
}
// A window's seek: the show from --start SECONDS, ended 10 ms later, in wall
// time (start-up, window and sound device included); the figure at 0 s is
// that start-up alone, so the difference is the seek.
void WindowSeek(benchmark::State& state) {
  // Briefly, a seek of a few seconds, to see that it runs.
  const int seconds = bench::Brief() && state.range(0) > 0 ? 3 : int(state.range(0));
  for (auto _ : state) {
    const auto wall0 = std::chrono::steady_clock::now();
    if (!RunOdemo({"--time", "12:00:00", "/D1", "/M4", "/P1", "/F32", "--start", std::to_string(seconds),
                   "--keys", std::to_string(seconds) + ".01:!"},
                  true)) {
      state.SkipWithError("odemo did not run in a window (SDL's offscreen and dummy drivers)");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count());
  }
  state.SetLabel("seek to " + std::to_string(seconds) + " s, in a window");
}
BENCHMARK(WindowSeek)->Arg(0)->Arg(600)->UseManualTime()->Iterations(bench::BriefOr(3))->Unit(benchmark::kMillisecond);

BENCHMARK(ShowHeadless)->Args({600, 0})->Args({120, 1})->UseManualTime()->Iterations(bench::BriefOr(3))->Unit(benchmark::kMillisecond);

}  // namespace
