/*
 * Takes the graphics start-up down its good path and two fatal ones. The GfxTest machine is
 * headless, so the mode opens without a window, while the failing cases run inside ExitCodeOf,
 * which turns the program's end into a code to compare. The console text taken afterwards must
 * match to the letter.
 */
#include "gfx/graphics_start.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "gfx_fixture.h"
#include "platform/services/bgi.h"
#include "platform/services/bios.h"
#include "platform/devices/display.h"

using namespace gfx;

namespace {

// Hides every display from SDL while it lives.
class NoDisplay {
 public:
  NoDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  ~NoDisplay() {
    // A variable that was unset stays unset, while one set to an empty text comes back empty,
    // which is why the saved value is optional.
    for (auto& [name, value] : saved_)
      if (value) setenv(name.c_str(), value->c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(GfxTest, GraphicsStartEntersTheModeHeadless) {
  GraphicsStartInit();
  EXPECT_EQ(DetectSvga(), 0);
  EXPECT_EQ(DetectSvga(), 0);
  GraphicsStart();
  EXPECT_TRUE(pc::InGraphicsMode());
  EXPECT_TRUE(pc::DisplayIsOpen());
  EXPECT_EQ(pc::LastGraphResult(), 0);
  EXPECT_EQ(pc::ConsoleTakeOutput(), "");
}

TEST_F(GfxTest, NoDisplayEndsWithTheVgaMessage) {
  NoDisplay hide;
  pc::MachineConfig cfg;  // a window is wanted, and there is nothing to open it on
  cfg.time_of_day_s = 12 * 3600;
  // This replaces the fixture's headless machine, so the start has to look for a real display.
  pc::MachineInit(cfg);
  pc::ConsoleCapture(true);
  GraphicsStartInit();
  EXPECT_EQ(ExitCodeOf([] { GraphicsStart(); }), 1);
  EXPECT_EQ(pc::ConsoleTakeOutput(),
            "Graphics Error #-2: Graphics hardware not detected\n"
            "You must have a VGA to run this program\n");
  EXPECT_FALSE(pc::InGraphicsMode());
}

TEST_F(GfxTest, GraphAbortNamesTheCurrentResult) {
  pc::AddUserDriver("SVGA256", &DetectSvga);
  const uint8_t bad[] = "no driver";
  // The refused image leaves -4 as the current graph result, and GraphAbort below prints that
  // result's text after its own label.
  ASSERT_LT(pc::RegisterDriverImage(bad), 0);
  EXPECT_EQ(ExitCodeOf([] { GraphAbort("SVGA256 Driver"); }), 1);
  EXPECT_EQ(pc::ConsoleTakeOutput(), "SVGA256 Driver: Invalid device driver file (SVGA256.BGI)\n");
}
