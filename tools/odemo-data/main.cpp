// odemo-data: checks, describes, renders and draws the demo's data files.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/odemo-data/picture_files.h"
#include "tools/odemo-data/song_commands.h"

namespace {

constexpr int kUsageError = 2;

const char kHelp[] =
    "usage: odemo-data COMMAND ...\n"
    "\n"
    "  check FILE...        validate data files; says what is wrong and where\n"
    "  info FILE            describe a data file\n"
    "  render SONG.TUN OUT.wav [--rate HZ] [--voices N] [--seconds S]\n"
    "                       play a song offline into a WAV file\n"
    "  sheet AMBER.IMG OUT.png [--palette FILE]\n"
    "                       draw every image of an image sheet on one labelled\n"
    "                       contact sheet, through the show's first palette or\n"
    "                       the given palette file; the title logo through the\n"
    "                       AMBER.pal beside the sheet (or the given file), as\n"
    "                       the title screen shows it\n"
    "  icon AMBER.IMG OUT.png [--palette FILE] [--size N]\n"
    "                       the title logo as a square icon on a transparent\n"
    "                       background (default 128 x 128), coloured as above;\n"
    "                       below 146 pixels, the 256-pixel icon scaled down\n"
    "  --help               this text\n"
    "\n"
    "The format is told by the file's extension: .pal (palette), .IMG (image\n"
    "sheet), .TAB (frame table cache), .TUN (song), in any case.\n"
    "Exit codes: 0 all valid / done, 1 a file is invalid or cannot be read or\n"
    "written, 2 a usage error.\n";

enum class Format { kUnknown, kPalette, kSheet, kTables, kSong };

// Goes by the name alone and never opens the file, so it gives an answer for paths that do not
// exist, too.
Format FormatOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The character passes through unsigned char because std::tolower is undefined for negative
  // values, which a plain char can hold for non-ASCII letters.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".pal") return Format::kPalette;
  if (ext == ".img") return Format::kSheet;
  if (ext == ".tab") return Format::kTables;
  if (ext == ".tun") return Format::kSong;
  return Format::kUnknown;
}

// Returns the exit code so that a caller can write `return Usage(...)`. The text goes to the error
// stream, apart from the results on standard output.
int Usage(const std::string& why) {
  std::cerr << "odemo-data: " << why << "\n(odemo-data --help lists the commands)\n";
  return kUsageError;
}

// Runs over the whole list before any file is opened, so a wrong name at the end of a long `check`
// stops the command before it prints a verdict. It stops at the first unknown name.
bool KnownFormats(const std::vector<std::string>& files) {
  for (const auto& f : files)
    if (FormatOf(f) == Format::kUnknown) {
      Usage(f + ": unknown kind of file (expected .pal, .IMG, .TAB or .TUN)");
      return false;
    }
  return true;
}

// check and info on one file, by the kind its name gives.
int OnFile(const std::string& path, bool info) {
  // With an error code, is_directory returns false for a path that is missing or out of reach
  // instead of throwing; the format's own function then reports the failed read.
  std::error_code ec;
  // A folder can bear a known extension too, so this is tested before the name chooses a reader.
  if (std::filesystem::is_directory(path, ec)) {
    std::cout << path << ": is a folder, not a file\n";
    return 1;
  }
  std::ostream& out = std::cout;
  using namespace datatool;
  // KnownFormats has run before both calls, so kUnknown is not expected here; it would end as
  // result 1.
  switch (FormatOf(path)) {
    case Format::kPalette:
      return info ? PaletteInfo(path, out) : PaletteCheck(path, out);
    case Format::kSheet:
      return info ? ImageSheetInfo(path, out) : ImageSheetCheck(path, out);
    case Format::kTables:
      return info ? FrameTableInfo(path, out) : FrameTableCheck(path, out);
    case Format::kSong:
      return info ? SongInfo(path, out) : SongCheck(path, out);
    case Format::kUnknown: break;
  }
  return 1;
}

// sheet and icon: AMBER.IMG OUT.png [--palette FILE] (and --size N for icon).
int Picture(const std::string& command, const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string palette;
  int size = 128;
  // Options may stand before, between or after the two file names. An option's value is taken by
  // stepping `i`, so the loop does not see it again, and a repeated option keeps its last value.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--palette") {
      if (i + 1 == args.size()) return Usage("--palette needs a palette file");
      palette = args[++i];
    } else if (command == "icon" && args[i] == "--size") {
      if (i + 1 == args.size()) return Usage("--size needs a number of pixels");
      const std::string& n = args[++i];
      // The order of these tests matters: once the text is known to be one to four digits,
      // std::stoi can neither throw nor overflow. "0128" passes as 128, "15" and "+64" are
      // refused.
      if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(n) < 16 || std::stoi(n) > 1024)
        return Usage("--size: \"" + n + "\" is not a size from 16 to 1024");
      size = std::stoi(n);
    } else if (args[i].rfind("--", 0) == 0) {
      return Usage(command + ": unknown option " + args[i]);
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2)
    return Usage("usage: odemo-data " + command + " AMBER.IMG OUT.png [--palette FILE]" +
                 (command == "icon" ? " [--size N]" : ""));
  // Just the input names are tested; the output name is passed on with whatever extension it has.
  if (FormatOf(files[0]) != Format::kSheet)
    return Usage(files[0] + ": expected an image sheet (.IMG)");
  // An empty palette means the option was not given, and the drawing function then picks its own.
  if (!palette.empty() && FormatOf(palette) != Format::kPalette)
    return Usage(palette + ": expected a palette file (.pal)");
  if (command == "icon") return datatool::DrawIcon(files[0], files[1], palette, size, std::cout, std::cerr);
  return datatool::DrawContactSheet(files[0], files[1], palette, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  const std::string command = args[0];
  // From here on `args` holds just what follows the command, which is what Picture and SongRender
  // expect.
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kHelp;
    return 0;
  }
  if (command == "check") {
    if (args.empty()) return Usage("usage: odemo-data check FILE...");
    // A wrong extension ends with 2 before a single file is read, which keeps usage errors apart
    // from invalid files.
    if (!KnownFormats(args)) return kUsageError;
    int result = 0;
    // Taking the maximum keeps the worst result while the remaining files are still checked:
    // results 0, 1, 0 end as 1.
    for (const auto& f : args) result = std::max(result, OnFile(f, false));
    return result;
  }
  if (command == "info") {
    if (args.size() != 1) return Usage("usage: odemo-data info FILE");
    if (!KnownFormats(args)) return kUsageError;
    return OnFile(args[0], true);
  }
  if (command == "sheet" || command == "icon") return Picture(command, args);
  // The arguments go on unparsed; SongRender deals with its own options and messages.
  if (command == "render") return datatool::SongRender(args, std::cout, std::cerr);
  return Usage("unknown command \"" + command + "\"");
}
