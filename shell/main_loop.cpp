/*
 * Runs the show as a chain of frames: EnterMainLoop sets the starting state and draws once, then
 * MainLoop repeats RunFrame until it returns false. A frame moves the phases, steps the fades and
 * draws before it reads a key and waits for the tick. Scene change, overlay and key command come
 * last, so they show from the next drawing on. The steps communicate through shared globals such
 * as quitRequested, fadeOutSteps and sceneCountdown.
 */
#include "shell/main_loop.h"

#include "gfx/graphics_daemon.h"
#include "platform/services/bgi.h"
#include "platform/services/bios.h"
#include "platform/services/runtime.h"
#include "scene/composition.h"
#include "scene/demo_state.h"
#include "scene/drifter.h"
#include "scene/overlays.h"
#include "scene/palettes.h"
#include "scene/scene_frame.h"
#include "scene/sprites.h"
#include "sound/mixer.h"
#include "support/real6.h"

namespace demo {
namespace {

using support::Ext80;

constexpr uint8_t kEsc = 27;
constexpr uint8_t kSpace = ' ';
constexpr int kQuitFadeVoices = 4;

// The key of this frame, upper-cased, or kNoKey.
uint8_t ReadFrameKey() {
  if (!pc::Int16KeyWaiting()) return kNoKey;
  uint8_t ch = uint8_t(pc::Int16ReadKey() & 0xFF);
  if (ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 'a' + 'A');
  return ch;
}

// The song fades with the picture while quitting.
void SetQuitVolume() {
  // 18 steps give 31, full volume; 9 give 15.5, rounded to the even 16; 0 gives silence.
  uint16_t volume = uint16_t(support::RoundEven(Ext80(fadeOutSteps) / 18 * 31));
  for (int v = 0; v < kQuitFadeVoices; ++v) sound::Voices[v].Volume = volume;
}

// One frame per BIOS tick unless Scroll Lock is on; the poll sleeps.
void WaitForTick() {
  if (pc::ScrollLock()) return;
  uint32_t tick;
  do {
    // Repeated on each poll, since a note started by the timer tick meanwhile loads its own volume
    // into the voice.
    if (quitRequested) SetQuitVolume();
    tick = pc::PollTickCount();
  } while (tick == lastTick);
}

void PaintOverlayStep() {
  uint8_t* saved = gfx::VirtualScreen;
  gfx::VirtualScreen = sceneBuffer;
  StepOverlay();
  gfx::VirtualScreen = saved;
}

// Amplitude 159 about 160 gives 1 to 319, and 19 about 20 gives 1 to 39.
int16_t WanderOffset(Ext80 phase, int32_t amplitude, int32_t centre) {
  return int16_t(support::RoundEven(support::Sin(phase) * amplitude + centre));
}

}  // namespace

int32_t ScenePhase(uint32_t draw) { return support::RoundEven(Ext80(int32_t(draw)) / 1000); }

void NewSceneCountdown() { sceneCountdown = int32_t(pc::Random(182)) + 364; }

void FlushKeyboard() {
  while (pc::Int16KeyWaiting()) pc::Int16ReadKey();
}

void RunKeyCommand(uint8_t key) {
  switch (key) {
    case kEsc:
    case 'Q':
      quitRequested = true;
      // A fade-in cut short is mirrored: fadeInSteps 12 gives 7 steps out, 0 gives 19. At 19 the
      // value is left alone, as 0 would end the loop in this very frame.
      if (fadeInSteps < 19) fadeOutSteps = int16_t(19 - fadeInSteps);
      darkPalette.fill(0);
      break;
    case '!':
      fadeOutSteps = 0;
      quitRequested = true;
      break;
    case 'B':
      ChooseOverlay();
      break;
    case 'C':
      for (int n = 1; n <= kSpriteTotal; ++n) sprites[n].kind = uint16_t(pc::Random(kSpriteKinds));
      break;
    case 'F':
      syncSpriteFrames = !syncSpriteFrames;
      if (!syncSpriteFrames)
        for (int n = 1; n <= kSpriteTotal; ++n) sprites[n].wing = uint16_t(pc::Random(4));
      break;
    case 'I':
      StartDrifter();
      break;
    case 'L':
      drifterBehindSprites = !drifterBehindSprites;
      break;
    case 'R':
      lowResolution = !lowResolution;
      break;
    case 'S':
      twoPixelSampling = !twoPixelSampling;
      break;
    case 'T':
      headerDirty = true;
      infoHidden = !infoHidden;
      break;
    case '[':
      if (spriteCount > 0) --spriteCount;
      break;
    case ']':
      if (spriteCount < kSpriteTotal) ++spriteCount;
      break;
    default:
      break;
  }
}

bool RunFrame() {
  static const Ext80 kStepA = Ext80(3) / 100, kStepB = Ext80(4) / 100;
  phaseA += kStepA;
  phaseB += kStepB;
  if (++animPhase == 4) animPhase = 0;
  StepFades();
  DrawSceneFrame(WanderOffset(phaseA, 159, 160), WanderOffset(phaseB, 19, 20));
  headerDirty = false;
  const uint8_t key = ReadFrameKey();
  FlushKeyboard();
  WaitForTick();
  // Taken afresh after the wait, so ticks missed by a slow frame are dropped, not caught up.
  lastTick = pc::TickCount();
  // When the countdown is done but the fade-out is not, neither branch runs and frames go on until
  // fadeOutSteps reaches 0; Space skips the wait.
  if ((sceneCountdown <= 0 && fadeOutSteps <= 0) || key == kSpace) {
    NewScene();
    headerDirty = true;
    phaseA = phaseB = ScenePhase(pc::Random(6283));
    NewSceneCountdown();
  } else if (sceneCountdown > 0) {
    --sceneCountdown;
  }
  if (pc::Random(200) == 0) ChooseOverlay();
  PaintOverlayStep();
  RunKeyCommand(key);
  return !(quitRequested && fadeOutSteps <= 0);
}

void EnterMainLoop() {
  InitPalettes();
  GrabTitlePicture();
  NewScene();
  pc::ClearDisplay();
  phaseA = 0;
  phaseB = 0;
  headerDirty = true;
  quitRequested = false;
  NewSceneCountdown();
  DrawSceneFrame(0, 0);
  // fadeOutSteps also starts above 0, or the scene change would not wait for a fade-out.
  fadeInSteps = 19;
  fadeOutSteps = 19;
}

void MainLoop() {
  EnterMainLoop();
  while (RunFrame()) {
  }
}

}  // namespace demo
