#include "shell/lifecycle.h"

#include <cstring>

#include "gfx/graphics_daemon.h"
#include "gfx/graphics_start.h"
#include "gfx/image_sheet.h"
#include "gfx/palette_file.h"
#include "platform/services/bgi.h"
#include "platform/services/bios.h"
#include "platform/services/console.h"
#include "platform/devices/memory.h"
#include "platform/services/runtime.h"
#include "scene/demo_state.h"
#include "scene/drifter.h"
#include "scene/frame_store.h"
#include "scene/landscape.h"
#include "scene/overlays.h"
#include "scene/palettes.h"
#include "scene/scene_frame.h"
#include "scene/sprites.h"
#include "shell/banner.h"
#include "shell/main_loop.h"
#include "shell/options.h"
#include "shell/setup_menu.h"
#include "sound/devices.h"
#include "sound/mixer.h"
#include "sound/sequencer.h"
#include "sound/song.h"
#include "support/fatal.h"
#include "xms/xms.h"

namespace demo {

// The song the show plays; the sound module owns what it holds.
sound::Song* demoSong = nullptr;

void InitModules() {
  support::SetFatalHandler(&FatalError);
  gfx::GraphicsDaemonInit();
  gfx::GraphicsStartInit();
  gfx::ImageSheetInit();
  DemoStateInit();
  DrifterInit();
  SceneFrameInit();
  SpriteFlockInit();
  PaletteStateInit();
  SetupMenuInit();
  InitLandscape();
  sound::SoundModuleInit();
  xms::XmsInit();
}

void StartUp() {
  // Banner.
  pc::WriteLine();
  pc::SetTextColour(13);
  pc::WriteLine(kBannerLine);
  pc::WriteLine();
  pc::SetTextColour(7);
  // Nothing stored yet, so a fatal error releases nothing.
  ClearFrameSlots();
  // Extended memory: a driver, and enough of it free.
  if (!xms::XmsInstalled()) FatalError(xms::XmsErrorText(xms::XmsLastError));
  pc::WriteLine("XMS driver detected.");
  if (xms::XmsFreeKb() < 640) FatalError("Insufficient XMS memory.");
  // The setup questions.
  SetupMenu();
  // The one random generator.
  pc::Randomize();
  // Display settings, the first overlay and the flock.
  SetStartSettings();
  ChooseOverlay();
  InitSprites();
  // Switches.
  ParseOptions();
  // The scene buffer: a whole 64 KB block, so 16-bit offsets stay inside.
  sceneBuffer = pc::HeapAlloc(kSceneBufferBytes);
  if (!sceneBuffer) FatalError("Insufficient memory for the scene buffer.");
  // The song and its samples.
  if (sound::DeviceFlags != 0) {
    demoSong = nullptr;
    sound::NewSong(demoSong);
    sound::LoadSong(demoSong, chosenSongFile);
  }

  // The 320 x 200, 256-colour mode.
  gfx::GraphicsStart();
  // The palette file (skipped when missing).
  gfx::LoadPaletteFile(gfx::kPaletteFileName);
  // The drifter's scratch block, then the image sheet.
  gfx::DrifterBlocks[0] = pc::HeapAlloc(gfx::kDrifterScratchBytes);
  if (!gfx::DrifterBlocks[0]) FatalError("NASTY lack of memory! BIG problem!");
  std::memset(gfx::DrifterBlocks[0], 0, gfx::kDrifterScratchBytes);
  gfx::LoadImageSheet();
  // The title screen.
  pc::ClearDisplay();
  pc::SetTextAlign(pc::kCenterText, pc::kTopText);
  pc::PutImageCopy(123, 20, gfx::TitleLogo);
  ShadowText(159, 80, "(TM)", 63);
  ShadowText(159, 90, "---- Quillmoth ----", 79);
  ShadowText(159, 130, "======= Initializing =======", 47);
  // The frame tables, from the cache file or computed.
  PrepareFrameTables();
  // The sound: devices, timer, four voices, the song.
  if (sound::DeviceFlags != 0) {
    sound::InitSoundDevices(sound::DeviceFlags);
    sound::StartTimer(chosenRate);
    sound::SetVoiceCount(2);
    sound::SpeakerOn();
    sound::SetVoiceCount(2);
    sound::StartSong(demoSong);
  }
  // Blank scene buffer and virtual screen; the title stays on the
  // display for the first source picture.
  gfx::FillRectIn(0, 0, 319, 199, sceneBuffer, 254);
  gfx::FillRectIn(0, 0, 319, 199, gfx::VirtualScreen, 0);
  pc::SetTextAlign(pc::kLeftText, pc::kTopText);
}

void ShutDown() {
  if (sound::IsrInstalled) sound::RemoveIsr(0);
  ReleaseFrameSlots();
  pc::CloseGraphics();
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
  if (sound::IsrInstalled) sound::RemoveIsr(0);
  pc::WriteLine("ODemo-Error: " + text);
  ReleaseFrameSlots();
  pc::ExitProgram(1);
}

void RunProgram() {
  InitModules();
  StartUp();
  MainLoop();
  ShutDown();
}

}  // namespace demo
