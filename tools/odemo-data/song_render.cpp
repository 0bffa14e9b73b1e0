// render: plays a song through the demo's own sound module on a headless
// machine and writes what the Sound Blaster's DAC holds after every tick.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "platform/clock.h"
#include "platform/devices/cpu.h"
#include "platform/machine.h"
#include "platform/services/runtime.h"
#include "platform/devices/sb_dsp.h"
#include "sound/devices.h"
#include "sound/mixer.h"
#include "sound/sequencer.h"
#include "sound/song.h"
#include "tools/odemo-data/song_commands.h"

namespace datatool {
namespace {

// Where OnTick appends, or null while nothing is recorded. The observer is a plain function that
// is handed only an int64_t, so its target has to be reachable from here.
std::vector<uint8_t>* g_capture = nullptr;

// After every tick: the value the Sound Blaster's DAC holds.
void OnTick(int64_t) {
  if (g_capture) g_capture->push_back(pc::SbDspDac());
}

// Low byte first, as WAV requires, whatever the byte order of the host.
void Put16(std::ofstream& o, uint32_t v) {
  o.put(char(v & 0xFF));
  o.put(char((v >> 8) & 0xFF));
}
void Put32(std::ofstream& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

bool WriteWav(const std::string& path, const std::vector<uint8_t>& data, uint32_t rate) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  if (!o) return false;
  uint32_t n = uint32_t(data.size());
  o.write("RIFF", 4);
  // 36 is the 4 bytes of "WAVE", the 24 of the format chunk and the 8 that head the data chunk.
  // RIFF chunks are padded to an even length, and the pad byte counts here but not in the data
  // size: 101 bytes of data give 138 here and 101 there.
  Put32(o, 36 + n + (n & 1));
  o.write("WAVEfmt ", 8);
  Put32(o, 16);
  Put16(o, 1);  // PCM
  Put16(o, 1);  // mono
  Put32(o, rate);
  Put32(o, rate);  // bytes per second
  Put16(o, 1);     // block align
  Put16(o, 8);     // bits per sample
  o.write("data", 4);
  Put32(o, n);
  o.write(reinterpret_cast<const char*>(data.data()), std::streamsize(n));
  if (n & 1) o.put(0);
  return bool(o);
}

bool ParseNumber(const std::string& s, double* v) {
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  // The whole text must be used up: "11000" and "1e4" pass, "11k" and an empty text do not.
  return !s.empty() && end && *end == 0;
}

}  // namespace

int SongRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  double rate = 11000, voices = 4, seconds = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    double* target = a == "--rate" ? &rate : a == "--voices" ? &voices : a == "--seconds" ? &seconds : nullptr;
    if (target) {
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], target)) {
        err << "render: " << a << " needs a number\n";
        return 2;
      }
      ++i;
    } else if (!a.empty() && a[0] == '-' && a.size() > 1) {
      err << "render: unknown option " << a << "\n";
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    err << "usage: render SONG.TUN OUT.wav [--rate HZ] [--voices N] [--seconds S]\n";
    return 2;
  }
  if (rate < 4000 || rate > 16000 || rate != int(rate)) {
    err << "render: --rate must be a whole number from 4000 to 16000\n";
    return 2;
  }
  uint16_t shift = voices == 2 ? 1 : voices == 4 ? 2 : voices == 8 ? 3 : 0;
  if (!shift) {
    err << "render: --voices must be 2, 4 or 8\n";
    return 2;
  }
  if (seconds != -1 && (seconds <= 0 || seconds > 3600)) {
    err << "render: --seconds must be above 0 and at most 3600\n";
    return 2;
  }
  // Check first, so that a broken file is explained rather than refused.
  std::ostringstream check;
  if (SongCheck(files[0], check) != 0) {
    err << check.str() << "render: " << files[0] << " is not a valid song file\n";
    return 1;
  }

  // The demo's file names are DOS names of at most 79 characters: the song
  // is handed over as a short name in a scratch folder, a link to the file.
  std::error_code ec;
  std::string scratch = (std::filesystem::temp_directory_path(ec) / "odemo-render-XXXXXX").string();
  if (ec || !mkdtemp(scratch.data())) {
    err << "render: cannot make a scratch folder in " << std::filesystem::temp_directory_path(ec).string() << "\n";
    return 1;
  }
  std::filesystem::create_symlink(std::filesystem::absolute(files[0], ec), scratch + "/SONG.TUN", ec);
  struct Remove {
    std::string dir;
    ~Remove() {
      std::error_code e;
      std::filesystem::remove_all(dir, e);
    }
  } remove_scratch{scratch};
  pc::MachineConfig cfg;
  cfg.headless = true;
  cfg.dos_kb = 640;
  cfg.sb_port = 0x220;
  cfg.data_dir = scratch;
  std::vector<uint8_t> capture;
  uint32_t tick_rate = 0;
  int code = 0;
  try {
    pc::MachineInit(cfg);
    sound::SoundModuleInit();
    sound::Song* song = nullptr;
    sound::NewSong(song);
    sound::LoadSong(song, "SONG.TUN");
    sound::InitSoundDevices(sound::kSoundBlaster);
    sound::StartTimer(uint16_t(rate));
    sound::SetVoiceCount(shift);
    sound::SpeakerOn();
    sound::SetVoiceCount(shift);
    if (seconds < 0) {
      // One pass of the song and two seconds of what follows.
      uint32_t steps = 0;
      for (int i = 0; i <= sound::LastVoice; ++i)
        if (sound::Track* t = sound::SongTrack(song, i)) steps = std::max<uint32_t>(steps, t->Length);
      seconds = double(steps) * song->Tempo / sound::song_file::kSongRateHz + 2;
    }
    tick_rate = uint32_t(pc::kPitHz / sound::PitDivisor + (pc::kPitHz % sound::PitDivisor * 2 >= sound::PitDivisor));
    capture.reserve(size_t(seconds * tick_rate) + 16);
    g_capture = &capture;
    pc::SetTickObserver(OnTick);
    sound::StartSong(song);
    // The PIT takes the new divisor at the end of its running count, so the
    // first tick may come late: count ticks, not machine time.
    size_t ticks = size_t(std::llround(seconds * tick_rate));
    while (capture.size() < ticks) pc::IdleUntil(pc::Now() + pc::kNsPerSecond / 100);
    capture.resize(ticks);
    pc::SetTickObserver(nullptr);
    g_capture = nullptr;
    sound::RemoveIsr(0);
    sound::DisposeSong(song);
  } catch (const pc::ProgramExit& e) {
    code = e.code;
  }
  pc::SetTickObserver(nullptr);
  g_capture = nullptr;
  pc::MachineShutdown();
  if (code != 0) {
    err << "render: the sound module stopped with exit code " << code << "\n";
    return 1;
  }
  if (!WriteWav(files[1], capture, tick_rate)) {
    err << "render: cannot write " << files[1] << "\n";
    return 1;
  }
  uint8_t lo = 255, hi = 0;
  size_t ends = 0;
  double sum = 0;
  for (uint8_t v : capture) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
    ends += v == 0 || v == 255;
  }
  out << files[1] << ": " << capture.size() << " ticks at " << tick_rate << " Hz ("
      << std::fixed << std::setprecision(2) << double(capture.size()) / tick_rate
      << " s), mixing rate " << int(rate) << ", " << int(voices) << " voices; levels " << int(lo)
      << ".." << int(hi) << ", mean " << (capture.empty() ? 128 : sum / double(capture.size()))
      << ", " << ends << " ticks at 0 or 255\n";
  return 0;
}

}  // namespace datatool
