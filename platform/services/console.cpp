#include "platform/services/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/clock.h"
#include "platform/services/keys.h"
#include "platform/services/runtime.h"

namespace pc {
namespace {

struct ConsoleState {
  bool colour = false;
  uint8_t current = 7;
  bool capture = false;
  std::string captured;
  bool have_input = false;  // test input replaces standard input
  std::string input;
  size_t input_pos = 0;
  std::deque<uint8_t> keys;
  bool stdin_eof = false;
};

ConsoleState& Con() {
  static ConsoleState* state = new ConsoleState();
  return *state;
}

// The terminal as found, restored on every way out (signals included).
struct termios g_saved_termios;
volatile sig_atomic_t g_termios_saved = 0;
volatile sig_atomic_t g_colour_used = 0;

void RestoreTerminalSignalSafe() {
  if (g_colour_used) {
    static const char reset[] = "\x1b[0m";
    ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);
    (void)ignored;
  }
  if (g_termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

volatile sig_atomic_t g_interrupted = 0;

// Ctrl+C and polite termination end the program at its next wait, so that
// recordings are finished and the terminal restored; a second one, or a
// crash, ends it at once.
void OnSignal(int sig) {
  bool polite = sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
  if (polite && !g_interrupted) {
    g_interrupted = sig;
    return;
  }
  RestoreTerminalSignalSafe();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void Emit(const std::string& s) {
  ConsoleState& c = Con();
  if (c.capture) {
    c.captured += s;
    return;
  }
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

// DOS colour order to ANSI: black blue green cyan red magenta brown grey.
const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string ColourCode(uint8_t colour) {
  int base = kAnsi[colour & 7];
  return "\x1b[0;" + std::to_string((colour & 8) ? 90 + base : 30 + base) + "m";
}

// One byte of standard input (or test input); false at its end.
bool ReadInputByte(uint8_t* ch, int timeout_ms) {
  ConsoleState& c = Con();
  if (c.have_input) {
    if (c.input_pos >= c.input.size()) return false;
    *ch = uint8_t(c.input[c.input_pos++]);
    return true;
  }
  if (c.stdin_eof) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r <= 0) {
    *ch = 0;  // timed out or interrupted: not the end
    return true;
  }
  ssize_t n = read(STDIN_FILENO, ch, 1);
  if (n == 1) return true;
  c.stdin_eof = true;
  return false;
}

}  // namespace

void ConsoleInit() {
  ConsoleState& c = Con();
  c.keys.clear();
  c.current = 7;
  c.stdin_eof = false;
  c.have_input = false;
  c.colour = isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR");
  if (isatty(STDIN_FILENO) && !g_termios_saved && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) {
    g_termios_saved = 1;
    termios raw = g_saved_termios;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // Enter gives 13 as on the PC, not the line feed the terminal makes of it.
    raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  g_interrupted = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
    // A signal the caller chose to ignore (nohup, a background job) stays
    // ignored.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns to look at the flag
    sigaction(sig, &sa, nullptr);
  }
}

void CheckInterrupt() {
  if (g_interrupted) {
    int sig = g_interrupted;
    g_interrupted = 0;
    std::fprintf(stderr, "odemo: interrupted\n");
    ExitProgram(128 + sig);
  }
}

void ConsoleRestore() {
  RestoreTerminalSignalSafe();
  g_termios_saved = 0;
  g_colour_used = 0;
}

void SetTextColour(uint8_t colour) {
  ConsoleState& c = Con();
  c.current = colour & 15;
  if (c.colour && !c.capture) {
    g_colour_used = 1;
    Emit(ColourCode(c.current));
  }
}

uint8_t TextColour() { return Con().current; }

void WriteText(const std::string& text) { Emit(text); }
void WriteLine(const std::string& text) { Emit(text + "\n"); }

void ConsolePushKey(uint8_t ch) {
  Con().keys.push_back(ch);
  Wake();
}

bool KeyWaiting() {
  ConsoleState& c = Con();
  if (!c.keys.empty()) return true;
  uint8_t ch;
  if (NextScriptedKeyTime() == INT64_MAX && ReadInputByte(&ch, 0) && ch) {
    c.keys.push_back(ch);
    return true;
  }
  return false;
}

uint8_t ReadKeyChar() {
  ConsoleState& c = Con();
  for (;;) {
    if (!c.keys.empty()) {
      uint8_t ch = c.keys.front();
      c.keys.pop_front();
      return ch;
    }
    // Typed or piped input comes first, without waiting.
    uint8_t ch;
    bool open = ReadInputByte(&ch, 0);
    if (open && ch) return ch;
    int64_t next_key = NextScriptedKeyTime();
    if (next_key != INT64_MAX) {
      if (IsVirtualClock()) {
        IdleUntil(next_key);
      } else {
        int64_t wait_ms = std::clamp<int64_t>((next_key - Now()) / 1'000'000, 0, 10);
        if (open && ReadInputByte(&ch, int(wait_ms)) && ch) return ch;
        if (!open) IdleUntil(std::min(next_key, Now() + 10'000'000));
        RunIdleHooks();
      }
      continue;
    }
    // Bounded even in virtual time: a signal that came before the wait
    // began is seen at the next idle, not after the next key.
    if (open && ReadInputByte(&ch, IsVirtualClock() ? 50 : 10)) {
      if (ch) return ch;
      RunIdleHooks();
      continue;
    }
    std::fprintf(stderr, "odemo: end of input while waiting for a key\n");
    ExitProgram(1);
  }
}

void ConsoleCapture(bool on) {
  Con().capture = on;
  Con().captured.clear();
}

std::string ConsoleTakeOutput() {
  std::string s;
  s.swap(Con().captured);
  return s;
}

void ConsoleSetInput(const std::string& bytes) {
  ConsoleState& c = Con();
  c.have_input = true;
  c.input = bytes;
  c.input_pos = 0;
}

}  // namespace pc
