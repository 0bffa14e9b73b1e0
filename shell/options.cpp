/*
 * Turns the program's arguments into display settings and setup answers. ParseOptions applies the
 * display switches to the shared scene state, while PresetAnswer looks up one question's character
 * on demand and changes nothing.
 */
#include "shell/options.h"

#include "platform/services/dos.h"
#include "scene/demo_state.h"
#include "support/text.h"

namespace demo {

using support::LeftPart;
using support::RightPart;
using support::UpperText;

void ParseOptions() {
  // Kept in 32 bits until it is clamped, so /F40 ends as 32. Without /F the current count stands,
  // and of several the last wins.
  int32_t count = spriteCount;
  for (int i = 1; i <= pc::ParamCount(); ++i) {
    support::Str255 a = UpperText(pc::ParamStr(i));
    support::Str255 head = LeftPart(a, 2);
    if (head == "/F" || head == "-F") count = support::TextToInt(RightPart(a, int16_t(a.size() - 2)));
    // These switches toggle, so giving one twice cancels it.
    if (a == "/R" || a == "-R") lowResolution = !lowResolution;
    if (a == "/L" || a == "-L") drifterBehindSprites = !drifterBehindSprites;
    if (a == "/N" || a == "-N") infoHidden = !infoHidden;
    if (a == "/S" || a == "-S") twoPixelSampling = !twoPixelSampling;
  }
  if (count < 0) count = 0;
  if (count > 32) count = 32;
  spriteCount = int16_t(count);
}

uint8_t PresetAnswer(int16_t question) {
  static const char kLetters[] = {'D', 'M', 'P'};
  if (question < 1 || question > 3) return kNoPreset;
  char letter = kLetters[question - 1];
  uint8_t result = kNoPreset;
  for (int i = 1; i <= pc::ParamCount(); ++i) {
    support::Str255 a = UpperText(pc::ParamStr(i));
    if (a.size() >= 2 && (a[0] == '/' || a[0] == '-') && a[1] == letter) {
      // "/D" alone has no character to take: it presets nothing.
      if (a.size() >= 3) result = uint8_t(a[2]);
    }
  }
  return result;
}

}  // namespace demo
