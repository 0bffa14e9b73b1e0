#include "scene/scene_frame.h"

#include <cstring>

#include "gfx/daemon.h"
#include "platform/services/bgi.h"
#include "platform/devices/memory.h"
#include "platform/devices/ports.h"
#include "scene/demo_state.h"
#include "scene/drifter.h"
#include "scene/frame_tables.h"
#include "scene/sprites.h"
#include "xms/xms.h"

namespace demo {

bool lastInfoHidden;

void SceneFrameInit() { lastInfoHidden = false; }

namespace {

constexpr uint16_t kStatusPort = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
constexpr int kViewTop = 20;
constexpr int kMirrorBottom = 179;
constexpr uint32_t kViewBytes = 160 * 320;

// Builds the view rows from table rows: `rows` screen rows per table row
// (1 at full resolution, 2 at low), every `rows`-th table row read.
template <bool kTwoPixels>
void MapView(uint8_t* screen, uint16_t shift, int16_t tableColumn, int rows) {
  const uint8_t* sb = sceneBuffer;
  for (int k = 0; k < kTableRows; k += rows) {
    uint16_t entry_at = uint16_t((k * kTableColumns + tableColumn) * 2);
    uint8_t* view = screen + (kViewTop + k) * 320;
    uint8_t* mirror = screen + (kMirrorBottom - k) * 320;
    for (int j = 0; j < 160; ++j) {
      uint16_t e = uint16_t(sb[entry_at] | (sb[uint16_t(entry_at + 1)] << 8));
      entry_at = uint16_t(entry_at + 2);
      uint16_t o = uint16_t(e + shift);
      uint8_t left = sb[o];
      uint8_t right = kTwoPixels ? sb[uint16_t(o + 1)] : left;
      view[2 * j] = left;
      view[2 * j + 1] = right;
      mirror[2 * j] = uint8_t(left | 0x80);
      mirror[2 * j + 1] = uint8_t(right | 0x80);
    }
    if (rows == 2) {
      std::memcpy(view + 320, view, 320);
      std::memcpy(mirror - 320, mirror, 320);
    }
  }
}

// Text drawn twice: the lower copy first, as its shadow.
void HeaderText(int16_t y, const support::Str255& text, uint8_t shadow, uint8_t colour) {
  pc::SetDrawColour(shadow);
  pc::TextAt(159, int16_t(y + 1), text);
  pc::SetDrawColour(colour);
  pc::TextAt(159, y, text);
}

void DrawHeader() {
  uint8_t* display = pc::DisplayMemory();
  if (!infoHidden) {
    if (lastInfoHidden != infoHidden) gfx::FillRectIn(0, 0, 319, 39, display, 0);
    pc::SetTextAlign(pc::kCenterText, pc::kTopText);
    HeaderText(15, support::Str255("By: ") + ODEMO_AUTHOR, 255, 127);
    HeaderText(3, "Orvanta#3 - Amberfold", 255, 127);
    HeaderText(27, HeaderMemoryLine(), 115, 117);
    pc::SetTextAlign(pc::kLeftText, pc::kTopText);
  } else if (lastInfoHidden != infoHidden) {
    gfx::FillRectIn(0, 0, 319, 19, display, 0);
    gfx::FillRectIn(0, 180, 319, 199, display, 0);
  }
}

}  // namespace

void WaitForRetraceEnd() {
  while ((pc::PollPort(kStatusPort, kRetraceBit) & kRetraceBit) == 0) {
  }
  while ((pc::PollPort(kStatusPort, kRetraceBit) & kRetraceBit) != 0) {
  }
}

support::Str255 HeaderMemoryLine() {
  support::Str255 line = "FreeMem: " + support::IntToText(int32_t(pc::HeapMemAvail())) + "dos, " +
                         support::IntToText(int32_t(xms::XmsFreeKb()) * 1024) + "xms";
  return support::LeftPart(line, 40);
}

void DrawSceneFrame(int16_t textureShift, int16_t tableColumn) {
  uint8_t* screen = gfx::VirtualScreen;
  const uint16_t shift = uint16_t(textureShift);
  const int rows = lowResolution ? 2 : 1;
  if (twoPixelSampling)
    MapView<true>(screen, shift, tableColumn, rows);
  else
    MapView<false>(screen, shift, tableColumn, rows);

  if (drifterBehindSprites) StepDrifter();
  StepSprites();
  if (!drifterBehindSprites) StepDrifter();

  const uint32_t dest_row = infoHidden ? 20 : 40;
  WaitForRetraceEnd();
  std::memcpy(pc::DisplayMemory() + dest_row * 320, screen + kViewTop * 320, kViewBytes);

  if (headerDirty) DrawHeader();
  lastInfoHidden = infoHidden;
}

}  // namespace demo
