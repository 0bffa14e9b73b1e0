// The window backend on a virtual X server (Xvfb).
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/services/bgi.h"
#include "platform/services/bios.h"
#include "platform/clock.h"
#include "platform/services/console.h"
#include "platform/devices/display.h"
#include "platform/machine.h"
#include "platform/devices/memory.h"
#include "platform/host/png_writer.h"
#include "platform/devices/ports.h"
#include "platform/devices/vga.h"
#include "tests/common/xvfb.h"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// SDL's session-bus connection is freed only when SDL shuts down entirely.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace {

int16_t DetectZero() { return 0; }

// The parameter is the renderer: software (here the X server scales), or a GPU
// (on a machine without one, Mesa's software GL stands in).
class WindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!test_support::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";

    dir_ = fs::temp_directory_path() / ("odemo-window-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }

  void TearDown() override {
    pc::ConsoleCapture(false);
    pc::MachineShutdown();
    if (!old_.empty()) fs::current_path(old_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The machine with a window at `scale`, in graphics mode.
  void OpenWindow(int scale) {
#if defined(__SANITIZE_ADDRESS__)
    // The GL driver loaded for the window leaks a little each time SDL unloads
    // it; kept loaded, its blocks stay reachable and the leak check stays quiet.
    for (const char* lib : {"libGL.so.1", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
#endif
    pc::MachineConfig cfg;
    cfg.headless = false;
    cfg.scale = scale;
    cfg.renderer = GetParam();
    cfg.time_of_day_s = 12 * 3600;
    cfg.data_dir = (dir_ / "data").string();
    fs::create_directories(cfg.data_dir);
    pc::MachineInit(cfg);
    pc::ConsoleCapture(true);
    pc::AddUserDriver("SVGA256", &DetectZero);
    ASSERT_GE(pc::RegisterDriverImage(pc::kSvga256DriverImage), 0);
    int16_t driver = 0, mode = 0;
    pc::InitGraph(driver, mode, "");
    ASSERT_EQ(pc::LastGraphResult(), 0);
  }

  // The window at 640 x 480, then full screen, shows 16 frames of small
  // changes whole; `drawing` is how the picture reaches the screen.
  void ExpectEachFrameShownWhole(const char* drawing);

  test_support::Xvfb xvfb_;
  fs::path dir_, old_;
};

// Lets real time pass with the idle hooks running (presenting, pumping).
void RunFor(uint32_t ms) { pc::PauseMs(ms); }
// Runs until `done` holds, for at most two seconds of machine time: the
// window's input is taken whenever the pacer looks at the window, which a
// loaded host may put off past a short wait.
template <typename F>
void RunUntil(F done) {
  for (int i = 0; i < 200 && !done(); ++i) RunFor(10);
}
int CountShots(const fs::path& dir) {
  int n = 0;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind("odemo-20", 0) == 0;
  return n;
}

}  // namespace

TEST_P(WindowTest, ShowsThePictureThroughTheDacAndTakesScreenshots) {
  OpenWindow(2);  // 640 x 480
  ASSERT_TRUE(pc::DisplayIsOpen());

  // Left half colour 1, right half colour 2, a band of colour 3 at the bottom.
  uint8_t* d = pc::DisplayMemory();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) d[y * 320 + x] = y >= 150 ? 3 : (x < 160 ? 1 : 2);
  pc::Out(pc::kDacWriteIndexPort, 1);
  for (int v : {63, 0, 0, 0, 0, 63, 20, 40, 10}) pc::Out(pc::kDacDataPort, uint8_t(v));
  RunFor(60);
  ASSERT_GE(pc::DisplayFrameCount(), 1u);

  int w = 0, h = 0;
  std::vector<uint8_t> shown;
  ASSERT_TRUE(pc::DisplayReadShownPixels(&w, &h, &shown));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  auto at = [&](int x, int y) {
    const uint8_t* p = &shown[(size_t(y) * size_t(w) + size_t(x)) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(100, 100), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(500, 100), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(320, 460), (std::vector<int>{pc::DacTo8(20), pc::DacTo8(40), pc::DacTo8(10)}));
  // 4:3: row 150 of the picture is at 150 * 2.4 = 360 in the window.
  EXPECT_EQ(at(100, 355), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(100, 365), (std::vector<int>{pc::DacTo8(20), pc::DacTo8(40), pc::DacTo8(10)}));

  // A new colour shows wherever it is used; a changed row shows, and the
  // rows around it stay.
  pc::Out(pc::kDacWriteIndexPort, 1);
  for (int v : {0, 63, 0}) pc::Out(pc::kDacDataPort, uint8_t(v));
  RunFor(60);
  ASSERT_TRUE(pc::DisplayReadShownPixels(&w, &h, &shown));
  EXPECT_EQ(at(100, 100), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(at(500, 100), (std::vector<int>{0, 0, 255}));
  for (int x = 0; x < 320; ++x) d[199 * 320 + x] = 2;
  RunFor(60);
  ASSERT_TRUE(pc::DisplayReadShownPixels(&w, &h, &shown));
  EXPECT_EQ(at(320, 479), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(320, 460), (std::vector<int>{pc::DacTo8(20), pc::DacTo8(40), pc::DacTo8(10)}));
  EXPECT_EQ(at(100, 100), (std::vector<int>{0, 255, 0}));

  // F12: the picture and the 4:3 picture as seen, in the pictures folder,
  // named by the time; the title bar says so.
  setenv("XDG_PICTURES_DIR", (dir_ / "pictures").c_str(), 1);
  pc::DisplayInjectInput(pc::kInputScreenshotKey);
  RunUntil([&] { return CountShots(dir_ / "pictures" / "odemo") == 2; });
  unsetenv("XDG_PICTURES_DIR");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "pictures" / "odemo")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());  // "...-4x3.png" before "....png"
  ASSERT_EQ(names.size(), 2u);
  std::swap(names[0], names[1]);
  EXPECT_EQ(names[0].rfind("odemo-20", 0), 0u) << names[0];
  EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 4) + "-4x3.png");
  EXPECT_NE(pc::DisplayTitle().find(names[0]), std::string::npos) << pc::DisplayTitle();
  std::vector<uint8_t> shot;
  ASSERT_TRUE(pc::ReadPng((dir_ / "pictures" / "odemo" / names[0]).string(), &w, &h, &shot));
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int c = d[y * 320 + x];
      const uint8_t* p = &shot[size_t(y * 320 + x) * 3];
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(p[k], pc::DacTo8(pc::VgaDac()[size_t(c) * 3 + size_t(k)])) << x << "," << y;
    }
  std::vector<uint8_t> seen;
  ASSERT_TRUE(pc::ReadPng((dir_ / "pictures" / "odemo" / names[1]).string(), &w, &h, &seen));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  EXPECT_EQ(std::vector<uint8_t>(seen.begin(), seen.begin() + 3), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(seen, shown);
  // Without a pictures folder, in the current folder, which is not the data
  // folder here.
  pc::DisplayInjectInput(pc::kInputScreenshotKey);
  RunUntil([&] { return CountShots(dir_) == 2; });
  EXPECT_EQ(CountShots(dir_), 2);
  // A folder that cannot be written (a file in the way): the title says so.
  std::ofstream(dir_ / "not-a-folder") << "x";
  setenv("XDG_PICTURES_DIR", (dir_ / "not-a-folder").c_str(), 1);
  pc::DisplayInjectInput(pc::kInputScreenshotKey);
  RunUntil([&] { return pc::DisplayTitle().find("not written") != std::string::npos; });
  unsetenv("XDG_PICTURES_DIR");
  EXPECT_NE(pc::DisplayTitle().find("odemo - screenshot not written: " + (dir_ / "not-a-folder" / "odemo").string()),
            std::string::npos)
      << pc::DisplayTitle();
  EXPECT_NE(pc::DisplayTitle().find(": Not a directory"), std::string::npos) << pc::DisplayTitle();

  // Alt+Enter: full screen, here on a desktop without a window manager as a
  // borderless window the size of the screen; again: the window as it was.
  pc::DisplayInjectInput(pc::kInputAltEnter);
  RunFor(300);
  ASSERT_TRUE(pc::DisplayReadShownPixels(&w, &h, &shown));
  EXPECT_EQ(w, 1024) << h;
  EXPECT_EQ(h, 768);
  pc::DisplayInjectInput(pc::kInputAltEnter);
  RunFor(300);
  ASSERT_TRUE(pc::DisplayReadShownPixels(&w, &h, &shown));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);

  // Keys reach the BIOS keyboard buffer; F11 toggles Scroll Lock; Alt+Enter
  // only changes the window; closing the window types "!".
  pc::ClearKeyBuffer();
  bool scroll = pc::ScrollLock();
  pc::DisplayInjectInput(pc::kInputText, 'b');
  pc::DisplayInjectInput(pc::kInputText, ' ');
  pc::DisplayInjectInput(pc::kInputEscape);
  pc::DisplayInjectInput(pc::kInputEnter);
  pc::DisplayInjectInput(pc::kInputScrollLockKey);
  pc::DisplayInjectInput(pc::kInputCloseWindow);
  RunUntil([&] { return pc::ScrollLock() != scroll; });
  RunFor(30);
  std::vector<uint16_t> keys;
  uint16_t k;
  while (pc::Int16KeyWaiting(&k)) keys.push_back(uint8_t(pc::Int16ReadKey()));
  EXPECT_EQ(keys, (std::vector<uint16_t>{'b', ' ', 27, 13, '!'}));
  EXPECT_EQ(pc::ScrollLock(), !scroll);
  pc::DisplayInjectInput(pc::kInputAltEnter);
  RunFor(100);
  EXPECT_FALSE(pc::Int16KeyWaiting());
  pc::DisplayInjectInput(pc::kInputAltEnter);
  RunFor(100);
  ASSERT_TRUE(pc::DisplayReadShownPixels(&w, &h, &shown));

  pc::CloseGraphics();
  EXPECT_FALSE(pc::DisplayIsOpen());
  EXPECT_FALSE(pc::InGraphicsMode());
}

// What the window should show of the picture in memory: the largest 4:3
// area, centred, each window pixel the colour of the picture pixel under its
// centre, black around it.
std::vector<uint8_t> Expected(int w, int h) {
  int aw = w, ah = w * 3 / 4;
  if (int64_t(w) * 3 > int64_t(h) * 4) ah = h, aw = h * 4 / 3;
  const int ax = (w - aw) / 2, ay = (h - ah) / 2;
  auto under = [&](int i, int n, int size) { return int((int64_t(2 * i + 1) * size) / (2 * int64_t(n))); };
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3, 0);
  for (int y = 0; y < ah; ++y)
    for (int x = 0; x < aw; ++x) {
      const int c = pc::DisplayMemory()[under(y, ah, 200) * 320 + under(x, aw, 320)];
      for (int k = 0; k < 3; ++k)
        rgb[(size_t(ay + y) * size_t(w) + size_t(ax + x)) * 3 + size_t(k)] =
            pc::DacTo8(pc::VgaDac()[size_t(c) * 3 + size_t(k)]);
    }
  return rgb;
}

void WindowTest::ExpectEachFrameShownWhole(const char* drawing) {
  OpenWindow(2);  // 640 x 480: twice across, 2.4 times down
  ASSERT_TRUE(pc::DisplayIsOpen());
  ASSERT_EQ(pc::DisplayDrawing(), drawing);
  uint8_t* d = pc::DisplayMemory();
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (size_t i = 0; i < 320 * 200; ++i) d[i] = uint8_t(next(16));
  pc::Out(pc::kDacWriteIndexPort, 0);
  for (int i = 0; i < 16 * 3; ++i) pc::Out(pc::kDacDataPort, uint8_t(next(64)));
  for (int frame = 0; frame < 16; ++frame) {
    if (frame == 10) {  // full screen, 1024 x 768: 3.2 times across
      pc::DisplayInjectInput(pc::kInputAltEnter);
      RunFor(300);
    }
    if (frame % 5 == 3) {  // a colour
      pc::Out(pc::kDacWriteIndexPort, uint8_t(next(16)));
      for (int k = 0; k < 3; ++k) pc::Out(pc::kDacDataPort, uint8_t(next(64)));
    } else if (frame % 5 == 4) {  // one pixel
      d[next(320 * 200)] ^= 1;
    } else {
      for (uint32_t n = next(6) + 1; n > 0; --n) {
        const uint32_t row = next(200), from = next(320), count = next(40) + 1;
        for (uint32_t x = from; x < std::min(320u, from + count); ++x) d[row * 320 + x] = uint8_t(next(16));
      }
    }
    RunFor(40);
    int w = 0, h = 0;
    std::vector<uint8_t> shown;
    ASSERT_TRUE(pc::DisplayReadShownPixels(&w, &h, &shown));
    ASSERT_EQ(w, frame < 10 ? 640 : 1024);
    const std::vector<uint8_t> want = Expected(w, h);
    ASSERT_EQ(shown.size(), want.size());
    size_t wrong = 0;
    while (wrong < want.size() && shown[wrong] == want[wrong]) ++wrong;
    ASSERT_EQ(wrong, want.size()) << "frame " << frame << ": first wrong pixel at " << (wrong / 3) % size_t(w)
                                  << "," << (wrong / 3) / size_t(w);
  }
  pc::CloseGraphics();
}

// Frame after frame, a few pieces of a few rows change, or a colour, or one
// pixel; the window shows each frame whole (what did not change is kept, what
// did is redrawn), at a whole multiple and at a scale that is none. Software
// draws twice: on X the server scales the picture, on SDL's offscreen driver
// the CPU draws into the window surface.
TEST_P(WindowTest, EachFrameShowsWholeWhateverChanged) {
  for (bool offscreen : {false, true}) {
    if (offscreen && std::string(GetParam()) != "software") break;
    SCOPED_TRACE(offscreen ? "offscreen" : "X");
    if (offscreen) {
      pc::MachineShutdown();
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    const bool gpu = std::string(GetParam()) == "gpu";
    ExpectEachFrameShownWhole(gpu ? "gpu" : offscreen ? "window surface" : "X server, shared memory");
  }
}

// The same on X with the rows sent through the socket, not shared memory.
TEST_P(WindowTest, EachFrameShowsWholeThroughTheSocket) {
  if (std::string(GetParam()) != "software") GTEST_SKIP() << "the GPU draws without the X picture";
  setenv("ODEMO_NO_MITSHM", "1", 1);
  ExpectEachFrameShownWhole("X server, socket");
}

// --scale larger than the desktop (Xvfb's 1024 x 768): the largest whole
// multiple of 320 x 240 that fits.
TEST_P(WindowTest, ScaleIsClampedToTheDesktop) {
  OpenWindow(16);
  ASSERT_TRUE(pc::DisplayIsOpen());
  RunFor(60);
  int w = 0, h = 0;
  std::vector<uint8_t> shown;
  ASSERT_TRUE(pc::DisplayReadShownPixels(&w, &h, &shown));
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 720);
  pc::CloseGraphics();
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowTest, ::testing::Values("software", "gpu"),
                         [](const auto& p) { return std::string(p.param); });
