#include "sound/sequencer.h"

#include <algorithm>

#include "sound/mixer.h"
#include "sound/tick_hold.h"
#include "support/real6.h"

namespace sound {

Song* CurrentSong = nullptr;
bool SongPlaying = false;
bool StopLooping = false;

namespace {

// The sample an instrument number selects; numbers past the last slot
// select nothing and play silence.
Sample* InstrumentSample(const Song* song, uint8_t instrument) {
  return instrument < kSampleSlots ? SongSample(song, instrument) : nullptr;
}

bool PassedOver(const TrackEvent& e) { return e.Note > kNoNewNote && e.Note < kEndMark; }

// The first event from `from` on, before `to`, that is not passed over.
uint16_t SkipPassOvers(const Track* t, uint16_t from, uint16_t to) {
  while (from < to && PassedOver(t->Events[from])) ++from;
  return from;
}

}  // namespace

uint16_t TicksPerStepFor(uint16_t tempo, uint16_t mix_rate) {
  using support::Real6;
  Real6 scale = Real6(int(mix_rate)) / Real6(11025);
  int32_t t = support::RoundAway(Real6(int(tempo)) * scale);
  return uint16_t(std::clamp<int32_t>(t, 0, 65535));
}

void StartSong(Song* song) {
  TickHold hold;
  StopLooping = false;
  if (song) {
    CurrentSong = song;
    song->TickCount = 0;
    song->TicksPerStep = TicksPerStepFor(song->Tempo, EffectiveMixRate());
    for (int j = 0; j <= LastVoice; ++j) {
      if (Track* t = SongTrack(song, j)) {
        t->Position = 0;
        t->Instrument = 1;
        t->Volume = 24;
      }
    }
  }
  SongPlaying = true;
}

void SequencerStep() {
  Song* song = CurrentSong;
  song->TickCount = 0;
  int active = 0;
  const bool song_loops = song->LoopSong != 0;
  for (int j = 0; j <= LastVoice; ++j) {
    Track* t = SongTrack(song, j);
    if (!t) continue;
    ++active;
    // A record never holds more than its 3600 events.
    const uint16_t length = std::min(t->Length, kTrackEvents);
    const bool loops = (t->LoopTrack != 0 || song_loops) && !StopLooping;
    auto at_end = [&] { return t->Position >= length || t->Events[t->Position].Note == kEndMark; };
    const uint16_t start = t->Position;
    t->Position = SkipPassOvers(t, start, length);
    // A track at its end starts over while its restart counter, from 1, is
    // below Length. Every start over lands on the same event, so one does
    // what all of them would; and as the events from `start` on were just
    // passed over, its scan stops there. A step thus reads each event of a
    // track at most once, whatever the track holds.
    if (at_end() && loops && length > 1) {
      const uint16_t known = std::min(start, length);
      const uint16_t first = SkipPassOvers(t, 0, known);
      if (first < known) t->Position = first;
      else if (known == length) t->Position = length;
    }
    if (t->Position >= length || (t->Events[t->Position].Note == kEndMark && !loops)) --active;
    if (t->Position >= length) continue;
    const TrackEvent e = t->Events[t->Position];
    if (e.Note <= kNoNewNote) {
      if (e.Instrument != kKeepInstrument) t->Instrument = e.Instrument;
      if (e.Volume < 32) t->Volume = e.Volume;
    }
    if (e.Note < kNoNewNote)
      PlayNote(uint16_t(j), InstrumentSample(song, t->Instrument), e.Note, t->Volume);
    ++t->Position;
  }
  if (active == 0) SongPlaying = false;
}

void SequencerTick() {
  Song* song = CurrentSong;
  if (!song || !SongPlaying) return;
  if (song->TickCount >= song->TicksPerStep) SequencerStep();
  ++song->TickCount;
}

}  // namespace sound
