// The virtual PC as a whole: brings every part up from a config and takes it
// down again, so tests can start from a clean machine.
#pragma once
#include "platform/options.h"

namespace pc {

// False, with a message, when something the config asks for cannot be had
// (a --data folder that is not there, a video that cannot be written, a
// --record folder that cannot be written into).
bool MachineInit(const MachineConfig& config, std::string* error = nullptr);
// Stops the tick, closes the display and audio, finishes recordings and
// restores the terminal. Safe to call more than once. keep_window: for a
// seek back (ProgramRewind), the window stays open for the next MachineInit.
void MachineShutdown(bool keep_window = false);
// main's loop: runs `program` on a machine of `config`, again from power-on
// at each seek back, until it ends; answers its exit code.
int MachineRun(MachineConfig config, const std::vector<std::string>& program_args, void (*program)());
const MachineConfig& Config();
// The run's keys delivered so far, in the --keys syntax, after a comment
// with the command line that replays the run headless from `file_name`
// (--keys @file_name): what --save-keys and --record's keys.txt hold.
std::string RunKeysText(const std::string& file_name);
// A part of the --record recording could not be written (said already on
// standard error; its index and sound files are removed at shutdown).
bool MachineRecordingFailed();

}  // namespace pc
