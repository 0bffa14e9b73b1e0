/*
 * Checks how graphics mode starts and ends and which error codes come out of it. A test installs a
 * driver name with a detect routine, registers a driver image against that name, then calls
 * InitGraph and reads the outcome from LastGraphResult. The detect routine's answer either becomes
 * the mode or makes the start fail.
 */
#include "platform/services/bgi.h"

#include "tests/platform/machine_fixture.h"
#include "platform/services/bios.h"
#include "platform/devices/display.h"
#include "platform/devices/memory.h"
#include "platform/devices/vga.h"

using namespace pc;

namespace {
// Detect routines for AddUserDriver: 0 is taken as the mode to start in, -1 as no hardware found.
int16_t DetectZero() { return 0; }
int16_t DetectNothing() { return -1; }
}  // namespace

TEST(BgiText, ErrorTexts) {
  const std::pair<int16_t, const char*> table[] = {
      {0, "No error"},
      {-1, "(BGI) graphics not installed"},
      {-2, "Graphics hardware not detected"},
      {-3, "Device driver file not found (SVGA256.BGI)"},
      {-4, "Invalid device driver file (SVGA256.BGI)"},
      {-5, "Not enough memory to load driver"},
      {-6, "Out of memory in scan fill"},
      {-7, "Out of memory in flood fill"},
      {-9, "Not enough memory to load font"},
      {-10, "Invalid graphics mode for selected driver"},
      {-11, "Graphics error"},
      {-12, "Graphics I/O error"},
      {-14, "Invalid font number"},
      {-18, "Invalid version"},
      {-15, "Graphics error (-15)"},
      {7, "Graphics error (7)"},
  };
  for (auto& [code, text] : table) EXPECT_EQ(GraphErrorText(code), text) << code;
  // These two texts go on with a name in parentheses that is left open here; rfind from position 0
  // can match at the start alone.
  EXPECT_EQ(GraphErrorText(-8).rfind("Font file not found (", 0), 0u);
  EXPECT_EQ(GraphErrorText(-13).rfind("Invalid font file (", 0), 0u);
}

class BgiTest : public MachineTest {};

TEST_F(BgiTest, ModeStartsHeadlessAndCloses) {
  AddUserDriver("SVGA256", &DetectZero);
  EXPECT_GE(RegisterDriverImage(kSvga256DriverImage), 0);
  DisplayMemory()[100] = 9;
  // mode starts at 5 so that the 0 expected below must have been written by InitGraph.
  int16_t driver = 0, mode = 5;
  InitGraph(driver, mode, "");
  EXPECT_EQ(LastGraphResult(), 0);
  EXPECT_EQ(mode, 0);  // the detect routine's answer
  EXPECT_TRUE(InGraphicsMode());
  EXPECT_TRUE(DisplayIsOpen());
  EXPECT_EQ(DisplayMemory()[100], 0);  // the mode set clears the screen
  CloseGraphics();
  EXPECT_FALSE(InGraphicsMode());
  EXPECT_FALSE(DisplayIsOpen());
  // A BIOS mode 3 from anywhere closes the display as well.
  InitGraph(driver, mode, "");
  ASSERT_TRUE(DisplayIsOpen());
  SetTextMode();
  EXPECT_FALSE(DisplayIsOpen());
}

TEST_F(BgiTest, RefusedDriversAndFailedDetection) {
  const uint8_t not_a_driver[] = "MZ\x1a\x07SVGA256";
  AddUserDriver("SVGA256", &DetectZero);
  EXPECT_LT(RegisterDriverImage(not_a_driver), 0);
  EXPECT_EQ(LastGraphResult(), -4);
  int16_t driver = 0, mode = 0;
  InitGraph(driver, mode, "");  // installed but never registered: no file
  EXPECT_EQ(LastGraphResult(), -3);
  EXPECT_FALSE(InGraphicsMode());

  AddUserDriver("OTHER", &DetectZero);  // the image names another driver
  // SVGA256 was added earlier in this test, yet its image is refused: it has to match the driver
  // added last.
  EXPECT_LT(RegisterDriverImage(kSvga256DriverImage), 0);

  AddUserDriver("SVGA256", &DetectNothing);
  EXPECT_GE(RegisterDriverImage(kSvga256DriverImage), 0);
  // Set back to 0 so that this call starts from the same request, whatever the first InitGraph
  // left in it.
  driver = 0;
  InitGraph(driver, mode, "");
  EXPECT_EQ(LastGraphResult(), -2);
  EXPECT_FALSE(DisplayIsOpen());
}
