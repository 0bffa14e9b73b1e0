// The user's settings file: defaults for the options, the command line wins.
#include "platform/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/options.h"

namespace {

// The process id in the name keeps tests in parallel processes apart. Within one process the same
// path is reused and overwritten, so a test must be done with one file before it writes the next,
// and removes it itself.
std::string WriteSettings(const std::string& text) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("odemo-settings-" + std::to_string(getpid()) + ".conf")).string();
  // The unnamed stream closes at the end of this statement, so the text is written before the path
  // is returned.
  std::ofstream(path) << text;
  return path;
}

TEST(SettingsFile, LinesAreOptionsAndTheCommandLineWins) {
  const std::string path = WriteSettings(
      "# my settings\n\n  scale = 3\nfullscreen = yes\n--audio-buffer=80\nno-xms = no\n"
      "data = /srv/odemo data\nkeys = 5:Esc\n");
  std::vector<std::string> options;
  std::string error;
  ASSERT_TRUE(pc::ReadSettingsFile(path, &options, &error)) << error;
  // "yes" turns into a bare option and "no" into nothing, so no-xms = no leaves xms on. A value
  // keeps its inner space.
  EXPECT_EQ(options, (std::vector<std::string>{"--scale=3", "--fullscreen", "--audio-buffer=80",
                                               "--data=/srv/odemo data", "--keys=5:Esc"}));
  // The file's options and the command line are parsed together: --scale 2 beats the file's 3,
  // while fullscreen and the audio buffer come through from the file.
  auto cl = pc::ParseCommandLine(pc::WithSettings(options, {"/F7", "--scale", "2", "--keys=1:!"}));
  ASSERT_EQ(cl.error, "");
  EXPECT_EQ(cl.config.scale, 2);
  EXPECT_TRUE(cl.config.fullscreen);
  EXPECT_TRUE(cl.config.xms);
  EXPECT_EQ(cl.config.audio_buffer_ms, 80);
  EXPECT_EQ(cl.config.data_dir, "/srv/odemo data");
  ASSERT_EQ(cl.config.keys.size(), 1u) << "the command line's list replaces the file's";
  EXPECT_EQ(cl.config.keys[0].code, '!');
  EXPECT_EQ(cl.program_args, (std::vector<std::string>{"/F7"}));
  std::filesystem::remove(path);
}

TEST(SettingsFile, ABadLineIsNamedByFileAndLine) {
  struct Case {
    const char* text;
    const char* says;
  };
  // Lines count from 1 and blank ones count too, so fullscreen after two empty lines is reported
  // at 3.
  for (Case c : {Case{"scale = 3\nscale = 40\n", ":2: --scale: \"40\" is not a scale from 1 to 16"},
                 Case{"\n\nfullscreen\n", ":3: \"fullscreen\" is not \"option = value\""},
                 Case{"fullscreen = maybe\n", ":1: --fullscreen: \"maybe\" is not yes or no"},
                 Case{"colour = red\n", ":1: unknown option --colour (see --help)"},
                 Case{"help = yes\n", ":1: --help is not a setting"}}) {
    const std::string path = WriteSettings(c.text);
    std::vector<std::string> options;
    std::string error;
    EXPECT_FALSE(pc::ReadSettingsFile(path, &options, &error)) << c.text;
    EXPECT_EQ(error, path + c.says) << c.text;
    std::filesystem::remove(path);
  }
  // No file: no settings.
  std::vector<std::string> options;
  std::string error;
  EXPECT_TRUE(pc::ReadSettingsFile("/nonexistent/odemo.conf", &options, &error));
  EXPECT_TRUE(options.empty());
}

}  // namespace
