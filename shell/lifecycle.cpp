#include "shell/lifecycle.h"

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "scene/demo_state.h"
#include "scene/frame_store.h"
#include "scene/landscape.h"
#include "scene/overlays.h"
#include "scene/sprites.h"
#include "shell/banner.h"
#include "shell/options.h"
#include "shell/setup_menu.h"
#include "sound/devices.h"
#include "support/fatal.h"
#include "xms/xms.h"

namespace demo {

void InitModules() {
  support::SetFatalHandler(&FatalError);
  DemoStateInit();
  InitLandscape();
  xms::XmsInit();
}

void StartUp() {
  // 1. Banner.
  pc::WriteLine();
  pc::SetTextColour(13);
  pc::WriteLine(kBannerLine);
  pc::WriteLine();
  pc::SetTextColour(7);
  // 2. Nothing stored yet, so a fatal error releases nothing.
  ClearFrameSlots();
  // 3.-5. Extended memory.
  if (!xms::XmsInstalled()) FatalError(xms::XmsErrorText(xms::XmsLastError));
  pc::WriteLine("XMS driver detected.");
  if (xms::XmsFreeKb() < 640) FatalError("Insufficient XMS memory.");
  // 6. The setup questions.
  SetupMenu();
  // 7. The one random generator.
  pc::Randomize();
  // 8. Settings.
  infoHidden = true;
  lowResolution = false;
  syncSpriteFrames = false;
  drifterBehindSprites = false;
  twoPixelSampling = false;
  animPhase = 0;
  spriteCount = 4;
  ChooseOverlay();
  drifterKind = 0;
  InitSprites();
  // 9. Switches.
  ParseOptions();
  // 10. The scene buffer: a whole 64 KB block, so 16-bit offsets stay inside.
  sceneBuffer = pc::HeapAlloc(kSceneBufferBytes);
  if (!sceneBuffer) FatalError("Insufficient memory for the scene buffer.");
}

void ShutDown() {
  ReleaseFrameSlots();
  if (pc::InGraphicsMode()) pc::SetTextMode();
  pc::WriteLine(kBannerLine);
}

void FatalError(const support::Str255& message) {
  support::Str255 text = support::Cut255(message);
  pc::SetTextMode();
  pc::WriteLine();
  pc::SetTextColour(13);
  pc::WriteLine(kBannerLine);
  pc::WriteLine();
  pc::SetTextColour(15);
  pc::WriteLine("ODemo-Error: " + text);
  ReleaseFrameSlots();
  pc::ExitProgram(1);
}

void RunProgram() {
  InitModules();
  StartUp();
  ShutDown();
}

}  // namespace demo
