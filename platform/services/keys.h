// Scripted keys (--keys): typed at machine times into whatever the program
// reads at that moment, the console in text mode, the BIOS keyboard buffer in
// graphics mode.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/options.h"

namespace pc {

// `replayed`: the keys of a run gone back to (a seek back); the first key
// typed then replaces those still to come.
void ScriptedKeysInit(const std::vector<ScriptedKey>& keys, bool replayed = false);
// The keys delivered so far, scripted and typed, in time order; and all of
// them, those still to come too.
std::vector<ScriptedKey> DeliveredKeys();
const std::vector<ScriptedKey>& AllKeys();
// Machine time of the next scripted key (INT64_MAX when none is left, and in
// text mode while a terminal is on standard input).
int64_t NextScriptedKeyTime();
// Delivers one key now, to the console or the keyboard buffer.
void DeliverKey(uint16_t code);
// A key the host typed (a window's, the terminal's, the page's): delivered as
// a scripted key at the next instant of machine time, so that a headless run
// given the same key at that time (--keys) goes the same way; while the
// program looks at its keyboard (KeyboardLook), at once, at that instant (a
// headless run delivers a key due then before the look). Answers that time.
int64_t TypeKeyNext(uint16_t code);
// A key the console read from the terminal or piped input (a setup
// answer), at the machine time it was read: kept with the run's keys as
// delivered, so that a replay answers the same.
void NoteConsoleKey(uint16_t code);
// The host's Scroll Lock is `on`: a toggle is typed when the machine's
// state, with the toggles still to come, differs.
void TypeScrollLock(bool on);

}  // namespace pc
