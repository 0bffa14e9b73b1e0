// The start-up sequence of the built program, as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "run_odemo.h"
#include "tests/common/sha256.h"

using testing_odemo::MakeRunFolder;
using testing_odemo::RunOdemo;

namespace {

// Every run ends on its own: a late "!" ends the show if it gets that far.
std::vector<std::string> Args(std::vector<std::string> extra) {
  std::vector<std::string> a = {"--headless", "--time", "10:00:00"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

}  // namespace

TEST(StartUp, NoXmsDriver) {
  auto r = RunOdemo(Args({"--no-xms"}), MakeRunFolder("noxms"));
  EXPECT_EQ(r.exit_code, 1);
  size_t missing = r.out.find("XMS not supported!\n");
  size_t error = r.out.find("ODemo-Error: Unknown error\n");
  ASSERT_NE(missing, std::string::npos) << r.out;
  ASSERT_NE(error, std::string::npos) << r.out;
  EXPECT_LT(missing, error);
  EXPECT_EQ(r.out.find("XMS driver detected."), std::string::npos);
}

TEST(StartUp, ExtendedMemoryLimit) {
  auto r = RunOdemo(Args({"--xms-kb", "639"}), MakeRunFolder("xms639"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("XMS driver detected.\n"), std::string::npos);
  EXPECT_NE(r.out.find("ODemo-Error: Insufficient XMS memory.\n"), std::string::npos);
  auto ok = RunOdemo(Args({"--xms-kb", "640", "/dq"}), MakeRunFolder("xms640"));
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out.find("Insufficient"), std::string::npos);
}

TEST(StartUp, QuitInTheFirstQuestion) {
  std::string dir = MakeRunFolder("quit");
  for (auto args : {Args({"/DQ"}), Args({"--keys", "1:q"})}) {
    auto r = RunOdemo(args, dir);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Choose: Q\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Choose mixing rate"), std::string::npos);
    EXPECT_EQ(r.out.find("ODemo-Error"), std::string::npos);
  }
}

TEST(StartUp, PipedAnswersAndPresets) {
  // Enter three times from a pipe: Sound Blaster, 11,000 Hz, the first song.
  auto r = RunOdemo(Args({"--keys", "120:!"}), MakeRunFolder("enter"), "\r\r\r");
  EXPECT_NE(r.out.find("Choose song: \n"), std::string::npos) << r.out << r.err;
  // The answer 0 asks only the first question.
  auto none = RunOdemo(Args({"/D0", "--keys", "120:!"}), MakeRunFolder("none"));
  EXPECT_NE(none.out.find("Choose: 0\n"), std::string::npos);
  EXPECT_EQ(none.out.find("Choose mixing rate"), std::string::npos);
  // A preset outside the key set is ignored: the key typed later answers.
  auto foreign = RunOdemo(Args({"/D9", "--keys", "1:3,2:Enter,3:Enter,120:!"}), MakeRunFolder("foreign"));
  EXPECT_NE(foreign.out.find("Choose: 3\n"), std::string::npos) << foreign.out;
  EXPECT_NE(foreign.out.find(" Please note that the internal speaker"), std::string::npos);
}

TEST(CommandLine, HelpVersionAndMalformedOptions) {
  auto help = RunOdemo({"--help"}, "/tmp");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("/F<n>"), std::string::npos);
  EXPECT_NE(help.out.find("--headless"), std::string::npos);
  // Every line fits a terminal of 80 columns.
  for (size_t start = 0, end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);
  // -h is the help too: the demo has no H switch.
  auto h = RunOdemo({"-h"}, "/tmp");
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_EQ(h.out, help.out);
  auto version = RunOdemo({"--version"}, "/tmp");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("odemo ", 0), 0u);
  auto bad = RunOdemo({"--dos-kb", "lots"}, "/tmp");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("--dos-kb"), std::string::npos);
}

TEST(CommandLine, SettingsFileGivesDefaultsAndNamesABadLine) {
  namespace fs = std::filesystem;
  std::string dir = MakeRunFolder("settings");
  fs::create_directories(dir + "/config/odemo");
  std::ofstream(dir + "/config/odemo/odemo.conf") << "# odemo\nheadless = yes\ntime = 10:00:00\nkeys = 1:q\n";
  testing_odemo::RunSetting s;
  s.env = {"XDG_CONFIG_HOME=" + dir + "/config"};
  // The file's keys answer Q; the command line's would run the show.
  auto r = RunOdemo({}, dir, "", s);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Choose: Q\n"), std::string::npos) << r.out;
  r = RunOdemo({"--keys", "1:0,2:!"}, dir, "", s);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Choose: 0\n"), std::string::npos) << r.out;
  std::ofstream(dir + "/config/odemo/odemo.conf", std::ios::app) << "scale = huge\n";
  r = RunOdemo({"--keys", "1:q"}, dir, "", s);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "odemo: " + dir + "/config/odemo/odemo.conf:5: --scale: \"huge\" is not a scale from 1 to 16\n");
  fs::remove_all(dir);
}

TEST(CommandLine, SoundBlasterPortsOfACardOnly) {
  // 3D0h would lie over the VGA status port and hang the blank wait; 3C0h
  // over the palette ports.
  for (const char* port : {"3D0", "3C0", "200", "2A0"}) {
    auto r = RunOdemo(Args({"--sb-port", port, "/DQ"}), "/tmp");
    EXPECT_EQ(r.exit_code, 2) << port;
    EXPECT_EQ(r.out, "") << port;
    EXPECT_NE(r.err.find("--sb-port: \"" + std::string(port) + "\" is not a Sound Blaster base port"),
              std::string::npos) << r.err;
  }
  auto help = RunOdemo({"--help"}, "/tmp");
  EXPECT_NE(help.out.find("210, 220 (default), 230, 240,"), std::string::npos) << help.out;
  EXPECT_EQ(RunOdemo(Args({"--sb-port", "290", "/DQ"}), "/tmp").exit_code, 0);
}

TEST(CommandLine, KeyListsMergeInTimeOrder) {
  // The q of the second list comes first and answers the first question.
  auto r = RunOdemo(Args({"--keys", "2:1", "--keys", "1:q"}), MakeRunFolder("keylists"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Choose: Q\n"), std::string::npos) << r.out;
  auto help = RunOdemo({"--help"}, "/tmp");
  EXPECT_NE(help.out.find("lists are merged and sorted by time"), std::string::npos);
}

TEST(StartUp, NamedPipesInPlaceOfDataFilesAreUnreadable) {
  // Opening a pipe for reading once waited for a writer forever.
  struct Case {
    const char* name;
    int exit_code;
    const char* says;
  };
  for (Case c : {Case{"AMBER.TUN", 255, "ErrorNum: 3 = File error (AMBER.TUN)\n"},
                 Case{"AMBER.pal", 0, "Choose song"}, Case{"AMBER.TAB", 0, "Choose song"},
                 Case{"AMBER.IMG", 1, "Cannot open the image sheet AMBER.IMG."}}) {
    std::string dir = MakeRunFolder(std::string("fifo-") + c.name);
    std::filesystem::remove(dir + "/" + c.name);
    ASSERT_EQ(mkfifo((dir + "/" + c.name).c_str(), 0644), 0);
    auto r = RunOdemo(Args({"/D1", "/M4", "/P1", "--keys", "2:!"}), dir, "", testing_odemo::TimeLimit(30));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
  }
}

TEST(StartUp, AnUnreadableDataFileIsNamedWithItsCause) {
  // The demo's own message, then what is wrong with the file.
  namespace fs = std::filesystem;
  struct Fault {
    const char* kind;
    void (*make)(const std::string& path);
    const char* cause;
  };
  const Fault faults[] = {
      {"folder", [](const std::string& p) { fs::create_directory(p); }, "a folder, not a regular file"},
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, "a named pipe, not a regular file"},
      {"loop", [](const std::string& p) { fs::create_symlink(fs::path(p).filename(), p); },
       "a loop of symbolic links"},
      {"unreadable",
       [](const std::string& p) {
         fs::copy_file(ODEMO_DATA_DIR "/" + fs::path(p).filename().string(), p);
         chmod(p.c_str(), 0);
       },
       "permission denied"},
  };
  struct File {
    const char* name;
    int exit_code;
    const char* says;
  };
  for (File f : {File{"AMBER.TUN", 255, "ErrorNum: 3 = File error (AMBER.TUN)\n"},
                 File{"AMBER.IMG", 1, "Cannot open the image sheet AMBER.IMG."}}) {
    for (const Fault& fault : faults) {
      std::string dir = MakeRunFolder(std::string("cause-") + fault.kind + "-" + f.name);
      fs::remove(dir + "/" + f.name);
      fault.make(dir + "/" + f.name);
      testing_odemo::RunSetting s = testing_odemo::TimeLimit(30);
      s.unprivileged = true;  // root reads a file without read permission
      auto r = RunOdemo(Args({"/D1", "/M4", "/P1", "--keys", "2:!"}), dir, "", s);
      EXPECT_EQ(r.exit_code, f.exit_code) << f.name << " " << fault.kind << "\n" << r.out << r.err;
      EXPECT_NE(r.out.find(f.says), std::string::npos) << f.name << " " << fault.kind << "\n" << r.out;
      EXPECT_EQ(r.err, std::string("odemo: ") + f.name + ": " + fault.cause + "\n") << fault.kind;
      fs::remove_all(dir);
    }
  }
}

TEST(StartUp, WithoutADataFolderItSaysWhereItLookedBeforeAnyQuestion) {
  // The program outside its build tree (a copy), in a folder without data.
  namespace fs = std::filesystem;
  std::string dir = MakeRunFolder("nodata", false);
  fs::copy_file(testing_odemo::OdemoProgram(), dir + "/odemo");
  testing_odemo::RunSetting s;
  s.binary = dir + "/odemo";
  auto r = RunOdemo(Args({"--keys", "2:!"}), dir, "", s);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  const std::string installed = fs::path(dir).parent_path().string() + "/share/odemo";
  EXPECT_EQ(r.err, "odemo: no data files (AMBER.IMG) in ., " + installed +
                       "; --data DIR names another folder\n");
  // The program in its build tree finds the build's data from any folder.
  r = RunOdemo(Args({"/D1", "/M4", "/P1", "--keys", "1:!"}), dir);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir + "/odemo"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing written here";
  fs::remove_all(dir);
}

// The answers piped to the setup questions and the scripted keys are kept
// in --save-keys's file at their machine times; the file alone replays the
// run, with nothing on standard input.
TEST(StartUp, SavedKeysReplayPipedAnswers) {
  namespace fs = std::filesystem;
  const std::string dir = MakeRunFolder("savekeys");
  auto r = RunOdemo(Args({"--keys", "2.5:B,3.000000001:!", "--save-keys", "keys.txt", "--record", "a"}), dir,
                    "1\r\r");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(fs::path(dir) / "keys.txt");
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("0.000000000:1\n0.000000000:Enter\n0.000000000:Enter\n2.500000000:B\n3.000000001:!\n"),
            std::string::npos) << saved;
  // In a folder of its own: the first run left the frame-table cache.
  const std::string other = MakeRunFolder("savekeys-again");
  fs::copy_file(fs::path(dir) / "keys.txt", fs::path(other) / "keys.txt");
  auto again = RunOdemo(Args({"--keys", "@keys.txt", "--record", "a"}), other);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, r.out);
  for (const char* file : {"frames.txt", "sound.wav"}) {
    auto digest = [file](const std::string& run) {
      std::ifstream f(fs::path(run) / "a" / file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      return test_support::Sha256Hex(bytes.data(), bytes.size());
    };
    EXPECT_EQ(digest(dir), digest(other)) << file;
  }
  fs::remove_all(other);
  fs::remove_all(dir);
}
