/*
 * Feeds argument lists to the option parser and checks the demo globals it sets, then checks the
 * preset answers that the same arguments supply to the setup questions.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include "platform/services/dos.h"
#include "scene/demo_state.h"

namespace {

void Parse(const std::vector<std::string>& args) {
  // Toggles flip the current value, so each parse has to start from the defaults.
  demo::DemoStateInit();
  pc::SetProgramArgs(args);
  demo::ParseOptions();
}

}  // namespace

TEST(ParseOptions, SpriteCount) {
  // Without /F the count stays 4, but a malformed number such as "/F7X" gives 0. Values are
  // limited to 0..32, "$10" is read as hexadecimal 16, and the last /F wins.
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
  // Both letter cases and both prefixes name the same toggle, so this pair flips it twice, back to
  // false.
  Parse({"/R", "-r"});
  EXPECT_FALSE(demo::lowResolution);
  Parse({"/RX", "/LS"});
  EXPECT_FALSE(demo::lowResolution);
  EXPECT_FALSE(demo::drifterBehindSprites);
  EXPECT_TRUE(demo::infoHidden);
}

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
