#include "scene/sprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/services/bios.h"
#include "scene_fixture.h"

using demo::sprites;

class SpriteTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    for (int i = 0; i < 3; ++i) {
      wings_[i] = Image(1, 1, {uint8_t(201 + i)});
      gfx::WingImages[i] = wings_[i].data();
    }
    for (int k = 0; k < 36; ++k) {
      kinds_[k] = Image(1, 1, {uint8_t(100 + k)});
      gfx::KindImages[k] = kinds_[k].data();
    }
    pc::SetTickCount(1);  // odd: no steering unless a test asks for it
  }
  // A still sprite at (x, y).
  static demo::Sprite Still(double x, double y) {
    demo::Sprite s;
    s.x = support::Real6(support::Ext80::FromDouble(x));
    s.y = support::Real6(support::Ext80::FromDouble(y));
    return s;
  }
  // The values of the next draws for a seed.
  static std::vector<uint32_t> Draws(uint32_t seed, std::vector<uint32_t> ranges) {
    pc::SetRandSeed(seed);
    for (uint32_t& r : ranges) r = pc::Random(r);
    pc::SetRandSeed(seed);
    return ranges;
  }
  // Seeds the generator so that none of the next draws (of these ranges)
  // is 0: no chance event (a kind change, a new target) gets in the way.
  static uint32_t SeedWithoutChance(std::vector<uint32_t> ranges) {
    for (uint32_t seed = 1000;; ++seed) {
      std::vector<uint32_t> d = Draws(seed, ranges);
      if (std::find(d.begin(), d.end(), 0u) == d.end()) return seed;
    }
  }
  uint8_t At(int x, int y) { return Screen()[y * 320 + x]; }

  std::vector<uint8_t> wings_[3], kinds_[36];
};

TEST_F(SpriteTest, InitGivesEverySpriteItsStartValues) {
  demo::InitSprites();
  for (int n = 1; n <= 32; ++n) {
    const demo::Sprite& s = sprites[n];
    const double x = s.x.value().ToDouble(), y = s.y.value().ToDouble();
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 239);
    EXPECT_EQ(x, std::floor(x));
    EXPECT_TRUE(y == 20 || y == 200);
    EXPECT_LT(s.kind, 27);
    EXPECT_LT(s.wing, 4);
    EXPECT_GE(s.vx, -2);
    EXPECT_LE(s.vx, 2);
    EXPECT_GE(s.targetVy, -16);
    EXPECT_LE(s.targetVy, 16);
  }
}

TEST_F(SpriteTest, NoSpritesNoDrawsNoPixels) {
  demo::spriteCount = 0;
  std::memset(Screen(), 0, 65536);
  uint32_t seed = pc::RandSeed();
  demo::StepSprites();
  EXPECT_EQ(pc::RandSeed(), seed);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(Screen()[i], 0);
}

TEST_F(SpriteTest, BouncesOffTheEdges) {
  demo::spriteCount = 2;
  sprites[1] = Still(239, 50);
  sprites[1].vx = sprites[1].targetVx = 5;
  sprites[2] = Still(0.1, 50);
  sprites[2].vx = -3;
  sprites[2].targetVx = 7;
  SeedWithoutChance({800, 150, 800, 150});
  demo::StepSprites();
  EXPECT_EQ(sprites[1].x.value().ToDouble(), 239);
  EXPECT_EQ(sprites[1].vx, -5);
  EXPECT_EQ(sprites[1].targetVx, -5);
  EXPECT_EQ(sprites[2].x.value().ToDouble(), 0);
  EXPECT_EQ(sprites[2].vx, 3);
  EXPECT_EQ(sprites[2].targetVx, -7);
}

TEST_F(SpriteTest, AStartBelowTheAreaIsPulledBackAndChangesKind) {
  demo::spriteCount = 1;
  sprites[1] = Still(100, 200);
  sprites[1].kind = 9;
  sprites[1].vy = 2;
  sprites[1].targetVy = 4;
  // No kind change by chance, the tally's branch, no new target.
  SeedWithoutChance({800, 3, 150});
  demo::StepSprites();
  EXPECT_EQ(sprites[1].y.value().ToDouble(), 180);
  EXPECT_EQ(sprites[1].vy, -2);
  EXPECT_EQ(sprites[1].targetVy, -4);
  EXPECT_EQ(sprites[1].kind, 0);  // no other visible sprite to follow
}

TEST_F(SpriteTest, ChooseSpriteKindFollowsTheFlock) {
  auto choose_with_tally = [&](int n) {
    SeedWithoutChance({3});
    demo::ChooseSpriteKind(n);
  };
  const uint16_t kinds[] = {3, 7, 7, 3, 9, 26};
  for (int i = 0; i < 6; ++i) sprites[i + 1].kind = kinds[i];
  demo::spriteCount = 5;
  choose_with_tally(1);  // the others: 7, 7, 3, 9
  EXPECT_EQ(sprites[1].kind, 7);
  sprites[1].kind = 3;
  choose_with_tally(2);  // 3, 7, 3, 9: 3 comes first among the most common
  EXPECT_EQ(sprites[2].kind, 3);
  const uint16_t tie[] = {0, 4, 2, 4, 2};
  for (int i = 0; i < 5; ++i) sprites[i + 1].kind = tie[i];
  choose_with_tally(1);  // 4, 2, 4, 2: the lower index wins
  EXPECT_EQ(sprites[1].kind, 2);
  demo::spriteCount = 1;
  choose_with_tally(1);
  EXPECT_EQ(sprites[1].kind, 0);
  // One time in three a random kind instead.
  uint32_t seed = 0;
  while (Draws(seed, {3})[0] != 0) ++seed;
  uint16_t random_kind = uint16_t(Draws(seed, {3, 27})[1]);
  pc::SetRandSeed(seed);
  demo::ChooseSpriteKind(1);
  EXPECT_EQ(sprites[1].kind, random_kind);
}

TEST_F(SpriteTest, SteeringOnEveryFourthTick) {
  demo::spriteCount = 3;
  sprites[1] = Still(100, 50);
  sprites[1].vx = 2;
  sprites[1].targetVx = 5;
  sprites[1].vy = 0;
  sprites[1].targetVy = -3;
  sprites[2] = Still(100, 50);
  sprites[2].vx = sprites[2].targetVx = 4;
  sprites[3] = Still(100, 50);
  sprites[3].vx = 3;
  sprites[3].targetVx = -9;
  SeedWithoutChance({800, 150, 800, 150, 800, 150, 800, 150, 800, 150, 800, 150});
  pc::SetTickCount(0x10004);  // the low word is a multiple of 4
  demo::StepSprites();
  EXPECT_EQ(sprites[1].vx, 3);
  EXPECT_EQ(sprites[1].vy, -1);
  EXPECT_EQ(sprites[2].vx, 4);
  EXPECT_EQ(sprites[3].vx, 2);
  // Only a tick count whose low word is a multiple of 4 steers.
  struct Case {
    uint32_t tick;
    bool steers;
  };
  const Case kTicks[] = {{0x10005, false}, {0x10006, false}, {0x10007, false}, {0x10008, true},
                         {0x0002FFFE, false}, {0x0003FFFC, true}, {0, true},  {2, false}};
  demo::spriteCount = 1;
  for (const Case& c : kTicks) {
    SCOPED_TRACE(c.tick);
    sprites[1] = Still(100, 50);
    sprites[1].vx = 0;
    sprites[1].targetVx = 16;
    SeedWithoutChance({800, 150});
    pc::SetTickCount(c.tick);
    demo::StepSprites();
    EXPECT_EQ(sprites[1].vx, c.steers ? 1 : 0);
  }
}

TEST_F(SpriteTest, DrawsWingAndKindAtRoundedPositions) {
  demo::spriteCount = 2;
  sprites[1] = Still(10, 40);
  sprites[1].vx = 4;  // 10.5: the tie goes to 10
  sprites[1].kind = 5;
  sprites[1].wing = 2;  // becomes 3: frame 1
  sprites[2] = Still(11, 60);
  sprites[2].vx = 4;  // 11.5 goes to 12
  sprites[2].kind = 26;
  sprites[2].wing = 3;  // becomes 0
  SeedWithoutChance({800, 150, 800, 150, 800, 150, 800, 150});
  std::memset(Screen(), 0, 65536);
  demo::StepSprites();
  EXPECT_EQ(At(10, 40), 202);
  EXPECT_EQ(At(40, 40), 105);
  EXPECT_EQ(At(12, 60), 201);
  EXPECT_EQ(At(42, 60), 126);
  EXPECT_EQ(sprites[1].x.value().ToDouble(), 10.5);
  // With the frames in sync every wing takes animPhase.
  demo::syncSpriteFrames = true;
  demo::animPhase = 2;
  demo::StepSprites();
  EXPECT_EQ(sprites[1].wing, 2);
  EXPECT_EQ(sprites[2].wing, 2);
  EXPECT_EQ(At(11, 40), 203);
}

// The step in whole eighths gives what the extended sum stored as a Real6
// gives, over every position the flock can reach (and beyond), every
// velocity the steering allows (and beyond), and positions off the eighths,
// which take the extended path.
TEST(SpriteAxis, MatchesTheExtendedSumOverEveryReachablePosition) {
  using support::Ext80;
  using support::Real6;
  auto reference = [](Real6 p, int16_t v, int16_t hi, int32_t& rounded) {
    p = Real6(p.value() + Ext80(v) / 8);
    bool bounced = false;
    if (p.value() < Ext80(0)) p = Real6(0), bounced = true;
    if (p.value() > Ext80(hi)) p = Real6(hi), bounced = true;
    rounded = support::RoundEven(p.value());
    return std::pair(p, bounced);
  };
  std::vector<Real6> starts;
  for (int32_t e = -400; e <= 300 * 8; ++e) starts.push_back(Real6(Ext80(e) / 8));
  for (int i = 0; i < 240; ++i) {
    starts.push_back(Real6(Ext80(i) / 10));
    starts.push_back(Real6(Ext80(i) + Ext80(1) / 3));
    starts.push_back(Real6(Ext80(i * 8 + 4) / 8 + Ext80(1) / 1000000));
  }
  starts.push_back(Real6(Ext80(1 << 21) + Ext80(1) / 8));  // past the eighths' limit
  starts.push_back(Real6(Ext80(-(1 << 21))));
  for (const int16_t hi : {int16_t(239), int16_t(180)}) {
    for (const Real6& start : starts) {
      for (int16_t v = -40; v <= 40; ++v) {
        int32_t want_rounded = 0, got_rounded = 0;
        const auto [want, want_bounced] = reference(start, v, hi, want_rounded);
        Real6 got = start;
        const bool got_bounced = demo::MoveAxis(got, v, hi, got_rounded);
        ASSERT_EQ(got.bytes(), want.bytes()) << start.value().ToDouble() << " + " << v << "/8";
        ASSERT_EQ(got.value().SignExponent(), want.value().SignExponent());
        ASSERT_EQ(got.value().Mantissa(), want.value().Mantissa());
        ASSERT_EQ(got_bounced, want_bounced);
        ASSERT_EQ(got_rounded, want_rounded);
      }
    }
  }
}
