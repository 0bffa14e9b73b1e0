// The sound of whole headless runs, as sound.wav and heard.wav record it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "run_odemo.h"
#include "show_frames.h"
#include "wav_read.h"
#include "tests/sound/song_builder.h"

using testing_odemo::MakeRunFolder;
using testing_odemo::RunOdemo;
using testing_odemo::ReadWav;
using testing_odemo::Wav;

namespace {

using namespace test_songs;

// Runs of equal values: (value, length) in order.
std::vector<std::pair<int, size_t>> Runs(const std::vector<uint8_t>& d, size_t from, size_t to) {
  std::vector<std::pair<int, size_t>> r;
  for (size_t i = from; i < to && i < d.size(); ++i) {
    if (r.empty() || r.back().first != d[i]) r.push_back({d[i], 0});
    ++r.back().second;
  }
  return r;
}

// Steps of 2750 ticks at 11,000 Hz. Voice 0 holds 200 from step 1; voice 1
// holds 60 at volume 16 (93) from step 2; voice 2 plays a 256-byte burst of
// 255 at note 72 in step 3 and at note 60 in step 4.
SongPlan FourVoiceSong() {
  SongPlan s;
  s.samples = {SampleSpec{1.0, Flat(100, 200), 100}, SampleSpec{1.0, Flat(100, 60), 100},
               SampleSpec{1.0, Flat(256, 255), 0}};
  Event none{128, 255, 255};
  s.tracks = {TrackSpec{{{60, 1, 31}, none, none, none, none, none}},
              TrackSpec{{none, {60, 2, 16}, none, none, none, none}},
              TrackSpec{{none, none, {72, 3, 31}, {60, 3, 31}, none, none}},
              TrackSpec{{none, none, none, none, none, none}}};
  return s;
}

std::vector<std::string> Args(const std::string& record, std::vector<std::string> extra) {
  std::vector<std::string> a = {"--headless", "--time", "10:00:00", "--record", record};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

TEST(Sound, FirstStepNotesAndVoices) {
  std::string dir = MakeRunFolder("sound-notes");
  WriteFile(dir + "/AMBER.TUN", SongFile(FourVoiceSong()));
  auto r = RunOdemo(Args("rec", {"/D1", "/M4", "/P1", "--keys", "3:!"}), dir);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Wav sound = ReadWav(dir + "/rec/sound.wav");
  EXPECT_EQ(sound.rate, 11048u) << "1,193,181 / 108";
  EXPECT_EQ(sound.bits, 8);
  ASSERT_GT(sound.data.size(), 12000u);
  // Silence until the first step, on tick 2751.
  auto runs = Runs(sound.data, 0, 12000);
  using R = std::pair<int, size_t>;
  ASSERT_GE(runs.size(), 7u);
  EXPECT_EQ(runs[0], (R{128, 2750}));
  EXPECT_EQ(runs[1], (R{(200 + 3 * 128) / 4, 2750}));
  EXPECT_EQ(runs[2], (R{(200 + 93 + 2 * 128) / 4, 2750}));
  // Two bytes a tick at note 72, one at note 60.
  EXPECT_EQ(runs[3], (R{(200 + 93 + 255 + 128) / 4, 128}));
  EXPECT_EQ(runs[4], (R{(200 + 93 + 2 * 128) / 4, 2750 - 128}));
  EXPECT_EQ(runs[5], (R{(200 + 93 + 255 + 128) / 4, 256}));
  EXPECT_EQ(runs[6].first, (200 + 93 + 2 * 128) / 4);

  Wav heard = ReadWav(dir + "/rec/heard.wav");
  EXPECT_EQ(heard.rate, 48000u);
  EXPECT_EQ(heard.bits, 16);
  // What the speakers get covers the run: about as long as the ticks say.
  double sound_s = double(sound.data.size()) / 11048, heard_s = double(heard.data.size() / 2) / 48000;
  EXPECT_GT(heard_s, sound_s);
  EXPECT_LT(heard_s, sound_s + 10);
}

TEST(Sound, QuitFadeEndsInSilence) {
  std::string dir = MakeRunFolder("sound-fade");
  // One voice holding 255 from the first step: (255 + 3 * 128) / 4.
  SongPlan s;
  s.samples = {SampleSpec{1.0, Flat(100, 255), 100}};
  s.tracks = {TrackSpec{{{60, 1, 31}}}};
  WriteFile(dir + "/AMBER.TUN", SongFile(s));
  auto r = RunOdemo(Args("rec", {"/D1", "/M4", "/P1", "--keys", "3:Esc,20:!"}), dir);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Wav sound = ReadWav(dir + "/rec/sound.wav");
  ASSERT_GT(sound.data.size(), 3u * 11048);
  const std::vector<uint8_t>& d = sound.data;
  const int full = (255 + 3 * 128) / 4;
  EXPECT_EQ(d[5000], full);
  // The level then falls step by step, never rising, to silence, which lasts
  // to the end.
  size_t fade_start = 5000;
  while (fade_start < d.size() && d[fade_start] == full) ++fade_start;
  ASSERT_LT(fade_start, d.size());
  EXPECT_GT(double(fade_start) / 11048, 2.0) << "not before Esc";
  std::vector<int> levels;
  for (size_t i = fade_start; i < d.size(); ++i)
    if (levels.empty() || levels.back() != d[i]) levels.push_back(d[i]);
  EXPECT_GE(levels.size(), 10u) << "intermediate volumes";
  for (size_t i = 1; i < levels.size(); ++i) EXPECT_LT(levels[i], levels[i - 1]);
  EXPECT_EQ(levels.back(), 128);
  // It takes about the 19 frames of the picture's fade-out.
  size_t silent_from = d.size();
  while (silent_from > 0 && d[silent_from - 1] == 128) --silent_from;
  double fade_s = double(silent_from - fade_start) / 11048;
  EXPECT_GT(fade_s, 0.5);
  EXPECT_LT(fade_s, 1.5);
}

TEST(Sound, NoDeviceNoSoundNoHandler) {
  std::string dir = MakeRunFolder("sound-none");
  auto r = RunOdemo(Args("rec", {"/D0", "--keys", "3:!"}), dir);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Wav sound = ReadWav(dir + "/rec/sound.wav");
  // The timer was never reprogrammed: the ticks stayed at 18.2 a second.
  EXPECT_EQ(sound.rate, 18u);
  EXPECT_GE(sound.data.size(), 40u);
  for (uint8_t v : sound.data) EXPECT_EQ(v, 128);
  Wav heard = ReadWav(dir + "/rec/heard.wav");
  ASSERT_GT(heard.data.size(), 48000u);
  for (uint8_t b : heard.data) ASSERT_EQ(b, 0);
}

TEST(Sound, SongFileErrorsEndTheProgram) {
  // A data folder named but without the song: the demo's own message, and
  // the cause after it.
  std::string dir = MakeRunFolder("sound-missing", false);
  auto r = RunOdemo(Args("rec", {"/D1", "/M4", "/P2", "--data", "."}), dir);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("Quillmoth Wavekeeper Error:\nErrorNum: 3 = File error (SKYLANCE.TUN)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("odemo: SKYLANCE.TUN: no such file\n"), std::string::npos) << r.err;
  SongPlan bad = FourVoiceSong();
  bad.samples[0].loop = 101;
  WriteFile(dir + "/SKYLANCE.TUN", SongFile(bad));
  r = RunOdemo(Args("rec", {"/D1", "/M4", "/P2", "--data", "."}), dir);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("ErrorNum: 3 = File error (SKYLANCE.TUN: sample 1 loop of 101 bytes, "
                       "longer than its 100 data bytes)\n"),
            std::string::npos)
      << r.out;
}

TEST(Sound, TracksOfPassOverEntriesOnlyDoNotHoldTheTick) {
  // Looping tracks that hold nothing but entries the sequencer passes over,
  // stepped on every tick: each step once started such a track over 3599
  // times and two seconds of show took minutes.
  std::string dir = MakeRunFolder("sound-passover");
  SongPlan s;
  s.tempo = 1;
  s.samples = {SampleSpec{1.0L, Flat(100, 200), 100}};
  TrackSpec idle{std::vector<Event>(3600, Event{200, 255, 255}), 1};
  s.tracks = {TrackSpec{{{60, 1, 31}, N(60)}, 1}, idle, idle, idle};  // the first keeps it playing
  WriteFile(dir + "/AMBER.TUN", SongFile(s));
  auto r = RunOdemo({"--headless", "--time", "10:00:00", "/D1", "/M4", "/P1", "--keys", "2:!"}, dir,
                    "", testing_odemo::TimeLimit(30));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(Sound, ARecordingThatCannotBeWrittenFailsTheRun) {
  namespace fs = std::filesystem;
  std::string dir = MakeRunFolder("rec-fail");
  WriteFile(dir + "/AMBER.TUN", SongFile(FourVoiceSong()));
  // A folder that cannot be made (a file is in the way): refused at once.
  WriteFile(dir + "/plain", {1});
  auto r = RunOdemo(Args("plain/rec", {"/D1", "/M4", "/P1", "--keys", "2:!"}), dir);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("odemo: --record: cannot record into plain/rec"), std::string::npos) << r.err;
  // A new folder under one that may not be written: the folder's own error
  // (a later check once put "No such file or directory" in its place).
  fs::create_directories(dir + "/locked");
  fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  testing_odemo::RunSetting nobody;
  nobody.unprivileged = true;  // root writes anywhere
  r = RunOdemo(Args("locked/rec", {"/D1", "/M4", "/P1", "--keys", "2:!"}), dir, "", nobody);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("odemo: --record: cannot record into locked/rec: Permission denied\n"), std::string::npos)
      << r.err;
}

// What a failed recording leaves: whole frames only (each one a readable
// picture, no part of one), and no index or sound file that would pass for
// a whole recording; what was in the folder before and is not a file of
// the recording's own (a pipe, a device) stays.
void ExpectNothingHalfWritten(const std::string& rec) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(rec)) {
    const std::string name = e.path().filename().string();
    if (!fs::is_regular_file(fs::symlink_status(e.path()))) continue;
    EXPECT_EQ(name.rfind("frame-", 0), 0u) << name << " left";
    testing_odemo::Frame f;
    EXPECT_TRUE(testing_odemo::ReadPng(e.path().string(), &f)) << name << " is not whole";
  }
}

// The recording says once why it failed and the run ends with 1.
void ExpectFailedOnce(const testing_odemo::RunResult& r, const std::string& why) {
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const size_t said = r.err.find("odemo: recording failed: ");
  ASSERT_NE(said, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("recording failed", said + 20), std::string::npos) << "said once: " << r.err;
  EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("libpng"), std::string::npos) << r.err;
}

// A path of the recording that is not a regular file (a named pipe no one
// reads, a device) is refused, never waited on: frames.txt, which the run
// tries first, at once; the others as any failed write.
TEST(Sound, ARecordingRefusesWhatIsNotARegularFile) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool pipe;  // a named pipe, else a link to /dev/full
    int exit_code;
    const char* said;
  };
  const Case kCases[] = {
      {"frames.txt", true, 2, "odemo: --record: cannot record into rec: rec/frames.txt: not a regular file"},
      {"sound.wav", true, 1, "cannot write rec/sound.wav"},
      {"heard.wav", true, 1, "cannot write rec/heard.wav"},
      {"frame-000003.png", true, 1, "rec/frame-000003.png: not a regular file"},
      {"sound.wav", false, 1, "cannot write rec/sound.wav"},
      {"frame-000003.png", false, 1, "rec/frame-000003.png: not a regular file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.pipe ? " a named pipe" : " a link to /dev/full"));
    std::string dir = MakeRunFolder("rec-irregular");
    WriteFile(dir + "/AMBER.TUN", SongFile(FourVoiceSong()));
    fs::create_directories(dir + "/rec");
    const std::string path = dir + "/rec/" + c.name;
    if (c.pipe) ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    else fs::create_symlink("/dev/full", path);
    auto r = RunOdemo(Args("rec", {"/D1", "/M4", "/P1", "--keys", "2:!"}), dir, "", testing_odemo::TimeLimit(30));
    if (c.exit_code == 1) ExpectFailedOnce(r, c.said);
    else EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "left as it was";
    ExpectNothingHalfWritten(dir + "/rec");
  }
}

// Files that stop growing: at the file-size limit (ulimit -f) a write
// fails rather than the program being ended by SIGXFSZ, and on a full disk
// (a small tmpfs, where one can be mounted) likewise. Either way the run
// goes on, says so once, ends with 1 and leaves no part of a file.
TEST(Sound, ARecordingAtTheFileSizeLimitOrOnAFullDiskLeavesNoPartOfAFile) {
  namespace fs = std::filesystem;
  std::string dir = MakeRunFolder("rec-full");
  WriteFile(dir + "/AMBER.TUN", SongFile(FourVoiceSong()));
  testing_odemo::RunSetting limited = testing_odemo::TimeLimit(60);
  limited.file_size_limit = 8192;  // the first frames fit, the seventh not, nor heard.wav
  auto r = RunOdemo(Args("rec", {"/D1", "/M4", "/P1", "--keys", "2:!"}), dir, "", limited);
  ExpectFailedOnce(r, ".png: File too large");
  ExpectNothingHalfWritten(dir + "/rec");
  EXPECT_TRUE(fs::exists(dir + "/rec/frame-000001.png"));

  // 200 KB: full in the 13th frame. The tmpfs lives as long as the shell in
  // its own namespace, which keeps a copy of what the run left.
  fs::create_directories(dir + "/full");
  fs::create_directories(dir + "/kept");
  testing_odemo::RunSetting in_namespace = testing_odemo::TimeLimit(60);
  in_namespace.binary = "/usr/bin/unshare";
  std::vector<std::string> args = {"-rm", "sh", "-c",
                                   "mount -t tmpfs -o size=200k tmpfs full || exit 99; \"$0\" \"$@\"; code=$?; "
                                   "cp -a full/. kept/; exit $code",
                                   testing_odemo::OdemoProgram()};
  for (const std::string& a : Args("full", {"/D1", "/M4", "/P1", "--keys", "3:!"})) args.push_back(a);
  r = RunOdemo(args, dir, "", in_namespace);
  if (r.exit_code == 99 || r.exit_code == 127) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
  ExpectFailedOnce(r, "No space left on device");
  ExpectNothingHalfWritten(dir + "/kept");
  EXPECT_TRUE(fs::exists(dir + "/kept/frame-000001.png"));
}

TEST(Sound, NoSoundBlasterFound) {
  std::string dir = MakeRunFolder("sound-nocard");
  WriteFile(dir + "/AMBER.TUN", SongFile(FourVoiceSong()));
  auto r = RunOdemo(Args("rec", {"--sb-port", "none", "/D1", "/M4", "/P1"}), dir);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("ErrorNum: 2 = Sound Card Initialization Error (SoundBlaster not found)\n"),
            std::string::npos)
      << r.out;
  // A card at another port is found there.
  r = RunOdemo(Args("rec", {"--sb-port", "260", "/D1", "/M4", "/P1", "--keys", "1:!"}), dir);
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST(Sound, AdlibAndSpeakerPlayToo) {
  std::string dir = MakeRunFolder("sound-others");
  WriteFile(dir + "/AMBER.TUN", SongFile(FourVoiceSong()));
  for (std::string device : {"2", "3"}) {
    auto r = RunOdemo(Args("rec" + device, {"/D" + device, "/M4", "/P1", "--keys", "2:!"}), dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    Wav sound = ReadWav(dir + "/rec" + device + "/sound.wav");
    ASSERT_GT(sound.data.size(), 6000u);
    EXPECT_EQ(sound.data[2749], 128);
    // AdLib: the level register gets 146 >> 2; the speaker its data bit.
    EXPECT_EQ(sound.data[3000], device == "2" ? (146 >> 2) << 2 : 0x80);
    // The speakers hear something once the song has started.
    Wav heard = ReadWav(dir + "/rec" + device + "/heard.wav");
    bool sounds = false;
    for (size_t i = 0; i + 1 < heard.data.size(); i += 2)
      if (std::abs(int16_t(heard.data[i] | heard.data[i + 1] << 8)) > 300) sounds = true;
    EXPECT_TRUE(sounds) << device;
  }
}

}  // namespace

// In a window, the host's sound device is looked for only when the program
// starts its sound: with no sound chosen, no word about a missing device.
TEST(SoundProgram, NoDeviceWarningWithoutSound) {
  testing_odemo::RunSetting quiet;
  quiet.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=none"};
  std::string dir = MakeRunFolder("nodevice");
  auto none = RunOdemo({"--time", "12:00:00", "/D0", "--keys", "1:!"}, dir, "", quiet);
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.err.find("no sound device"), std::string::npos) << none.err;
  auto blaster = RunOdemo({"--time", "12:00:00", "/D1", "/M4", "/P1", "--keys", "1:!"}, dir, "", quiet);
  EXPECT_EQ(blaster.exit_code, 0) << blaster.err;
  EXPECT_NE(blaster.err.find("odemo: no sound device ("), std::string::npos) << blaster.err;
  // ALSA with no PCM to open says nothing of its own, only the line above.
  const std::string no_pcm = dir + "/no-pcm.conf";
  std::ofstream(no_pcm).close();
  testing_odemo::RunSetting alsa;
  alsa.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + no_pcm};
  auto unheard = RunOdemo({"--time", "12:00:00", "/D1", "/M4", "/P1", "--keys", "1:!"}, dir, "", alsa);
  EXPECT_EQ(unheard.exit_code, 0) << unheard.err;
  EXPECT_EQ(unheard.err.find("ALSA lib"), std::string::npos) << unheard.err;
  EXPECT_NE(unheard.err.find("odemo: no sound device ("), std::string::npos) << unheard.err;
}
