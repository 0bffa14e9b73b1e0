#include "scene/frame_store.h"

#include <cstring>
#include <filesystem>

#include "scene/frame_tables.h"
#include "scene_fixture.h"
#include "tests/common/sha256.h"

namespace {

constexpr size_t kTable = demo::kFrameTableBytes;
constexpr size_t kCache = size_t(demo::kFrameCacheBytes);

// A cache file whose table i holds entries of picture row 100 + i, each
// table in its own pattern of columns; bytes 0xEE after the seven tables.
std::vector<uint8_t> PatternCache(size_t size) {
  std::vector<uint8_t> bytes(size, 0xEE);
  for (size_t i = 0; i + 1 < size && i < kCache; i += 2) {
    const size_t table = i / kTable;
    const uint16_t entry = uint16_t(32000 + 320 * table + (i / 2 * (table + 1)) % 320);
    bytes[i] = uint8_t(entry & 0xFF);
    bytes[i + 1] = uint8_t(entry >> 8);
  }
  return bytes;
}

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

TEST_F(FrameStoreTest, CacheSizes) {
  struct Case {
    size_t size;
    bool loaded;
  };
  for (Case c : {Case{kCache, true}, Case{kCache - 1, false}, Case{kCache + 100, true}}) {
    SCOPED_TRACE(c.size);
    Start(pc::kDefaultDosKb);
    std::vector<uint8_t> file = PatternCache(c.size);
    Write("AMBER.TAB", file);
    demo::PrepareFrameTables();
    std::vector<uint8_t> tables = FetchAll();
    if (c.loaded) {
      // Loaded as it stands; whatever follows the seven tables is kept.
      EXPECT_EQ(tables, std::vector<uint8_t>(file.begin(), file.begin() + long(kCache)));
      EXPECT_EQ(Read("AMBER.TAB"), file);
    } else {
      // Too short: computed again and written over from its start.
      std::vector<uint8_t> expected = GeneratedTables();
      EXPECT_EQ(tables, expected);
      EXPECT_EQ(Read("AMBER.TAB"), expected);
    }
    demo::ReleaseFrameSlots();
  }
}

TEST_F(FrameStoreTest, ACacheWithEntriesTheGeneratorNeverMakesIsBuiltAgain) {
  struct Case {
    const char* what;
    size_t at;       // entry index in the file; SIZE_MAX: all of them
    uint16_t entry;
    bool loaded;
  };
  const size_t last = kCache / 2 - 1;
  for (Case c : {Case{"zeros, as an unsynced write leaves", SIZE_MAX, 0, false},
                 Case{"row 99", 5, 31999, false}, Case{"row 199, column 0", last, 63680, false},
                 Case{"the lowest entry", 7, 32000, true}, Case{"the highest entry", last, 63679, true}}) {
    SCOPED_TRACE(c.what);
    Start(pc::kDefaultDosKb);
    std::vector<uint8_t> file = PatternCache(kCache + 10);
    for (size_t i = 0; i <= last; ++i) {
      if (c.at != SIZE_MAX && i != c.at) continue;
      file[2 * i] = uint8_t(c.entry & 0xFF);
      file[2 * i + 1] = uint8_t(c.entry >> 8);
    }
    Write("AMBER.TAB", file);
    demo::PrepareFrameTables();
    const std::vector<uint8_t> expected =
        c.loaded ? std::vector<uint8_t>(file.begin(), file.begin() + long(kCache)) : GeneratedTables();
    EXPECT_EQ(FetchAll(), expected);
    // A damaged file is written anew, whole.
    EXPECT_EQ(Read("AMBER.TAB"), c.loaded ? file : expected);
    EXPECT_FALSE(std::filesystem::exists(demo::kFrameCacheTempName));
    demo::ReleaseFrameSlots();
  }
  // Random bytes of the right size.
  Start(pc::kDefaultDosKb);
  std::vector<uint8_t> noise(kCache);
  uint32_t x = 1;
  for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  Write("AMBER.TAB", noise);
  demo::PrepareFrameTables();
  EXPECT_EQ(FetchAll(), GeneratedTables());
  demo::ReleaseFrameSlots();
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
  Write("AMBER.TAB", PatternCache(kCache));
  uint16_t free_before = xms::XmsFreeKb();
  demo::PrepareFrameTables();
  for (const demo::FrameSlot& slot : demo::frameSlots) EXPECT_EQ(slot.kind, 2);
  EXPECT_EQ(xms::XmsFreeKb(), free_before - 7 * 32);
  std::vector<uint8_t> file = PatternCache(kCache);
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
