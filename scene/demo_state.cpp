/*
 * Holds the variables the scene modules share and resets them at two levels: SetStartSettings
 * restores just the display settings and drifter kind, while DemoStateInit also clears the loop
 * state, overlay and buffer pointer.
 */
#include "scene/demo_state.h"

namespace demo {

// Every value is set by DemoStateInit, which the program runs first.
bool infoHidden;
bool lowResolution;
bool syncSpriteFrames;
bool drifterBehindSprites;
bool twoPixelSampling;
uint16_t animPhase;
int16_t spriteCount;
int16_t drifterKind;
uint16_t currentTable;
uint8_t* sceneBuffer;
support::Ext80 phaseA, phaseB;
int32_t sceneCountdown;
int16_t fadeInSteps, fadeOutSteps;
bool quitRequested;
bool headerDirty;
uint32_t lastTick;
uint16_t overlayMode, overlayStep, overlayColour, overlayReversed, overlayImage;

void SetStartSettings() {
  infoHidden = true;
  lowResolution = false;
  syncSpriteFrames = false;
  drifterBehindSprites = false;
  twoPixelSampling = false;
  animPhase = 0;
  spriteCount = 4;
  drifterKind = 0;
}

void DemoStateInit() {
  SetStartSettings();
  currentTable = 0;
  // Drops the pointer without freeing the block; a new one must be set before NewScene, which
  // writes through it unchecked.
  sceneBuffer = nullptr;
  phaseA = phaseB = 0;
  sceneCountdown = 0;
  fadeInSteps = fadeOutSteps = 0;
  quitRequested = false;
  headerDirty = false;
  lastTick = 0;
  overlayMode = overlayStep = overlayColour = overlayReversed = overlayImage = 0;
}

}  // namespace demo
