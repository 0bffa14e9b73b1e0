// The demo's shared state: the display settings, the frame phase and fade
// counters of the main loop, and the scene buffer. The shell sets them up;
// the scene modules read and change them.
#pragma once
#include <cstdint>

#include "support/ext80.h"

namespace demo {

// Display settings (start values set by StartUp, switches and keys toggle).
extern bool infoHidden;
extern bool lowResolution;
extern bool syncSpriteFrames;
extern bool drifterBehindSprites;
extern bool twoPixelSampling;
extern uint16_t animPhase;
extern int16_t spriteCount;
extern int16_t drifterKind;

// Index of the frame table to compute or in use, 0..6.
extern uint16_t currentTable;
constexpr int32_t lastTableIndex = 6;

// 65,535 bytes (a 64 KB block): bytes 0..31,999 the frame table in use,
// 32,000..63,999 the source picture (rows 100..199 of a 320-wide picture).
extern uint8_t* sceneBuffer;
constexpr uint32_t kSceneBufferBytes = 65535;

// Main loop state.
extern support::Ext80 phaseA, phaseB;
extern int32_t sceneCountdown;
extern int16_t fadeInSteps, fadeOutSteps;
extern bool quitRequested;
extern bool headerDirty;
extern uint32_t lastTick;
extern uint16_t overlayMode, overlayStep, overlayColour, overlayReversed, overlayImage;

// Back to the values a fresh program has before StartUp.
void DemoStateInit();

// The display settings and drifter kind as StartUp sets them before the
// switches are read.
void SetStartSettings();

}  // namespace demo
