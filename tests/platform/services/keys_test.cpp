/*
 * Checks how keys reach a program and how machine time governs them. A list of time:key entries is
 * parsed into the machine's configuration; in text mode the console hands these keys out, in
 * graphics mode they go to the keyboard buffer. Buffer tests therefore idle past a key's time
 * before reading it. Keys typed during a run are merged into the same list, and the last test
 * compares the web page's key table with the C++ constants.
 */
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "platform/key_codes.h"
#include "platform/services/bios.h"
#include "platform/clock.h"
#include "platform/services/console.h"
#include "platform/services/keys.h"
#include "platform/services/runtime.h"
#include "tests/platform/machine_fixture.h"

class KeysTest : public MachineTest {
 protected:
  // Starts the machine with the parsed list and empty console input, so the keys a test reads come
  // from the list. A failed ASSERT leaves this helper only; the calling test goes on.
  void StartWithKeys(const std::string& list, bool replayed = false) {
    pc::MachineConfig cfg;
    cfg.keys_replayed = replayed;
    std::string error;
    ASSERT_TRUE(pc::ParseKeySpec(list, &cfg.keys, &error)) << error;
    Start(true, cfg);
    pc::ConsoleSetInput("");
  }
};

TEST_F(KeysTest, ScriptedKeysReachTheConsoleInTextMode) {
  StartWithKeys("1:a,2:Enter");
  EXPECT_EQ(pc::ReadKeyChar(), 'a');
  // Nothing idles here: the read itself moves the clock to the key's time, counted in nanoseconds.
  EXPECT_EQ(pc::Now(), 1'000'000'000);
  EXPECT_EQ(pc::ReadKeyChar(), 13);
  EXPECT_EQ(pc::Now(), 2'000'000'000);
}

TEST_F(KeysTest, ScriptedKeysReachTheKeyboardBufferInGraphicsMode) {
  StartWithKeys("1:x,1:Esc,1:ScrollLock");
  pc::SetGraphicsMode(true);
  pc::IdleUntil(1'500'000'000);
  uint16_t key = 0;
  ASSERT_TRUE(pc::Int16KeyWaiting(&key));
  EXPECT_EQ(key & 0xFF, 'x');
  EXPECT_EQ(pc::Int16ReadKey() & 0xFF, 'x');
  EXPECT_EQ(pc::Int16ReadKey() & 0xFF, 27);
  // ScrollLock changes the keyboard flags but puts no key in the buffer, so x and Esc were all
  // there was.
  EXPECT_FALSE(pc::Int16KeyWaiting());
  EXPECT_TRUE(pc::ScrollLock());
  EXPECT_EQ(pc::KeyFlags() & pc::kScrollLockBit, pc::kScrollLockBit);
}

TEST_F(KeysTest, KeyboardBufferHoldsFifteenKeys) {
  // Nothing is read between the pushes, so 5 of the 20 keys find no room and are lost.
  for (int i = 0; i < 20; ++i) pc::PushKey(uint16_t('a' + i));
  int n = 0;
  while (pc::Int16KeyWaiting()) {
    pc::Int16ReadKey();
    ++n;
  }
  EXPECT_EQ(n, 15);
}

TEST_F(KeysTest, EndOfInputEndsTheProgram) {
  pc::ConsoleSetInput("z");
  EXPECT_EQ(pc::ReadKeyChar(), 'z');
  try {
    // The end of input arrives as a ProgramExit exception; FAIL is reached only if this read
    // returns.
    pc::ReadKeyChar();
    FAIL() << "no exit";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
}

TEST_F(KeysTest, TimeOfDayFollowsMachineTime) {
  pc::TimeOfDay t = pc::GetTime();
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 0);
  // 61.5 s after the 12:00 start the clock shows 12:01:01.50.
  pc::IdleUntil(61'500'000'000);
  t = pc::GetTime();
  EXPECT_EQ(t.minute, 1);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.hundredths, 50);
}

TEST_F(KeysTest, TypedKeysComeAtTheNextInstantAfterTheScriptedOnesDue) {
  // A key typed at 1 s lands at 1 s + 1 ns, after a scripted key of that
  // instant and before later ones, as --keys with those times would.
  StartWithKeys("1.000000001:a,3:c");
  pc::SetGraphicsMode(true);
  pc::IdleUntil(1'000'000'000);
  EXPECT_EQ(pc::TypeKeyNext('b'), 1'000'000'001);
  pc::IdleUntil(2'000'000'000);
  EXPECT_EQ(pc::Int16ReadKey() & 0xFF, 'a');
  EXPECT_EQ(pc::Int16ReadKey() & 0xFF, 'b');
  // This run is not marked as replayed, so typing b left c in the list; it is just not due before
  // 3 s.
  EXPECT_FALSE(pc::Int16KeyWaiting());
  pc::IdleUntil(3'000'000'000);
  EXPECT_EQ(pc::Int16ReadKey() & 0xFF, 'c');
}

// After a seek back the run's keys replay until a key is typed: that key
// takes the place of those still to come, and later typed keys join it.
TEST_F(KeysTest, AfterASeekBackTheFirstTypedKeyReplacesTheKeysToCome) {
  StartWithKeys("1:a,3:c,5:d", true);
  pc::SetGraphicsMode(true);
  pc::IdleUntil(2'000'000'000);
  // a was delivered at 1 s and stays in the list, while c and d, still to come, are dropped by
  // this key.
  EXPECT_EQ(pc::TypeKeyNext('b'), 2'000'000'001);
  pc::IdleUntil(4'000'000'000);
  // The first typed key has already ended the replay, so e is added and b stays.
  EXPECT_EQ(pc::TypeKeyNext('e'), 4'000'000'001);
  pc::IdleUntil(6'000'000'000);
  EXPECT_EQ(pc::FormatKeySpec(pc::AllKeys()), "1.000000000:a\n2.000000001:b\n4.000000001:e\n");
  // By 6 s the whole list is due, so delivered and listed keys must agree.
  EXPECT_EQ(pc::FormatKeySpec(pc::DeliveredKeys()), pc::FormatKeySpec(pc::AllKeys()));
  std::string got;
  while (pc::Int16KeyWaiting()) got += char(pc::Int16ReadKey() & 0xFF);
  EXPECT_EQ(got, "abe");
}

// The page types the same key codes as the virtual PC: web/page.js's KEY
// table holds the header's values.
TEST(KeyCodes, ThePagesTableIsTheHeaders) {
  std::ifstream in(std::string(ODEMO_SOURCE_DIR) + "/web/page.js");
  const std::string js((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch table;
  // The table ends at its first closing brace, so it must stay flat. An unreadable page.js gives
  // an empty string and fails here.
  ASSERT_TRUE(std::regex_search(js, table, std::regex(R"(const KEY = \{([^}]*)\};)")));
  std::map<std::string, long> page;
  const std::string body = table[1];
  // Values may be decimal or hex; stol with base 0 tells them apart by the 0x prefix.
  const std::regex entry(R"(([A-Z_]+): (0x[0-9a-fA-F]+|[0-9]+))");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it)
    page[(*it)[1]] = std::stol((*it)[2], nullptr, 0);
  const std::map<std::string, long> header = {
      {"BACKSPACE", pc::kKeyBackspace}, {"TAB", pc::kKeyTab}, {"ENTER", pc::kKeyEnter},
      {"ESCAPE", pc::kKeyEscape}, {"SCROLL_LOCK", pc::kKeyScrollLock}};
  EXPECT_EQ(page, header);
}
