#include "sound/sequencer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bytes of a 64-bit word that are zero: 80h in each such byte, exactly.
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;
uint64_t ZeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x) & kHigh; }
// 80h in each byte of 129..254, the codes passed over.
uint64_t PassOverBytes(uint64_t w) { return w & kHigh & ~ZeroBytes(w ^ kHigh) & ~ZeroBytes(~w); }

// Eight events are 24 bytes, three (little-endian) words; their Note bytes
// lie at these.
constexpr uint64_t kNotes0 = 0x80ull | 0x80ull << 24 | 0x80ull << 48;
constexpr uint64_t kNotes1 = 0x80ull << 8 | 0x80ull << 32 | 0x80ull << 56;
constexpr uint64_t kNotes2 = 0x80ull << 16 | 0x80ull << 40;

bool EightPassedOver(const TrackEvent* e) {
  uint64_t w[3];
  std::memcpy(w, e, sizeof w);
  return ((~PassOverBytes(w[0]) & kNotes0) | (~PassOverBytes(w[1]) & kNotes1) |
          (~PassOverBytes(w[2]) & kNotes2)) == 0;
}
static_assert(sizeof(TrackEvent) * 8 == 3 * sizeof(uint64_t));

#if defined(__SSE2__)
// Sixteen events are 48 bytes; bit 3k of the byte mask is event k's Note.
constexpr uint64_t kNoteBits = 0x249249249249ull;
bool SixteenPassedOver(const TrackEvent* e) {
  const __m128i flip = _mm_set1_epi8(char(0x80)), zero = _mm_setzero_si128(),
                top = _mm_set1_epi8(127);
  uint64_t mask = 0;
  for (int i = 0; i < 3; ++i) {
    // As signed bytes b - 128: the codes 129..254 are 1..126.
    __m128i x = _mm_xor_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(e) + 16 * i)),
        flip);
    __m128i in = _mm_and_si128(_mm_cmpgt_epi8(x, zero), _mm_cmpgt_epi8(top, x));
    mask |= uint64_t(uint32_t(_mm_movemask_epi8(in))) << (16 * i);
  }
  return (mask & kNoteBits) == kNoteBits;
}
#endif

// The first event from `from` on, before `to`, that is not passed over;
// runs of pass-over entries are crossed sixteen or eight at a time.
uint16_t SkipPassOvers(const Track* t, uint16_t from, uint16_t to) {
#if defined(__SSE2__)
  while (from + 16 <= to && SixteenPassedOver(&t->Events[from])) from = uint16_t(from + 16);
#endif
  while (from + 8 <= to && EightPassedOver(&t->Events[from])) from = uint16_t(from + 8);
  while (from < to && PassedOver(t->Events[from])) ++from;
  return from;
}

}  // namespace

uint16_t TicksPerStepFor(uint16_t tempo, uint16_t mix_rate) {
  using support::Real6;
  Real6 scale = Real6(int(mix_rate)) / Real6(song_file::kSongRateHz);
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

}  // namespace sound
