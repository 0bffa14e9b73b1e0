#include "platform/devices/display.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstring>
#include <deque>

#include "platform/clock.h"
#include "platform/devices/memory.h"
#include "platform/devices/pit.h"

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

// In a window the sound is heard some time after the machine makes it (the
// sound device's queue and buffer, less how far the machine runs ahead of
// the host): each frame is held back that much, so that picture and sound
// go together, and the host shows it when its time comes on the host's
// clock (DisplayShowDue). Of frames that fell due together (the host was
// busy) the latest is shown and the others are skipped.
struct HeldFrames {
  std::deque<std::unique_ptr<DisplayFrame>> waiting;  // oldest first
  std::unique_ptr<DisplayFrame> shown;                // the backend's frame
  std::vector<std::unique_ptr<DisplayFrame>> spare;
  int64_t delay_ns = 0;  // at the latest frame taken
};

struct DisplayState {
  MachineConfig config;
  DisplayHooks hooks;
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
  HeldFrames held;
  HeldFrameStats held_stats;
  bool opened_before = false;  // since DisplayInit
  // The recordings begin at record_from (RecordingStartNs), with the frame
  // on the screen then.
  int64_t record_from = 0;
  bool recording = false;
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

int64_t Due(const HeldFrames& h, size_t i) { return h.waiting[i]->time_ns + h.delay_ns; }

// The waiting frames due by host time t leave: the last of them is shown,
// the others are skipped.
void ShowWaiting(DisplayState& d, int64_t t) {
  HeldFrames& h = d.held;
  size_t n = 0;
  while (n < h.waiting.size() && Due(h, n) <= t) ++n;
  if (n == 0) return;
  for (size_t i = 0; i + 1 < n; ++i) {
    h.spare.push_back(std::move(h.waiting.front()));
    h.waiting.pop_front();
  }
  d.held_stats.skipped += n - 1;
  if (h.shown) h.spare.push_back(std::move(h.shown));
  h.shown = std::move(h.waiting.front());
  h.waiting.pop_front();
  d.to_present = h.shown.get();
  d.present_due = true;
  HeldFrameStats& st = d.held_stats;
  const int64_t off = t - (h.shown->time_ns + h.delay_ns);
  ++st.shown;
  st.offset_sum_ns += double(off);
  st.earliest_ns = std::min(st.earliest_ns, off);
  st.latest_ns = std::max(st.latest_ns, off);
  st.delay_ns = h.delay_ns;
  st.delay_sum_ns += double(h.delay_ns);
}

// A buffer for a frame to be held.
std::unique_ptr<DisplayFrame> SpareFrame(HeldFrames& h) {
  if (h.spare.empty()) return std::make_unique<DisplayFrame>();
  std::unique_ptr<DisplayFrame> frame = std::move(h.spare.back());
  h.spare.pop_back();
  return frame;
}

void Present(DisplayState& d) {
  if (!d.present_due || !d.open) return;
  d.present_due = false;
  d.backend->Present(*d.to_present);
}

void Record(const DisplayState& d, const DisplayFrame& frame) {
  if (d.hooks.frame) d.hooks.frame(frame);
}

// The recordings begin (at record_from, the first TakeFrame from then on)
// with the frame on the screen then: the last one taken, as at that time,
// unless a new one is taken at that very time.
void BeginRecording(DisplayState& d, const DisplayFrame& last, bool new_frame_now) {
  d.recording = true;
  if (d.frames == 0 || new_frame_now) return;
  auto at = std::make_unique<DisplayFrame>(last);
  at->time_ns = d.record_from;
  Record(d, *at);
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
  const bool unchanged = same_pixels && last.dac == dac;
  const auto used = [&d, &last]() -> const std::bitset<256>& {
    if (!d.used_valid) {
      d.used.reset();
      for (uint8_t p : last.pixels) d.used.set(p);
      d.used_valid = true;
    }
    return d.used;
  };
  if (!same_pixels) d.used_valid = false;  // valid for the pixels taken next
  const bool looks_the_same = unchanged || (d.frames > 0 && LooksLike(last, memory, dac, same_pixels, used));
  if (!d.recording && time_ns >= d.record_from)
    BeginRecording(d, last, !looks_the_same && time_ns == d.record_from);
  if (unchanged) return;
  if (looks_the_same) {
    // Nothing new to see: the last frame takes the change in place.
    if (!same_pixels) std::memcpy(last.pixels.data(), memory, kShownBytes);
    last.dac = dac;
    return;
  }
  // A window holds the frame back in a buffer of its own (which the next
  // frame is compared with) until the host shows it; elsewhere it is the
  // latest, shown at the next idle.
  std::unique_ptr<DisplayFrame> held = d.follows_sound ? SpareFrame(d.held) : nullptr;
  DisplayFrame& frame = held ? *held : d.latest;
  if (!same_pixels || &frame != &last) std::memcpy(frame.pixels.data(), memory, kShownBytes);
  frame.dac = dac;
  frame.time_ns = time_ns;
  d.newest = &frame;
  ++d.frames;
  if (held) {
    d.held.delay_ns = std::max<int64_t>(0, d.hooks.hold_ns ? d.hooks.hold_ns() : 0);
    d.held.waiting.push_back(std::move(held));
  } else {
    d.to_present = &d.latest;
    d.present_due = true;
  }
  if (d.recording) Record(d, frame);
}

void AtRetrace() {
  DisplayState& d = Disp();
  TakeFrame(d.next_retrace);
  d.next_retrace = VgaNextRetraceStart(std::max(d.next_retrace, Now()));
}

// A window kept open over a seek back (the machine starts again from
// power-on), showing a frame of its own meanwhile.
struct KeptWindow {
  std::unique_ptr<DisplayBackend> backend;
  DisplayFrame frame;
  bool keeping = false;  // DisplayClose leaves the backend open
};
KeptWindow& Kept() {
  static KeptWindow* kept = new KeptWindow();
  return *kept;
}

void CloseDisplay(bool keep_window) {
  DisplayState& d = Disp();
  KeptWindow& k = Kept();
  if (keep_window && d.open && d.follows_sound) {
    k.frame = d.held.shown ? *d.held.shown : *d.newest;
    k.keeping = true;
  }
  DisplayClose();
  if (k.keeping) {
    k.keeping = false;
    d.backend->Present(k.frame);
    k.backend = std::move(d.backend);
  }
  d.backend.reset();
  if (d.hooks.finished) d.hooks.finished();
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

void SetDisplayHooks(const DisplayHooks& hooks) { Disp().hooks = hooks; }

void DisplayInit(const MachineConfig& config) {
  CloseDisplay(false);
  DisplayState& d = Disp();
  d.config = config;
  d.frames = 0;
  d.present_due = false;
  d.opened_before = false;
  d.record_from = RecordingStartNs(config);
  d.recording = false;
}

int64_t RecordingStartNs(const MachineConfig& config) {
  return config.start_ns > 0 ? VgaNextRetraceStart(config.start_ns - 1) : 0;
}

void DisplayShutdown(bool keep_window) {
  CloseDisplay(keep_window);
  KeptWindow& k = Kept();
  if (!keep_window && k.backend) {
    k.backend->Close();
    k.backend.reset();
  }
}

bool DisplayOpen(std::string* error) {
  DisplayState& d = Disp();
  if (d.open) return true;
  const bool kept = !d.backend && Kept().backend;
  if (kept) d.backend = std::move(Kept().backend);
  if (!d.backend)
    d.backend = d.config.headless ? std::make_unique<HeadlessBackend>() : MakeWindowBackend(d.config);
  if (!d.backend) {  // a build with no window (node's, the portable one)
    *error = "this build has no window";
    return false;
  }
  if (!kept && !d.backend->Open(error)) {
    d.backend.reset();
    return false;
  }
  if (!d.opened_before) {
    d.opened_before = true;
    if (d.hooks.first_open) d.hooks.first_open(d.config);
  }
  d.open = true;
  d.frames = 0;
  d.present_due = false;
  d.follows_sound = d.backend->FollowsSound();
  d.newest = &d.latest;
  d.held = HeldFrames{};
  d.held_stats = HeldFrameStats{};
  d.next_retrace = VgaNextRetraceStart(Now());
  d.source_id = AddTimedSource(TimedSource{[] { return Disp().next_retrace; }, [] { AtRetrace(); }});
  // A window shows its frames when the pacer says; other backends get each
  // at the next idle.
  d.hook_id = AddIdleHook([] {
    if (!Disp().follows_sound) Present(Disp());
  });
  return true;
}

void DisplayClose() {
  DisplayState& d = Disp();
  if (!d.open) return;
  // What was drawn since the last retrace was on the screen until now.
  TakeFrame(Now());
  if (d.hooks.closed) d.hooks.closed(Now());
  RemoveTimedSource(d.source_id);
  RemoveIdleHook(d.hook_id);
  d.open = false;
  if (!Kept().keeping) d.backend->Close();
  if (d.newest != &d.latest) d.latest = *d.newest;
  d.newest = &d.latest;
  d.held = HeldFrames{};
  d.to_present = nullptr;
}

bool DisplayIsOpen() { return Disp().open; }
HeldFrameStats DisplayHeldFrameStats() { return Disp().held_stats; }
bool DisplayPresentDue() { return Disp().open && Disp().present_due; }

int64_t DisplayNextShow() {
  const DisplayState& d = Disp();
  return d.open && !d.held.waiting.empty() ? Due(d.held, 0) : INT64_MAX;
}

void DisplayShowDue(int64_t host_ns, bool present) {
  DisplayState& d = Disp();
  if (!d.open) return;
  ShowWaiting(d, host_ns);
  if (present) Present(d);
}

void DisplaySetStatus(const std::string& text) {
  DisplayState& d = Disp();
  if (d.open) d.backend->SetStatus(text);
}

void DisplayPump() {
  DisplayState& d = Disp();
  if (d.open) d.backend->Pump();
}

bool DisplayWaitEvents(int64_t timeout_ns) {
  DisplayState& d = Disp();
  return d.open && d.backend->WaitEvents(timeout_ns);
}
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
