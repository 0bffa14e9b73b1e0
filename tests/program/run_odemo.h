// Runs the built odemo as a user would and collects what it printed.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A program that is not a test (the golden runs) defines
// ODEMO_RUNS_WITHOUT_GTEST and removes its folders itself.
#if !defined(ODEMO_RUNS_WITHOUT_GTEST)
#include <gtest/gtest.h>
#endif

namespace testing_odemo {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The program RunOdemo starts: the built odemo, or another build of it (the
// golden runs check the WebAssembly build's node program this way).
inline std::string& OdemoProgram() {
  static std::string program = ODEMO_BINARY;
  return program;
}

// How a run differs from a plain one.
struct RunSetting {
  std::string binary;  // empty: OdemoProgram()
  std::vector<std::string> env;  // "NAME=value" set, "NAME" taken away
  bool unprivileged = false;     // run as user nobody when the tests run as root
  unsigned limit_s = 0;          // a run still going after this is ended by SIGALRM (142)
  uint64_t file_size_limit = 0;  // bytes, as `ulimit -f` sets it; 0: none
};
inline RunSetting TimeLimit(unsigned seconds) {
  RunSetting s;
  s.limit_s = seconds;
  return s;
}

// Runs odemo with `args` in folder `cwd`, feeding `input` on standard input.
inline RunResult RunOdemo(const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& input = "", const RunSetting& setting = {}) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    // The user's own settings file stays out of the tests.
    setenv("XDG_CONFIG_HOME", "/nonexistent-odemo-test-config", 1);
    for (const std::string& e : setting.env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) unsetenv(e.c_str());
      else setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    if (setting.unprivileged && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (setting.limit_s) alarm(setting.limit_s);  // kept across exec
    if (setting.file_size_limit) {
      const rlimit limit{rlim_t(setting.file_size_limit), rlim_t(setting.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    std::vector<char*> argv;
    std::string bin = setting.binary.empty() ? OdemoProgram() : setting.binary;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  ssize_t ignored = write(in_pipe[1], input.data(), input.size());
  (void)ignored;
  close(in_pipe[1]);
  // Drain both pipes (stderr is small; read it after stdout).
  char buf[65536];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) result.out.append(buf, size_t(n));
  while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) result.err.append(buf, size_t(n));
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

#if !defined(ODEMO_RUNS_WITHOUT_GTEST)
// The folders made for the test that runs now, removed when it passes (a
// failed test's are kept to look at).
class RunFolders : public ::testing::EmptyTestEventListener {
 public:
  static RunFolders& Of() {
    static RunFolders* folders = [] {
      auto* f = new RunFolders;
      ::testing::UnitTest::GetInstance()->listeners().Append(f);  // owned by gtest from here
      return f;
    }();
    return *folders;
  }
  void Add(const std::filesystem::path& dir) { made_.push_back(dir); }

 private:
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (test.result()->Passed()) {
      std::error_code ignored;
      for (const auto& dir : made_) std::filesystem::remove_all(dir, ignored);
    }
    made_.clear();
  }
  std::vector<std::filesystem::path> made_;
};
#endif

// A fresh folder with copies of the built data files (those that exist).
// One made inside a test is removed when the test passes; one made for a
// whole suite is the suite's to remove.
inline std::string MakeRunFolder(const std::string& name, bool with_data = true) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("odemo-test-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
#if !defined(ODEMO_RUNS_WITHOUT_GTEST)
  if (::testing::UnitTest::GetInstance()->current_test_info()) RunFolders::Of().Add(dir);
#endif
  if (with_data && fs::exists(ODEMO_DATA_DIR)) {
    for (const auto& e : fs::directory_iterator(ODEMO_DATA_DIR))
      if (e.is_regular_file() && e.path().filename() != "AMBER.TAB")
        fs::copy_file(e.path(), dir / e.path().filename());
  }
  return dir.string();
}

}  // namespace testing_odemo
