/*
 * Turns the lines of a settings file into command-line options and joins them with the arguments
 * really given. ReadSettingsFile rewrites each line as "--name=value" or a bare flag and has
 * ParseCommandLine judge it alone, so a setting meets the same checks as an argument. WithSettings
 * then drops the settings that the arguments name too. No state is kept between the calls.
 */
#include "platform/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/host/host_files.h"
#include "platform/options.h"

namespace pc {
namespace {

// The options that take no value: a setting turns them on with yes, true, on
// or 1, and leaves them off with no, false, off or 0.
constexpr const char* kFlags[] = {"--headless", "--fullscreen", "--no-xms"};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// "--name" of "--name=value" or "--name"; empty for what is not an option.
std::string OptionName(const std::string& arg) {
  if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) return {};
  return arg.substr(0, arg.find('='));
}

}  // namespace

std::string SettingsFilePath() {
  const std::string base = HostXdgFolder("XDG_CONFIG_HOME", ".config");
  return base.empty() ? base : base + "/odemo/odemo.conf";
}

// On false, options still holds the settings accepted before the bad line.
bool ReadSettingsFile(const std::string& path, std::vector<std::string>* options, std::string* error) {
  if (path.empty() || !HostExists(path)) return true;
  std::ifstream in(path);
  if (!in || HostIsFolder(path)) {
    *error = path + ": cannot read it: " + (HostIsFolder(path) ? "a folder" : std::strerror(errno));
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' splits the line, so a value may hold more: "a = b=c" gives "--a" and
    // "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = where + "\"" + line + "\" is not \"option = value\"";
      return false;
    }
    std::string name = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (name.compare(0, 2, "--") != 0) name = "--" + name;
    if (name == "--help" || name == "--version") {
      *error = where + name + " is not a setting";
      return false;
    }
    std::string option = name + "=" + value;
    for (const char* flag : kFlags) {
      if (name != flag) continue;
      if (value == "yes" || value == "true" || value == "on" || value == "1") {
        option = name;
      } else if (value == "no" || value == "false" || value == "off" || value == "0") {
        // Off means the same as not given: "fullscreen = no" empties the option, which is then
        // skipped below.
        option.clear();
      } else {
        *error = where + name + ": \"" + value + "\" is not yes or no";
        return false;
      }
    }
    if (option.empty()) continue;
    ParsedCommandLine check = ParseCommandLine({option});
    // Text the parser passes on as a program argument is refused too, though it raises no error.
    if (!check.error.empty() || !check.program_args.empty()) {
      *error = where + (check.error.empty() ? "\"" + line + "\" is not an option" : check.error);
      return false;
    }
    options->push_back(option);
  }
  return true;
}

std::vector<std::string> WithSettings(const std::vector<std::string>& settings,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& s : settings) {
    bool given = false;
    // Names are compared without their values: an argument "--scale=2" drops the setting
    // "--scale=3". A plain argument has an empty name and matches no setting from the file.
    for (const std::string& a : args) given = given || OptionName(a) == OptionName(s);
    if (!given) out.push_back(s);
  }
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

}  // namespace pc
