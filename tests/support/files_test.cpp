/*
 * Runs the file helpers on real files in a scratch folder: finding names in any case, sizes, block
 * reads and writes. SetUp starts a headless machine and moves into the empty folder, so the bare
 * names in the tests resolve there; TearDown goes back and deletes it. The block calls take the
 * count by reference, as the bytes wanted on entry and the bytes moved on return. Read errors are
 * printed on the console, which the tests read back.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/services/console.h"
#include "platform/machine.h"
#include "tests/common/test_support.h"

namespace fs = std::filesystem;
using namespace support;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::StartHeadlessMachine();
    dir_ = fs::temp_directory_path() / ("odemo-files-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the folder before deleting it.
    fs::current_path(old_);
    fs::remove_all(dir_);
    test_support::StopMachine();
  }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  fs::path dir_, old_;
};

TEST_F(FilesTest, NamesAreFoundWithoutRegardToCase) {
  Write("AMBER.PAL", "0 0 0\n");
  EXPECT_TRUE(FileExists("AMBER.pal"));
  EXPECT_EQ(FileSizeOf("amber.PAL"), 6);
  EXPECT_FALSE(FileExists("MISSING.TUN"));
  EXPECT_EQ(FileSizeOf("MISSING.TUN"), -1);
}

TEST_F(FilesTest, ReadOnlyFilesCountAsPresent) {
  Write("SONG.TUN", "abc");
  chmod("SONG.TUN", 0444);
  EXPECT_TRUE(FileExists("SONG.TUN"));
  EXPECT_EQ(FileSizeOf("SONG.TUN"), 3);
}

TEST_F(FilesTest, ShortReadReportsWhatWasRead) {
  Write("TEN.BIN", "0123456789");
  Handle h = OpenRead("TEN.BIN");
  uint8_t buf[32000];
  uint16_t count = 32000;
  // Asks for 32000 bytes of a 10-byte file; the short count is the only sign, as nothing is
  // printed.
  ReadBlock(h, buf, count);
  EXPECT_EQ(count, 10);
  CloseHandle(h);
  EXPECT_EQ(pc::ConsoleTakeOutput(), "");
}

TEST_F(FilesTest, ReadErrorPrintsTheDosCode) {
  uint8_t buf[4];
  uint16_t count = 4;
  ReadBlock(kBadHandle, buf, count);
  EXPECT_EQ(count, 0);
  // 6 is the DOS code for an invalid handle.
  EXPECT_EQ(pc::ConsoleTakeOutput(), " ****** 6 ****** \n");
}

TEST_F(FilesTest, OpenWriteOverwritesFromTheStartAndKeepsTheTail) {
  Write("AMBER.TAB", "abcdef");
  Handle h = OpenWrite("amber.tab");
  uint16_t count = 3;
  WriteBlock(h, reinterpret_cast<const uint8_t*>("XYZ"), count);
  EXPECT_EQ(count, 3);
  CloseHandle(h);
  std::ifstream in("AMBER.TAB");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(s, "XYZdef");
  // Where the file system ignores case, both names exist but are one file; only a second, separate
  // file is a failure.
  EXPECT_FALSE(fs::exists("amber.tab") && !fs::equivalent("amber.tab", "AMBER.TAB"));
}

TEST_F(FilesTest, OpenWriteCreatesAMissingFile) {
  Handle h = OpenWrite("NEW.TAB");
  ASSERT_NE(h, kBadHandle);
  uint16_t count = 2;
  WriteBlock(h, reinterpret_cast<const uint8_t*>("hi"), count);
  CloseHandle(h);
  EXPECT_EQ(FileSizeOf("NEW.TAB"), 2);
}
