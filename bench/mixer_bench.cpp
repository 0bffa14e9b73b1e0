// The sound module's tick: mixer ticks per second for 2, 4 and 8 voices, and
// the whole sound path (ticks, devices, resampling, recording) per second of
// sound on a headless machine, and 50 ms of it with warm and cold caches.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "bench/bench_support.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/devices/memory.h"
#include "platform/devices/opl2.h"
#include "platform/devices/opl_held.h"
#include "platform/devices/ports.h"
#include "sound/devices.h"
#include "sound/mixer.h"
#include "sound/sequencer.h"
#include "sound/song.h"
#include "support/real6.h"

namespace {

sound::Sample* LoopedSine(uint16_t length, int period) {
  auto* s = reinterpret_cast<sound::Sample*>(sound::AllocOrFail(length + 48u, "bench"));
  std::memset(s, 0, length + 48u);
  auto one = support::Real6(1).bytes();
  std::memcpy(s->Tuning, one.data(), 6);
  s->Length = length;
  s->LoopLength = length;
  for (int i = 0; i < length; ++i)
    s->Data()[i] = uint8_t(128 + 100 * std::sin(2 * M_PI * i / period));
  return s;
}

// A headless machine with a card at 220h and every voice on a looping sample
// at its own pitch.
void StartMachine(uint16_t voice_shift, const std::string& record_dir = "") {
  pc::MachineConfig cfg;
  cfg.headless = true;
  cfg.time_of_day_s = 0;
  cfg.record_dir = record_dir;
  pc::MachineInit(cfg);
  sound::SoundModuleInit();
  sound::InitSoundDevices(sound::kSoundBlaster);
  sound::StartTimer(11000);
  sound::SetVoiceCount(voice_shift);
  sound::SpeakerOn();
  for (int v = 0; v <= sound::LastVoice; ++v)
    sound::PlayNote(uint16_t(v), LoopedSine(4000, 20 + v), uint8_t(48 + 5 * v), uint16_t(20 + v));
}

// A folder of this run's own for the recording.
std::string RecordDir() {
  return (bench::ScratchFolder::Path() / "record").string();
}

void MixerTicks(benchmark::State& state) {
  StartMachine(uint16_t(state.range(0)));
  for (auto _ : state) sound::TimerIsr();
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["voices"] = double(1 << state.range(0));
  sound::RemoveIsr(0);
  pc::MachineShutdown();
}
BENCHMARK(MixerTicks)->Arg(1)->Arg(2)->Arg(3);

// The true limit of a tick: the mix alone, the same voices with no device
// to hand the values to, no sequencer and no end of interrupt.
void MixAlone(benchmark::State& state) {
  StartMachine(uint16_t(state.range(0)));
  const uint16_t flags = sound::DeviceFlags;
  sound::DeviceFlags = 0;
  for (auto _ : state) sound::MixTick();
  sound::DeviceFlags = flags;
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["voices"] = double(1 << state.range(0));
  sound::RemoveIsr(0);
  pc::MachineShutdown();
}
BENCHMARK(MixAlone)->Arg(1)->Arg(2)->Arg(3);

// One second of machine time: 11,048 ticks with their device writes, the
// levels sampled, resampled to 48 kHz and written to heard.wav. The time per
// iteration is the share of one core the sound takes in real time.
void SoundPathSecond(benchmark::State& state) {
  const std::string dir = RecordDir();
  StartMachine(2, dir);
  for (auto _ : state) pc::PauseMs(1000);
  sound::RemoveIsr(0);
  pc::MachineShutdown();
  std::filesystem::remove_all(dir);
}
BENCHMARK(SoundPathSecond)->Unit(benchmark::kMillisecond);

// 50 ms of that sound path, the work of one sound device callback at the
// default buffer: back to back (0), and straight after a 50 ms sleep (1), as
// in real time, where every callback and every wake of the program finds
// its code and data out of the caches.
void SoundPathAfterSleep(benchmark::State& state) {
  const std::string dir = RecordDir();
  StartMachine(2, dir);
  for (auto _ : state) {
    if (state.range(0) == 1) usleep(50'000);
    const auto start = std::chrono::steady_clock::now();
    pc::PauseMs(50);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(state.range(0) == 0 ? "back to back" : "after a 50 ms sleep");
  sound::RemoveIsr(0);
  pc::MachineShutdown();
  std::filesystem::remove_all(dir);
}
BENCHMARK(SoundPathAfterSleep)->Arg(0)->Arg(1)->Iterations(bench::BriefOr(200))->UseManualTime()->Unit(benchmark::kMicrosecond);

// One second of the AdLib's chip at its own rate, a total-level write every
// 4.5 samples (the ticks at 11 kHz), after the set-up: on the held-channel
// model (0) and on the full emulator (1).
void AdlibChipSecond(benchmark::State& state) {
  std::unique_ptr<pc::FmChip> chip;
  if (state.range(0) == 0) chip = std::make_unique<pc::HeldChannelChip>();
  else chip = pc::MakeFmChip(pc::kOplRateHz);
  short out[2 * 8];
  for (auto [r, v] : {std::pair{0x20, 0x21}, {0x60, 0xF0}, {0x80, 0xF0}, {0xC0, 0x01}, {0xE0, 0x00},
                      {0x43, 0x3F}, {0xB0, 0x00}, {0xA0, 0x00}, {0xA0, 0x8F}, {0xB0, 0x2E}, {0xB0, 0x20},
                      {0xA0, 0x00}, {0x40, 0x00}})
    chip->Write(r, v);
  int level = 0;
  for (auto _ : state) {
    for (int i = 0; i < pc::kOplRateHz / 9; ++i) {
      chip->Write(0x40, level = (level + 7) & 63);
      chip->Render(out, 4);
      chip->Write(0x40, level = (level + 7) & 63);
      chip->Render(out, 5);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(state.range(0) == 0 ? "held-channel model" : "full emulator");
}
BENCHMARK(AdlibChipSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One sequencer step at its dearest: eight looping tracks of 3600 events,
// all passed over (arg 0) or all but a last note (arg 1), which a step must
// scan from end to end.
void SequencerStepOfPassOvers(benchmark::State& state) {
  StartMachine(3);
  sound::Song* song = nullptr;
  sound::NewSong(song);
  for (int j = 0; j <= sound::LastVoice; ++j) {
    sound::Track* t = sound::SongTrack(song, j);
    t->Length = 3600;
    t->LoopTrack = 1;
    for (auto& e : t->Events) e = sound::TrackEvent{200, 255, 255};
    if (state.range(0) == 1) t->Events[3599] = sound::TrackEvent{128, 255, 255};
  }
  sound::StartSong(song);
  for (auto _ : state) {
    sound::SongPlaying = true;
    sound::SequencerStep();
  }
  sound::RemoveIsr(0);
  pc::MachineShutdown();
}
BENCHMARK(SequencerStepOfPassOvers)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
