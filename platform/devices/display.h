// What the monitor shows: display memory seen through the DAC, taken at each
// vertical retrace when it changed, handed to a host backend (a window, or
// nothing with --headless) and to the hooks of the recorder (--record) and
// the video (--video).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/options.h"
#include "platform/devices/vga.h"

namespace pc {

constexpr int kShownWidth = 320;
constexpr int kShownHeight = 200;
constexpr size_t kShownBytes = size_t(kShownWidth) * kShownHeight;

// One picture as the monitor shows it.
struct DisplayFrame {
  std::array<uint8_t, kShownBytes> pixels{};
  DacTable dac{};
  int64_t time_ns = 0;  // machine time of the retrace it was taken at
};

// The frame as 8-bit RGB triples (kShownBytes * 3 bytes).
void FrameToRgb(const DisplayFrame& frame, uint8_t* rgb);

// A host display. Open may fail (no display to open: error says why).
class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual bool Open(std::string* error) = 0;
  // `frame` lives until the next Present or Close: a backend may keep a
  // reference to it to draw it again.
  virtual void Present(const DisplayFrame& frame) = 0;
  // Whether frames come to it as late as the sound is heard (a window that
  // shows them as they come; the web page holds them back itself).
  virtual bool FollowsSound() { return false; }
  // Host events: keys, closing, resizing.
  virtual void Pump() = 0;
  // Sleeps up to timeout_ns, less when a host event comes; false when it
  // cannot wait for events (the caller sleeps instead).
  virtual bool WaitEvents(int64_t timeout_ns) { (void)timeout_ns; return false; }
  virtual void Close() = 0;
  // Tests: queue host input as if the user gave it (handled at the next
  // Pump), and read back what the window shows.
  virtual void InjectInput(int input, char ch) { (void)input, (void)ch; }
  virtual bool ReadShownPixels(int* width, int* height, std::vector<uint8_t>* rgb) {
    (void)width, (void)height, (void)rgb;
    return false;
  }
  virtual std::string Title() { return {}; }
  // A passing status (a seek's progress), empty for none.
  virtual void SetStatus(const std::string& text) { (void)text; }
  // How the picture reaches the screen (tests, diagnostics).
  virtual std::string Drawing() { return {}; }
};

// The SDL window (platform/host/).
std::unique_ptr<DisplayBackend> MakeWindowBackend(const MachineConfig& config);

// Where the frames go besides the backend (the recorder and the video,
// platform/output/), set at machine setup. Any hook may be null.
struct DisplayHooks {
  // The display opened for the first time since DisplayInit.
  void (*first_open)(const MachineConfig& config) = nullptr;
  // Each distinct frame, as it is taken, from RecordingStartNs on (the frame
  // on the screen then first).
  void (*frame)(const DisplayFrame& frame) = nullptr;
  // The display closed at machine time end_ns (it may open again).
  void (*closed)(int64_t end_ns) = nullptr;
  // The display shut down, or starts again (DisplayInit).
  void (*finished)() = nullptr;
  // How long a window holds each frame back, so that it is shown as its
  // sound is heard.
  int64_t (*hold_ns)() = nullptr;
};
void SetDisplayHooks(const DisplayHooks& hooks);

// From MachineInit / MachineShutdown.
void DisplayInit(const MachineConfig& config);
// Where --record and --video begin: at the first retrace from --start on
// (the picture's clock, which a video's frames all keep), with the frame on
// the screen then; 0 without --start.
int64_t RecordingStartNs(const MachineConfig& config);
// keep_window: a seek back starts the machine again; the window stays open
// (showing what it showed) for the next DisplayOpen.
void DisplayShutdown(bool keep_window = false);

// Opens the backend the configuration names: the window, or none when
// headless. False when there is no display to show the mode on.
bool DisplayOpen(std::string* error);
// Takes a last picture of what is shown and closes the backend.
void DisplayClose();
bool DisplayIsOpen();

// A frame has been taken that the backend has not been given yet (it gets
// it at the next idle).
bool DisplayPresentDue();

// For the pacer of a window (FollowsSound): the host time, on the machine's
// scale, at which the next frame held back is to be shown (INT64_MAX: none);
// shows the frame due by host time host_ns (a seek only drops the earlier
// ones: present false); the backend's events; a sleep that a host event
// ends early (false: none was taken, the caller sleeps); a status for the
// window's title (empty: none).
int64_t DisplayNextShow();
void DisplayShowDue(int64_t host_ns, bool present);
void DisplaySetStatus(const std::string& text);
void DisplayPump();
bool DisplayWaitEvents(int64_t timeout_ns);

// A window's frames held back for the sound (since it opened): how many were
// shown, how many were skipped (the host was late), and how far from when
// their sound is heard they were shown, early (-) or late.
struct HeldFrameStats {
  uint64_t shown = 0, skipped = 0;
  int64_t delay_ns = 0;  // the latest
  double offset_sum_ns = 0;
  double delay_sum_ns = 0;  // the delays the frames shown were held by
  int64_t earliest_ns = INT64_MAX, latest_ns = INT64_MIN;
};
HeldFrameStats DisplayHeldFrameStats();

// Distinct frames taken since the display opened, and the latest one.
uint64_t DisplayFrameCount();
const DisplayFrame& DisplayLatestFrame();

// Tests: input to the window, and the window's pixels as RGB.
enum HostInput : int {
  kInputScreenshotKey,   // F12
  kInputScrollLockKey,   // F11, the Scroll Lock substitute
  kInputEscape,
  kInputEnter,
  kInputAltEnter,
  kInputText,            // a typed character
  kInputCloseWindow,
};
void DisplayInjectInput(HostInput input, char ch = 0);
bool DisplayReadShownPixels(int* width, int* height, std::vector<uint8_t>* rgb);
std::string DisplayTitle();
std::string DisplayDrawing();

}  // namespace pc
