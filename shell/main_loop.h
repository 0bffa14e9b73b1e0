// The main loop: one frame per BIOS tick, the flowing phases, scene changes
// after the countdown and fade-out, the overlays and the keys.
#pragma once
#include <cstdint>

namespace demo {

constexpr uint8_t kNoKey = 255;

// Runs the show until the quit fade has ended (or after "!").
void MainLoop();
// The loop's entry: first palette, title picture, first scene, first frame.
void EnterMainLoop();
// The wander phases of a new scene from its draw of Random(6283): the draw
// in thousandths, rounded (halves to the even neighbour), so 0..6.
int32_t ScenePhase(uint32_t draw);
// Frames until the next scene change: 364..545.
void NewSceneCountdown();
// Discards every key waiting in the BIOS keyboard buffer.
void FlushKeyboard();
// The key command of one frame (already upper-cased; Space is handled by
// the scene change and does nothing here).
void RunKeyCommand(uint8_t key);
// One frame of the loop after its entry; false when the loop ends after it.
bool RunFrame();

}  // namespace demo
