// Whatever a song file holds, every voice reads inside the data of one of
// its samples: random songs with odd tunings, loops, instruments and notes.
#include <random>

#include "tests/sound/sound_fixture.h"

namespace {

using namespace test_songs;

class SafetyTest : public SoundTest {};

bool InsideASample(const sound::Voice& v, const sound::Song* song) {
  // A silent voice reads nothing, so its position does not matter and may even be null.
  if (v.Remaining == 0) return true;
  for (int i = 0; i < sound::kSampleSlots; ++i) {
    const sound::Sample* s = sound::SongSample(song, i);
    // The whole remaining stretch must fit, not just the next byte. Ending exactly at the end of
    // the data is allowed.
    if (s && v.DataPos >= s->Data() && v.DataPos + v.Remaining <= s->Data() + s->Length) return true;
  }
  return false;
}

TEST_F(SafetyTest, RandomSongsStayInsideTheirSamples) {
  // The fixed seed gives the same songs on each run with the same library, so a failure can be
  // repeated.
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const double tunings[] = {1.0, 0.001, 3.5, 250.0, 1e30, -2.0, 0.0};
  long sounding = 0;
  for (int song_no = 0; song_no < 60; ++song_no) {
    SongPlan plan;
    plan.tempo = uint16_t(pick(0, 40));
    plan.loop_song = uint8_t(pick(0, 1));
    for (int i = pick(0, 6); i > 0; --i) {
      SampleSpec s;
      s.tuning = tunings[pick(0, 6)];
      s.data.resize(size_t(pick(0, 300)));
      for (uint8_t& b : s.data) b = uint8_t(pick(0, 255));
      // A loop as long as the data is allowed and repeats the whole sample.
      s.loop = uint16_t(pick(0, int(s.data.size())));
      plan.samples.push_back(s);
    }
    for (int t = pick(1, 9); t > 0; --t) {
      TrackSpec track;
      track.loop = uint8_t(pick(0, 1));
      // Mostly notes and instruments that exist, some of every other code.
      for (int e = pick(0, 40); e > 0; --e)
        track.events.push_back(Event{uint8_t(pick(0, 3) ? pick(0, 127) : pick(0, 255)),
                                     uint8_t(pick(0, 3) ? pick(0, 7) : pick(0, 255)),
                                     uint8_t(pick(0, 255))});
      plan.tracks.push_back(track);
    }
    WriteSong("RANDOM.TUN", plan);
    sound::Song* song = nullptr;
    sound::LoadSong(song, "RANDOM.TUN");
    // The order matters: the rate must be set before StartSong works out its ticks per step, and
    // SetVoiceCount would stop a song already started.
    sound::StartTimer(uint16_t(pick(4000, 16000)));
    sound::SetVoiceCount(uint16_t(pick(1, 3)));
    sound::StartSong(song);
    for (int tick = 0; tick < 3000; ++tick) {
      sound::TimerIsr();
      // Each voice record is checked after each tick, including those outside the chosen voice
      // count.
      for (int v = 0; v < sound::kVoiceRecords; ++v) {
        ASSERT_TRUE(InsideASample(sound::Voices[v], song)) << "song " << song_no << " voice " << v;
        sounding += sound::Voices[v].Remaining != 0;
      }
    }
    // The timer handler goes before the song's memory does.
    sound::RemoveIsr(0);
    sound::DisposeSong(song);
  }
  // Without this, songs that never sounded would pass the test.
  EXPECT_GT(sounding, 20000) << "the songs did play";
}

}  // namespace
