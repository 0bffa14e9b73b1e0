// The user's settings: defaults for the options of the virtual PC, read from
// $XDG_CONFIG_HOME/odemo/odemo.conf (~/.config/odemo/odemo.conf), one
// "option = value" a line, named as the options are ("scale = 3",
// "fullscreen = yes"). '#' starts a comment line.
#pragma once
#include <string>
#include <vector>

namespace pc {

// The file's place; empty when neither variable names a home.
std::string SettingsFilePath();

// Reads the file as options ("--scale=3", "--fullscreen"), each line checked
// as the command line would be. A missing file is no settings; a bad line is
// false with "FILE:LINE: what is wrong" in `error`.
bool ReadSettingsFile(const std::string& path, std::vector<std::string>* options, std::string* error);

// The settings, then the command line's arguments: an option the command line
// gives replaces the settings' one (--keys lists included).
std::vector<std::string> WithSettings(const std::vector<std::string>& settings,
                                      const std::vector<std::string>& args);

}  // namespace pc
