// Song files: what the loader takes from them, what it refuses and the
// messages it ends the program with.
#include "platform/devices/memory.h"
#include "support/real6.h"
#include "tests/sound/sound_fixture.h"

namespace {

using namespace test_songs;

// The header values differ from a new song's defaults (tempo 1000 against 2756, for example), so a
// field the loader skips shows up. MalformedFiles builds its offsets on the 10 and 3 data bytes
// here; change them together.
SongPlan TwoSampleSong() {
  SongPlan s;
  s.title = "Amber test";
  s.description = "Two samples and two tracks";
  s.tempo = 1000;
  s.loop_song = 1;
  s.aux1 = 7;
  s.aux2 = 9;
  s.samples = {SampleSpec{2.0, Flat(10, 200), 4, "ONE"}, SampleSpec{1.0, Flat(3, 50), 0, "TWO"}};
  s.tracks = {TrackSpec{{N(60), {61, 2, 12}}, 1}, TrackSpec{{N(48)}, 0}};
  return s;
}

class SongFileTest : public SoundTest {
 protected:
  // Loads `bytes` as BAD.TUN; gives the exit code and what was printed.
  std::pair<int, std::string> LoadBad(const std::vector<uint8_t>& bytes) {
    WriteFile("BAD.TUN", bytes);
    // A pointer of its own, so a failed load cannot disturb the fixture's `song`.
    sound::Song* loaded = nullptr;
    const uint32_t free_before = pc::HeapMemAvail();
    // The lambda captures by reference, so whatever LoadSong had stored in `loaded` when the
    // program ended can still be reached and released below.
    int code = ExitCodeOf([&] { sound::LoadSong(loaded, "BAD.TUN"); });
    // What was loaded before the fault belongs to the song.
    sound::DisposeSong(loaded);
    EXPECT_EQ(pc::HeapMemAvail(), free_before) << "every block of the song is released";
    return {code, pc::ConsoleTakeOutput()};
  }
  sound::Song* song = nullptr;
};

TEST_F(SongFileTest, LoadsHeaderSamplesAndTracks) {
  WriteSong("TEST.TUN", TwoSampleSong());
  // Loading starts from an existing song here, so the defaults are replaced rather than filled in
  // from null.
  sound::NewSong(song);
  // The lower-case name must find the upper-case file, and SongFileName must hold the upper-case
  // form.
  sound::LoadSong(song, "test.tun");
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(sound::SongFileName, "TEST.TUN");
  EXPECT_EQ(sound::TextField(song->Title, 31), "Amber test");
  EXPECT_EQ(sound::TextField(song->Description, 63), "Two samples and two tracks");
  EXPECT_EQ(song->Tempo, 1000);
  EXPECT_EQ(song->TicksPerStep, 1000);
  EXPECT_EQ(song->LoopSong, 1);
  EXPECT_EQ(song->Aux1, 7);
  EXPECT_EQ(song->Aux2, 9);
  EXPECT_EQ(sound::SongSample(song, 0), nullptr) << "slot 0 is never loaded";
  // Samples are numbered from 1 in file order, tracks from 0.
  sound::Sample* one = sound::SongSample(song, 1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Length, 10);
  EXPECT_EQ(one->LoopLength, 4);
  // 2.0 is a power of two and exact in the 6-byte format, so the comparison needs no tolerance.
  EXPECT_EQ(support::Real6::FromBytes(one->Tuning).value(), support::Ext80(2));
  EXPECT_EQ(one->Data()[9], 200);
  EXPECT_EQ(sound::TextField(one->Name, 8), "ONE");
  EXPECT_EQ(sound::SongSample(song, 2)->Length, 3);
  EXPECT_EQ(sound::SongSample(song, 3), nullptr);
  sound::Track* t0 = sound::SongTrack(song, 0);
  EXPECT_EQ(t0->Length, 2);
  EXPECT_EQ(t0->LoopTrack, 1);
  EXPECT_EQ(t0->Events[1].Note, 61);
  EXPECT_EQ(t0->Events[1].Instrument, 2);
  EXPECT_EQ(sound::SongTrack(song, 1)->Events[0].Note, 48);
  // Tracks the file does not fill keep the defaults of a new song.
  for (int j = 2; j <= 7; ++j) {
    sound::Track* t = sound::SongTrack(song, j);
    ASSERT_NE(t, nullptr) << j;
    EXPECT_EQ(t->Length, 1);
    EXPECT_EQ(t->Events[0].Note, 128);
    EXPECT_EQ(t->Volume, 24);
  }
  // The song has tracks 0 to 7 in this setup; the slots beyond stay null.
  EXPECT_EQ(sound::SongTrack(song, 8), nullptr);
}

TEST_F(SongFileTest, NewSongDefaults) {
  // Must come before NewSong, which makes two tracks for each voice: two voices give tracks 0 to
  // 3, as the loop over the slots checks.
  sound::SetVoiceCount(2);
  sound::NewSong(song);
  EXPECT_EQ(song->Tempo, 2756);
  EXPECT_EQ(song->TicksPerStep, 2756);
  EXPECT_EQ(song->TickCount, 0);
  EXPECT_EQ(song->LoopSong, 0);
  EXPECT_EQ(song->Aux1, 4);
  EXPECT_EQ(song->Aux2, 4);
  // A new title is 31 spaces, not an empty string.
  EXPECT_EQ(sound::TextField(song->Title, 31), std::string(31, ' '));
  std::string description = sound::TextField(song->Description, 63);
  EXPECT_EQ(description.size(), 63u);
  // The description is 46 characters of text padded to 63: index 45 is the last text character and
  // 17 spaces follow.
  EXPECT_EQ(description.substr(46), std::string(17, ' '));
  EXPECT_NE(description[45], ' ');
  for (int j = 0; j < sound::kTrackSlots; ++j) EXPECT_EQ(sound::SongTrack(song, j) != nullptr, j <= 3);
  sound::Track* t = sound::SongTrack(song, 3);
  EXPECT_EQ(t->Position, 0);
  EXPECT_EQ(t->Length, 1);
  EXPECT_EQ(t->LoopTrack, 0);
  EXPECT_EQ(t->Instrument, 1);
  EXPECT_EQ(t->Volume, 24);
  // 3599 is the last event of the record, so the whole array must be filled, not just the one
  // event that Length covers.
  EXPECT_EQ(t->Events[3599].Note, 128);
  EXPECT_EQ(t->Events[3599].Instrument, 255);
  EXPECT_EQ(t->Events[3599].Volume, 255);
  for (int i = 0; i < sound::kSampleSlots; ++i) EXPECT_EQ(sound::SongSample(song, i), nullptr);
}

TEST_F(SongFileTest, SmallestSongsAndLongTexts) {
  SongPlan s;
  s.tracks = {TrackSpec{{N(60)}}};  // LastTrack 0, no samples
  std::vector<uint8_t> bytes = SongFile(s);
  // Length bytes beyond the fields' capacity are cut.
  bytes[4] = 40;
  for (int i = 5; i < 36; ++i) bytes[size_t(i)] = 'T';
  bytes[41] = 70;
  for (int i = 42; i < 105; ++i) bytes[size_t(i)] = 'D';
  WriteFile("SMALL.TUN", bytes);
  sound::LoadSong(song, "SMALL.TUN");
  EXPECT_EQ(sound::TextField(song->Title, 31), std::string(31, 'T'));
  EXPECT_EQ(sound::TextField(song->Description, 63), std::string(63, 'D'));
  for (int i = 0; i < sound::kSampleSlots; ++i) EXPECT_EQ(sound::SongSample(song, i), nullptr);
  EXPECT_EQ(sound::SongTrack(song, 0)->Events[0].Note, 60);
}

TEST_F(SongFileTest, LoadingAgainReleasesTheOldSong) {
  WriteSong("TEST.TUN", TwoSampleSong());
  sound::LoadSong(song, "TEST.TUN");
  uint32_t free_after_first = pc::HeapMemAvail();
  sound::Song* first = song;
  // Every load must give back as much as it takes. A single block left behind would lower the free
  // memory over the five rounds.
  for (int i = 0; i < 5; ++i) sound::LoadSong(song, "TEST.TUN");
  EXPECT_EQ(pc::HeapMemAvail(), free_after_first);
  EXPECT_NE(song, nullptr);
  (void)first;
  sound::DisposeSong(song);
  EXPECT_EQ(song, nullptr);
  EXPECT_GT(pc::HeapMemAvail(), free_after_first);
}

TEST_F(SongFileTest, DisposingThePlayingSongStopsIt) {
  WriteSong("TEST.TUN", TwoSampleSong());
  sound::LoadSong(song, "TEST.TUN");
  sound::StartSong(song);
  // One step is enough to start the note of track 0, which leaves voice 0 with sample data still
  // to play.
  sound::SequencerStep();
  EXPECT_GT(sound::Voices[0].Remaining, 0);
  // Reloading into the same pointer disposes of the song being played, so the sequencer must let
  // go of it and the voice must fall silent.
  sound::LoadSong(song, "TEST.TUN");
  EXPECT_EQ(sound::CurrentSong, nullptr);
  EXPECT_FALSE(sound::SongPlaying);
  EXPECT_EQ(sound::Voices[0].Remaining, 0) << "its samples were released";
}

TEST_F(SongFileTest, MissingFile) {
  int code = ExitCodeOf([&] { sound::LoadSong(song, "nope.tun"); });
  EXPECT_EQ(code, 255);
  // The message keeps the name as the caller spelled it, while SongFileName is already in upper
  // case although the load failed.
  EXPECT_EQ(pc::ConsoleTakeOutput(), "Quillmoth Wavekeeper Error:\nErrorNum: 3 = File error (nope.tun)\n");
  EXPECT_EQ(sound::SongFileName, "NOPE.TUN");
}

TEST_F(SongFileTest, NoMemoryForASample) {
  // SetUp has already started a machine with the default memory; it has to be shut down before
  // Start can bring up the small one.
  pc::MachineShutdown();
  pc::MachineConfig cfg;
  cfg.dos_kb = 64;
  Start(cfg);
  sound::SetVoiceCount(1);  // two tracks fit in 64 KB
  SongPlan s = TwoSampleSong();
  // The block is 45 + 65000 + 3 = 65048 bytes, the figure in the message. It fits the 16-bit
  // length field but not what is left of 64 KB.
  s.samples[1].data = Flat(65000, 128);
  WriteSong("BIG.TUN", s);
  int code = ExitCodeOf([&] { sound::LoadSong(song, "BIG.TUN"); });
  EXPECT_EQ(code, 255);
  EXPECT_NE(pc::ConsoleTakeOutput().find(
                "ErrorNum: 1 = Memory allocation error (LoadSongSample [65048 bytes])\n"),
            std::string::npos);
}

TEST_F(SongFileTest, MalformedFiles) {
  const std::vector<uint8_t> good = SongFile(TwoSampleSong());
  // Each offset points at a block's 4-byte size, so + 4 reaches its image. The samples take 58 and
  // 51 bytes, which gives 128, 190, 245 and, for track1, 11081.
  const size_t sample1 = 128, sample2 = sample1 + 4 + 58, track0 = sample2 + 4 + 51;
  const size_t track1 = track0 + 4 + 10832;
  // Works on a fresh copy, so the changes of one case never reach the next.
  auto with = [&](std::function<void(std::vector<uint8_t>&)> change) {
    std::vector<uint8_t> b = good;
    change(b);
    return b;
  };
  struct Case {
    // `what` is the part of the message between the file name and the closing bracket.
    std::vector<uint8_t> bytes;
    std::string what;
  };
  // Limits are overstepped by one. A sample block must be exactly 45 + data + 3 bytes: 11 data
  // bytes would need 59, not 58, and 2 would need 50, not 51, so both directions are refused. In
  // the cut files, an end within a block's size or just ahead of it reads as "before" the block,
  // and an end past the size as "inside" it.
  const std::vector<Case> cases = {
      {with([](auto& b) { b[39] = 33; }), "33 samples, at most 32"},
      {with([](auto& b) { b[40] = 17; }), "last track 17, at most 16"},
      {with([&](auto& b) { Put16(b, track0, 10833); }), "track 0 block of 10833 bytes, at most 10832"},
      {with([&](auto& b) { Put16(b, track1 + 4 + 2, 3601); }), "track 1 of 3601 events, at most 3600"},
      {with([&](auto& b) { Put16(b, sample1 + 4 + 6, 11); }), "sample 1 block of 58 bytes for 11 data bytes"},
      {with([&](auto& b) { Put16(b, sample2 + 4 + 6, 2); }), "sample 2 block of 51 bytes for 2 data bytes"},
      {with([&](auto& b) { Put16(b, sample1 + 4 + 8, 11); }),
       "sample 1 loop of 11 bytes, longer than its 10 data bytes"},
      {with([&](auto& b) {
         // A block too small for a sample's head.
         b.erase(b.begin() + long(sample1), b.end());
         // The 20 bytes announced are really there, so the size is what gets refused and not an
         // early end of the file.
         PutSize(b, 20);
         b.insert(b.end(), 20, uint8_t(0));
       }),
       "sample 1 block of 20 bytes, shorter than its head"},
      {with([](auto& b) { b.erase(b.begin() + 100, b.end()); }), "the file ends inside its header"},
      {with([&](auto& b) { b.erase(b.begin() + long(sample2 + 2), b.end()); }), "the file ends before sample 2"},
      {with([&](auto& b) { b.erase(b.begin() + long(sample2 + 30), b.end()); }), "the file ends inside sample 2"},
      {with([&](auto& b) { b.erase(b.begin() + long(track1), b.end()); }), "the file ends before track 1"},
      {with([](auto& b) { b.pop_back(); }), "the file ends inside track 1"},
  };
  for (const Case& c : cases) {
    auto [code, out] = LoadBad(c.bytes);
    EXPECT_EQ(code, 255) << c.what;
    // The whole output is compared, so a second message or leftover text fails the case too.
    EXPECT_EQ(out, "Quillmoth Wavekeeper Error:\nErrorNum: 3 = File error (BAD.TUN: " + c.what + ")\n");
  }
  // Trailing bytes after the last block are no fault.
  std::vector<uint8_t> longer = good;
  // Read as another block's size, these bytes would give 55555555h; the loader must stop after the
  // last track the header announces.
  longer.resize(longer.size() + 100, 0x55);
  WriteFile("LONG.TUN", longer);
  sound::LoadSong(song, "LONG.TUN");
  EXPECT_EQ(sound::SongTrack(song, 1)->Events[0].Note, 48);
}

TEST_F(SongFileTest, ASmallTrackBlockFillsTheFrontOfAWholeRecord) {
  // An empty plan announces no samples, so the track blocks follow the header directly.
  std::vector<uint8_t> b = Header(SongPlan{});
  b[40] = 16;  // 17 track blocks of 8 bytes each: heads only
  for (int i = 0; i < 17; ++i) {
    PutSize(b, 8);
    // 10h, 0Eh is 0E10h = 3600, low byte first. The events start at byte 32 of a record, so the
    // file supplies none of them.
    uint8_t head[8] = {0, 0, 0x10, 0x0E, 1, 1, 24, 0};  // Length 3600, looping
    b.insert(b.end(), head, head + 8);
  }
  WriteFile("HEADS.TUN", b);
  sound::LoadSong(song, "HEADS.TUN");
  sound::MixRate = 11025;
  sound::StartSong(song);
  // The sequencer now runs on events that the file never held, which works only if each track was
  // given a full record.
  for (int i = 0; i < 20; ++i) sound::SequencerStep();
  sound::Track* t16 = sound::SongTrack(song, 16);
  ASSERT_NE(t16, nullptr);
  EXPECT_EQ(t16->Length, 3600);
  EXPECT_EQ(t16->Events[3599].Note, 128) << "a whole record, the rest as a new song has it";
}

}  // namespace
