// The text console on the terminal: the 16 text colours as ANSI colours when
// standard output is a terminal (not when NO_COLOR is set), single keys read
// without Enter or echo, standard input byte by byte when it is not a
// terminal. The terminal is restored on every way out.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

void ConsoleInit();
void ConsoleRestore();  // terminal back as found (also from signals)
// Ends the program (exit code 128 + signal) when Ctrl+C or a termination
// signal came; called at every idle.
void CheckInterrupt();

void SetTextColour(uint8_t colour);
uint8_t TextColour();
void WriteText(const std::string& text);
void WriteLine(const std::string& text = "");

// Someone types at a terminal on standard input: the setup answers come from
// there, and scripted keys are left for the show.
bool ConsoleHasTypist();

// A key for the console (scripted keys in text mode go here).
void ConsolePushKey(uint8_t ch);
bool KeyWaiting();
// Waits for one key. At the end of input with nothing left to come, the
// program ends with a message (exit code 1).
uint8_t ReadKeyChar();

// For tests: take what has been written so far, and feed input.
void ConsoleCapture(bool on);
std::string ConsoleTakeOutput();
void ConsoleSetInput(const std::string& bytes);

}  // namespace pc
