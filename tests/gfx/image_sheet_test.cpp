#include "gfx/image_sheet.h"

#include <cctype>
#include <cstring>
#include <functional>

#include "gfx_fixture.h"
#include "platform/devices/memory.h"

using namespace gfx;

namespace {

// Entry e (1..57) of a well-formed sheet: images carry e as their first
// pixel, drifter blocks are the sizes their kinds read, filled with e.
std::vector<uint8_t> Entry(int e) {
  std::vector<uint8_t> block;
  if (e <= 45) {
    block = GfxTest::Image(uint16_t(e % 5 + 1), 2, {uint8_t(e)});
  } else {
    int kind = e - 45;
    if (kind <= 2) {
      block = GfxTest::Image(40, 3, std::vector<uint8_t>(120, uint8_t(e)));
    } else {
      size_t n = kind == 3 ? 10 : kind == 4 ? 2000 : 3200;
      block.assign(n, uint8_t(e));
    }
  }
  return block;
}

std::string Sheet(const std::function<std::vector<uint8_t>(int)>& entry, int entries = 57) {
  std::string out;
  for (int e = 1; e <= entries; ++e) {
    std::vector<uint8_t> b = entry(e);
    out += char(b.size() & 0xFF);
    out += char(b.size() >> 8);
    out.append(b.begin(), b.end());
  }
  return out;
}

class SheetTest : public GfxTest {
 protected:
  // Loads the sheet and answers the exit code (-1 when it loaded) and output.
  int Load(const std::string& bytes) {
    Write("AMBER.IMG", bytes);
    int code = ExitCodeOf([] { LoadImageSheet(); });
    output_ = pc::ConsoleTakeOutput();
    return code;
  }
  std::string output_;
};

}  // namespace

TEST_F(SheetTest, FillsTheTablesInSheetOrder) {
  uint32_t free_before = pc::HeapMemAvail();
  ASSERT_EQ(Load(Sheet(Entry) + "trailing bytes are never read"), -1) << output_;
  for (int i = 0; i < 36; ++i) EXPECT_EQ(KindImages[i][4], i + 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WingImages[i][4], 37 + i);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(TileImages[i][4], 40 + i);
  EXPECT_EQ(TitleLogo[4], 45);
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(DrifterBlocks[k][k <= 2 ? 4 : 0], 45 + k);
  EXPECT_EQ(KindImages[7][0], 8 % 5);  // the record as stored
  EXPECT_LT(pc::HeapMemAvail(), free_before);
  EXPECT_EQ(output_, "");
}

TEST_F(SheetTest, MissingSheetIsFatalAndNamesTheFile) {
  EXPECT_EQ(ExitCodeOf([] { LoadImageSheet(); }), 1);
  std::string out = pc::ConsoleTakeOutput();
  EXPECT_EQ(out.rfind("ODemo-Error: ", 0), 0u) << out;
  EXPECT_NE(out.find("AMBER.IMG"), std::string::npos) << out;
}

TEST_F(SheetTest, RejectsMalformedSheetsNamingTheEntry) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* names;
  };
  auto with = [](int bad, std::vector<uint8_t> block) {
    return Sheet([=](int e) { return e == bad ? block : Entry(e); });
  };
  std::vector<uint8_t> short_image = Image(10, 10, {});
  short_image.resize(50);
  std::vector<uint8_t> narrow = Image(39, 3, {});
  std::vector<uint8_t> short_xor = Image(40, 3, {});
  short_xor.pop_back();
  const Case cases[] = {
      {"sheet ends after 56 entries", Sheet(Entry, 56), "entry 57"},
      {"sheet ends inside an entry's length", Sheet(Entry, 20) + "\x05", "entry 21"},
      {"sheet ends inside a block", Sheet(Entry, 30) + std::string("\x10\x00\x01\x00", 4), "entry 31"},
      {"image shorter than its size fields", with(3, short_image), "entry 3"},
      {"image block of two bytes", with(45, {1, 0}), "entry 45"},
      {"image of 65536 x 65536 in a few bytes", with(5, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}), "entry 5"},
      {"XOR drifter of 65536 x 65536", with(46, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}), "entry 46"},
      {"XOR drifter narrower than 40", with(46, narrow), "entry 46"},
      {"XOR drifter short of its pixels", with(47, short_xor), "entry 47"},
      {"offset drifter of 25 rows short", with(49, std::vector<uint8_t>(1999, 0)), "entry 49"},
      {"offset drifter of 40 rows short", with(50, std::vector<uint8_t>(2000, 0)), "entry 50"},
      {"lens drifter short", with(57, std::vector<uint8_t>(3199, 0)), "entry 57"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.bytes), 1) << c.what;
    EXPECT_EQ(output_.rfind("ODemo-Error: AMBER.IMG", 0), 0u) << c.what << ": " << output_;
    size_t at = output_.find(c.names);
    ASSERT_NE(at, std::string::npos) << c.what << ": " << output_;
    EXPECT_FALSE(std::isdigit(output_[at + std::strlen(c.names)])) << c.what << ": " << output_;
  }
  // The window kind reads nothing of its block: any size is taken.
  EXPECT_EQ(Load(with(48, {})), -1) << output_;
}

TEST_F(SheetTest, ImagesTooLargeForTheShowsMagnifiedDrawsStopTheLoad) {
  // Entry e of a sheet whose entry `bad` is an image of w x h.
  auto with = [](int bad, uint16_t w, uint16_t h) {
    return Sheet([=](int e) { return e == bad ? Image(w, h, {1}) : Entry(e); });
  };
  struct Case {
    int entry;
    uint16_t w, h;
    const char* says;  // empty: loads
  };
  for (Case c : {Case{1, 30, 30, "Image error! (2)[29,29]"}, Case{27, 5, 21, "Image error! (2)[4,20]"},
                 Case{27, 20, 20, ""}, Case{28, 30, 30, ""},  // kind 27 is never picked
                 Case{37, 60, 60, ""},                        // wings are drawn as they are
                 Case{44, 21, 5, "Image error! (1)[20,4]"}, Case{40, 20, 20, ""}}) {
    SCOPED_TRACE(c.entry);
    if (*c.says) {
      EXPECT_EQ(Load(with(c.entry, c.w, c.h)), 1);
      EXPECT_EQ(output_.find(std::string("ODemo-Error: ") + c.says), 0u) << output_;
    } else {
      EXPECT_EQ(Load(with(c.entry, c.w, c.h)), -1) << output_;
    }
  }
}

TEST_F(SheetTest, BlockLargerThanMemoryIsFatal) {
  pc::MachineConfig cfg;
  cfg.dos_kb = 64;
  test_support::StartHeadlessMachine(cfg);
  ASSERT_NE(pc::HeapAlloc(16), nullptr);  // no 64 KB block is left
  std::string sheet = Sheet([](int) { return std::vector<uint8_t>(65535, 0); }, 1);
  EXPECT_EQ(Load(sheet), 1);
  EXPECT_EQ(output_, "ODemo-Error: NASTY lack of memory! BIG problem!\n");
}

// Each block is taken when it is no larger than the largest free block: with
// memory for exactly the whole sheet the last block fits to the byte; with
// one paragraph less it does not.
TEST_F(SheetTest, BlocksFitTheLargestFreeBlockExactly) {
  uint32_t sheet_bytes = 0;
  for (int e = 1; e <= 57; ++e) sheet_bytes += uint32_t((Entry(e).size() + 15) / 16 * 16);
  for (uint32_t short_by : {0u, 16u}) {
    SCOPED_TRACE(short_by);
    test_support::StartHeadlessMachine();
    ASSERT_NE(pc::HeapAlloc(pc::HeapMaxAvail() - sheet_bytes + short_by), nullptr);
    ASSERT_EQ(pc::HeapMemAvail(), sheet_bytes - short_by);
    EXPECT_EQ(Load(Sheet(Entry)), short_by ? 1 : -1) << output_;
    if (!short_by) {
      EXPECT_EQ(pc::HeapMemAvail(), 0u);
    }
  }
}

TEST_F(GfxTest, MagnifiedDrawsFillSquares) {
  std::vector<uint8_t> pixels(400, 3);
  auto big = Image(20, 20, pixels);
  std::memset(Screen(), 0, 65536);
  DrawImage2x(0, 0, big.data(), 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(Screen()[y * 320 + x], (x < 40 && y < 40) ? 3 : 0);

  std::memset(Screen(), 0, 65536);
  auto dot = Image(1, 1, {7});
  DrawImage4x(10, 10, dot.data(), 240);
  size_t written = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      bool in = x >= 10 && x <= 13 && y >= 10 && y <= 13;
      ASSERT_EQ(Screen()[y * 320 + x], in ? 247 : 0);
      written += in;
    }
  EXPECT_EQ(written, 16u);

  // A pixel 0 leaves its whole square alone.
  std::memset(Screen(), 9, 65536);
  auto holes = Image(2, 1, {0, 1});
  DrawImage2x(0, 0, holes.data(), 0);
  DrawImage4x(0, 10, holes.data(), 0);
  EXPECT_EQ(Screen()[0], 9);
  EXPECT_EQ(Screen()[321], 9);
  EXPECT_EQ(Screen()[2], 1);
  EXPECT_EQ(Screen()[323], 1);
  EXPECT_EQ(Screen()[13 * 320 + 3], 9);
  EXPECT_EQ(Screen()[13 * 320 + 7], 1);
}

TEST_F(GfxTest, MagnifiedDrawsWrapInside64KB) {
  // Squares from the last rows of the block go on at its start, wherever
  // the wrap falls: at the block's very end, inside a square, between rows.
  std::vector<uint8_t> pixels(400);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 7 == 3 ? 0 : 1 + i % 200);
  auto img = Image(20, 20, pixels);
  struct Case { int scale, x, y; };
  // 216,165 (2x) and 176,125 (4x) end on the block's last byte; one more
  // and the last byte wraps to offset 0.
  for (auto [scale, x, y] : {Case{2, 0, 0}, Case{2, 216, 165}, Case{2, 217, 165}, Case{2, 0, 190},
                             Case{2, 319, 204}, Case{4, 176, 125}, Case{4, 177, 125}, Case{4, 100, 180},
                             Case{4, 0, 204}}) {
      SCOPED_TRACE(::testing::Message() << scale << "x at " << x << "," << y);
      std::vector<uint8_t> want(65536, 5);
      const uint16_t t = uint16_t(y * 320 + x);
      for (int row = 0; row < 20 * scale; ++row)
        for (int col = 0; col < 20 * scale; ++col) {
          uint8_t pixel = pixels[size_t(row / scale * 20 + col / scale)];
          if (pixel) want[uint16_t(t + row * 320 + col)] = uint8_t(pixel + 240);
        }
      std::memset(Screen(), 5, 65536);
      if (scale == 2) DrawImage2x(int16_t(x), int16_t(y), img.data(), 240);
      else DrawImage4x(int16_t(x), int16_t(y), img.data(), 240);
      ASSERT_EQ(std::memcmp(Screen(), want.data(), 65536), 0);
    }
}

TEST_F(GfxTest, MagnifiedDrawsRefuseLargeImages) {
  auto wide = Image(21, 5, {});
  EXPECT_EQ(ExitCodeOf([&] { DrawImage2x(0, 0, wide.data(), 0); }), 1);
  EXPECT_EQ(pc::ConsoleTakeOutput(), "ODemo-Error: Image error! (1)[20,4]\n");
  auto tall = Image(5, 30, {});
  EXPECT_EQ(ExitCodeOf([&] { DrawImage4x(0, 0, tall.data(), 0); }), 1);
  EXPECT_EQ(pc::ConsoleTakeOutput(), "ODemo-Error: Image error! (2)[4,29]\n");
}
