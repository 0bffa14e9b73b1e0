#include "platform/devices/display.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/clock.h"
#include "platform/devices/memory.h"
#include "platform/devices/pit.h"
#include "platform/host/audio_out.h"
#include "platform/host/recorder.h"
#include "platform/host/video_writer.h"

namespace pc {
namespace {

// --headless: nothing to show on; frames still go to the recorder.
class HeadlessBackend : public DisplayBackend {
 public:
  bool Open(std::string*) override { return true; }
  void Present(const DisplayFrame&) override {}
  void Pump() override {}
  void Close() override {}
};

constexpr int64_t kPumpIntervalNs = 10'000'000;
// Real time: a wait that ends within this of a retrace with a new picture
// need not end for it (a BIOS tick and a bit): the picture is taken when the
// program wakes, with that retrace's time, and shown that much later.
constexpr int64_t kShowLateNs = 60'000'000;
constexpr int64_t kRetraceNs = kNsPerSecond / kVgaFramesPerSecond;

// In a window the sound is heard some time after the machine makes it (the
// sound device's queue and buffer): while it plays, each frame is held back
// that much, so that picture and sound go together. Each frame is shown when
// its sound is heard: at a wake of the program's within half a retrace of
// that time, else by a timed wake of its own. Frames keep the cadence they
// were drawn at; one whose successor is due too is skipped. (Shown only as
// later ones were taken, they came up to a frame interval early or late.)
struct HeldFrames {
  std::deque<std::unique_ptr<DisplayFrame>> waiting;  // oldest first
  std::unique_ptr<DisplayFrame> shown;                // the backend's frame
  std::vector<std::unique_ptr<DisplayFrame>> spare;
  int64_t delay_ns = 0;  // at the latest frame taken
};

struct DisplayState {
  MachineConfig config;
  std::unique_ptr<DisplayBackend> backend;
  bool open = false;
  int source_id = 0;
  int hook_id = 0;
  int64_t next_retrace = INT64_MAX;
  DisplayFrame latest;
  DisplayFrame* newest = &latest;  // the last frame taken: latest, or one held
  uint64_t frames = 0;
  bool present_due = false;
  const DisplayFrame* to_present = nullptr;
  bool follows_sound = false;  // the backend shows frames as they come
  int held_source_id = 0;
  HeldFrames held;
  HeldFrameStats held_stats;
  int64_t last_pump = 0;
  bool recorder_started = false;
  // The clock's sleep count at the last look: when it has moved on, the
  // program has only slept since, and the picture is as it was then.
  uint64_t looked_sleeps = 0;
  // The DAC entries the latest frame's pixels use (valid: taken since its
  // pixels last changed).
  std::bitset<256> used;
  bool used_valid = false;
};

DisplayState& Disp() {
  static DisplayState* state = new DisplayState();
  return *state;
}

// The colour each DAC entry shows, packed, so that two entries compare equal
// exactly when they look the same.
void PackColours(const DacTable& dac, uint32_t* colours) {
  for (size_t i = 0; i < 256; ++i)
    colours[i] = uint32_t(dac[3 * i] & 63) | uint32_t(dac[3 * i + 1] & 63) << 8 |
                 uint32_t(dac[3 * i + 2] & 63) << 16;
}

// Whether the picture in memory through dac looks like the frame, whose
// pixels are `same_pixels` as memory's, and `used` the DAC entries they use
// (taken only when needed).
template <typename Used>
bool LooksLike(const DisplayFrame& frame, const uint8_t* memory, const DacTable& dac,
               bool same_pixels, const Used& used) {
  uint32_t was[256], now[256];
  PackColours(frame.dac, was);
  PackColours(dac, now);
  if (same_pixels) {
    // The same bytes through another DAC: only the entries they use count.
    const std::bitset<256>& in_use = used();
    for (size_t c = 0; c < 256; ++c)
      if (in_use[c] && was[c] != now[c]) return false;
    return true;
  }
  // With the same DAC, the blocks of bytes that are the same look the same.
  const bool same_dac = frame.dac == dac;
  constexpr size_t kBlock = 64;
  static_assert(kShownBytes % kBlock == 0);
  for (size_t b = 0; b < kShownBytes; b += kBlock) {
    if (same_dac && std::memcmp(frame.pixels.data() + b, memory + b, kBlock) == 0) continue;
    for (size_t i = b; i < b + kBlock; ++i)
      if (was[frame.pixels[i]] != now[memory[i]]) return false;
  }
  return true;
}

// The first n waiting frames go back to the spares.
void Drop(HeldFrames& h, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h.spare.push_back(std::move(h.waiting.front()));
    h.waiting.pop_front();
  }
}
// The first n waiting frames leave: the last of them is shown, the others
// are skipped.
void ShowWaiting(DisplayState& d, size_t n) {
  HeldFrames& h = d.held;
  if (n == 0) return;
  Drop(h, n - 1);
  d.held_stats.skipped += n - 1;
  if (h.shown) h.spare.push_back(std::move(h.shown));
  h.shown = std::move(h.waiting.front());
  h.waiting.pop_front();
  d.to_present = h.shown.get();
  d.present_due = true;
  HeldFrameStats& st = d.held_stats;
  const int64_t off = Now() - (h.shown->time_ns + h.delay_ns);
  ++st.shown;
  st.offset_sum_ns += double(off);
  st.earliest_ns = std::min(st.earliest_ns, off);
  st.latest_ns = std::max(st.latest_ns, off);
  st.delay_ns = h.delay_ns;
  st.delay_sum_ns += double(h.delay_ns);
}

// Near enough to its time for a wake of the program's to show a frame.
constexpr int64_t kShowNearNs = kRetraceNs / 2;
int64_t Due(const HeldFrames& h, size_t i) { return h.waiting[i]->time_ns + h.delay_ns; }

// The waiting frames due by t.
size_t CountDue(const HeldFrames& h, int64_t t) {
  size_t n = 0;
  while (n < h.waiting.size() && Due(h, n) <= t) ++n;
  return n;
}

// A buffer for a frame to be held.
std::unique_ptr<DisplayFrame> SpareFrame(HeldFrames& h) {
  if (h.spare.empty()) return std::make_unique<DisplayFrame>();
  std::unique_ptr<DisplayFrame> frame = std::move(h.spare.back());
  h.spare.pop_back();
  return frame;
}

// A frame was taken while the sound plays with `delay`: it waits, and those
// due about now are shown.
void Hold(DisplayState& d, int64_t delay, std::unique_ptr<DisplayFrame> frame) {
  HeldFrames& h = d.held;
  h.delay_ns = delay;
  h.waiting.push_back(std::move(frame));
  ShowWaiting(d, CountDue(h, Now() + kShowNearNs));
}

// The first waiting frame's time came with no wake of the program's near it.
void ShowDue(DisplayState& d) {
  HeldFrames& h = d.held;
  ++d.held_stats.own_wakes;
  ShowWaiting(d, std::max<size_t>(1, CountDue(h, Now() + kShowNearNs)));
}

int64_t NextDue() {
  const HeldFrames& h = Disp().held;
  return h.waiting.empty() ? INT64_MAX : Due(h, 0);
}

// Takes the picture as it is now, when it looks different from the last
// one: a change of memory or DAC that shows nothing new makes no frame.
// Nothing is converted to RGB here: only the observers that show or record
// a frame do that.
void TakeFrame(int64_t time_ns) {
  DisplayState& d = Disp();
  const uint8_t* memory = DisplayMemory();
  const DacTable& dac = VgaDac();
  DisplayFrame& last = *d.newest;
  const bool same_pixels = d.frames > 0 && std::memcmp(last.pixels.data(), memory, kShownBytes) == 0;
  if (same_pixels && last.dac == dac) return;
  const auto used = [&d, &last]() -> const std::bitset<256>& {
    if (!d.used_valid) {
      d.used.reset();
      for (uint8_t p : last.pixels) d.used.set(p);
      d.used_valid = true;
    }
    return d.used;
  };
  if (!same_pixels) d.used_valid = false;  // valid for the pixels taken next
  if (d.frames > 0 && LooksLike(last, memory, dac, same_pixels, used)) {
    // Nothing new to see: the last frame takes the change in place.
    if (!same_pixels) std::memcpy(last.pixels.data(), memory, kShownBytes);
    last.dac = dac;
    return;
  }
  // While the sound plays the frame is held back in a buffer of its own
  // (which the next frame is compared with), else it is the latest.
  const int64_t delay = d.follows_sound ? AudioDelayNs() : 0;
  std::unique_ptr<DisplayFrame> held = delay > 0 ? SpareFrame(d.held) : nullptr;
  DisplayFrame& frame = held ? *held : d.latest;
  if (!same_pixels || &frame != &last) std::memcpy(frame.pixels.data(), memory, kShownBytes);
  frame.dac = dac;
  frame.time_ns = time_ns;
  d.newest = &frame;
  ++d.frames;
  if (held) {
    Hold(d, delay, std::move(held));
  } else {
    // No delay (any more): what waits is older than this.
    Drop(d.held, d.held.waiting.size());
    d.to_present = &d.latest;
    d.present_due = true;
  }
  // The recorder may wait for its writer: the machine goes on meanwhile.
  HostCallBegin();
  RecorderAddFrame(frame);
  VideoAddFrame(frame);
  HostCallEnd();
}

// Whether the picture in memory differs from the last frame taken (in real
// time a wait ends for the next retrace only then).
bool Changed() {
  const DisplayState& d = Disp();
  return d.frames == 0 || d.newest->dac != VgaDac() ||
         std::memcmp(d.newest->pixels.data(), DisplayMemory(), kShownBytes) != 0;
}

void AtRetrace() {
  DisplayState& d = Disp();
  int64_t when = d.next_retrace;
  // Real time: a retrace passed while the program was busy was unseen; the
  // picture is taken at the latest one. One passed while it slept showed
  // what the program left before its sleep, which is still in memory.
  const uint64_t sleeps = GetClockStats().sleeps;
  const bool slept = sleeps != d.looked_sleeps;
  d.looked_sleeps = sleeps;
  if (!IsVirtualClock() && !slept) {
    int64_t latest = VgaNextRetraceStart(Now() - kRetraceNs);
    if (latest > when && latest <= Now()) when = latest;
  }
  TakeFrame(when);
  d.next_retrace = VgaNextRetraceStart(std::max(d.next_retrace, Now()));
}

void AtIdle() {
  DisplayState& d = Disp();
  if (!d.open) return;
  // In real time a busy program idles late: catch up on the retrace.
  int64_t now = Now();
  if (now >= d.next_retrace) AtRetrace();
  d.looked_sleeps = GetClockStats().sleeps;
  // Idles come every few microseconds in a polling loop; host events need
  // looking at far less often: once a wake for a program that draws a frame
  // in a few milliseconds and sleeps (a look costs a read of the X
  // connection), every 10 ms for one that keeps busy.
  if (now - d.last_pump >= kPumpIntervalNs || now < d.last_pump) {
    d.last_pump = now;
    d.backend->Pump();
  }
  if (d.present_due && d.open) {
    d.present_due = false;
    // Presenting may wait on the host: the machine goes on meanwhile.
    HostCallBegin();
    d.backend->Present(*d.to_present);
    HostCallEnd();
  }
}

}  // namespace

void FrameToRgb(const DisplayFrame& frame, uint8_t* rgb) {
  uint8_t lut[768];
  for (size_t i = 0; i < 768; ++i) lut[i] = DacTo8(frame.dac[i]);
  for (size_t i = 0; i < kShownBytes; ++i) {
    const uint8_t* c = lut + size_t(frame.pixels[i]) * 3;
    rgb[3 * i] = c[0];
    rgb[3 * i + 1] = c[1];
    rgb[3 * i + 2] = c[2];
  }
}

void DisplayInit(const MachineConfig& config) {
  DisplayShutdown();
  DisplayState& d = Disp();
  d.config = config;
  d.frames = 0;
  d.present_due = false;
  d.recorder_started = false;
}

void DisplayShutdown() {
  DisplayClose();
  Disp().backend.reset();
  RecorderFinish();
}

bool DisplayOpen(std::string* error) {
  DisplayState& d = Disp();
  if (d.open) return true;
  if (!d.backend)
    d.backend = d.config.headless ? std::make_unique<HeadlessBackend>() : MakeWindowBackend(d.config);
  if (!d.backend->Open(error)) {
    d.backend.reset();
    return false;
  }
  if (!d.recorder_started && !d.config.record_dir.empty()) {
    d.recorder_started = true;
    std::string why;
    if (!RecorderStart(d.config.record_dir, &why)) std::fprintf(stderr, "odemo: %s\n", why.c_str());
  }
  d.open = true;
  d.frames = 0;
  d.present_due = false;
  d.follows_sound = d.backend->FollowsSound();
  d.newest = &d.latest;
  d.held = HeldFrames{};
  d.held_stats = HeldFrameStats{};
  d.last_pump = Now();
  d.looked_sleeps = GetClockStats().sleeps;
  d.next_retrace = VgaNextRetraceStart(Now());
  d.source_id = AddTimedSource(TimedSource{
      [] { return Disp().next_retrace; }, [] { AtRetrace(); },
      [](int64_t until) { return until - Disp().next_retrace > kShowLateNs && Changed(); }});
  d.held_source_id = AddTimedSource(TimedSource{&NextDue, [] { ShowDue(Disp()); }, nullptr});
  d.hook_id = AddIdleHook([] { AtIdle(); });
  // The program waits for a BIOS tick, then draws and waits for the retrace:
  // woken at the retrace, it does both with one wake.
  SetWakeEdges(&VgaNextRetraceStart);
  return true;
}

void DisplayClose() {
  DisplayState& d = Disp();
  if (!d.open) return;
  // What was drawn since the last retrace was on the screen until now.
  TakeFrame(Now());
  VideoEndAt(Now());
  RemoveTimedSource(d.source_id);
  RemoveTimedSource(d.held_source_id);
  RemoveIdleHook(d.hook_id);
  SetWakeEdges(nullptr);
  d.open = false;
  d.backend->Close();
  if (d.newest != &d.latest) d.latest = *d.newest;
  d.newest = &d.latest;
  d.held = HeldFrames{};
  d.to_present = nullptr;
}

void DisplayLibraryDrew() {
  // With the virtual clock no retrace can have passed unseen.
  if (Disp().open && !IsVirtualClock()) AtIdle();
}

bool DisplayIsOpen() { return Disp().open; }
HeldFrameStats DisplayHeldFrameStats() { return Disp().held_stats; }
bool DisplayPresentDue() { return Disp().open && Disp().present_due; }
uint64_t DisplayFrameCount() { return Disp().frames; }
const DisplayFrame& DisplayLatestFrame() { return *Disp().newest; }

void DisplayInjectInput(HostInput input, char ch) {
  DisplayState& d = Disp();
  if (d.open) d.backend->InjectInput(input, ch);
}

bool DisplayReadShownPixels(int* width, int* height, std::vector<uint8_t>* rgb) {
  DisplayState& d = Disp();
  return d.open && d.backend->ReadShownPixels(width, height, rgb);
}

std::string DisplayTitle() {
  DisplayState& d = Disp();
  return d.open ? d.backend->Title() : std::string();
}

std::string DisplayDrawing() {
  DisplayState& d = Disp();
  return d.open ? d.backend->Drawing() : std::string();
}

}  // namespace pc
