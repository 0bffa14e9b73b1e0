// The terminal the program was started on is given back as it was found,
// whichever way the program ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run_odemo.h"

namespace {

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (name) slave = open(name, O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  bool Cooked() const {
    termios t{};
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
};

// Starts odemo with the terminal as standard input and `out` as standard
// output; answers its process id.
pid_t Start(const Pty& pty, int out, const std::vector<std::string>& args, const std::string& cwd) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(pty.slave, 0);
    dup2(out, 1);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::string bin = ODEMO_BINARY;
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {bin.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the child, at most ten seconds; answers its wait status.
int Finish(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

TEST(Terminal, RestoredAfterTerminationAndABrokenPipe) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  ASSERT_TRUE(pty.Cooked());
  std::string dir = testing_odemo::MakeRunFolder("terminal");
  const std::vector<std::string> args = {"--headless", "--time", "10:00:00"};

  // Waiting for the first setup answer, the program is told to stop.
  int null_out = open("/dev/null", O_WRONLY);
  pid_t pid = Start(pty, null_out, args, dir);
  close(null_out);
  bool raw = false;
  for (int i = 0; i < 500 && !raw; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    raw = !pty.Cooked();
  }
  EXPECT_TRUE(raw) << "the program did not take the terminal";
  kill(pid, SIGTERM);
  int status = Finish(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_TRUE(pty.Cooked());

  // Standard output is a pipe nobody reads any more: the first line kills it.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  pid = Start(pty, pipe_fds[1], args, dir);
  close(pipe_fds[1]);
  status = Finish(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  EXPECT_TRUE(pty.Cooked());
}
