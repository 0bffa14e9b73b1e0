#include "platform/devices/display.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/platform/machine_fixture.h"
#include "platform/services/bgi.h"
#include "platform/clock.h"
#include "platform/devices/memory.h"
#include "platform/host/png_writer.h"
#include "platform/devices/ports.h"

using namespace pc;
namespace fs = std::filesystem;

namespace {
int16_t DetectZero() { return 0; }
}  // namespace

class RecordTest : public MachineTest {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("odemo-record-" + std::to_string(getpid())) / "nested";
    fs::remove_all(dir_.parent_path());
    MachineConfig cfg;
    cfg.record_dir = dir_.string();
    Start(true, cfg);
    AddUserDriver("SVGA256", &DetectZero);
    RegisterDriverImage(kSvga256DriverImage);
    int16_t driver = 0, mode = 0;
    InitGraph(driver, mode, "");
  }
  void TearDown() override {
    MachineTest::TearDown();
    fs::remove_all(dir_.parent_path());
  }
  // Runs to just past the next retrace.
  void NextRetrace() { IdleUntil(VgaNextRetraceStart(Now()) + 1); }
  fs::path dir_;
};

TEST_F(RecordTest, DistinctFramesAtRetracesWithTheirTimes) {
  NextRetrace();  // the cleared screen
  EXPECT_EQ(DisplayFrameCount(), 1u);
  const int64_t first = DisplayLatestFrame().time_ns;
  EXPECT_EQ(first, VgaNextRetraceStart(0));

  DisplayMemory()[0] = 1;
  DisplayMemory()[1] = 2;
  NextRetrace();
  EXPECT_EQ(DisplayFrameCount(), 2u);
  NextRetrace();  // nothing changed: no frame
  EXPECT_EQ(DisplayFrameCount(), 2u);

  // Other bytes that show the same colours make no frame, wherever they are.
  auto copy_colour = [](int to, int from) {
    Out(kDacWriteIndexPort, uint8_t(to));
    for (int i = 0; i < 3; ++i) Out(kDacDataPort, VgaDac()[size_t(from) * 3 + size_t(i)]);
  };
  copy_colour(7, 1);
  copy_colour(9, 0);
  NextRetrace();
  DisplayMemory()[0] = 7;
  DisplayMemory()[40000] = 9;
  NextRetrace();
  EXPECT_EQ(DisplayFrameCount(), 2u);
  DisplayMemory()[40001] = 1;
  NextRetrace();
  EXPECT_EQ(DisplayFrameCount(), 3u);
  DisplayMemory()[0] = 1;
  DisplayMemory()[40000] = DisplayMemory()[40001] = 0;
  NextRetrace();
  EXPECT_EQ(DisplayFrameCount(), 4u);

  // A colour no pixel uses changes nothing that is seen; one in use does.
  Out(kDacWriteIndexPort, 200);
  for (int i = 0; i < 3; ++i) Out(kDacDataPort, 33);
  NextRetrace();
  EXPECT_EQ(DisplayFrameCount(), 4u);
  Out(kDacWriteIndexPort, 2);
  for (int i = 0; i < 3; ++i) Out(kDacDataPort, 63);
  DisplayMemory()[64000] = 5;  // behind the picture: not shown
  NextRetrace();
  EXPECT_EQ(DisplayFrameCount(), 5u);
  // A colour drawn since then counts at the next change of the DAC.
  DisplayMemory()[100] = 200;
  NextRetrace();
  EXPECT_EQ(DisplayFrameCount(), 6u);
  Out(kDacWriteIndexPort, 200);
  for (int i = 0; i < 3; ++i) Out(kDacDataPort, 20);
  NextRetrace();
  EXPECT_EQ(DisplayFrameCount(), 7u);

  // Drawn after the last retrace and still shown when the mode ends.
  DisplayMemory()[2] = 2;
  CloseGraphics();
  EXPECT_EQ(DisplayFrameCount(), 8u);
  const int64_t closed = Now();
  MachineShutdown();

  std::ifstream index(dir_ / "frames.txt");
  std::vector<std::pair<std::string, int64_t>> lines;
  std::string name;
  int64_t ms;
  while (index >> name >> ms) lines.emplace_back(name, ms);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], (std::pair<std::string, int64_t>{"frame-000001.png", first / 1'000'000}));
  EXPECT_EQ(lines[7].first, "frame-000008.png");
  EXPECT_EQ(lines[7].second, closed / 1'000'000);
  // The same frames as an ffmpeg concat list, each lasting until the next.
  std::ifstream concat(dir_ / "frames.ffconcat");
  std::string list((std::istreambuf_iterator<char>(concat)), {});
  char first_entry[96];
  std::snprintf(first_entry, sizeof first_entry, "file frame-000001.png\nduration %.3f\n",
                double(lines[1].second - lines[0].second) / 1000.0);
  EXPECT_EQ(list.rfind("ffconcat version 1.0\n", 0), 0u);
  EXPECT_NE(list.find(first_entry), std::string::npos) << list;
  EXPECT_NE(list.find("file frame-000008.png\n"), std::string::npos);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPng((dir_ / "frame-000008.png").string(), &w, &h, &rgb));
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  EXPECT_EQ(rgb[6], 255);  // pixel 2 in colour 2, now white
  EXPECT_EQ(rgb[7], 255);
  EXPECT_EQ(rgb[3 * 3], 0);  // pixel 3 in colour 0
}
