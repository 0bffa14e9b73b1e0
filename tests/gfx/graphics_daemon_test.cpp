#include "gfx/graphics_daemon.h"

#include <cstring>

#include "gfx_fixture.h"
#include "platform/clock.h"
#include "platform/devices/memory.h"
#include "platform/devices/vga.h"

using namespace gfx;

namespace {

// Counts the bytes of a 64 KB block that differ from `fill`.
size_t Changed(const uint8_t* block, uint8_t fill) {
  size_t n = 0;
  for (size_t i = 0; i < 65536; ++i) n += block[i] != fill;
  return n;
}

}  // namespace

TEST_F(GfxTest, ImageDrawsOffsetXorAndTransparent) {
  std::memset(Screen(), 100, 65536);
  auto img = Image(3, 1, {20, 10, 0});
  DrawImageOffset(5, 0, img.data(), 240);  // 240 acts as -16
  EXPECT_EQ(Screen()[5], 4);
  EXPECT_EQ(Screen()[6], 250);
  EXPECT_EQ(Screen()[7], 100);  // pixel 0 never written

  std::memset(Screen(), 100, 65536);
  DrawImageTransparent(10, 10, img.data());
  EXPECT_EQ(Screen()[10 * 320 + 10], 20);
  EXPECT_EQ(Screen()[10 * 320 + 12], 100);
  auto blank = Image(4, 4, {});
  DrawImageTransparent(0, 0, blank.data());
  EXPECT_EQ(Changed(Screen(), 100), 2u);

  std::vector<uint8_t> before(Screen(), Screen() + 65536);
  auto pattern = Image(7, 5, {1, 2, 3, 0, 255, 128, 7, 9, 9, 9});
  DrawImageXor(100, 50, pattern.data());
  EXPECT_EQ(Screen()[50 * 320 + 100], 100 ^ 1);
  DrawImageXor(100, 50, pattern.data());
  EXPECT_EQ(std::memcmp(before.data(), Screen(), 65536), 0);
}

TEST_F(GfxTest, OneByOneWritesOneByte) {
  std::memset(Screen(), 0, 65536);
  auto dot = Image(1, 1, {9});
  DrawImageTransparent(319, 199, dot.data());
  EXPECT_EQ(Changed(Screen(), 0), 1u);
  EXPECT_EQ(Screen()[63999], 9);
}

TEST_F(GfxTest, DrawAboveTheTopLandsBehindThePicture) {
  std::memset(Screen(), 0, 65536);
  auto img = Image(2, 2, {1, 2, 3, 4});
  DrawImageOffset(10, -1, img.data(), 0);
  EXPECT_EQ(Screen()[65216 + 10], 1);
  EXPECT_EQ(Screen()[65216 + 11], 2);
  EXPECT_EQ(Screen()[10], 3);
  EXPECT_EQ(Screen()[11], 4);
  EXPECT_EQ(Changed(Screen(), 0), 4u);
}

TEST_F(GfxTest, DrawsWrapInsideTheBlock) {
  // A draw running past offset 65,535 continues at 0 of the same block.
  std::memset(Screen(), 0, 65536);
  auto img = Image(4, 1, {5, 6, 7, 8});
  DrawImageTransparent(254, 204, img.data());  // 204 * 320 + 254 = 65534
  EXPECT_EQ(Screen()[65534], 5);
  EXPECT_EQ(Screen()[65535], 6);
  EXPECT_EQ(Screen()[0], 7);
  EXPECT_EQ(Screen()[1], 8);
  FillRectIn(250, 204, 260, 205, Screen(), 3);
  EXPECT_EQ(Screen()[65535], 3);
  EXPECT_EQ(Screen()[4], 3);
}

TEST_F(GfxTest, FillRectClampsAndOrdersCorners) {
  std::memset(Screen(), 0, 65536);
  FillRect(300, 250, 330, -5, 7);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(Screen()[y * 320 + x], x >= 300 ? 7 : 0) << x << "," << y;
  EXPECT_EQ(Changed(Screen(), 0), 20u * 200u);

  std::memset(Screen(), 0, 65536);
  FillRect(40, 30, 40, 30, 1);
  EXPECT_EQ(Changed(Screen(), 0), 1u);
  EXPECT_EQ(Screen()[30 * 320 + 40], 1);

  std::vector<uint8_t> first;
  const int16_t corners[4][4] = {{10, 20, 30, 40}, {30, 40, 10, 20}, {10, 40, 30, 20}, {30, 20, 10, 40}};
  for (auto& c : corners) {
    std::memset(Screen(), 0, 65536);
    FillRect(c[0], c[1], c[2], c[3], 5);
    std::vector<uint8_t> now(Screen(), Screen() + 65536);
    if (first.empty()) first = now;
    EXPECT_EQ(now, first);
  }
  EXPECT_EQ(Changed(first.data(), 0), 21u * 21u);
}

TEST_F(GfxTest, FrameRectPastTheScreenLiesAlongTheBorder) {
  std::memset(Screen(), 0, 65536);
  FrameRect(-10, 120, 400, 180, 9);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool edge = y >= 120 && y <= 180 && (x == 0 || x == 319 || y == 120 || y == 180);
      ASSERT_EQ(Screen()[y * 320 + x], edge ? 9 : 0) << x << "," << y;
    }
  }
}

TEST_F(GfxTest, GrabFromDisplayCopiesTheRectangle) {
  uint8_t* display = pc::DisplayMemory();
  for (int i = 0; i < 64000; ++i) display[i] = uint8_t(i * 7);
  std::memset(Screen(), 0, 65536);
  GrabFromDisplay(0, 100, 319, 199);
  EXPECT_EQ(std::memcmp(Screen() + 32000, display + 32000, 32000), 0);
  size_t shown = 0;
  for (int i = 32000; i < 64000; ++i) shown += display[i] != 0;
  EXPECT_EQ(Changed(Screen(), 0), shown);  // nothing outside the rectangle
}

TEST_F(GfxTest, FillRectInNeitherClampsNorUsesVirtualScreen) {
  std::vector<uint8_t> other(65536, 0);
  std::memset(Screen(), 0, 65536);
  FillRectIn(318, 0, 321, 0, other.data(), 4);  // runs into the next row
  EXPECT_EQ(other[318], 4);
  EXPECT_EQ(other[321], 4);
  EXPECT_EQ(Changed(other.data(), 0), 4u);
  EXPECT_EQ(Changed(Screen(), 0), 0u);
  // Corners in reverse order still start at (x1, y1) and run right and down.
  std::fill(other.begin(), other.end(), 0);
  FillRectIn(5, 5, 3, 4, other.data(), 1);
  EXPECT_EQ(other[5 * 320 + 5], 1);
  EXPECT_EQ(other[5 * 320 + 7], 1);
  EXPECT_EQ(other[6 * 320 + 7], 1);
  EXPECT_EQ(other[5 * 320 + 4], 0);
  EXPECT_EQ(Changed(other.data(), 0), 6u);
}

TEST_F(GfxTest, PaletteRangeWritesCountMinusOneEntriesAtBlankingStarts) {
  PaletteTable table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i % 64);
  struct Case { uint16_t first, count; uint64_t entries; };
  for (Case c : {Case{10, 2, 1}, Case{10, 1, 1}, Case{0, 257, 256}, Case{100, 5, 4}}) {
    pc::VgaInit();
    uint64_t writes = pc::VgaDacDataWrites();
    int64_t start = pc::Now();
    SetPaletteRange(table, c.first, c.count);
    EXPECT_EQ(pc::VgaDacDataWrites() - writes, 3 * c.entries) << c.first << " " << c.count;
    EXPECT_EQ(pc::VgaDacIndexWrites(), c.entries);
    for (uint64_t e = 0; e < c.entries; ++e)
      for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(pc::VgaDac()[(c.first + e) * 3 + k], table[(c.first + e) * 3 + k]);
    // Every component waits for the next blanking start: one line each.
    int64_t elapsed = pc::Now() - start;
    int64_t line_ns = pc::kNsPerSecond / (70 * 449);
    EXPECT_GE(elapsed, int64_t(3 * c.entries - 1) * line_ns);
    EXPECT_LE(elapsed, int64_t(3 * c.entries + 1) * line_ns + pc::kNsPerSecond / 70);
  }
  // SetPalette writes entries 0..255 and nothing else.
  pc::VgaInit();
  SetPalette(table);
  EXPECT_EQ(pc::VgaDacDataWrites(), 768u);
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(pc::VgaDac()[i], table[i]);
}

TEST_F(GfxTest, PaletteFastWritesAllEntriesWithoutWaiting) {
  PaletteTable table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(63 - i % 64);
  int64_t start = pc::Now();
  SetPaletteFast(table);
  EXPECT_EQ(pc::Now(), start);
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(pc::VgaDac()[i], table[i]);
}

TEST_F(GfxTest, PaletteFileTolerance) {
  // Extra numbers and comments after the third number are ignored; a short
  // file leaves the remaining entries black; numbers may span lines.
  Write("AMBER.pal", "1 2 3 99 comment\r\n\t4   5\n6 ; rest\n  63 63 63\n");
  MasterPalette.fill(50);
  LoadPaletteFile("AMBER.pal");
  const uint8_t want[] = {1, 2, 3, 4, 5, 6, 63, 63, 63};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(MasterPalette[i], want[i]) << i;
  for (size_t i = 9; i < 768; ++i) ASSERT_EQ(MasterPalette[i], 0) << i;
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(pc::VgaDac()[i], MasterPalette[i] & 63);
  // Low 8 bits of each number.
  Write("low.pal", "257 -1 +300\n99999 -2147483648 2147483647\n");
  LoadPaletteFile("low.pal");
  EXPECT_EQ(MasterPalette[0], 1);
  EXPECT_EQ(MasterPalette[1], 255);
  EXPECT_EQ(MasterPalette[2], 44);
  EXPECT_EQ(MasterPalette[3], 0x9F);
  EXPECT_EQ(MasterPalette[4], 0);
  EXPECT_EQ(MasterPalette[5], 255);
  // A lone carriage return ends a line; a Ctrl-Z ends the text, and every
  // number after it reads as 0.
  struct Case {
    const char* text;
    std::vector<uint8_t> first;  // entries 0..2; the rest are 0
  };
  const Case kCases[] = {
      {"1 2 3 77\r4 5 6 88\r7 8 9\r", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"1 2 3\n4 5\x1a 6\n7 8 9\n", {1, 2, 3, 4, 5, 0, 0, 0, 0}},
      {"1 2 3\r\n\x1a" "4 5 6\n", {1, 2, 3, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Write("ends.pal", c.text);
    MasterPalette.fill(50);
    LoadPaletteFile("ends.pal");
    for (size_t i = 0; i < 768; ++i) ASSERT_EQ(MasterPalette[i], i < 9 ? c.first[i] : 0) << i;
  }
}

TEST_F(GfxTest, MissingPaletteFileIsSkipped) {
  MasterPalette.fill(7);
  pc::DacTable dac = pc::VgaDac();
  int64_t start = pc::Now();
  LoadPaletteFile("AMBER.pal");
  EXPECT_EQ(MasterPalette[100], 7);
  EXPECT_EQ(pc::VgaDac(), dac);
  EXPECT_EQ(pc::Now(), start);
  EXPECT_EQ(pc::ConsoleTakeOutput(), "");
}

TEST_F(GfxTest, MalformedPaletteNumberStopsWith106) {
  for (const char* bad : {"1 2 x3\n", "1 2 3\n4 5 6.5\n", "- 1 2\n", "1 2 2147483648\n",
                          "1 -2147483649 3\n"}) {
    Write("AMBER.pal", bad);
    EXPECT_EQ(ExitCodeOf([] { LoadPaletteFile("AMBER.pal"); }), 106) << bad;
    EXPECT_NE(pc::ConsoleTakeOutput().find("Runtime error 106: invalid numeric format in AMBER.pal"),
              std::string::npos);
  }
}

TEST_F(GfxTest, DaemonInitNeedsA64KbBlock) {
  pc::MachineConfig cfg;
  cfg.dos_kb = 64;
  test_support::StartHeadlessMachine(cfg);
  // Take a little so that no 64 KB block is left.
  ASSERT_NE(pc::HeapAlloc(16), nullptr);
  EXPECT_EQ(ExitCodeOf([] { GraphicsDaemonInit(); }), 1);
  EXPECT_EQ(pc::ConsoleTakeOutput(), "Graphics-Daemon Error: Insufficient memory.\n");
}

// A shape draws what the plain transparent draw does, wherever the image
// lies: images of 1 to 40 pixels a side with runs of transparent pixels,
// whole rows of them and none, at the corners, across the right edge, at
// the block's end (where the plain draw wraps) and above the top.
TEST_F(GfxTest, ShapeDrawsWhatTheTransparentDrawDoes) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % n;
  };
  const int16_t places[][2] = {{0, 0},     {100, 80},  {300, 20}, {319, 199}, {310, 190},
                               {0, 199},   {-5, -3},   {200, -30}, {290, 204}, {15, 180}};
  for (int trial = 0; trial < 200; ++trial) {
    const uint16_t w = uint16_t(1 + next(40)), h = uint16_t(1 + next(40));
    std::vector<uint8_t> pixels(w * h);
    const uint32_t clear = next(4);  // from opaque to mostly transparent
    for (uint8_t& p : pixels) p = next(4) < clear ? 0 : uint8_t(1 + next(255));
    if (trial % 10 == 0) std::fill(pixels.begin(), pixels.begin() + w, 0);  // a clear row
    const auto image = Image(w, h, pixels);
    const TransparentShape shape = MakeTransparentShape(image.data());
    for (const auto& at : places) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << at[0] << ", " << at[1]);
      for (size_t i = 0; i < 65536; ++i) Screen()[i] = uint8_t(i * 7);
      DrawImageTransparent(at[0], at[1], image.data());
      const std::vector<uint8_t> want(Screen(), Screen() + 65536);
      for (size_t i = 0; i < 65536; ++i) Screen()[i] = uint8_t(i * 7);
      DrawImageTransparent(at[0], at[1], image.data(), shape);
      ASSERT_EQ(std::memcmp(want.data(), Screen(), 65536), 0);
    }
  }
  // A shape made from another image is not used.
  const auto a = Image(2, 1, {5, 6}), b = Image(2, 1, {7, 0});
  std::memset(Screen(), 1, 65536);
  DrawImageTransparent(0, 0, b.data(), MakeTransparentShape(a.data()));
  EXPECT_EQ(Screen()[0], 7);
  EXPECT_EQ(Screen()[1], 1);
  // An image wider than the screen gets no shape; it draws as before.
  EXPECT_EQ(MakeTransparentShape(Image(321, 1, std::vector<uint8_t>(321, 3)).data()).image, nullptr);
}
