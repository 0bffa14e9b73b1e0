// What the benchmarks share: one scratch folder for the whole run, and the
// brief mode in which CI runs each benchmark once.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

// ODEMO_BENCH_BRIEF set: each benchmark runs once, as briefly as it can,
// to show that it runs (under the sanitizers in CI), not how fast.
inline bool Brief() { return std::getenv("ODEMO_BENCH_BRIEF") != nullptr; }
inline int BriefOr(int n) { return Brief() ? 1 : n; }

// $TMPDIR/odemo-bench-PID, made as the program starts and removed when the
// run ends. A child made with it removes it when this process dies in any
// way (a crash, a kill): it waits for the end of a pipe that only this
// process holds open.
class ScratchFolder {
 public:
  static const std::filesystem::path& Path() {
    static ScratchFolder folder;
    return folder.path_;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() / ("odemo-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[1]);
      // Out of the way of the terminal's signals and of whoever waits for
      // the end of the benchmarks' output.
      setsid();
      for (int fd = 0; fd <= 2; ++fd) close(fd);
      char c;
      while (read(ends[0], &c, 1) > 0) {
      }
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
      _exit(0);
    }
    close(ends[0]);
    if (pid > 0) keeper_ = ends[1];
    else close(ends[1]);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (keeper_ >= 0) close(keeper_);
  }

  std::filesystem::path path_;
  int keeper_ = -1;
};
// Made before main, while the program has one thread, so that the child
// may do what it likes.
inline const std::filesystem::path& kScratchAtStart = ScratchFolder::Path();

}  // namespace bench
