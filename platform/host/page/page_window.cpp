// The web page's screen: the frames go to the page's canvas (web/page.js
// scales it to 4:3), and its keys go to the BIOS or the console as the
// window's do, at instants of machine time.
#include <emscripten.h>

#include <vector>

#include "platform/devices/display.h"
#include "platform/clock.h"
#include "platform/host/pacer.h"
#include "platform/host/page/page_host.h"
#include "platform/machine.h"
#include "platform/services/keys.h"

namespace pc {
namespace {

EM_JS(void, page_show_picture, (int on), { Module.odemoPage.showPicture(!!on); });
// A frame, with how long its sound takes to reach the page's sound (NaN:
// none plays; -1: a frame step while paused, shown at once).
EM_JS(void, page_present, (const uint8_t* rgba, int width, int height, double time_ns,
                           double sound_delay_ms), {
  Module.odemoPage.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
                           time_ns, sound_delay_ms);
});
// The next key the page typed (a character code, 13 Enter, 27 Esc, or
// kKeyScrollLock to toggle Scroll Lock), -1 for none; and the machine time
// it was typed at, for the page (--keys at that time repeats it in a
// headless run).
EM_JS(int, page_next_key, (), { return Module.odemoPage.nextKey(); });
EM_JS(void, page_typed, (double time_ns, int code), { Module.odemoPage.typed(time_ns, code); });
// The page asked for the run's keys (its "Save keys"); and they, as
// keys.txt would hold them.
EM_JS(int, page_keys_wanted, (), { return Module.odemoPage.keysWanted(); });
EM_JS(void, page_keys, (const char* text), { Module.odemoPage.keys(UTF8ToString(text)); });

void SendKeys() { page_keys(RunKeysText("keys.txt").c_str()); }

struct PageWindowState {
  uint64_t frames_shown = 0;
  bool seeking = false;
};
PageWindowState g_window;

class PageBackend : public DisplayBackend {
 public:
  bool Open(std::string*) override {
    page_show_picture(1);
    return true;
  }
  void Present(const DisplayFrame& frame) override {
    if (g_window.seeking) return;
    ++g_window.frames_shown;
    // Straight from the DAC to the canvas's RGBA words (little-endian).
    uint32_t lut[256];
    for (size_t i = 0; i < 256; ++i)
      lut[i] = uint32_t(DacTo8(frame.dac[3 * i])) | uint32_t(DacTo8(frame.dac[3 * i + 1])) << 8 |
               uint32_t(DacTo8(frame.dac[3 * i + 2])) << 16 | 0xFF000000u;
    rgba_.resize(kShownBytes);
    for (size_t i = 0; i < kShownBytes; ++i) rgba_[i] = lut[frame.pixels[i]];
    page_present(reinterpret_cast<const uint8_t*>(rgba_.data()), kShownWidth, kShownHeight,
                 double(frame.time_ns), HostPaused() ? -1.0 : PageSoundDelayMs(frame.time_ns));
  }
  void Pump() override {}
  // The show's end: the page keeps its keys, to save after it.
  void Close() override {
    SendKeys();
    page_show_picture(0);
  }

 private:
  std::vector<uint32_t> rgba_;
};

}  // namespace

std::unique_ptr<DisplayBackend> MakeWindowBackend(const MachineConfig&) {
  return std::make_unique<PageBackend>();
}

uint64_t PageFramesShown() { return g_window.frames_shown; }
void PageSetSeeking(bool on) { g_window.seeking = on; }

void PageTakeKeys() {
  for (int code; (code = page_next_key()) >= 0;) {
    if (code == kPageKeyPause) HostPauseKey();
    else if (code == kPageKeyStep) HostStepKey();
    else if (code == kPageKeySeekOn) HostSeekKey(10 * kNsPerSecond);
    else if (code == kPageKeySeekBack) HostSeekKey(-10 * kNsPerSecond);
    else if (code >= kPageKeySeekTo) PageSeekTo(int64_t(code - kPageKeySeekTo) * (kNsPerSecond / 10));
    else if (code <= 0xFFFF) page_typed(double(TypeKeyNext(uint16_t(code))), code);
  }
  if (page_keys_wanted()) SendKeys();
}

}  // namespace pc
