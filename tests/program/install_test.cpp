// The installed program: `cmake --install` lays it out as a Linux program, and
// run from any folder it finds its data and keeps its cache where it may.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run_odemo.h"

using testing_odemo::MakeRunFolder;
using testing_odemo::RunOdemo;
using testing_odemo::RunSetting;
namespace fs = std::filesystem;

namespace {

// The size of a complete AMBER.TAB; a missing or cut-short cache fails the comparison.
constexpr uintmax_t kCacheBytes = 224000;

// One installation for all the tests here.
class Installed : public ::testing::Test {
 protected:
  // Installs under a folder made without data files, so the data can come only from the
  // installation. No test is running yet, so RunFolders does not take the folder on, and
  // TearDownTestSuite has to remove it.
  static void SetUpTestSuite() {
    root_ = new std::string(MakeRunFolder("install", false));
    std::string command = std::string(ODEMO_CMAKE) + " --install " + ODEMO_BUILD_DIR + " --prefix " +
                          *root_ + "/usr >/dev/null";
    // Kept for SetUp, which then stops each test with a clear message.
    installed_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

  static std::string Prefix() { return *root_ + "/usr"; }
  static std::string Data() { return Prefix() + "/share/odemo"; }
  // An empty folder anyone may write into.
  static std::string Open(const std::string& name) {
    std::string dir = *root_ + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The umask limits what create_directories grants, and a run as user nobody must be able to
    // write here.
    chmod(dir.c_str(), 0777);
    return dir;
  }
  // Runs the installed program without a display, at a fixed time and with a scripted key. The
  // setting is a copy, so a caller can use its own again for the next run; `extra` goes after the
  // fixed arguments.
  static testing_odemo::RunResult Run(const std::string& cwd, RunSetting s = {},
                                      std::vector<std::string> extra = {}) {
    s.binary = Prefix() + "/bin/odemo";
    std::vector<std::string> args = {"--headless", "--time", "12:00:00", "/D1", "/M4", "/P1", "--keys", "1:!"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunOdemo(args, cwd, "", s);
  }
  // A missing file counts as 0 bytes, so a check fails with a size instead of an exception.
  static uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
  }

  static std::string* root_;
  static bool installed_;
};
std::string* Installed::root_ = nullptr;
bool Installed::installed_ = false;

TEST_F(Installed, LaysOutTheProgramItsDataAndItsDesktopFiles) {
  for (const char* f : {"bin/odemo", "bin/odemo-data", "share/odemo/AMBER.IMG", "share/odemo/AMBER.pal",
                        "share/odemo/AMBER.TUN", "share/odemo/SKYLANCE.TUN", "share/man/man6/odemo.6.gz",
                        "share/man/man1/odemo-data.1.gz", "share/applications/odemo.desktop",
                        "share/metainfo/org.example.odemo.metainfo.xml", "share/icons/hicolor/16x16/apps/odemo.png",
                        "share/icons/hicolor/48x48/apps/odemo.png", "share/icons/hicolor/256x256/apps/odemo.png",
                        "share/bash-completion/completions/odemo", "lib/odemo/modules/odemo-video.so"})
    EXPECT_TRUE(fs::is_regular_file(Prefix() + "/" + f)) << f;
  // Calls RunOdemo directly, as Run would add its fixed arguments to --version.
  auto version = RunOdemo({"--version"}, "/", "", RunSetting{Prefix() + "/bin/odemo", {}, false});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("odemo ", 0), 0u) << version.out;
}

TEST_F(Installed, FindsItsDataFromAnyFolderAndCachesBesideItWhenWritable) {
  // A cache left by another test would hide a run that wrote none.
  fs::remove(Data() + "/AMBER.TAB");
  std::string cwd = Open("anywhere");
  auto r = Run(cwd);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("ODemo-Error"), std::string::npos) << r.out;
  EXPECT_EQ(SizeOf(Data() + "/AMBER.TAB"), kCacheBytes);
  // Nothing may be left in the folder the program was started from.
  EXPECT_TRUE(fs::is_empty(cwd));
  fs::remove(Data() + "/AMBER.TAB");
}

TEST_F(Installed, CachesInTheUsersCacheFolderWhenTheDataIsReadOnly) {
  std::string cwd = Open("user"), home = Open("home"), xdg = Open("xdg");
  fs::remove(Data() + "/AMBER.TAB");
  // Not writable for the user who runs it (root writes anywhere: run as nobody).
  chmod(Data().c_str(), 0555);
  RunSetting s;
  s.unprivileged = true;
  s.env = {"HOME=" + home, "XDG_CACHE_HOME=" + xdg};
  auto r = Run(cwd, s);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(SizeOf(xdg + "/odemo/AMBER.TAB"), kCacheBytes);
  // RunOdemo unsets a name given without "=", so the program has to fall back to .cache under
  // HOME.
  s.env = {"HOME=" + home, "XDG_CACHE_HOME"};
  r = Run(cwd, s);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(SizeOf(home + "/.cache/odemo/AMBER.TAB"), kCacheBytes);
  // The next start reads the cache it wrote: the file is not written again.
  fs::file_time_type written = fs::last_write_time(home + "/.cache/odemo/AMBER.TAB");
  r = Run(cwd, s);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(fs::last_write_time(home + "/.cache/odemo/AMBER.TAB"), written);
  EXPECT_FALSE(fs::exists(Data() + "/AMBER.TAB"));
  // The cache folder holds only the cache: a file there named like a data
  // file does not stand in for it.
  fs::copy_file(home + "/.cache/odemo/AMBER.TAB", home + "/.cache/odemo/amber.img");
  // Both copies hold cache bytes under data file names, the first in lower case so that a lookup
  // ignoring case is covered too.
  fs::copy_file(home + "/.cache/odemo/AMBER.TAB", home + "/.cache/odemo/AMBER.TUN");
  r = Run(cwd, s);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  // The installation is shared: while the folder is read-only, an ordinary user could neither
  // cache there in later tests nor delete its files at the end.
  chmod(Data().c_str(), 0755);
}

TEST_F(Installed, BashCompletesVideosPortsAndScales) {
  // Without extglob, which a shell need not have on: a pattern of it once
  // made --video complete nothing there.
  std::string dir = Open("completion");
  fs::create_directory(dir + "/shows");
  for (const char* f : {"a.mp4", "b.WEBM", "c.txt"}) std::ofstream(dir + "/" + f) << "";
  // The script does by hand what bash does on Tab: it sets COMP_WORDS and COMP_CWORD for an empty
  // word after the option and calls _odemo. Sorting makes the order of COMPREPLY irrelevant, and
  // tr puts the answers on one line.
  std::ofstream(dir + "/complete.sh")
      << "shopt -u extglob\n"
      << "source " << Prefix() << "/share/bash-completion/completions/odemo\n"
      << "for w in --video --sb-port --scale; do\n"
      << "  COMP_WORDS=(odemo $w ''); COMP_CWORD=2; _odemo\n"
      << "  echo \"$w: $(printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' ')\"\n"
      << "done\n";
  std::string out;
  // Errors from bash go into the same output, so a failed check prints them.
  FILE* p = popen(("cd " + dir + " && bash complete.sh 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  // b.WEBM shows that the ending's case does not matter, and the folder is offered beside the
  // videos while c.txt is not. The space before the line end is the last newline, turned by tr.
  EXPECT_NE(out.find("--video: a.mp4 b.WEBM shows \n"), std::string::npos) << out;
  EXPECT_NE(out.find("--sb-port: 210 220 230 240 250 260 270 280 290 none \n"), std::string::npos) << out;
  // sort compares as text, which puts 10 to 16 before 2.
  EXPECT_NE(out.find("--scale: 1 10 11 12 13 14 15 16 2 3 4 5 6 7 8 9 \n"), std::string::npos) << out;
}

TEST_F(Installed, WithoutItsDataItSaysWhereItLooked) {
  std::string cwd = Open("lost");
  // The data is moved back straight after the run, before the checks, because the other tests need
  // it.
  fs::rename(Data(), Data() + ".away");
  auto r = Run(cwd);
  fs::rename(Data() + ".away", Data());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  // The message lists the folders in search order: the current one, then the installed data.
  EXPECT_EQ(r.err, "odemo: no data files (AMBER.IMG) in ., " + Data() + "; --data DIR names another folder\n");
}

TEST_F(Installed, DataInTheCurrentFolderOrNamedByDataComeFirst) {
  fs::remove(Data() + "/AMBER.TAB");
  // MakeRunFolder copies the data files but leaves AMBER.TAB out, so a cache found here was
  // written by this run.
  std::string here = MakeRunFolder("install-here");
  auto r = Run(here);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(SizeOf(here + "/AMBER.TAB"), kCacheBytes);
  std::string named = MakeRunFolder("install-named"), cwd = Open("elsewhere");
  r = Run(cwd, {}, {"--data", named});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(SizeOf(named + "/AMBER.TAB"), kCacheBytes);
  // Neither run may have touched the installed data, though it was there to be found.
  EXPECT_FALSE(fs::exists(Data() + "/AMBER.TAB"));
  EXPECT_TRUE(fs::is_empty(cwd));
  // A --data folder that does not exist ends the program; it does not fall back to the installed
  // data.
  r = Run(cwd, {}, {"--data", named + "/none"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--data: " + named + "/none is not a folder"), std::string::npos) << r.err;
  fs::remove_all(here);
  fs::remove_all(named);
}

}  // namespace
