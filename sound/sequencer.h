// The sequencer: every TicksPerStep mixer ticks each playing track reads one
// event and starts notes on its voice.
#pragma once
#include "sound/song.h"

namespace sound {

extern Song* CurrentSong;
extern bool SongPlaying;
extern bool StopLooping;

// Makes the song current and starts it from its beginning; with no song the
// current one goes on where it stood.
void StartSong(Song* song);
// One step of CurrentSong (called by the tick).
void SequencerStep();
// The tick's part: a step when TickCount has reached TicksPerStep (inline:
// every tick calls it, most with nothing to do).
inline void SequencerTick() {
  Song* song = CurrentSong;
  if (!song || !SongPlaying) return;
  if (song->TickCount >= song->TicksPerStep) SequencerStep();
  ++song->TickCount;
}
// Steps per tick of a tempo at a mixing rate, as StartSong works it out.
uint16_t TicksPerStepFor(uint16_t tempo, uint16_t mix_rate);

}  // namespace sound
