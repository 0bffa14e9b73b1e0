#include "scene/demo_state.h"

#include "scene/drifter.h"
#include "scene/scene_frame.h"

namespace demo {

bool infoHidden = true;
bool lowResolution = false;
bool syncSpriteFrames = false;
bool drifterBehindSprites = false;
bool twoPixelSampling = false;
uint16_t animPhase = 0;
int16_t spriteCount = 4;
int16_t drifterKind = 0;
uint16_t currentTable = 0;
uint8_t* sceneBuffer = nullptr;
long double phaseA = 0, phaseB = 0;
int32_t sceneCountdown = 0;
int16_t fadeInSteps = 0, fadeOutSteps = 0;
bool quitRequested = false;
bool headerDirty = false;
uint32_t lastTick = 0;
uint16_t overlayMode = 0, overlayStep = 0, overlayColour = 0, overlayReversed = 0, overlayImage = 0;

void DemoStateInit() {
  infoHidden = true;
  lowResolution = false;
  syncSpriteFrames = false;
  drifterBehindSprites = false;
  twoPixelSampling = false;
  animPhase = 0;
  spriteCount = 4;
  drifterKind = 0;
  currentTable = 0;
  sceneBuffer = nullptr;
  phaseA = phaseB = 0;
  sceneCountdown = 0;
  fadeInSteps = fadeOutSteps = 0;
  quitRequested = false;
  headerDirty = false;
  lastTick = 0;
  overlayMode = overlayStep = overlayColour = overlayReversed = overlayImage = 0;
  drifterRow = -19;
  drifterPhase = support::Real6();
  lastInfoHidden = false;
}

}  // namespace demo
