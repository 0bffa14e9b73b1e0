// What the page's backends share (page_*.cpp). The program runs in a worker
// of the page (web/worker.js) and blocks there as it would on a PC: its
// sleeps wait on the page's wake word, which a typed key also sets, and
// while it sleeps the frames held for their sound are shown in time.
#pragma once
#include <cstdint>


namespace pc {

// Sleeps `ms` of the page's clock, taking the keys typed meanwhile and
// topping up the sound on the way.
void PageSleep(double ms);

// Hands the keys the page typed since the last call to the machine
// (page_window.cpp).
void PageTakeKeys();
// The page's own keys, which the machine never sees (page.js sends them as
// these codes): Pause or F9, F10, the Right and Left arrows, and a click on
// the timeline, kPageKeySeekTo plus the time in tenths of a second.
constexpr int kPageKeyPause = 0x2001, kPageKeyStep = 0x2002, kPageKeySeekOn = 0x2003,
              kPageKeySeekBack = 0x2004, kPageKeySeekTo = 0x1000000;

// The frames given to the page so far; while seeking, none are.
uint64_t PageFramesShown();
void PageSetSeeking(bool on);
// A seek to machine time `machine_ns` (the timeline, the arrows): forward
// at full speed; back, the page runs the program again from power-on with
// the run's keys and seeks there (the program ends here).
void PageSeekTo(int64_t machine_ns);

// Tops up the sound's ring (page_audio.cpp) at page time `now_ms`, when it
// is low. Answers the page time by which it wants topping up again (infinity
// without sound playing).
double PageAudioFeed(double now_ms);

// How long from now until the sound of machine time `time_ns` reaches the
// context (the queue before the ring and the ring itself, less what the
// machine made since): a frame of that time is shown that much later, and
// the context's own latency. NaN while no sound plays, or a held level.
double PageSoundDelayMs(int64_t time_ns);

}  // namespace pc
