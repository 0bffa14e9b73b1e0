// The host audio device (platform/host/host_audio.h): a PulseAudio or
// pipewire-pulse server through libpulse where one answers and SDL is not
// asked for another driver (SDL_AUDIODRIVER), else SDL2's. SDL tells neither
// the latency nor, on every driver, a lost server: the latency is estimated
// from the driver's buffers, and a keeper thread takes the device as lost
// when SDL stops it or its callback stops coming (SDL's PipeWire driver when
// its server goes). It then stands in for it (stand_in.h) and opens it again
// once the server is back.
#include "platform/host/host_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/host/native/pulse_audio.h"
#include "platform/host/native/stand_in.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;
// A callback missing for this long, and for kStallBuffers of the device's
// buffers, means the device is gone.
constexpr int64_t kStallNs = 1'000'000'000;
constexpr int kStallBuffers = 4;
constexpr auto kWatchEvery = std::chrono::milliseconds(200);

// What a driver holds after the callback, until the sound is heard, in its
// own buffers, as measured against a recording of the sink (grab-offset.sh;
// 1 for a driver not measured); and the least buffer it keeps playing with
// under load. SDL's PipeWire driver fills its buffer on a thread of normal
// priority, one buffer ahead: beside 12 busy loops a 10 ms buffer missed
// cycles, played as silence that SDL does not tell (0.23 % of speed error at
// the 95th percentile and 3 silences; 0.005 % and none at 20 ms). On a
// machine loaded past its cores PipeWire loses cycles of its own either way.
struct DriverBuffers {
  const char* driver;
  double depth;
  int least_ms;
};
constexpr DriverBuffers kDrivers[] = {{"pipewire", 1, 20}, {"pulseaudio", 1, 0}, {"alsa", 2, 0}};

struct SdlAudio {
  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec want{};
  std::atomic<int> buffer_frames{0};  // as the device took it
  std::string driver;     // SDL's, as it first opened: opened again
  double depth = 1;
  StandIn stand_in;  // the keeper
  std::atomic<int64_t> last_callback_ns{0};
  std::atomic<bool> lost{false};
  std::atomic<int> losses{0}, rejoins{0};
};

SdlAudio& Sdl() {
  static SdlAudio* state = new SdlAudio();
  return *state;
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void Callback(void*, Uint8* stream, int len) {
  SdlAudio& s = Sdl();
  s.last_callback_ns = SteadyNs();
  float* out = reinterpret_cast<float*>(stream);
  const int frames = len / int(sizeof(float));
  if (s.lost) {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  s.stand_in.pull(out, frames);
}

// ALSA prints a screenful of its configuration's errors when there is no
// card. It is given an error handler that says nothing, rather than standard
// error being sent elsewhere for a while: a reopen runs on the keeper thread,
// while the show may be writing. The library stays loaded, so SDL's own load
// of it finds the handler set.
void SayNothing(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static bool silenced = false;
  if (silenced) return;
  silenced = true;
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler) set_handler(&SayNothing);
}

// Opens SDL's default device with s.want; the format the device took in `have`.
bool OpenSdlDevice(SdlAudio& s, int allowed_changes, SDL_AudioSpec* have, std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want = s.want;
  const char* driver = SDL_GetCurrentAudioDriver();
  for (const DriverBuffers& d : kDrivers)
    if (driver && std::strcmp(driver, d.driver) == 0)
      want.samples = Uint16(std::max<int>(want.samples, want.freq * d.least_ms / 1000));
  s.device = SDL_OpenAudioDevice(nullptr, 0, &want, have, allowed_changes);
  if (s.device == 0) {
    *why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  s.last_callback_ns = SteadyNs();
  s.buffer_frames = have->samples;
  return true;
}

void CloseSdlDevice(SdlAudio& s) {
  if (s.device == 0) return;
  SDL_CloseAudioDevice(s.device);
  s.device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// (SDL's disk and dummy drivers have no server to lose: a late callback
// there is the machine's load.)
bool Gone(SdlAudio& s) {
  if (SDL_GetAudioDeviceStatus(s.device) == SDL_AUDIO_STOPPED) return true;
  if (s.driver == "disk" || s.driver == "dummy") return false;
  const int64_t stall =
      std::max<int64_t>(kStallNs, int64_t(kStallBuffers) * s.buffer_frames * 1'000'000'000 / s.want.freq);
  return SteadyNs() - s.last_callback_ns > stall;
}

// The server is asked for again, through the same driver (SDL_AUDIODRIVER's
// hint, set as the device first opened), at the same rate. A driver that
// lists no device is not opened: SDL's PipeWire driver would wait for one.
// The callback starts in the new session.
bool Reopen(SdlAudio& s) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  const bool none = SDL_GetNumAudioDevices(0) == 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (none) return false;
  SDL_AudioSpec have{};
  std::string why;
  if (!OpenSdlDevice(s, 0, &have, &why)) return false;
  ++s.rejoins;
  s.lost = false;
  SDL_PauseAudioDevice(s.device, 0);
  return true;
}

// Watches the device; stands in for it while it is gone. Ends when the
// device closes.
void Keep() {
  SdlAudio& s = Sdl();
  std::unique_lock<std::mutex> lock(s.stand_in.mutex);
  for (;;) {
    s.stand_in.cv.wait_for(lock, kWatchEvery, [&] { return s.stand_in.closing; });
    if (s.stand_in.closing) return;
    if (!Gone(s)) continue;
    s.lost = true;
    ++s.losses;
    lock.unlock();
    CloseSdlDevice(s);
    lock.lock();
    if (!StandInUntilBack(s.stand_in, lock, [&] { return Reopen(s); })) return;
  }
}

void CloseSdl() {
  SdlAudio& s = Sdl();
  StandInStop(s.stand_in);
  CloseSdlDevice(s);
  if (!s.driver.empty()) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  s.driver.clear();
}

}  // namespace

bool HostAudioOpen(int wanted_rate_hz, int buffer_frames, AudioPull pull, HostAudioFormat* got,
                   std::string* why) {
  HostAudioClose();
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (!driver || !*driver || std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0) {
    std::string pulse_why;
    if (PulseAudioOpen(wanted_rate_hz, buffer_frames, pull, got, &pulse_why)) return true;
  }
  SilenceAlsa();
  SdlAudio& s = Sdl();
  s.want = SDL_AudioSpec{};
  s.want.freq = wanted_rate_hz;
  s.want.format = AUDIO_F32SYS;
  s.want.channels = 1;
  s.want.samples = Uint16(buffer_frames);
  s.want.callback = Callback;
  s.lost = false;
  s.losses = 0;
  s.rejoins = 0;
  s.stand_in.pull = pull;
  SDL_AudioSpec have{};
  if (!OpenSdlDevice(s, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE, &have, why)) return false;
  // Opened again at the rate it took.
  s.want.freq = have.freq;
  s.driver = SDL_GetCurrentAudioDriver();
  SDL_SetHint(SDL_HINT_AUDIODRIVER, s.driver.c_str());
  s.depth = 1;
  for (const DriverBuffers& d : kDrivers)
    if (s.driver == d.driver) s.depth = d.depth;
  got->rate_hz = have.freq;
  got->buffer_frames = have.samples;
  // SDL's own file and timer drivers have no server to lose: no keeper.
  if (s.driver != "disk" && s.driver != "dummy") StandInStart(s.stand_in, pull, have.freq, have.samples, Keep);
  SDL_PauseAudioDevice(s.device, 0);
  return true;
}

void HostAudioClose() {
  PulseAudioClose();
  CloseSdl();
}

int64_t HostAudioLatencyNs() {
  if (PulseAudioIsOpen()) return PulseAudioLatencyNs();
  const SdlAudio& s = Sdl();
  if (s.driver.empty() || s.lost) return -1;
  return int64_t(s.depth * s.buffer_frames * 1e9 / s.want.freq);
}

std::string HostAudioLatencyFrom() {
  if (PulseAudioIsOpen()) return "as the server said";
  const SdlAudio& s = Sdl();
  if (s.driver.empty()) return "";
  char text[96];
  std::snprintf(text, sizeof text, "estimated: SDL's %s driver holds about %g of its buffers", s.driver.c_str(),
                s.depth);
  return text;
}

uint64_t HostAudioUnderflows() { return PulseAudioUnderflows(); }

int HostAudioSession() {
  if (PulseAudioIsOpen()) return PulseAudioSession();
  const SdlAudio& s = Sdl();
  return s.lost ? -1 : s.rejoins.load();
}

int HostAudioLosses() { return PulseAudioIsOpen() ? PulseAudioLosses() : Sdl().losses.load(); }

}  // namespace pc
