// The program's two ends: FatalError and ShutDown give back what StartUp
// took, in text mode, with the banner.
#include "shell/banner.h"
#include "main_loop_fixture.h"
#include "platform/devices/cpu.h"
#include "support/fatal.h"

TEST_F(MainLoopTest, FatalErrorGivesEverythingBack) {
  // The fixture stored its seven tables in conventional memory.
  uint32_t free_with_tables = pc::HeapMemAvail();
  pc::InterruptHandler bios_timer = pc::GetIntVec(8);
  sound::StartTimer(11000);
  ASSERT_TRUE(sound::IsrInstalled);
  pc::SetGraphicsMode(true);
  pc::ConsoleTakeOutput();
  EXPECT_EQ(test_support::ExitCodeOf([] { demo::FatalError("Out of luck"); }), 1);
  EXPECT_FALSE(pc::InGraphicsMode());
  EXPECT_FALSE(sound::IsrInstalled);
  EXPECT_EQ(pc::GetIntVec(8), bios_timer);
  EXPECT_EQ(pc::ConsoleTakeOutput(),
            std::string("\n") + demo::kBannerLine + "\n\nODemo-Error: Out of luck\n");
  EXPECT_GE(pc::HeapMemAvail(), free_with_tables + 7 * 32000);
}

// The modules' own errors (the frame store's, the image sheet's) end the
// program through FatalError once the modules are initialised.
TEST_F(MainLoopTest, AModulesFatalErrorIsFatalError) {
  pc::SetGraphicsMode(true);
  pc::ConsoleTakeOutput();
  EXPECT_EQ(test_support::ExitCodeOf([] { support::Fatal("XMS: Invalid source handle"); }), 1);
  EXPECT_FALSE(pc::InGraphicsMode());
  EXPECT_EQ(pc::ConsoleTakeOutput(),
            std::string("\n") + demo::kBannerLine + "\n\nODemo-Error: XMS: Invalid source handle\n");
}
