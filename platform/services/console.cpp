#include "platform/services/console.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/clock.h"
#include "platform/key_codes.h"
#include "platform/host/terminal.h"
#include "platform/services/bios.h"
#include "platform/services/keys.h"
#include "platform/services/runtime.h"

namespace pc {
namespace {

struct ConsoleState {
  uint8_t current = 7;
  bool capture = false;
  std::string captured;
  bool have_input = false;  // test input replaces standard input
  std::string input;
  size_t input_pos = 0;
  std::deque<uint8_t> keys;
  bool stdin_eof = false;
  bool mid_line = false;  // the last text written did not end its line
  int64_t terminal_polled = 0;
};

ConsoleState& Con() {
  static ConsoleState* state = new ConsoleState();
  return *state;
}

void Emit(const std::string& s) {
  ConsoleState& c = Con();
  if (c.capture) {
    c.captured += s;
    return;
  }
  TerminalWrite(s);
  if (!s.empty()) c.mid_line = s.back() != '\n';
}

// Keys typed on the terminal while the program shows graphics, as the
// window gives them (at the next instant of machine time, kept with the run's keys) (Enter 13, Backspace 8; the sequences of cursor and
// function keys are dropped). Looked at every 10 ms of machine time.
constexpr int64_t kTerminalPollNs = 10'000'000;

void TerminalKeys() {
  ConsoleState& c = Con();
  if (!InGraphicsMode() || c.have_input || c.stdin_eof) return;
  int64_t now = Now();
  if (now - c.terminal_polled < kTerminalPollNs && now >= c.terminal_polled) return;
  c.terminal_polled = now;
  uint8_t ch;
  int got;
  while ((got = TerminalRead(&ch, 0)) == 1) {
    uint8_t next;
    if (ch == kKeyEscape && TerminalRead(&next, 0) == 1) {
      if (next == '[' || next == 'O') {
        while (TerminalRead(&next, 0) == 1 && (next < 0x40 || next > 0x7E)) {}
        continue;
      }
      TypeKeyNext(kKeyEscape);
      ch = next;
    }
    if (ch == '\n') ch = kKeyEnter;
    else if (ch == 127) ch = kKeyBackspace;
    if (ch == kKeyEnter || ch == kKeyEscape || ch == kKeyBackspace || ch == kKeyTab || (ch >= 32 && ch < 127))
      TypeKeyNext(ch);
  }
  if (got < 0) c.stdin_eof = true;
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
  int r = TerminalRead(ch, timeout_ms);
  if (r == 0) *ch = 0;  // timed out or interrupted: not the end
  if (r > 0 && *ch) NoteConsoleKey(*ch);
  if (r >= 0) return true;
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
  c.mid_line = false;
  TerminalOpen();
  if (TerminalTyped()) {
    c.terminal_polled = INT64_MIN / 2;
    AddIdleHook(TerminalKeys);
  }
}

void CheckInterrupt() {
  if (int sig = TerminalTakeInterrupt()) {
    std::fprintf(stderr, "%sodemo: interrupted\n", Con().mid_line && !Con().capture ? "\n" : "");
    ExitProgram(128 + sig);
  }
}

void ConsoleRestore() { TerminalRestore(); }

void SetTextColour(uint8_t colour) {
  ConsoleState& c = Con();
  c.current = colour & 15;
  if (!c.capture) TerminalSetColour(c.current);
}

uint8_t TextColour() { return Con().current; }

void WriteText(const std::string& text) { Emit(text); }
void WriteLine(const std::string& text) { Emit(text + "\n"); }

bool ConsoleHasTypist() { return !Con().have_input && TerminalTyped(); }

void ConsolePushKey(uint8_t ch) {
  Con().keys.push_back(ch);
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
      IdleUntil(next_key);
      continue;
    }
    // Bounded: a signal that came before the wait began is seen at the next
    // idle, not after the next key.
    if (open && ReadInputByte(&ch, 50)) {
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
