// The graphics mode of the built program: the title screen as recorded,
// and the end when there is no display.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/services/font8x8.h"
#include "platform/host/png_writer.h"
#include "run_odemo.h"

using testing_odemo::MakeRunFolder;
using testing_odemo::RunOdemo;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 320, kH = 200;

// A palette in which every entry has its own colour: red carries the low six
// bits of the index, green the top two.
int IndexOfColour(const uint8_t* rgb) { return (rgb[0] >> 2) | ((rgb[1] >> 2) / 16) << 6; }

// Writes a palette and a sheet of 57 images whose pixels follow simple formulas, so ExpectedTitle
// can work out the logo again.
void WriteFixtures(const std::string& dir) {
  std::ofstream pal(dir + "/AMBER.pal");
  // Colour 200 becomes red 8, green 48; the recorder widens these to 8 bits and IndexOfColour gets
  // back 8 | 3 << 6 = 200.
  for (int i = 0; i < 256; ++i) pal << (i & 63) << ' ' << (i >> 6) * 16 << " 0  entry " << i << "\n";
  std::string sheet;
  // Each entry starts with its length, low byte first: a 20 x 20 image is 404 bytes, stored as
  // 0x94 0x01.
  auto entry = [&](const std::vector<uint8_t>& block) {
    sheet += char(block.size() & 0xFF);
    sheet += char(block.size() >> 8);
    sheet.append(block.begin(), block.end());
  };
  // Four header bytes hold width and height, each less one, then come the pixels row by row. The
  // height's high byte is fixed at 0, so h may not pass 256.
  auto image = [](int w, int h, auto pixel) {
    std::vector<uint8_t> r = {uint8_t(w - 1), uint8_t((w - 1) >> 8), uint8_t(h - 1), 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) r.push_back(uint8_t(pixel(x, y)));
    return r;
  };
  for (int e = 1; e <= 44; ++e) entry(image(20, 20, [e](int, int) { return 16 + e; }));
  entry(image(74, 40, [](int x, int y) { return x % 3 == 0 ? 0 : 1 + (x + y) % 31; }));  // logo
  for (int k = 1; k <= 12; ++k) {
    if (k <= 2) entry(image(40, 40, [](int, int) { return 3; }));
    else entry(std::vector<uint8_t>(k == 3 ? 0 : k == 4 ? 2000 : 3200, 0));
  }
  std::ofstream(dir + "/AMBER.IMG", std::ios::binary) << sheet;
}

struct Picture {
  std::vector<uint8_t> rgb;
  std::vector<int> index;  // palette index of every pixel, under the fixture palette
  int64_t ms = 0;
};

// Reads name and time pairs in file order. A frame that is unreadable or not 320 x 200 fails the
// test but is skipped, so the others are still compared.
std::vector<Picture> ReadRecording(const std::string& dir) {
  std::vector<Picture> frames;
  std::ifstream index(dir + "/frames.txt");
  std::string name;
  int64_t ms;
  while (index >> name >> ms) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!pc::ReadPng(dir + "/" + name, &w, &h, &rgb) || w != kW || h != kH) {
      ADD_FAILURE() << "cannot read " << name;
      continue;
    }
    Picture p;
    p.ms = ms;
    for (int i = 0; i < kW * kH; ++i) p.index.push_back(IndexOfColour(&rgb[size_t(i) * 3]));
    // Moved only now, because the loop above still reads the pixels.
    p.rgb = std::move(rgb);
    frames.push_back(std::move(p));
  }
  return frames;
}

// The title screen as it must look, without the progress bar.
std::vector<int> ExpectedTitle() {
  std::vector<int> s(kW * kH, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 74; ++x) s[(20 + y) * kW + 123 + x] = x % 3 == 0 ? 0 : 1 + (x + y) % 31;
  // Centres the text on x = 159, 4 pixels to each side per character: "(TM)" starts at 159 - 16 =
  // 143. The shadow keeps the high four bits of the colour and halves the low four, so 63 (0x3F)
  // gives 55 (0x37).
  auto text = [&](int y, const std::string& t, int colour) {
    int left = 159 - int(t.size()) * 4;
    // The shadow goes first, so that the text covers it where they overlap.
    for (int pass = 0; pass < 2; ++pass) {
      int c = pass == 0 ? ((colour & 0xF0) | ((colour & 0x0F) >> 1)) : colour;
      int top = pass == 0 ? y + 1 : y;
      for (size_t i = 0; i < t.size(); ++i) {
        const pc::Glyph8x8& g = pc::Font8x8Glyph(uint8_t(t[i]));
        for (int r = 0; r < 8; ++r)
          for (int b = 0; b < 8; ++b)
            if (g[size_t(r)] & (0x80 >> b)) s[(top + r) * kW + left + int(i) * 8 + b] = c;
      }
    }
  };
  text(80, "(TM)", 63);
  text(90, "---- Quillmoth ----", 79);
  text(130, "======= Initializing =======", 47);
  return s;
}

// Eight glyph rows and one shadow row. The title comparison passes over them, so a frame counts as
// a title whatever the bar shows.
bool InBarRows(int i) { return i / kW >= 140 && i / kW < 149; }

}  // namespace

TEST(GraphicsProgram, RecordedTitleScreen) {
  std::string dir = MakeRunFolder("title", false);
  WriteFixtures(dir);
  auto r = RunOdemo({"--headless", "--time", "12:00:00", "/D0", "--keys", "30:!", "--record", "rec"}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string rec = dir + "/rec";
  ASSERT_TRUE(fs::exists(rec + "/frames.txt")) << r.out << r.err;
  std::vector<Picture> frames = ReadRecording(rec);
  ASSERT_FALSE(frames.empty());
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_GE(frames[i].ms, frames[i - 1].ms);
    EXPECT_NE(frames[i].rgb, frames[i - 1].rgb) << "frame " << i + 1 << " repeats the one before";
  }
  // A frame showing the title: logo, three texts with their shadows, and
  // under them the empty progress bar, seven shade characters 177 in colour
  // 31 centred on x = 159 at row 140 (its shadow in 23 one row lower).
  std::vector<int> want = ExpectedTitle();
  const pc::Glyph8x8& shade = pc::Font8x8Glyph(177);
  int titles = 0;
  bool found = false;
  for (const Picture& f : frames) {
    bool same = true;
    for (int i = 0; i < kW * kH && same; ++i) same = InBarRows(i) || f.index[size_t(i)] == want[size_t(i)];
    if (!same) continue;
    ++titles;
    bool bar = true;
    for (int y = 140; y < 149 && bar; ++y)
      for (int x = 0; x < kW && bar; ++x) {
        int v = f.index[size_t(y * kW + x)];
        // The seven cells start at 159 - 28 = 131 and end before 187. Row 148 can hold nothing but
        // shadow, so no pixel there counts as lit.
        bool lit = y < 148 && x >= 131 && x < 187 && (shade[size_t(y - 140)] & (0x80 >> ((x - 131) % 8)));
        bar = lit ? v == 31 : (v == 0 || v == 23);
      }
    found = found || bar;
  }
  EXPECT_GT(titles, 0) << "no recorded frame shows the title screen; " << frames.size() << " frames\n"
                       << r.out << r.err;
  EXPECT_TRUE(found) << "no title frame shows the empty progress bar";
}

TEST(GraphicsProgram, AKindImageTooLargeForTheSprayStopsBeforeTheTitle) {
  // The shipped sheet with kind image 0 made 30 x 30: the image spray would
  // end the show with this message at some random moment.
  std::string dir = MakeRunFolder("bigkind");
  std::ifstream in(dir + "/AMBER.IMG", std::ios::binary);
  std::string sheet((std::istreambuf_iterator<char>(in)), {});
  in.close();
  // A sheet that is absent reads as an empty string, and the next line needs its first two bytes.
  ASSERT_GT(sheet.size(), 2u);
  const size_t first = size_t(uint8_t(sheet[0]) | uint8_t(sheet[1]) << 8);
  // 4 header bytes + 30 * 30 pixels = 904, stored as 0x88 0x03; 29 is the size less one and turns
  // up again in the expected [29,29].
  std::string big = {char(904 & 0xFF), char(904 >> 8), 29, 0, 29, 0};
  big.append(900, char(20));
  // The old length prefix goes too, hence 2 + first.
  sheet.replace(0, 2 + first, big);
  std::ofstream(dir + "/AMBER.IMG", std::ios::binary) << sheet;
  // A run that fails to stop is ended by SIGALRM after 120 seconds and gives 142, not 1.
  auto r = RunOdemo({"--headless", "--time", "12:00:00", "/D0", "--keys", "600:!"}, dir, "", testing_odemo::TimeLimit(120));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("ODemo-Error: Image error! (2)[29,29]\n"), std::string::npos) << r.out;
  // MakeRunFolder leaves AMBER.TAB out of its copies, so the file could only come from this run.
  EXPECT_FALSE(fs::exists(dir + "/AMBER.TAB")) << "stopped before the title and the tables";
}

TEST(GraphicsProgram, ThePaletteFileIsReadNoFurtherThanItsNumbers) {
  // 768 numbers, then a gigabyte of zeros (a sparse file): the whole file
  // was once read into memory first.
  std::string dir = MakeRunFolder("bigpal", false);
  WriteFixtures(dir);
  ASSERT_EQ(truncate((dir + "/AMBER.pal").c_str(), off_t(1) << 30), 0);
  auto r = RunOdemo({"--headless", "--time", "12:00:00", "/D0", "--keys", "2:!"}, dir, "", testing_odemo::TimeLimit(60));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  // Linux gives ru_maxrss in kilobytes, so the limit is 400 MB. It covers children already waited
  // for, as RunOdemo does, and runs of earlier tests in this process count too.
  EXPECT_LT(children.ru_maxrss, 400 * 1024) << "KB at most, of the program's largest run";
  fs::remove_all(dir);
}

TEST(GraphicsProgram, NoDisplayEndsWithTheVgaMessage) {
  std::string dir = MakeRunFolder("novga", false);
  WriteFixtures(dir);
  // Unset and empty are kept apart, so the environment can be put back exactly. The child inherits
  // it from this process, which is why the names are removed here.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* v = std::getenv(name);
    saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    unsetenv(name);
  }
  auto r = RunOdemo({"--time", "12:00:00", "/D0"}, dir);
  for (auto& [name, value] : saved)
    if (value) setenv(name.c_str(), value->c_str(), 1);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Graphics Error #-2: Graphics hardware not detected\n"
                       "You must have a VGA to run this program\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
}
