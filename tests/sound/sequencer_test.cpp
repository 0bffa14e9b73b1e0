// The sequencer: steps and their timing, end marks, loops, the restart
// counter, pass-over entries and instrument and volume changes.
#include <cstring>
#include <random>

#include "support/real6.h"
#include "tests/sound/sound_fixture.h"

namespace {

using sound::Voices;
using test_songs::Event;
using test_songs::N;

class SequencerTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    sound::MixRate = 11025;
    sound::SetVoiceCount(1);  // tracks 0 and 1
    sound::NewSong(song);
    for (int i = 1; i <= 6; ++i) {
      auto* s = reinterpret_cast<sound::Sample*>(sound::AllocOrFail(48 + 100, "test"));
      std::memset(s, 0, 148);
      auto one = support::Real6(1).bytes();
      std::memcpy(s->Tuning, one.data(), 6);
      s->Length = 100;
      std::memset(s->Data(), 10 * i, 100);
      sound::SetSongSample(song, i, s);
    }
    Track(1)->Length = 0;  // only track 0 plays unless a test says otherwise
  }
  sound::Track* Track(int j) { return sound::SongTrack(song, j); }
  void SetEvents(int j, const std::vector<Event>& events, uint8_t loop = 0) {
    sound::Track* t = Track(j);
    t->Length = uint16_t(events.size());
    t->LoopTrack = loop;
    for (size_t i = 0; i < events.size(); ++i)
      t->Events[i] = sound::TrackEvent{events[i].note, events[i].instrument, events[i].volume};
  }
  // Which sample voice j plays (0 for none).
  int PlayingSample(int j) {
    if (Voices[j].Remaining == 0) return 0;
    for (int i = 1; i <= 6; ++i) {
      const uint8_t* d = sound::SongSample(song, i)->Data();
      if (Voices[j].DataPos >= d && Voices[j].DataPos < d + 100) return i;
    }
    return -1;
  }
  // Steps and reports the sample voice 0 starts at each (0: none started).
  std::vector<int> Steps(int n) {
    std::vector<int> started;
    for (int i = 0; i < n; ++i) {
      sound::SetVoiceCount(1);  // clears the voices; SongPlaying is put back
      sound::SongPlaying = true;
      sound::SequencerStep();
      started.push_back(PlayingSample(0));
    }
    return started;
  }
  sound::Song* song = nullptr;
};

TEST_F(SequencerTest, TicksPerStepAndTheFirstStep) {
  EXPECT_EQ(sound::TicksPerStepFor(2756, 11000), 2750);
  EXPECT_EQ(sound::TicksPerStepFor(2756, 11025), 2756);
  EXPECT_EQ(sound::TicksPerStepFor(2756, 4000), 1000);
  EXPECT_EQ(sound::TicksPerStepFor(65535, 16000), 65535) << "held in 16 bits";
  sound::MixRate = 11000;
  SetEvents(0, {N(60), N(60)});
  sound::StartSong(song);
  EXPECT_EQ(song->TicksPerStep, 2750);
  for (int i = 0; i < 2750; ++i) sound::SequencerTick();
  EXPECT_EQ(Voices[0].Remaining, 0);
  sound::SequencerTick();  // tick 2751
  EXPECT_EQ(PlayingSample(0), 1);
  EXPECT_EQ(Track(0)->Position, 1);
  for (int i = 0; i < 2749; ++i) sound::SequencerTick();
  EXPECT_EQ(Track(0)->Position, 1);
  sound::SequencerTick();  // 2750 ticks after the first step
  EXPECT_EQ(Track(0)->Position, 2);
  // TicksPerStep 0: a step on every tick.
  song->TicksPerStep = 0;
  SetEvents(0, {N(60), N(60), N(60)});
  Track(0)->Position = 0;
  sound::SongPlaying = true;
  sound::SequencerTick();
  sound::SequencerTick();
  EXPECT_EQ(Track(0)->Position, 2);
}

TEST_F(SequencerTest, StartSongResetsTheTracksAndResumesWithNone) {
  SetEvents(0, {{60, 3, 10}, N(62), N(64)});
  sound::StartSong(song);
  EXPECT_EQ(Track(0)->Instrument, 1);
  EXPECT_EQ(Track(0)->Volume, 24);
  sound::SequencerStep();
  sound::SequencerStep();
  song->TickCount = 77;
  sound::StopLooping = true;
  sound::SongPlaying = false;
  sound::StartSong(nullptr);
  EXPECT_TRUE(sound::SongPlaying);
  EXPECT_FALSE(sound::StopLooping);
  EXPECT_EQ(sound::CurrentSong, song);
  EXPECT_EQ(Track(0)->Position, 2);
  EXPECT_EQ(Track(0)->Instrument, 3);
  EXPECT_EQ(song->TickCount, 77);
}

TEST_F(SequencerTest, InstrumentAndVolumeChanges) {
  sound::StartSong(song);
  // 128 with instrument 5 and volume 20 starts nothing but changes both;
  // 60 with 255 and 40 keeps them.
  SetEvents(0, {{128, 5, 20}, {60, 255, 40}, {62, 2, 255}, {64, 0, 255}, {65, 33, 9}, {66, 200, 9},
                {67, 2, 31}, {68, 2, 32}, {69, 2, 0}});
  EXPECT_EQ(Steps(2), (std::vector<int>{0, 5}));
  EXPECT_EQ(Voices[0].Volume, 20);
  EXPECT_EQ(Track(0)->Instrument, 5);
  // A new instrument; then slot 0 and numbers past the slots play silence.
  EXPECT_EQ(Steps(4), (std::vector<int>{2, 0, 0, 0}));
  EXPECT_EQ(Track(0)->Volume, 9);
  // 31 is the loudest volume taken; 32 keeps the track's; 0 is taken.
  for (int expected : {31, 31, 0}) {
    Steps(1);
    EXPECT_EQ(Track(0)->Volume, expected);
  }
}

TEST_F(SequencerTest, PassOverEntriesUseNoStep) {
  sound::StartSong(song);
  SetEvents(0, {N(60), {129, 3, 3}, {200, 3, 3}, {254, 3, 3}, {60, 2, 255}, {130, 1, 1}});
  EXPECT_EQ(Steps(2), (std::vector<int>{1, 2}));
  EXPECT_EQ(Track(0)->Position, 5);
  EXPECT_EQ(Track(0)->Instrument, 2) << "pass-over entries change nothing";
  // The last entry is passed over to the end: the track is finished.
  Steps(1);
  EXPECT_FALSE(sound::SongPlaying);
}

TEST_F(SequencerTest, EndMarkInATrackThatDoesNotLoop) {
  sound::StartSong(song);
  SetEvents(0, {N(60), {255, 0, 0}, {60, 2, 255}});
  SetEvents(1, {N(60), N(60), N(60), N(60)});
  sound::SequencerStep();
  sound::SequencerStep();  // track 0 at its mark, track 1 plays on
  EXPECT_TRUE(sound::SongPlaying);
  EXPECT_EQ(Track(0)->Position, 2) << "moved past the mark";
  sound::SequencerStep();
  EXPECT_EQ(PlayingSample(0), 2) << "the event after the mark plays";
  // With every track at its end in one step, the song stops there.
  SetEvents(1, {N(60)});
  SetEvents(0, {N(60), {255, 0, 0}, N(60)});
  sound::StartSong(song);
  sound::SequencerStep();
  sound::SequencerStep();
  EXPECT_FALSE(sound::SongPlaying);
  EXPECT_NE(PlayingSample(0), 0) << "sounding voices play out";
}

TEST_F(SequencerTest, LoopingTracksStartOverInTheSameStep) {
  sound::StartSong(song);
  SetEvents(0, {N(60), {60, 2, 255}, {255, 0, 0}}, 1);
  // Events 0, 1, then the mark sends it back to event 0 in the same step.
  EXPECT_EQ(Steps(4), (std::vector<int>{1, 2, 2, 2}));
  EXPECT_EQ(Track(0)->Position, 2);
  EXPECT_TRUE(sound::SongPlaying);
  EXPECT_EQ(Track(0)->Instrument, 2) << "the instrument stays as the loop left it";
  // The song's loop flag does the same for a track without its own.
  SetEvents(0, {{60, 3, 255}, N(60)});
  song->LoopSong = 1;
  sound::StartSong(song);
  EXPECT_EQ(Steps(3), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(Track(0)->Position, 1);
  // StopLooping lets the song run out.
  sound::StopLooping = true;
  Steps(2);
  EXPECT_FALSE(sound::SongPlaying);
}

TEST_F(SequencerTest, TheRestartCounterBoundsAStep) {
  sound::StartSong(song);
  // A looping track of one event plays it once, then counts as finished.
  SetEvents(0, {N(60)}, 1);
  EXPECT_EQ(Steps(2), (std::vector<int>{1, 0}));
  EXPECT_FALSE(sound::SongPlaying);
  // A looping track of nothing but pass-over entries and marks: each step
  // ends after Length - 1 restarts, moving past the mark it stands on.
  SetEvents(0, {{200, 0, 0}, {255, 0, 0}, {201, 0, 0}}, 1);
  sound::StartSong(song);
  EXPECT_EQ(Steps(3), (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(sound::SongPlaying) << "a looping track stays active";
  EXPECT_EQ(Track(0)->Position, 2);
  // Length 0 never plays and always counts as finished.
  SetEvents(0, {}, 1);
  sound::StartSong(song);
  EXPECT_EQ(Steps(1), (std::vector<int>{0}));
  EXPECT_FALSE(sound::SongPlaying);
}

TEST_F(SequencerTest, EmptyTrackSlotsArePassedOver) {
  sound::SetVoiceCount(2);
  SetEvents(0, {N(60)});
  // Tracks 1 to 3 are empty slots.
  for (int j = 1; j <= 3; ++j) {
    pc::HeapFree(reinterpret_cast<uint8_t*>(Track(j)), sound::kTrackBytes);
    sound::SetSongTrack(song, j, nullptr);
  }
  sound::StartSong(song);
  sound::SequencerStep();
  EXPECT_EQ(PlayingSample(0), 1);
  sound::SequencerStep();
  EXPECT_FALSE(sound::SongPlaying);
}

TEST_F(SequencerTest, LengthsPastTheRecordAreCut) {
  // A record whose Length claims more events than it holds.
  SetEvents(0, {N(60)});
  Track(0)->Length = 60000;
  for (int i = 1; i < 3600; ++i) Track(0)->Events[i] = sound::TrackEvent{200, 0, 0};
  sound::StartSong(song);
  Steps(2);
  EXPECT_EQ(Track(0)->Position, 3600);
  EXPECT_FALSE(sound::SongPlaying);
}

// The step as first written: restart after restart, each rescanning the
// whole track. What it leaves in a track is what the step must leave.
struct Outcome {
  uint16_t position;
  uint8_t instrument, volume;
  bool active;
  bool operator==(const Outcome&) const = default;
};
Outcome ReferenceStep(sound::Track t, bool song_loops) {
  const uint16_t length = std::min<uint16_t>(t.Length, 3600);
  const bool loops = t.LoopTrack != 0 || song_loops;
  auto passed_over = [&] { return t.Events[t.Position].Note > 128 && t.Events[t.Position].Note < 255; };
  auto at_end = [&] { return t.Position >= length || t.Events[t.Position].Note == 255; };
  for (uint16_t restarts = 1;;) {
    while (t.Position < length && passed_over()) ++t.Position;
    if (!(at_end() && loops && restarts < length)) break;
    t.Position = 0;
    ++restarts;
  }
  bool active = !(t.Position >= length || (t.Events[t.Position].Note == 255 && !loops));
  if (t.Position < length) {
    const sound::TrackEvent e = t.Events[t.Position];
    if (e.Note <= 128 && e.Instrument != 255) t.Instrument = e.Instrument;
    if (e.Note <= 128 && e.Volume < 32) t.Volume = e.Volume;
    ++t.Position;
  }
  return {t.Position, t.Instrument, t.Volume, active};
}

TEST_F(SequencerTest, OneScanPerStepEndsWhereEveryRestartWould) {
  std::mt19937 rng(12);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  for (int round = 0; round < 3000; ++round) {
    sound::Track* t = Track(0);
    const int length = pick(4) == 0 ? pick(3) : round % 2 ? pick(40) : pick(3600);
    t->Length = uint16_t(pick(20) == 0 ? 3600 + pick(5) : length);
    t->LoopTrack = uint8_t(pick(2));
    song->LoopSong = uint8_t(pick(4) == 0);
    // Mostly pass-over entries, in every other round in long runs, with a
    // few notes, holds and end marks.
    const int pass_over_share = round % 2 ? 60 : 98;
    for (int i = 0; i < 3600; ++i) {
      int kind = pick(100);
      uint8_t note = kind < pass_over_share ? uint8_t(129 + pick(126))
                   : kind % 4 < 2           ? uint8_t(pick(128))
                   : kind % 4 < 3           ? uint8_t(128)
                                            : uint8_t(255);
      t->Events[i] = sound::TrackEvent{note, uint8_t(pick(3) == 0 ? 255 : pick(33)), uint8_t(pick(40))};
    }
    t->Position = uint16_t(pick(t->Length + 3));
    const sound::Track before = *t;
    const Outcome expected = ReferenceStep(before, song->LoopSong != 0);
    sound::CurrentSong = song;
    sound::SongPlaying = true;
    sound::SequencerStep();
    ASSERT_EQ((Outcome{t->Position, t->Instrument, t->Volume, sound::SongPlaying}), expected)
        << "round " << round << ": Length " << before.Length << ", Position " << before.Position;
  }
}

}  // namespace
