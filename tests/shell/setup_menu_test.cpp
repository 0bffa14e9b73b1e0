/*
 * Runs the setup dialogue on a headless machine with scripted keys and program arguments, then
 * checks the chosen device, mixing rate and song as well as the printed text. The questions come
 * in that order, and each takes a preset if it is a valid answer, otherwise keys from the input.
 */
#include "shell/setup_menu.h"

#include <gtest/gtest.h>

#include "platform/services/console.h"
#include "platform/services/dos.h"
#include "platform/machine.h"
#include "platform/services/runtime.h"
#include "sound/devices.h"
#include "tests/common/test_support.h"

class SetupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::StartHeadlessMachine();
    // The song name is a global that outlives a test, and the no-sound case expects it to be
    // empty.
    demo::chosenSongFile.clear();
  }
  void TearDown() override { test_support::StopMachine(); }
  std::string Run(const std::string& input, const std::vector<std::string>& args = {}) {
    pc::ConsoleSetInput(input);
    pc::SetProgramArgs(args);
    demo::SetupMenu();
    return pc::ConsoleTakeOutput();
  }
};

TEST_F(SetupMenuTest, EnterThreeTimesGivesTheDefaults) {
  std::string out = Run("\r\r\r");
  EXPECT_EQ(sound::DeviceFlags, 1);
  EXPECT_EQ(demo::chosenRate, 11000);
  EXPECT_EQ(demo::chosenSongFile, "AMBER.TUN");
  EXPECT_NE(out.find("  2 -  \"SkyLance\"\n"), std::string::npos);
  EXPECT_EQ(pc::TextColour(), 13);
}

TEST_F(SetupMenuTest, AnswersMapToSettings) {
  // Keys that are no answer are skipped: in "1x95y2" the x and 9 are passed over, 5 picks 12000, y
  // is passed over and 2 picks the second song. In "3 1" the space takes the default rate, as
  // Enter does.
  struct Case { const char* keys; uint16_t flags; uint16_t rate; const char* song; } cases[] = {
      {"122", 1, 8000, "SKYLANCE.TUN"}, {"27\r", 2, 16000, "AMBER.TUN"},
      {"3 1", 4, 11000, "AMBER.TUN"}, {"1x95y2", 1, 12000, "SKYLANCE.TUN"}};
  for (const Case& c : cases) {
    Run(c.keys);
    EXPECT_EQ(sound::DeviceFlags, c.flags) << c.keys;
    EXPECT_EQ(demo::chosenRate, c.rate) << c.keys;
    EXPECT_EQ(demo::chosenSongFile, c.song) << c.keys;
  }
}

TEST_F(SetupMenuTest, NoSoundAsksOneQuestion) {
  std::string out = Run("0");
  EXPECT_EQ(sound::DeviceFlags, 0);
  // With no device the rate and song questions are skipped, and the rate is set to 11025, not the
  // menu default of 11000.
  EXPECT_EQ(demo::chosenRate, 11025);
  EXPECT_EQ(demo::chosenSongFile, "");
  EXPECT_EQ(out.find("mixing rate"), std::string::npos);
  EXPECT_EQ(pc::TextColour(), 15);
}

TEST_F(SetupMenuTest, SpeakerNoteComesBeforeTheRateQuestion) {
  std::string out = Run("3\r\r");
  size_t note = out.find(" Please note that the internal speaker doesn't do the sound\n"
                         "justice (in fact, you probably won't be able to make much\n"
                         "of it out) You probably would enjoy silence more...\n");
  ASSERT_NE(note, std::string::npos);
  EXPECT_LT(note, out.find("Choose mixing rate"));
}

TEST_F(SetupMenuTest, QuitOnlyInTheFirstQuestion) {
  try {
    Run("q");
    FAIL() << "no exit";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  // Device 1, then q is ignored and Enter takes the default rate, then q is ignored again and 1
  // picks the first song.
  Run("1q\rq1");  // Q is not accepted by the rate and song questions
  EXPECT_EQ(demo::chosenRate, 11000);
  EXPECT_EQ(demo::chosenSongFile, "AMBER.TUN");
}

TEST_F(SetupMenuTest, PresetsAnswerWithoutKeysAndForeignOnesAreIgnored) {
  // The input is empty, so all three answers must come from the presets.
  std::string out = Run("", {"/D2", "/M3", "/P2"});
  EXPECT_EQ(sound::DeviceFlags, 2);
  EXPECT_EQ(demo::chosenRate, 10000);
  EXPECT_EQ(demo::chosenSongFile, "SKYLANCE.TUN");
  EXPECT_NE(out.find("Choose: 2\n"), std::string::npos);
  EXPECT_NE(out.find("Choose: 3\n"), std::string::npos);
  // 9 is not a device answer, so the question falls back to the typed 1.
  out = Run("1\r\r", {"/D9"});
  EXPECT_EQ(sound::DeviceFlags, 1);
  EXPECT_NE(out.find("Choose: 1\n"), std::string::npos);
}
