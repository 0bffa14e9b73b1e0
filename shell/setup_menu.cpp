/*
 * Asks up to three questions on the text console and leaves the answers in sound::DeviceFlags,
 * chosenRate and chosenSongFile; no sound hardware is touched here. Each question prints its
 * choices and goes through ReadAnswer, whose key set admits Enter and Space as the default answer.
 * SetupMenuInit supplies the values that stand when the later questions are skipped.
 */
#include "shell/setup_menu.h"

#include <string_view>

#include "platform/services/console.h"
#include "platform/services/runtime.h"
#include "shell/options.h"
#include "sound/devices.h"
#include "sound/song_file.h"

namespace demo {

uint16_t chosenRate;
support::Str255 chosenSongFile;

void SetupMenuInit() {
  chosenRate = sound::song_file::kSongRateHz;
  chosenSongFile.clear();
}

namespace {

using pc::SetTextColour;
using pc::WriteLine;
using pc::WriteText;

// The key sets hold only the capital Q, so a typed q has to be raised before the search; digits,
// Enter and Space pass unchanged.
uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c; }

// A preset in the key set is taken as if typed; otherwise keys are read
// until one is in the set. The answer is echoed.
uint8_t ReadAnswer(int16_t question, std::string_view keys) {
  // kNoPreset, 255, is in no key set, so it leads to the keyboard just like a preset that does not
  // fit the question.
  uint8_t a = PresetAnswer(question);
  while (keys.find(char(a)) == std::string_view::npos) a = Upper(pc::ReadKeyChar());
  WriteText(std::string(1, char(a)));
  WriteLine();
  return a;
}

}  // namespace

void SetupMenu() {
  sound::DeviceFlags = 0;
  chosenRate = sound::song_file::kSongRateHz;

  SetTextColour(12);
  WriteLine();
  WriteLine("If you just want to use a soundblaster, and don't care");
  WriteLine("about the specific settings, press [ENTER] twice.");

  SetTextColour(10);
  WriteLine();
  WriteLine("Choose digital sound device: (speaker beeps are seperate)");
  WriteLine("  0-No sound.");
  WriteLine("  1-SoundBlaster/compatable (8-bit sound) (default)");
  WriteLine("  2-Adlib/compatable        (6-bit sound)");
  WriteLine("  3-Internal Speaker        (1-bit sound)");
  WriteLine("  Q-Quit.");

  SetTextColour(14);
  WriteLine();
  WriteText("Choose: ");
  uint8_t a = ReadAnswer(1, std::string_view("\r 0123Q", 7));
  if (a == 'Q') pc::ExitProgram(0);
  switch (a) {
    case '2': sound::DeviceFlags = sound::kAdlib; break;
    case '3': sound::DeviceFlags = sound::kPcSpeaker; break;
    case '0': sound::DeviceFlags = 0; break;
    // Takes 1, Enter and Space; Q has already left the program.
    default: sound::DeviceFlags = sound::kSoundBlaster;
  }

  SetTextColour(15);
  if (sound::DeviceFlags == sound::kPcSpeaker) {
    WriteLine();
    WriteLine(" Please note that the internal speaker doesn't do the sound");
    WriteLine("justice (in fact, you probably won't be able to make much");
    WriteLine("of it out) You probably would enjoy silence more...");
  }
  // Without a device the rate stays at kSongRateHz and the song name stays as it was, empty after
  // SetupMenuInit.
  if (sound::DeviceFlags == 0) return;

  WriteLine();
  SetTextColour(14);
  WriteLine("Choose mixing rate: (High=good sound,  Low=fast graphics)");
  WriteLine("                     [depending on your computer speed]");
  WriteLine("  0 -   4,000hz  (worst sound)");
  WriteLine("  1 -   6,000hz");
  WriteLine("  2 -   8,000hz  (try this if too slow)");
  WriteLine("  3 -  10,000hz");
  WriteLine("  4 -  11,000hz  (default)");
  WriteLine("  5 -  12,000hz");
  WriteLine("  6 -  14,000hz");
  WriteLine("  7 -  16,000hz  (best sound, slowest graphics)");
  WriteLine("[or press enter for 11,000hz]");

  SetTextColour(10);
  WriteLine();
  WriteText("Choose: ");
  a = ReadAnswer(2, "\r 01234567");
  static const uint16_t kRates[8] = {4000, 6000, 8000, 10000, 11000, 12000, 14000, 16000};
  // Digit 5 picks kRates[5], 12,000, so the table must follow the order of the printed lines.
  // Enter and Space give 11,000, not the 11,025 that chosenRate held before.
  chosenRate = (a >= '0' && a <= '7') ? kRates[a - '0'] : 11000;

  SetTextColour(15);
  WriteLine();
  WriteLine("Choose song: ");
  WriteLine("  1 -  \"Amberfold\"");
  WriteLine("  2 -  \"SkyLance\"");
  WriteLine("[or press enter for \"Amberfold\"]");

  SetTextColour(13);
  WriteLine();
  WriteText("Choose: ");
  a = ReadAnswer(3, "\r 12");
  // Enter and Space fall to the first song along with 1.
  chosenSongFile = a == '2' ? "SKYLANCE.TUN" : "AMBER.TUN";
}

}  // namespace demo
