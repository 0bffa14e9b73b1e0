// The song file: loaded as the demo loads it, then a few hundred sequencer
// steps with the mixer ticks between them; every sounding voice must stay
// inside the data of its sample.
#include <cstdlib>

#include "sound/mixer.h"
#include "sound/sequencer.h"
#include "sound/song.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

bool InsideASample(const sound::Song* song, const sound::Voice& v) {
  for (int i = 0; i < sound::kSampleSlots; ++i) {
    const sound::Sample* s = sound::SongSample(song, i);
    if (s && v.DataPos >= s->Data() && v.DataPos < s->Data() + s->Length) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartMachine();
  fuzz::WriteFile("FUZZ.TUN", data, size);
  sound::SoundModuleInit();
  sound::SetVoiceCount(uint16_t(size % 3 + 1));
  sound::Song* song = nullptr;
  sound::NewSong(song);
  if (fuzz::Survives([&] { sound::LoadSong(song, "FUZZ.TUN"); })) {
    sound::MixRate = 11025;
    sound::StartSong(song);
    song->TicksPerStep = 3;  // steps come quickly, the voices still move between them
    for (int tick = 0; tick < 1200 && sound::SongPlaying; ++tick) {
      sound::SequencerTick();
      sound::MixTick();
      for (int j = 0; j <= sound::LastVoice; ++j) {
        const sound::Voice& v = sound::Voices[j];
        if (v.Remaining > 0 && !InsideASample(song, v)) std::abort();
      }
    }
  }
  sound::DisposeSong(song);
  fuzz::StopMachine();
  return 0;
}
