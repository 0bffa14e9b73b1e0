// The mixer: volume table, note pitch, timer installation and chaining,
// voice stepping and loops, and when the devices are written.
#include <cstring>

#include "platform/services/bios.h"
#include "platform/devices/cpu.h"
#include "platform/devices/speaker.h"
#include "support/real6.h"
#include "tests/sound/sound_fixture.h"

namespace {

using sound::Voices;

// A sample record on the heap, as the loader makes them.
sound::Sample* MakeSample(const std::vector<uint8_t>& data, uint16_t loop = 0,
                          double tuning = 1.0) {
  // One block holds the record's header and the sample bytes behind it, so the size is the data
  // plus the fixed extra bytes. DisposeSample can then free it like a loaded sample.
  auto* s = reinterpret_cast<sound::Sample*>(
      sound::AllocOrFail(uint32_t(data.size()) + sound::kSampleExtraBytes, "test"));
  std::memset(s, 0, data.size() + sound::kSampleExtraBytes);
  // The tuning field is a six-byte real, so the double is converted and copied as bytes.
  auto t = support::Real6(support::Ext80::FromDouble(tuning)).bytes();
  std::memcpy(s->Tuning, t.data(), 6);
  s->Length = uint16_t(data.size());
  s->LoopLength = loop;
  std::memcpy(s->Data(), data.data(), data.size());
  return s;
}

class MixerTest : public SoundTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since the lines below replace state that it prepares. The
    // device flag is set directly, which keeps probe traffic out of the log.
    SoundTest::SetUp();
    // The DSP write port, always ready, logged.
    log.Watch(0x22C, 0x22C, [](uint16_t) { return uint8_t(0x00); });
    sound::DeviceFlags = sound::kSoundBlaster;
    sound::MixRate = 11025;  // one sample byte per tick at step 4000
  }
  // The values handed to the DSP (the bytes after each 10h).
  std::vector<uint8_t> DspValues() const {
    std::vector<uint8_t> w = log.Written(0x22C), v;
    // Each output is a pair of command and value, so the loop moves by two and checks that the
    // first byte of the pair is 10h.
    for (size_t i = 0; i + 1 < w.size(); i += 2) {
      EXPECT_EQ(w[i], 0x10);
      v.push_back(w[i + 1]);
    }
    return v;
  }
  PortLog log;
};

int g_old_handler_calls = 0;
// An interrupt vector holds a plain function, which cannot carry state, so the count is global and
// the test must zero it. The handler sends no end-of-interrupt, which the count of
// acknowledgements depends on.
void CountingHandler() { ++g_old_handler_calls; }

TEST_F(MixerTest, VolumeTable) {
  // Each byte value has a row of 32 volumes. The figures below fit 128 + (b - 128) * v / 31,
  // rounded to nearest: for b = 255 and v = 16 that is 128 + 65.5, or 194.
  auto at = [](int b, int v) { return sound::VolumeTable[b * 32 + v]; };
  EXPECT_EQ(at(0, 1), 124);
  EXPECT_EQ(at(0, 16), 62);
  EXPECT_EQ(at(255, 16), 194);
  EXPECT_EQ(at(200, 30), 198);
  for (int b = 0; b < 256; ++b) {
    // Volume 0 gives the midpoint 128 for each byte, and volume 31 gives the byte back unchanged.
    EXPECT_EQ(at(b, 0), 128) << b;
    EXPECT_EQ(at(b, 31), b) << b;
  }
}

TEST_F(MixerTest, NoteStepsAndScaledSteps) {
  sound::Sample* s = MakeSample(std::vector<uint8_t>(100, 128));
  // Note 60 at 11,000 Hz: step 4000, g 4009.
  sound::MixRate = 11000;
  EXPECT_EQ(sound::NoteStep(1, 60), 4000u);
  sound::PlayNote(0, s, 60, 31);
  // The step is rescaled to the timer rate: 4000 * 11025 / 11000 is 4009, which splits over 4000
  // into 1 whole byte and 9 parts.
  EXPECT_EQ(Voices[0].StepInt, 1);
  EXPECT_EQ(Voices[0].StepFrac, 9);
  EXPECT_EQ(Voices[0].StepDenom, 4000);
  // Note 72 at 11,025 Hz: step 8000, two bytes a tick.
  sound::MixRate = 11025;
  EXPECT_EQ(sound::NoteStep(1, 72), 8000u);
  sound::PlayNote(0, s, 72, 31);
  EXPECT_EQ(Voices[0].StepInt, 2);
  EXPECT_EQ(Voices[0].StepFrac, 0);
  // Notes outside 24..96 move by octaves.
  for (auto [note, plays] : {std::pair{12, 24}, {100, 88}, {127, 91}, {0, 24}, {23, 35}}) {
    // The second voice plays the expected in-range note, and equal steps prove the move. 127 drops
    // three octaves to 91, and 0 rises two to 24.
    sound::PlayNote(0, s, uint8_t(note), 31);
    sound::PlayNote(1, s, uint8_t(plays), 31);
    EXPECT_EQ(Voices[0].StepInt, Voices[1].StepInt) << note;
    EXPECT_EQ(Voices[0].StepFrac, Voices[1].StepFrac) << note;
  }
  // Note 91 at 4,000 Hz takes g past 16 bits: the whole part keeps it.
  sound::MixRate = 4000;
  sound::PlayNote(0, s, 91, 31);
  // Here g is 16 * 4000 + 2076 = 66076, more than 65535. Cut to 16 bits it would give a whole part
  // of 0.
  EXPECT_EQ(Voices[0].StepInt, 16);
  EXPECT_EQ(Voices[0].StepFrac, 2076);
  // The tuning scales the step; an empty sample reference silences.
  EXPECT_EQ(sound::NoteStep(2, 60), 8000u);
  sound::PlayNote(0, nullptr, 60, 31);
  EXPECT_EQ(Voices[0].Remaining, 0);
}

TEST_F(MixerTest, StartTimerDivisorsRatiosAndRemoval) {
  struct Case { uint16_t rate, divisor, ratio; };
  // The divisor is the PC timer's 1,193,182 Hz over the rate, rounded: 4598 gives 259.5002, so
  // 260. The ratio is the rate over 18.2, rounded: 11000 gives 604, where 65536 / 108 would give
  // 606.
  for (Case c : {Case{11000, 108, 604}, {4000, 298, 220}, {16000, 75, 879}, {4598, 260, 253}}) {
    // Both low bits are set beforehand, so that switching them off and putting them back can each
    // be seen.
    pc::Out(0x61, 0x03);
    sound::StartTimer(c.rate);
    EXPECT_EQ(sound::PitDivisor, c.divisor) << c.rate;
    EXPECT_EQ(sound::ChainRatio, c.ratio) << c.rate;
    EXPECT_EQ(sound::MixRate, c.rate);
    EXPECT_TRUE(sound::IsrInstalled);
    EXPECT_EQ(pc::PitDivisor0(), c.divisor);
    EXPECT_EQ(pc::GetIntVec(8), &sound::TimerIsr);
    EXPECT_EQ(pc::Port61() & 3, 0) << "speaker gate and data off while installed";
    sound::RemoveIsr(0);
    EXPECT_FALSE(sound::IsrInstalled);
    EXPECT_EQ(pc::PitDivisor0(), 65536u);
    EXPECT_EQ(pc::GetIntVec(8), &pc::BiosTimerHandler);
    EXPECT_EQ(pc::Port61(), 0x03) << "port 61h as found";
  }
}

TEST_F(MixerTest, ChainsToTheOldHandlerEveryRatioTicks) {
  g_old_handler_calls = 0;
  pc::SetIntVec(8, &CountingHandler);
  sound::StartTimer(11000);
  uint64_t eoi = pc::EoiCount();
  // The first chained call comes on tick 604, so 603 ticks must leave the old handler uncalled.
  for (int i = 0; i < 603; ++i) sound::TimerIsr();
  EXPECT_EQ(g_old_handler_calls, 0);
  sound::TimerIsr();
  EXPECT_EQ(g_old_handler_calls, 1);
  for (int i = 0; i < 604; ++i) sound::TimerIsr();
  EXPECT_EQ(g_old_handler_calls, 2);
  // 1208 ticks ran and 2 of them chained. Those two leave the acknowledgement to the old handler,
  // and the counting one sends none, so 1206 remain.
  EXPECT_EQ(pc::EoiCount() - eoi, 1206u) << "every other tick acknowledges the PIC itself";
  EXPECT_EQ(sound::TickCounterA, 1208u);
  EXPECT_EQ(sound::TickCounterB, 1208u);
  sound::RemoveIsr(0);
  EXPECT_EQ(pc::GetIntVec(8), &CountingHandler);
}

TEST_F(MixerTest, InstallingTwiceKeepsTheFirstHandler) {
  sound::StartTimer(11000);
  // If the second call saved the current vector, the old handler would become TimerIsr itself:
  // chaining would call back into it and removal would leave it installed.
  sound::StartTimer(8000);
  EXPECT_EQ(sound::OldTimerHandler, &pc::BiosTimerHandler);
  sound::RemoveIsr(0);
  EXPECT_EQ(pc::GetIntVec(8), &pc::BiosTimerHandler);
}

TEST_F(MixerTest, ShortSampleAtTwoAndAHalfBytesATick) {
  sound::SetVoiceCount(1);
  std::vector<uint8_t> data;
  for (int i = 0; i < 10; ++i) data.push_back(uint8_t(100 + i));
  sound::StartVoice(0, MakeSample(data), 10000, 31);  // 2.5 bytes a tick
  std::vector<uint16_t> remaining;
  for (int i = 0; i < 5; ++i) {
    sound::MixTick();
    remaining.push_back(Voices[0].Remaining);
  }
  // The half byte carries over: the position goes 2.5, 5, 7.5, 10. Its whole part leaves 8, 5, 3
  // and 0 of the ten bytes.
  EXPECT_EQ(remaining, (std::vector<uint16_t>{8, 5, 3, 0, 0}));
  // Bytes 0, 2, 5 and 7 played against a silent second voice; then silence,
  // which writes nothing and leaves LastOutput at 0.
  EXPECT_EQ(DspValues(), (std::vector<uint8_t>{114, 115, 116, 117}));
  EXPECT_EQ(sound::LastOutput, 0);
}

TEST_F(MixerTest, LoopsRestartBeforeTheEndAndDropTheOvershoot) {
  sound::SetVoiceCount(1);
  // Six bytes, the last four repeating, one byte a tick.
  sound::StartVoice(0, MakeSample({0, 20, 40, 60, 80, 100}, 4), 4000, 31);
  for (int i = 0; i < 12; ++i) sound::MixTick();
  // This undoes the average with the silent second voice. It is exact only for even sample bytes,
  // which is why the data below is all even.
  auto byte = [](uint8_t out) { return uint8_t(out * 2 - 128); };
  std::vector<uint8_t> played;
  for (uint8_t v : DspValues()) played.push_back(byte(v));
  EXPECT_EQ(played, (std::vector<uint8_t>{0, 20, 40, 60, 80, 100, 40, 60, 80, 100, 40, 60}));
  // Five bytes, loop of four, two bytes a tick: 0, 2, 4, then the advance
  // past the end is dropped and the loop starts at byte 1.
  log.ops.clear();
  // From byte 4 a step of two would reach 6, one past the end. Carrying that one over would start
  // the loop at byte 2 and play 20 instead of 10.
  sound::StartVoice(0, MakeSample({0, 10, 20, 30, 40}, 4), 8000, 31);
  for (int i = 0; i < 6; ++i) sound::MixTick();
  played.clear();
  for (uint8_t v : DspValues()) played.push_back(byte(v));
  EXPECT_EQ(played, (std::vector<uint8_t>{0, 20, 40, 10, 30, 10}));
}

TEST_F(MixerTest, LoopLongerThanTheDataStaysInside) {
  // A record not made by the loader, with a loop longer than its data.
  sound::Sample* s = MakeSample({1, 2, 3, 4}, 50);
  // The step of 12000 moves three bytes a tick, so the four bytes run out over and over and the
  // too-long loop is applied many times.
  sound::StartVoice(0, s, 12000, 31);
  for (int i = 0; i < 1000; ++i) {
    sound::MixTick();
    ASSERT_GE(Voices[0].DataPos, s->Data());
    // The remaining count is checked with the position, since a restart that trusted LoopLength
    // could set a count reaching past the four bytes.
    ASSERT_LE(Voices[0].DataPos + Voices[0].Remaining, s->Data() + 4);
    ASSERT_GT(Voices[0].Remaining, 0);
  }
}

TEST_F(MixerTest, WritesOnlyChangesAndScalesByVolume) {
  sound::SetVoiceCount(1);
  sound::StartVoice(0, MakeSample({200, 200, 200, 100, 0, 0}), 4000, 31);
  for (int i = 0; i < 6; ++i) sound::MixTick();
  // The three bytes of 200 give (200 + 128) / 2 = 164 once, 100 gives 114, and the two zeros give
  // 64 once.
  EXPECT_EQ(DspValues(), (std::vector<uint8_t>{164, 114, 64})) << "repeated values written once";
  // Volume 16 goes through the table; 31 and above play unscaled.
  log.ops.clear();
  sound::StartVoice(0, MakeSample({255, 0}), 4000, 16);
  sound::StartVoice(1, MakeSample({0, 255}), 4000, 99);
  sound::MixTick();
  sound::MixTick();
  // At volume 16 the bytes 255 and 0 become 194 and 62, while volume 99 leaves its bytes as they
  // are.
  EXPECT_EQ(DspValues(), (std::vector<uint8_t>{(194 + 0) / 2, (62 + 255) / 2}));
  // Volume 0 silences the voice outright.
  sound::StartVoice(0, MakeSample({255}), 4000, 0);
  EXPECT_EQ(Voices[0].Remaining, 0);
  EXPECT_EQ(Voices[0].DataPos, nullptr);
}

TEST_F(MixerTest, QuitFadeVolumeTakesEffectOnTheNextTick) {
  sound::SetVoiceCount(1);
  sound::StartVoice(0, MakeSample(std::vector<uint8_t>(10, 255)), 4000, 31);
  sound::MixTick();
  Voices[0].Volume = 0;  // as the main loop writes it
  sound::MixTick();
  // (255 + 128) / 2 is 191. With Volume set to 0 in the record the table gives 128, so the mix is
  // 128. StartVoice with volume 0 differs: it clears the voice.
  EXPECT_EQ(DspValues(), (std::vector<uint8_t>{191, 128}));
}

TEST_F(MixerTest, NoDeviceMeansNoMixingButTheTickGoesOn) {
  sound::StartTimer(11000);
  sound::SetVoiceCount(2);
  sound::StartVoice(0, MakeSample(std::vector<uint8_t>(100, 255)), 4000, 31);
  sound::Song* song = nullptr;
  sound::NewSong(song);
  // The song starts after SetVoiceCount, because that call clears SongPlaying.
  sound::StartSong(song);
  sound::DeviceFlags = 0;
  uint32_t ticks = pc::TickCount();
  // 604 is the chain ratio at 11000, so exactly one tick reaches the BIOS handler.
  for (int i = 0; i < 604; ++i) sound::TimerIsr();
  EXPECT_EQ(Voices[0].Remaining, 100) << "not advanced";
  EXPECT_TRUE(log.ops.empty());
  EXPECT_EQ(sound::TickCounterA, 604u);
  EXPECT_EQ(song->TickCount, 604);
  EXPECT_EQ(pc::TickCount(), ticks + 1) << "chained once";
  sound::RemoveIsr(0);
}

TEST_F(MixerTest, SetVoiceCountClampsKeepsVolumesAndStopsTheSong) {
  sound::Song* song = nullptr;
  sound::NewSong(song);
  sound::StartSong(song);
  sound::StartVoice(3, MakeSample({1, 2, 3}), 4000, 17);
  for (auto [n, shift, last] : {std::tuple{0, 1, 1}, {1, 1, 1}, {2, 2, 3}, {3, 3, 7}, {5, 3, 7}}) {
    // The flag is set again in each pass, so that each call has to clear it by itself.
    sound::SongPlaying = true;
    sound::SetVoiceCount(uint16_t(n));
    // The count is held between 1 and 3 and used as a shift, and the last voice is 2 to that power
    // less one: 0 acts as 1 and 5 as 3.
    EXPECT_EQ(sound::VoiceShift, shift) << n;
    EXPECT_EQ(sound::LastVoice, last) << n;
    EXPECT_FALSE(sound::SongPlaying);
  }
  EXPECT_EQ(Voices[3].Remaining, 0);
  EXPECT_EQ(Voices[3].DataPos, nullptr);
  EXPECT_EQ(Voices[3].Volume, 17);
}

TEST_F(MixerTest, StartVoiceClampsTheVoiceIndex) {
  sound::StartVoice(40, MakeSample({1, 2, 3}), 4000, 31);
  // The index 40 is cut to 16, the highest voice record, so the write stays inside the array.
  EXPECT_EQ(Voices[16].Remaining, 3);
}

TEST_F(MixerTest, DisposeSampleSilencesOnlyItsVoices) {
  sound::SetVoiceCount(1);
  sound::Sample* a = MakeSample(std::vector<uint8_t>(50, 200));
  sound::Sample* b = MakeSample(std::vector<uint8_t>(50, 60));
  sound::StartVoice(0, a, 4000, 31);
  sound::StartVoice(1, b, 4000, 31);
  // Voice 16 stands at a's last data byte; it is inside the block too.
  sound::StartVoice(16, a, 4000, 31);
  // MixTick stops at voice 1 here, so voice 16 keeps this position by hand until the sample goes.
  // DisposeSample must therefore look beyond the voices being mixed.
  Voices[16].DataPos = a->Data() + 49;
  for (int i = 0; i < 3; ++i) sound::MixTick();
  uint32_t free_before = pc::HeapMemAvail();
  sound::DisposeSample(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_GT(pc::HeapMemAvail(), free_before);
  EXPECT_EQ(Voices[0].Remaining, 0);
  EXPECT_EQ(Voices[0].DataPos, nullptr);
  EXPECT_EQ(Voices[16].Remaining, 0);
  EXPECT_EQ(Voices[1].Remaining, 47);
  log.ops.clear();
  sound::MixTick();
  // The freed voice counts as 128, and the other plays on, giving 94.
  EXPECT_EQ(DspValues(), (std::vector<uint8_t>{(128 + 60) / 2}));
}

TEST_F(MixerTest, ModuleStartUp) {
  // LastOutput starts at the midpoint, the same value a mix of silent voices would give.
  EXPECT_EQ(sound::LastOutput, 128);
  EXPECT_EQ(sound::VoiceShift, 3);
  EXPECT_EQ(sound::LastVoice, 7);
  EXPECT_FALSE(sound::IsrInstalled);
  EXPECT_TRUE(sound::Quiet);
  EXPECT_EQ(sound::CurrentSong, nullptr);
  EXPECT_FALSE(sound::SongPlaying);
  ASSERT_NE(sound::NullSample, nullptr);
  EXPECT_EQ(sound::NullSample->Length, 1);
  EXPECT_EQ(sound::NullSample->LoopLength, 0);
  EXPECT_EQ(sound::TextField(sound::NullSample->Name, 8), "!@NULL@!");
  EXPECT_EQ(sound::TextField(sound::NullSample->Extension, 3), "SMP");
  EXPECT_EQ(support::Real6::FromBytes(sound::NullSample->Tuning).value(), support::Ext80(1));
  EXPECT_TRUE(sound::SongFileName.empty());
}

}  // namespace
