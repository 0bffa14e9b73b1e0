/*
 * Checks how command-line arguments become demo settings and preset answers. One path goes through
 * Parse, which resets the demo state, installs the arguments and has ParseOptions write the
 * globals that the tests read back. The other calls PresetAnswer, which looks the answer up in the
 * installed arguments by question number, so those tests skip ParseOptions.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/services/dos.h"
#include "scene/demo_state.h"

namespace {

// The reset has to come first: toggles flip what they find, so a setting left by the previous case
// would invert the next result.
void Parse(const std::vector<std::string>& args) {
  demo::DemoStateInit();
  pc::SetProgramArgs(args);
  demo::ParseOptions();
}

}  // namespace

TEST(ParseOptions, SpriteCount) {
  // Counts end up within 0 to 32, and text that is not wholly a number, such as "7X", gives 0.
  // "$10" is hexadecimal, hence 16. 100000 must be limited before it is narrowed: cut to 16 bits
  // it would be negative and end at 0, not 32.
  struct Case { std::vector<std::string> args; int16_t count; } cases[] = {
      {{}, 4}, {{"/F7"}, 7}, {{"-f12"}, 12}, {{"/F"}, 0}, {{"-F"}, 0}, {{"/F7X"}, 0},
      {{"/F40"}, 32}, {{"/F-3"}, 0}, {{"/F100000"}, 32}, {{"/F$10"}, 16}, {{"/F10", "/F3"}, 3},
      {{"/F-5", "/F40"}, 32}};
  for (const Case& c : cases) {
    Parse(c.args);
    EXPECT_EQ(demo::spriteCount, c.count) << (c.args.empty() ? "" : c.args.back());
  }
}

TEST(ParseOptions, TogglesAreWholeArguments) {
  Parse({"/r", "-L", "/n", "-s"});
  EXPECT_TRUE(demo::lowResolution);
  EXPECT_TRUE(demo::drifterBehindSprites);
  EXPECT_FALSE(demo::infoHidden);
  EXPECT_TRUE(demo::twoPixelSampling);
  Parse({"/R", "-r"});
  EXPECT_FALSE(demo::lowResolution);
  // "/LS" is neither L nor S, nor both, so the settings keep their starting values; infoHidden
  // starts out true.
  Parse({"/RX", "/LS"});
  EXPECT_FALSE(demo::lowResolution);
  EXPECT_FALSE(demo::drifterBehindSprites);
  EXPECT_TRUE(demo::infoHidden);
}

// Every switch in both forms, given twice mixed: a toggle comes back to its
// start, a third time switches it again; a value or preset is the last one.
TEST(ParseOptions, EachSwitchGivenTwiceInTheSlashAndMinusForms) {
  struct Toggle {
    char letter;
    bool* setting;
  };
  const Toggle kToggles[] = {{'R', &demo::lowResolution}, {'L', &demo::drifterBehindSprites},
                             {'N', &demo::infoHidden}, {'S', &demo::twoPixelSampling}};
  for (const Toggle& t : kToggles) {
    const std::string slash = std::string("/") + t.letter, minus = std::string("-") + char(std::tolower(t.letter));
    Parse({});
    // Read after an empty parse, so the loop holds whatever the defaults are.
    const bool start = *t.setting;
    for (const auto& args : {std::vector<std::string>{slash}, {minus}, {slash, minus}, {minus, slash},
                             {minus, minus}, {slash, minus, slash}}) {
      Parse(args);
      EXPECT_EQ(*t.setting, args.size() % 2 == 1 ? !start : start) << t.letter << " given " << args.size();
    }
  }
  Parse({"/F7", "-f9"});
  EXPECT_EQ(demo::spriteCount, 9);
  Parse({"-F9", "/f7"});
  EXPECT_EQ(demo::spriteCount, 7);
  struct Preset {
    int16_t question;
    std::vector<std::string> args;
    uint8_t answer;
  };
  for (const Preset& p : {Preset{1, {"/D2", "-d3"}, '3'}, Preset{1, {"-D3", "/d2"}, '2'},
                          Preset{2, {"/M1", "-m4"}, '4'}, Preset{2, {"-M4", "/m1"}, '1'},
                          Preset{3, {"/P1", "-p2"}, '2'}, Preset{3, {"-P2", "/p1"}, '1'}}) {
    pc::SetProgramArgs(p.args);
    EXPECT_EQ(demo::PresetAnswer(p.question), p.answer) << p.args[0] << " " << p.args[1];
  }
}

// A letter answer comes back in upper case, and a bare "/P" leaves the earlier "/p1" standing.
TEST(PresetAnswer, LastOneWinsAndIsUpperCased) {
  pc::SetProgramArgs({"/D2", "-d3", "/mx", "/p1", "/P"});
  EXPECT_EQ(demo::PresetAnswer(1), '3');
  EXPECT_EQ(demo::PresetAnswer(2), 'X');
  EXPECT_EQ(demo::PresetAnswer(3), '1');  // "/P" alone presets nothing
  pc::SetProgramArgs({"/dq"});
  EXPECT_EQ(demo::PresetAnswer(1), 'Q');
  pc::SetProgramArgs({});
  EXPECT_EQ(demo::PresetAnswer(1), demo::kNoPreset);
}
