#include <set>

#include "main_loop_fixture.h"
#include "platform/devices/vga.h"
#include "scene/palettes.h"

TEST_F(MainLoopTest, OneFramePerTick) {
  Enter();
  demo::RunFrame();
  uint32_t tick = demo::lastTick;
  for (int i = 0; i < 20; ++i) {
    demo::RunFrame();
    EXPECT_EQ(demo::lastTick, pc::TickCount());
    EXPECT_NE(demo::lastTick, tick);
    EXPECT_LE(demo::lastTick - tick, 2u);
    tick = demo::lastTick;
  }
  // Scroll Lock: no wait, so many frames pass within a tick or two.
  pc::SetScrollLock(true);
  uint32_t start = pc::TickCount();
  for (int i = 0; i < 20; ++i) demo::RunFrame();
  EXPECT_LT(pc::TickCount() - start, 20u);
}

TEST_F(MainLoopTest, QuitFadeLowersTheSongVoices) {
  Enter();
  for (int i = 0; i < 3; ++i) demo::RunFrame();
  for (auto& v : sound::Voices) v.Volume = 31;
  Type(27);
  demo::RunFrame();  // the fade-in steps to 15: a fade-out of 4 frames
  EXPECT_EQ(demo::fadeOutSteps, 4);
  demo::RunFrame();  // the first quitting wait: 3 / 18 x 31 = 5.17
  EXPECT_EQ(sound::Voices[0].Volume, 5);
  EXPECT_EQ(sound::Voices[3].Volume, 5);
  EXPECT_EQ(sound::Voices[4].Volume, 31);
  // 9 / 18 x 31 = 15.5 goes to the even 16.
  demo::fadeOutSteps = 10;
  demo::RunFrame();
  EXPECT_EQ(sound::Voices[1].Volume, 16);
  // With Scroll Lock on the volumes stay as they are.
  pc::SetScrollLock(true);
  demo::RunFrame();
  EXPECT_EQ(sound::Voices[1].Volume, 16);
}

TEST_F(MainLoopTest, CountdownThenFadeOutThenANewScene) {
  Enter();
  demo::sceneCountdown = 3;
  for (int i = 0; i < 19; ++i) demo::RunFrame();  // fade-in done, countdown at 0
  EXPECT_EQ(demo::sceneCountdown, 0);
  EXPECT_EQ(demo::fadeOutSteps, 19 - 16);
  for (int i = 0; i < 2; ++i) demo::RunFrame();
  EXPECT_EQ(demo::fadeOutSteps, 1);
  demo::RunFrame();  // the fade-out reaches 0: a new scene in the same frame
  EXPECT_EQ(demo::fadeInSteps, 19);
  EXPECT_EQ(demo::fadeOutSteps, 19);
  EXPECT_GE(demo::sceneCountdown, 364);
  // The last fade-out step showed the dark palette.
  EXPECT_EQ(demo::fadePalette, demo::darkPalette);
}

TEST(SceneTiming, CountdownAndPhaseOfANewScene) {
  // Every count from 364 to 545 comes up, and no other.
  pc::SetRandSeed(1);
  std::set<int32_t> seen;
  for (int i = 0; i < 5000; ++i) {
    demo::NewSceneCountdown();
    seen.insert(demo::sceneCountdown);
  }
  EXPECT_EQ(seen.size(), 182u);
  EXPECT_EQ(*seen.begin(), 364);
  EXPECT_EQ(*seen.rbegin(), 545);
  // round(draw / 1000), halves to even: 0.5 gives 0, 1.5 and 2.5 give 2.
  const std::pair<uint32_t, int32_t> kPhases[] = {{0, 0},    {499, 0},    {500, 0},   {501, 1},
                                                  {1500, 2}, {2500, 2},   {3499, 3},  {5499, 5},
                                                  {5500, 6}, {6282, 6}};
  for (auto [draw, phase] : kPhases) EXPECT_EQ(demo::ScenePhase(draw), phase) << draw;
}

TEST_F(MainLoopTest, EntryClearsTheTitleAndShowsTheFirstFrame) {
  uint8_t* display = pc::DisplayMemory();
  std::memset(display, 0, 64000);
  for (int y = 100; y < 200; ++y) std::memset(display + y * 320, 40 + y % 20, 320);
  Enter();
  // The title's lower half became the source picture, recoloured.
  EXPECT_EQ(demo::sceneBuffer[32000 + 5], uint8_t((40 & 15) + 16));
  EXPECT_EQ(demo::fadeInSteps, 19);
  EXPECT_EQ(demo::fadeOutSteps, 19);
  EXPECT_TRUE(demo::headerDirty);
  EXPECT_FALSE(demo::quitRequested);
  EXPECT_EQ(demo::phaseA, support::Ext80(0));
  EXPECT_EQ(pc::VgaDac(), demo::darkPalette);
}

TEST_F(MainLoopTest, FlushKeyboardEmptiesTheBuffer) {
  for (char c : {'a', 'b', 'c'}) Type(c);
  demo::FlushKeyboard();
  EXPECT_FALSE(pc::Int16KeyWaiting());
  demo::FlushKeyboard();
}
