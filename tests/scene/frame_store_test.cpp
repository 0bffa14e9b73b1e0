#include "scene/frame_store.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "scene/frame_tables.h"
#include "scene_fixture.h"
#include "tests/common/sha256.h"

namespace {

constexpr size_t kTable = demo::kFrameTableBytes;
constexpr size_t kCache = size_t(demo::kFrameCacheBytes);

std::vector<uint8_t> GeneratedTables() {
  std::vector<uint8_t> all;
  for (uint16_t t = 0; t < 7; ++t) {
    demo::currentTable = t;
    demo::GenerateFrameTable();
    all.insert(all.end(), demo::sceneBuffer, demo::sceneBuffer + kTable);
  }
  return all;
}

}  // namespace

class FrameStoreTest : public SceneTest {
 protected:
  // What each slot gives back, one table after another.
  std::vector<uint8_t> FetchAll() {
    std::vector<uint8_t> all;
    for (const demo::FrameSlot& slot : demo::frameSlots) {
      demo::FetchFrameTable(slot);
      all.insert(all.end(), Scene(), Scene() + kTable);
    }
    return all;
  }
};

TEST_F(FrameStoreTest, FirstStartComputesAndWritesTheCacheFile) {
  demo::PrepareFrameTables();
  std::vector<uint8_t> expected = GeneratedTables();
  std::vector<uint8_t> file = Read("AMBER.TAB");
  EXPECT_EQ(file, expected);
  // The whole cache file, pinned (each table's digest: frame_tables_test).
  EXPECT_EQ(test_support::Sha256Hex(file.data(), file.size()),
            "b0649e93f1f9cfda8bf35275b9f7d20a160db6b66d8acce63b4e0a87eef3449b");
  for (const demo::FrameSlot& slot : demo::frameSlots) EXPECT_EQ(slot.kind, 1);
  EXPECT_EQ(FetchAll(), expected);
}

// A cache is trusted only when its first 224,000 bytes are exactly the
// tables the generator makes; any other is computed again and written
// anew, whole, in place of the old file. Whatever follows them is not read.
TEST_F(FrameStoreTest, OnlyACacheOfExactlyTheGeneratorsTablesIsLoaded) {
  const std::vector<uint8_t> good = GeneratedTables();
  auto put = [](std::vector<uint8_t>& t, size_t entry, uint16_t v) {
    t[2 * entry] = uint8_t(v & 0xFF);
    t[2 * entry + 1] = uint8_t(v >> 8);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    bool loaded;
  };
  const Case cases[] = {
      {"the tables, exactly", [](auto&) {}, true},
      {"the tables and 100 bytes after them", [](auto& t) { t.resize(kCache + 100, 0xEE); }, true},
      {"one byte short", [](auto& t) { t.resize(kCache - 1); }, false},
      {"every entry 32000", [&](auto& t) { for (size_t i = 0; i < kCache / 2; ++i) put(t, i, 32000); }, false},
      {"tables 0 and 1 swapped",
       [](auto& t) { std::swap_ranges(t.begin(), t.begin() + long(kTable), t.begin() + long(kTable)); }, false},
      {"one entry a column on, still in the picture", [&](auto& t) { put(t, 4 * 16000 + 7, uint16_t(good[2 * (4 * 16000 + 7)] + (good[2 * (4 * 16000 + 7) + 1] << 8) + 1)); }, false},
      {"zeros, as an unsynced write leaves", [](auto& t) { std::fill(t.begin(), t.end(), 0); }, false},
      {"an entry in row 99", [&](auto& t) { put(t, 5, 31999); }, false},
      {"an entry in row 199", [&](auto& t) { put(t, kCache / 2 - 1, 63680); }, false},
      {"random bytes", [](auto& t) {
         uint32_t x = 1;
         for (uint8_t& b : t) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(pc::kDefaultDosKb);
    std::vector<uint8_t> file = good;
    c.spoil(file);
    Write("AMBER.TAB", file);
    const auto before = std::filesystem::last_write_time("AMBER.TAB");
    struct stat old {};
    stat("AMBER.TAB", &old);
    demo::PrepareFrameTables();
    EXPECT_EQ(FetchAll(), good);
    struct stat now {};
    stat("AMBER.TAB", &now);
    if (c.loaded) {
      EXPECT_EQ(Read("AMBER.TAB"), file);
      EXPECT_EQ(now.st_ino, old.st_ino);
      EXPECT_EQ(std::filesystem::last_write_time("AMBER.TAB"), before);
    } else {
      EXPECT_EQ(Read("AMBER.TAB"), good);
      EXPECT_NE(now.st_ino, old.st_ino) << "written anew";
    }
    EXPECT_FALSE(std::filesystem::exists(demo::kFrameCacheTempName));
    demo::ReleaseFrameSlots();
  }
}

// The cache's digest, which the program trusts, is that of the tables as
// this build computes them: the same on every machine, x87 or software
// extended arithmetic.
TEST_F(FrameStoreTest, TheTrustedDigestIsThatOfTheComputedTables) {
  const std::vector<uint8_t> good = GeneratedTables();
  EXPECT_EQ(test_support::Sha256Hex(good.data(), good.size()), demo::kFrameCacheSha256);
}

TEST_F(FrameStoreTest, AnUnwritableCacheStillGivesTheTablesAndKeepsTheOldFile) {
  // The new file cannot be made (a folder has its temporary name): the old,
  // short file stays as it was and nothing else is left behind.
  Write("AMBER.TAB", std::vector<uint8_t>(1000, 7));
  std::filesystem::create_directory(demo::kFrameCacheTempName);
  demo::PrepareFrameTables();
  EXPECT_EQ(FetchAll(), GeneratedTables());
  EXPECT_EQ(Read("AMBER.TAB"), std::vector<uint8_t>(1000, 7));
  EXPECT_TRUE(std::filesystem::is_directory(demo::kFrameCacheTempName));
}

TEST_F(FrameStoreTest, AnEmptySlotLeavesTheSceneBuffer) {
  std::memset(Scene(), 0x5A, 65536);
  demo::FetchFrameTable(demo::frameSlots[3]);
  for (size_t i = 0; i < 65536; ++i) ASSERT_EQ(Scene()[i], 0x5A);
}

TEST_F(FrameStoreTest, ShortConventionalMemoryPutsEveryTableInExtendedMemory) {
  // 150 KB: the virtual screen and the scene buffer leave less than 32,000.
  Start(150);
  ASSERT_LT(pc::HeapMaxAvail(), kTable);
  const std::vector<uint8_t> file = GeneratedTables();
  Write("AMBER.TAB", file);
  uint16_t free_before = xms::XmsFreeKb();
  demo::PrepareFrameTables();
  for (const demo::FrameSlot& slot : demo::frameSlots) EXPECT_EQ(slot.kind, 2);
  EXPECT_EQ(xms::XmsFreeKb(), free_before - 7 * 32);
  EXPECT_EQ(FetchAll(), file);
  demo::ReleaseFrameSlots();
  EXPECT_EQ(xms::XmsFreeKb(), free_before);
}

TEST_F(FrameStoreTest, ALargestFreeBlockOfExactlyOneTableIsUsed) {
  ASSERT_NE(pc::HeapAlloc(pc::HeapMaxAvail() - uint32_t(kTable)), nullptr);
  ASSERT_EQ(pc::HeapMaxAvail(), kTable);
  demo::StoreFrameTable(demo::frameSlots[0], Scene());
  EXPECT_EQ(demo::frameSlots[0].kind, 1);
  demo::StoreFrameTable(demo::frameSlots[1], Scene());
  EXPECT_EQ(demo::frameSlots[1].kind, 2);
}

TEST_F(FrameStoreTest, MixedStorageWhenConventionalMemoryRunsOut) {
  // Two tables fit beside the two 64 KB blocks; the rest go to extended memory.
  Start(128 + 63);
  demo::PrepareFrameTables();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(demo::frameSlots[i].kind, i < 2 ? 1 : 2) << i;
  EXPECT_EQ(FetchAll(), GeneratedTables());
}

TEST_F(FrameStoreTest, ExtendedMemoryFailureIsFatal) {
  Start(150, 16);
  pc::ConsoleTakeOutput();
  int code = ExitCodeOf([] { demo::StoreFrameTable(demo::frameSlots[0], demo::sceneBuffer); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(demo::frameSlots[0].kind, 2);
  EXPECT_NE(pc::ConsoleTakeOutput().find("ODemo-Error: XMS: All extended memory is allocated"),
            std::string::npos);
}

// A table in extended memory that cannot be moved back when a scene needs
// it (its block gone behind the store's back) ends the show as the failed
// allocation does.
TEST_F(FrameStoreTest, AFetchThatFailsIsFatal) {
  Start(150);
  demo::PrepareFrameTables();
  ASSERT_EQ(demo::frameSlots[3].kind, 2);
  xms::XmsFree(demo::frameSlots[3].handle);
  ASSERT_EQ(xms::XmsLastError, 0);
  std::memset(Scene(), 0x5A, kTable);
  pc::ConsoleTakeOutput();
  EXPECT_EQ(ExitCodeOf([] { demo::FetchFrameTable(demo::frameSlots[3]); }), 1);
  EXPECT_NE(pc::ConsoleTakeOutput().find("ODemo-Error: XMS: Invalid source handle"), std::string::npos);
}
