#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/host/terminal.h"
#include "platform/sanitizers.h"

namespace pc {
namespace {

bool g_colour = false;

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

// The signals whose handlers are installed, and what was there before:
// every one whose default ends the program. SIGXFSZ is not among them: it
// is ignored, so that a write past the file-size limit fails (EFBIG) and is
// reported as any failed write is.
constexpr int kHandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
                                   SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGBUS,
                                   SIGFPE,  SIGILL,  SIGSYS};
constexpr int kSignalSlots = 65;
struct sigaction g_previous[kSignalSlots];

bool IsCrash(int sig) {
  return sig == SIGABRT || sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGSYS;
}

// Ctrl+C and polite termination end the program at its next wait, so that
// recordings are finished and the terminal restored; a second one, or a
// crash, ends it at once through the handler that was there before (the
// default, or a debugging tool's that reports the crash).
void OnSignal(int sig, siginfo_t* info, void*) {
  bool polite = sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
  if (polite && !g_interrupted) {
    g_interrupted = sig;
    return;
  }
  RestoreTerminalSignalSafe();
  sigaction(sig, &g_previous[sig], nullptr);
  // A fault comes again when the handler returns, now to the previous
  // handler with its true details; a sent signal is sent again.
  if (!IsCrash(sig) || !info || info->si_code <= 0) raise(sig);
}

// DOS colour order to ANSI: black blue green cyan red magenta brown grey.
const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool StdoutIsTerminal() {
#ifdef __EMSCRIPTEN__
  return false;  // node: the tests read its output
#else
  return isatty(STDOUT_FILENO);
#endif
}

}  // namespace

void TerminalOpen() {
  g_colour = StdoutIsTerminal() && !std::getenv("NO_COLOR");
  const bool take = isatty(STDIN_FILENO) && !g_termios_saved && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0;
  if (take) g_termios_saved = 1;
  g_interrupted = 0;
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : kHandledSignals) {
#if defined(ODEMO_SANITIZER_BUILD)
    // The sanitizers report crashes from their own handlers.
    if (IsCrash(sig)) continue;
#endif
    // A signal the caller chose to ignore (nohup, a background job) stays
    // ignored; one already handled here keeps the handler found first.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction == OnSignal) continue;
    g_previous[sig] = old;
    struct sigaction sa {};
    sa.sa_sigaction = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;  // no SA_RESTART: a blocking read returns to look at the flag
    sigaction(sig, &sa, nullptr);
  }
  // The terminal is taken only once the handlers that give it back are in
  // place: a signal in between would have left it without echo.
  if (take) {
    termios raw = g_saved_termios;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // Enter gives 13 as on the PC, not the line feed the terminal makes of it.
    raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
}

int TerminalTakeInterrupt() {
  int sig = g_interrupted;
  g_interrupted = 0;
  return sig;
}

void TerminalRestore() {
  RestoreTerminalSignalSafe();
  g_termios_saved = 0;
  g_colour_used = 0;
}

void TerminalWrite(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void TerminalSetColour(uint8_t colour) {
  if (!g_colour) return;
  g_colour_used = 1;
  int base = kAnsi[colour & 7];
  TerminalWrite("\x1b[0;" + std::to_string((colour & 8) ? 90 + base : 30 + base) + "m");
}

bool TerminalTyped() { return isatty(STDIN_FILENO); }

int TerminalRead(uint8_t* ch, int timeout_ms) {
#ifdef __EMSCRIPTEN__
  // node: standard input cannot be polled; the answers come as switches and
  // keys as --keys.
  (void)ch, (void)timeout_ms;
  return -1;
#endif
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return 0;  // timed out or interrupted
  return read(STDIN_FILENO, ch, 1) == 1 ? 1 : -1;
}

}  // namespace pc
