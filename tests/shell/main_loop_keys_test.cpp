#include <algorithm>
#include <cmath>

#include "main_loop_fixture.h"
#include "scene/drifter.h"
#include "scene/palettes.h"

using demo::sprites;

TEST_F(MainLoopTest, EscDuringTheFadeInFadesOutFromWhereItStands) {
  Enter();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(demo::RunFrame());
  Type(27);  // read in the frame whose fade-in step leaves 12
  ASSERT_TRUE(demo::RunFrame());
  EXPECT_EQ(demo::fadeInSteps, 12);
  EXPECT_EQ(demo::fadeOutSteps, 7);
  EXPECT_TRUE(demo::quitRequested);
  EXPECT_TRUE(std::all_of(demo::darkPalette.begin(), demo::darkPalette.end(),
                          [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(FramesToEnd(), 7);
}

TEST_F(MainLoopTest, EscInTheFrameOfASceneChangeFadesOutFully) {
  Enter();
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(demo::RunFrame());
  // The countdown has run out and the fade-out ends in this frame: a new
  // scene starts, and the Esc read in the same frame finds the fade-in at 19.
  demo::sceneCountdown = 0;
  demo::fadeOutSteps = 1;
  Type('q');
  ASSERT_TRUE(demo::RunFrame());
  EXPECT_EQ(demo::fadeInSteps, 19);
  EXPECT_EQ(demo::fadeOutSteps, 19);
  EXPECT_EQ(FramesToEnd(), 19);
}

TEST_F(MainLoopTest, BangEndsAfterTheCurrentFrame) {
  Enter();
  ASSERT_TRUE(demo::RunFrame());
  Type('!');
  EXPECT_FALSE(demo::RunFrame());
  EXPECT_EQ(demo::fadeOutSteps, 0);
}

TEST_F(MainLoopTest, SpriteCountStopsAtItsLimits) {
  Enter();
  demo::spriteCount = 0;
  Type('[');
  demo::RunFrame();
  EXPECT_EQ(demo::spriteCount, 0);
  Type(']');
  demo::RunFrame();
  EXPECT_EQ(demo::spriteCount, 1);
  demo::spriteCount = 32;
  Type(']');
  demo::RunFrame();
  EXPECT_EQ(demo::spriteCount, 32);
  Type('[');
  demo::RunFrame();
  EXPECT_EQ(demo::spriteCount, 31);
}

TEST_F(MainLoopTest, KindsAndWingsReachAllThirtyTwoSprites) {
  Enter();
  demo::spriteCount = 2;
  for (int n = 1; n <= 32; ++n) sprites[n].kind = sprites[n].wing = 99;
  Type('c');
  demo::RunFrame();
  for (int n = 1; n <= 32; ++n) EXPECT_LT(sprites[n].kind, 27) << n;
  // F switches the sync on (wings as they are), then off: every wing anew.
  for (int n = 3; n <= 32; ++n) sprites[n].wing = 99;
  Type('F');
  demo::RunFrame();
  EXPECT_TRUE(demo::syncSpriteFrames);
  EXPECT_EQ(sprites[32].wing, 99);
  Type('f');
  demo::RunFrame();
  EXPECT_FALSE(demo::syncSpriteFrames);
  for (int n = 1; n <= 32; ++n) EXPECT_LT(sprites[n].wing, 4) << n;
}

TEST_F(MainLoopTest, TwoKeysInOneFrameRunOnlyTheFirst) {
  Enter();
  Type('r');
  Type('S');
  demo::RunFrame();
  EXPECT_TRUE(demo::lowResolution);
  EXPECT_FALSE(demo::twoPixelSampling);
  EXPECT_FALSE(pc::Int16KeyWaiting());
  demo::RunFrame();
  EXPECT_FALSE(demo::twoPixelSampling);
}

TEST_F(MainLoopTest, ToggleKeys) {
  Enter();
  struct Case {
    char key;
    bool* flag;
  };
  for (Case c : {Case{'L', &demo::drifterBehindSprites}, Case{'r', &demo::lowResolution},
                 Case{'s', &demo::twoPixelSampling}, Case{'T', &demo::infoHidden}}) {
    bool before = *c.flag;
    Type(c.key);
    demo::RunFrame();
    EXPECT_NE(*c.flag, before) << c.key;
  }
  // T asks for the header: the next frame draws it at display row 3.
  EXPECT_TRUE(demo::headerDirty);
  Type('I');
  demo::RunFrame();
  EXPECT_GE(demo::drifterKind, 1);
  EXPECT_EQ(demo::drifterRow, -19);
}

TEST_F(MainLoopTest, SpaceRightAfterASceneChangeMakesAnother) {
  Enter();
  demo::RunFrame();
  Type(' ');
  demo::RunFrame();
  EXPECT_EQ(demo::fadeInSteps, 19);
  int16_t countdown = int16_t(demo::sceneCountdown);
  EXPECT_GE(countdown, 364);
  EXPECT_LE(countdown, 545);
  EXPECT_EQ(demo::phaseA, demo::phaseB);
  EXPECT_EQ(demo::phaseA, support::RoundToIntegral(demo::phaseA));
  Type(' ');
  demo::RunFrame();
  EXPECT_EQ(demo::fadeInSteps, 19);  // lowered to 18 by the frame, then a new scene
}
