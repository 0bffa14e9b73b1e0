// The program on a real terminal: Enter answers the setup questions, the
// menu's colours reach the terminal, and the terminal is given back as it
// was found, whichever way the program ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_odemo.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pty {
  int master = -1, slave = -1;
  std::string slave_name;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (name) slave_name = name;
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

// In the child: runs odemo with `args` in folder `cwd`.
[[noreturn]] void Exec(const std::vector<std::string>& args, const std::string& cwd) {
  if (chdir(cwd.c_str()) != 0) _exit(127);
  std::string bin = ODEMO_BINARY;
  std::vector<char*> argv = {bin.data()};
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  _exit(127);
}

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
    Exec(args, cwd);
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

// odemo started as a person starts it: the terminal is its controlling
// terminal, standard input, output and error. Keys typed go in at the
// master side; everything it prints is collected from there.
struct Session {
  Pty pty;
  termios before{};
  pid_t pid = -1;
  std::string out;

  // `type_ahead` is typed once the program has taken the terminal and
  // before it reads: output is held with XOFF until then, so the program
  // cannot get to its first question first.
  Session(const std::vector<std::string>& args, const std::string& cwd,
          const std::string& type_ahead = "") {
    if (pty.slave < 0 || tcgetattr(pty.slave, &before) != 0) return;
    if (!type_ahead.empty()) Type("\x13");
    pid = fork();
    if (pid == 0) {
      setsid();
      int tty = open(pty.slave_name.c_str(), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
      for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
      // A show that outlives its test (killed for a timeout) ends by itself.
      alarm(120);
      Exec(args, cwd);
    }
    if (type_ahead.empty()) return;
    termios t{};
    for (int i = 0; i < 500; ++i) {
      if (tcgetattr(pty.slave, &t) == 0 && !(t.c_lflag & ICANON)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Type(type_ahead);
    Type("\x11");
  }
  ~Session() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void Type(const std::string& keys) {
    ssize_t n = write(pty.master, keys.data(), keys.size());
    (void)n;
  }

  // Reads what the program printed for up to `ms`, or until `until`
  // appears `times` times.
  bool Read(int ms, const std::string& until = "", int times = 1) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (!until.empty() && Count(until) >= times) return true;
      pollfd p{pty.master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        ssize_t n = read(pty.master, buf, sizeof buf);
        if (n > 0) out.append(buf, size_t(n));
      }
    }
    return !until.empty() && Count(until) >= times;
  }

  // Reads on until the show in `dir` has begun: its table cache is written
  // in full just before.
  void WaitForTheShow(const std::string& dir) {
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (std::filesystem::file_size(dir + "/AMBER.TAB", ec) == 224000) break;
      Read(10);
    }
    Read(100);
  }

  int Count(const std::string& s) const {
    int n = 0;
    for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 1)) ++n;
    return n;
  }

  // The exit code (128 + signal when killed by one), after at most ten
  // seconds, reading the output meanwhile.
  int Exit() {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      Read(10);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        Read(20);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  // The terminal's settings are those it had before the program started.
  bool Restored() const {
    termios now{};
    if (tcgetattr(pty.slave, &now) != 0) return false;
    return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag &&
           now.c_lflag == before.c_lflag && now.c_cflag == before.c_cflag &&
           now.c_cc[VMIN] == before.c_cc[VMIN] && now.c_cc[VTIME] == before.c_cc[VTIME];
  }
};

const std::vector<std::string> kHeadless = {"--headless", "--time", "10:00:00"};

std::vector<std::string> With(std::vector<std::string> args, const std::string& more) {
  args.push_back(more);
  return args;
}

// Enter typed three times answers the three questions; Esc typed during the
// show fades it out and ends the program.
TEST(Terminal, EnterAnswersTheMenuColoursShowAndEscEndsTheShow) {
  std::string dir = testing_odemo::MakeRunFolder("terminal-enter");
  Session s(kHeadless, dir, "\r\r\r");
  ASSERT_GT(s.pid, 0);
  s.WaitForTheShow(dir);
  s.Type("\x1b");
  EXPECT_EQ(s.Exit(), 0) << s.out;
  EXPECT_TRUE(s.Restored());
  // Each answer is echoed (13, then a line end); Enter took the defaults:
  // the rate question was asked, the show ran (its tables were computed
  // and cached), the banner came again at the end.
  EXPECT_EQ(s.Count("Choose: \r\r\n"), 3) << s.out;
  EXPECT_EQ(s.Count("Choose mixing rate:"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir + "/AMBER.TAB"));
  EXPECT_EQ(s.Count("Orvanta#3 - Amberfold"), 2) << s.out;

  // Each colour is set just before the text it is for (DOS colour 12 is
  // bright red, ANSI 91, and so on), in this order; the attributes are
  // reset after the last line.
  struct Coloured {
    const char* sgr;
    const char* text;
  };
  const Coloured kColoured[] = {
      {"\x1b[0;95m", "Orvanta#3 - Amberfold"},                      // 13, the banner
      {"\x1b[0;37m", "XMS driver detected."},                       // 7
      {"\x1b[0;91m", "\r\nIf you just want to use a soundblaster"},  // 12
      {"\x1b[0;92m", "\r\nChoose digital sound device:"},            // 10
      {"\x1b[0;93m", "\r\nChoose: "},                                // 14
      {"\x1b[0;97m", "\r\n\x1b[0;93mChoose mixing rate:"},           // 15, then 14
      {"\x1b[0;92m", "\r\nChoose: "},                                // 10
      {"\x1b[0;97m", "\r\nChoose song: "},                           // 15
      {"\x1b[0;95m", "\r\nChoose: "},                                // 13
  };
  size_t at = 0;
  for (const Coloured& c : kColoured) {
    size_t found = s.out.find(std::string(c.sgr) + c.text, at);
    ASSERT_NE(found, std::string::npos) << "no " << c.text << " after " << at;
    at = found + 1;
  }
  // Nothing changes the colour before the last banner.
  EXPECT_EQ(s.out.find("\x1b[", at), s.out.rfind("\x1b[0m"));
  EXPECT_GT(s.out.rfind("\x1b[0m"), s.out.rfind("Orvanta#3"));
}

// Every way out gives the terminal back: Ctrl+C at a question and during
// the show, SIGTERM during the show, a fatal error of the demo and of the
// sound module.
TEST(Terminal, RestoredAtEveryExit) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* type_ahead;  // typed before the first question
    const char* missing;     // data file taken away, or null
    const char* keys;        // typed at the end, or null
    int signal;              // sent at the end, or 0
    int exit_code;
    const char* printed;
  };
  const Case kCases[] = {
      {"Ctrl+C at the first question", kHeadless, "", nullptr, "\x03", 0, 128 + SIGINT,
       "interrupted"},
      {"Ctrl+C in the show", kHeadless, "\r\r\r", nullptr, "\x03", 0, 128 + SIGINT,
       "interrupted"},
      {"SIGTERM in the show", kHeadless, "\r\r\r", nullptr, nullptr, SIGTERM, 128 + SIGTERM,
       "interrupted"},
      {"no extended memory", With(kHeadless, "--no-xms"), "", nullptr, nullptr, 0, 1,
       "ODemo-Error: Unknown error"},
      {"the song file missing", kHeadless, "\r\r\r", "AMBER.TUN", nullptr, 0, 255,
       "File error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string dir = testing_odemo::MakeRunFolder("terminal-exit");
    if (c.missing) std::filesystem::remove(dir + "/" + c.missing);
    Session s(c.args, dir, c.type_ahead);
    ASSERT_GT(s.pid, 0);
    if (*c.type_ahead && !c.missing) {
      s.WaitForTheShow(dir);
    } else if (c.keys) {
      s.Read(5000, "Choose: ");
    }
    if (c.keys) s.Type(c.keys);
    if (c.signal) kill(s.pid, c.signal);
    EXPECT_EQ(s.Exit(), c.exit_code) << s.out;
    EXPECT_NE(s.out.find(c.printed), std::string::npos) << s.out;
    EXPECT_TRUE(s.Restored());
  }
}

// Every signal that ends the program gives the terminal back first and is
// then passed on: the exit status shows the signal (Ctrl+C, SIGTERM and
// SIGHUP end the show at its next wait with 128 + the signal, the others
// end it at once, killed by the signal). SIGXFSZ is ignored (a write past
// the file-size limit fails instead) and the show goes on to its Esc.
TEST(Terminal, EverySignalThatEndsTheProgramRestoresTheTerminal) {
  struct Case {
    int signal;
    bool killed;  // ended by the signal itself, not by an exit
    bool ends = true;
  };
  std::vector<Case> cases = {
      {SIGINT, false},  {SIGTERM, false}, {SIGHUP, false},  {SIGQUIT, true},   {SIGPIPE, true},
      {SIGUSR1, true},  {SIGUSR2, true},  {SIGALRM, true},  {SIGXCPU, true},   {SIGVTALRM, true},
      {SIGPROF, true},  {SIGXFSZ, false, false},
  };
#if !defined(ODEMO_SANITIZE)
  // The sanitizers' own handlers report crashes in their builds.
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS}) cases.push_back({sig, true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    std::string dir = testing_odemo::MakeRunFolder("terminal-signal");
    Session s(kHeadless, dir, "\r\r\r");
    ASSERT_GT(s.pid, 0);
    s.WaitForTheShow(dir);
    kill(s.pid, c.signal);
    if (!c.ends) {
      s.Read(300);
      ASSERT_EQ(waitpid(s.pid, nullptr, WNOHANG), 0) << "the show goes on";
      s.Type("\x1b");
    }
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(s.pid, &status, WNOHANG) != s.pid; ++i) s.Read(10);
    s.pid = -1;
    if (!c.ends) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else if (c.killed) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << status;
    }
    EXPECT_TRUE(s.Restored());
  }
}

// Answers typed while the questions wait: the scripted keys are left for the
// show (5 s into it, Esc ends it); keys typed during a headless show act as
// in a window; Ctrl+C at a question says so on a line of its own.
TEST(Terminal, TypedAnswersLeaveScriptedKeysForTheShow) {
  std::string dir = testing_odemo::MakeRunFolder("terminal-typed");
  Session s(With(With(kHeadless, "--keys"), "5:Esc"), dir);
  ASSERT_GT(s.pid, 0);
  for (int question = 1; question <= 3; ++question) {
    ASSERT_TRUE(s.Read(5000, "Choose: ", question)) << s.out;
    s.Read(50);
    s.Type("\r");
  }
  EXPECT_EQ(s.Exit(), 0) << s.out;
  EXPECT_EQ(s.Count("Choose: \r\r\n"), 3) << s.out;
}

TEST(Terminal, KeysTypedInAHeadlessShowActAsInAWindow) {
  std::string dir = testing_odemo::MakeRunFolder("terminal-show");
  Session s(With(With(With(kHeadless, "/D0"), "--keys"), "900000:!"), dir);
  ASSERT_GT(s.pid, 0);
  s.WaitForTheShow(dir);
  s.Type("\x1b[A!");  // a cursor key's sequence is not Esc; ! quits at once
  EXPECT_EQ(s.Exit(), 0) << s.out;
}

TEST(Terminal, InterruptAtAQuestionStartsANewLine) {
  std::string dir = testing_odemo::MakeRunFolder("terminal-interrupt");
  Session s(kHeadless, dir);
  ASSERT_GT(s.pid, 0);
  ASSERT_TRUE(s.Read(5000, "Choose: ")) << s.out;
  s.Read(50);
  s.Type("\x03");
  EXPECT_EQ(s.Exit(), 128 + SIGINT);
  EXPECT_NE(s.out.find("Choose: \r\nodemo: interrupted"), std::string::npos) << s.out;
}

TEST(Terminal, RestoredAfterTerminationAndABrokenPipe) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  ASSERT_TRUE(pty.Cooked());
  std::string dir = testing_odemo::MakeRunFolder("terminal");

  // Waiting for the first setup answer, the program is told to stop.
  int null_out = open("/dev/null", O_WRONLY);
  pid_t pid = Start(pty, null_out, kHeadless, dir);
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
  pid = Start(pty, pipe_fds[1], kHeadless, dir);
  close(pipe_fds[1]);
  status = Finish(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  EXPECT_TRUE(pty.Cooked());
}

}  // namespace
