/*
 * Command lines go in as argument vectors and come back as an error string, the arguments left for
 * the program and a filled-in config; an empty error means success. Key lists are also parsed
 * directly into a vector the caller passes, with a bool result and the error written through a
 * pointer. The last test closes the loop: keys are parsed, formatted to text, written to a
 * temporary file and read back through the command line.
 */
#include "platform/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

TEST(PlatformOptions, AreTakenOutBeforeTheProgramSeesItsArguments) {
  pc::ParsedCommandLine cl = pc::ParseCommandLine(
      {"/F7", "--headless", "--time", "13:45:10", "-r", "--dos-kb=300", "--no-xms", "--sb-port", "240"});
  EXPECT_EQ(cl.error, "");
  // Single-dash and slash arguments pass through in their order, while an unknown double-dash one,
  // such as --bogus below, is an error.
  EXPECT_EQ(cl.program_args, (std::vector<std::string>{"/F7", "-r"}));
  EXPECT_TRUE(cl.config.headless);
  // 46,800 + 2,700 + 10 = 49,510 seconds since midnight.
  EXPECT_EQ(*cl.config.time_of_day_s, 13u * 3600 + 45 * 60 + 10);
  EXPECT_EQ(cl.config.dos_kb, 300u);
  EXPECT_FALSE(cl.config.xms);
  // The port is read as hexadecimal without a prefix, so "240" is 576 in decimal.
  EXPECT_EQ(cl.config.sb_port, 0x240);
  EXPECT_EQ(pc::ParseCommandLine({"--sb-port", "none"}).config.sb_port, -1);
  EXPECT_EQ(cl.config.renderer, "");
  EXPECT_EQ(pc::ParseCommandLine({"--renderer", "gpu"}).config.renderer, "gpu");
  EXPECT_EQ(pc::ParseCommandLine({"--renderer=software"}).config.renderer, "software");
  // 210 and 290 are accepted, while 200 and 2A0 just outside them, and 215 between them, are
  // refused below.
  EXPECT_EQ(pc::ParseCommandLine({"--sb-port", "210"}).config.sb_port, 0x210);
  EXPECT_EQ(pc::ParseCommandLine({"--sb-port", "290"}).config.sb_port, 0x290);
}

TEST(PlatformOptions, SeveralKeyListsMergeByTime) {
  // Each list must be in time order by itself, but the second may start earlier than the first
  // ends. At equal times the earlier list's key comes first, so Esc precedes a at 10 s.
  auto cl = pc::ParseCommandLine({"--keys", "10:Esc,12:q", "--keys", "2:!,10:a"});
  ASSERT_EQ(cl.error, "");
  std::vector<std::pair<int64_t, uint16_t>> got;
  for (auto k : cl.config.keys) got.push_back({k.time_ns / 1'000'000'000, k.code});
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, uint16_t>>{{2, '!'}, {10, 27}, {10, 'a'}, {12, 'q'}}));
}

TEST(PlatformOptions, MalformedOnesAreErrors) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--time", "25:00:00"}, {"--time", "1:2:3"}, {"--dos-kb", "12x"},
           {"--dos-kb", "9999"}, {"--xms-kb"}, {"--keys", "abc"}, {"--keys", "2:Enter,1:q"},
           {"--sb-port", "22"}, {"--sb-port", "3D0"}, {"--sb-port", "3C0"}, {"--sb-port", "200"},
           {"--sb-port", "2A0"}, {"--sb-port", "215"}, {"--headless=1"}, {"--scale", "0"},
           {"--renderer", "opengl"}, {"--renderer"},
           {"--data"}, {"--data="}, {"--record="}, {"--save-keys="}, {"--audio-buffer", "4"},
           {"--video", "show.avi"},
           {"--video", ".mp4"}, {"--video-size", "1281x960"}, {"--video-size", "1280"},
           {"--video-size", "100x100"}}) {
    // Only the presence of an error is checked, not its text, and a failure prints just the
    // option's name.
    EXPECT_NE(pc::ParseCommandLine(args).error, "") << args[0];
  }
}

TEST(PlatformOptions, KeySpec) {
  std::vector<pc::ScriptedKey> keys;
  std::string error;
  // Two keys may share a time and keep their written order, as space and Esc do at 1 s.
  ASSERT_TRUE(pc::ParseKeySpec("0.5:Enter,1:space,1:Esc,2.25:q,3:ScrollLock,4:!", &keys, &error)) << error;
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0].time_ns, 500'000'000);
  EXPECT_EQ(keys[0].code, 13);
  EXPECT_EQ(keys[1].code, 32);
  EXPECT_EQ(keys[2].code, 27);
  EXPECT_EQ(keys[3].code, 'q');
  EXPECT_EQ(keys[3].time_ns, 2'250'000'000);
  EXPECT_EQ(keys[4].code, pc::kKeyScrollLock);
  EXPECT_EQ(keys[5].code, '!');
}

TEST(PlatformOptions, DataAndVideo) {
  pc::ParsedCommandLine cl =
      pc::ParseCommandLine({"--data", "/opt/d", "--video=a/Show.MP4", "--video-size", "640x480"});
  EXPECT_EQ(cl.error, "");
  EXPECT_EQ(cl.config.data_dir, "/opt/d");
  // The extension is matched whatever its case, and the path is kept as typed.
  EXPECT_EQ(cl.config.video_path, "a/Show.MP4");
  EXPECT_EQ(cl.config.video_width, 640);
  EXPECT_EQ(cl.config.video_height, 480);
  pc::MachineConfig defaults;
  EXPECT_EQ(defaults.video_width, 1280);
  EXPECT_EQ(defaults.video_height, 960);
  EXPECT_EQ(pc::ParseCommandLine({"--video", "b.webm"}).error, "");
  // A bad name is told what is wrong with it.
  for (auto [name, says] : std::vector<std::pair<std::string, std::string>>{
           {".mp4", "--video: \".mp4\" is an extension alone: give the file a name before it, such as show.mp4"},
           {"out/.WEBM", "--video: \"out/.WEBM\" is an extension alone: give the file a name before it, such as show.webm"},
           {"out/", "--video: \"out/\" names a folder, not a file: give a file name such as show.mp4"},
           {"show.avi", "--video: \"show.avi\" is not a file name ending in .mp4 or .webm"}})
    EXPECT_EQ(pc::ParseCommandLine({"--video", name}).error, says);
}

// The message names every key name the parser takes.
TEST(PlatformOptions, KeyErrorListsEveryName) {
  std::string error;
  std::vector<pc::ScriptedKey> keys;
  ASSERT_FALSE(pc::ParseKeySpec("1:Bogus", &keys, &error));
  for (const char* name : {"Enter", "Space", "Esc", "Escape", "ScrollLock", "F12", "Comma", "Colon"}) {
    // The error from the Bogus parse is searched again on each pass, so the successful parses
    // below must leave it as it was.
    EXPECT_NE(error.find(name), std::string::npos) << name << ": " << error;
    keys.clear();
    EXPECT_TRUE(pc::ParseKeySpec(std::string("1:") + name, &keys, &error)) << name;
  }
}

// Times to the nanosecond, read exactly; a saved list reads back as it was,
// from a file with a comment and one key a line.
TEST(PlatformOptions, KeyTimesToTheNanosecondAndKeyFiles) {
  std::vector<pc::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(pc::ParseKeySpec("0.000000001:a,7:Tab,8.1234567896:b,123.456789012:Space,999999.999999999:Comma",
                               &keys, &error)) << error;
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].time_ns, 1);
  EXPECT_EQ(keys[1].code, 9);
  EXPECT_EQ(keys[2].time_ns, 8'123'456'790);  // the tenth decimal rounds
  EXPECT_EQ(keys[3].time_ns, 123'456'789'012);
  EXPECT_EQ(keys[4].time_ns, 999'999'999'999'999);
  for (const char* bad : {"1.:a", ".:a", "-1:a", "1e3:a", "1000000.1:a", "1x:a"}) {
    // A fresh list for each bad spec leaves the good keys intact for the round trip below.
    std::vector<pc::ScriptedKey> k;
    EXPECT_FALSE(pc::ParseKeySpec(bad, &k, &error)) << bad;
  }
  keys.push_back({999'999'999'999'999, pc::kKeyScrollLock});
  // A colon also separates time from key, so this one must survive formatting and parsing. Sharing
  // the last time keeps the list in order.
  keys.push_back({999'999'999'999'999, ':'});
  const std::string text = pc::FormatKeySpec(keys);
  // One key a line with nine decimals: 13 characters, a newline and 15 more make the 29.
  EXPECT_EQ(text.substr(0, 29), "0.000000001:a\n7.000000000:Tab");
  // The process id keeps test runs going on at once from sharing the file.
  const std::string path = testing::TempDir() + "/keys-" + std::to_string(getpid()) + ".txt";
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(("# a comment\n\n" + text).c_str(), f);
    // Closing flushes the buffered text, which the parser then reads by path.
    std::fclose(f);
  }
  pc::ParsedCommandLine cl = pc::ParseCommandLine({"--keys", "@" + path, "--save-keys", "out.txt"});
  // Removed before the assertion, which would return early and leave the file behind.
  std::remove(path.c_str());
  ASSERT_EQ(cl.error, "");
  EXPECT_EQ(cl.config.save_keys_path, "out.txt");
  // The loop indexes both lists, so a difference in length has to stop the test here.
  ASSERT_EQ(cl.config.keys.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(cl.config.keys[i].time_ns, keys[i].time_ns) << i;
    EXPECT_EQ(cl.config.keys[i].code, keys[i].code) << i;
  }
  EXPECT_NE(pc::ParseCommandLine({"--keys", "@/nonexistent/keys.txt"}).error, "");
}
