// odemo-data check on broken palettes, image sheets and frame table caches:
// each fault is found and named with its entry, field, offset and value.
#include <gtest/gtest.h>

#include <functional>

#include "gfx/graphics_daemon.h"
#include "gfx/palette_file.h"
#include "platform/devices/memory.h"
#include "scene/demo_state.h"
#include "scene/frame_cache_file.h"
#include "scene/frame_tables.h"
#include "tests/common/test_support.h"
#include "tests/tools/pictures_support.h"

namespace pictures_test {
namespace {

// Writes n with a comma before each group of three digits, counted from the right: for 63680 the
// comma falls at i = 2, where 5 - 2 = 3 digits are left, giving "63,680". The test on i keeps a
// six-digit number such as 223999 from starting with a comma.
std::string G(size_t n) {
  std::string d = std::to_string(n), t;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i && (d.size() - i) % 3 == 0) t += ',';
    t += d[i];
  }
  return t;
}

// Stores v low byte first at byte offset `at`, so callers double a word index before passing it.
// Both bytes must already exist, as nothing here grows the vector.
void PutWord(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A broken file: built from the good one by `spoil`, which also returns
// the texts the report must hold.
struct Case {
  // Becomes both the test's name and its scratch folder, so it must be unique and hold only
  // characters GoogleTest accepts in a test name.
  const char* name;
  const char* file;  // the file name it is written under
  // Runs before the file is written. For a cache the vector arrives empty and the function has to
  // fill it.
  std::function<std::vector<std::string>(std::vector<uint8_t>&)> spoil;
};
// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of
// dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " (" << c.file << ")"; }

// Entry n of the sheet (1..57) with its bytes changed by `edit`; returns
// the entry as it was before.
Entry Edit(std::vector<uint8_t>& sheet, int n, const std::function<void(Entry&)>& edit) {
  // The sheet is taken apart, changed and joined again, so an edit that changes a block's length
  // moves every later entry. Entry n itself keeps its place, which is why callers can build the
  // expected offsets from the copy taken before the edit.
  auto entries = Entries(sheet);
  const Entry before = entries[static_cast<size_t>(n - 1)];
  edit(entries[static_cast<size_t>(n - 1)]);
  sheet = Join(entries);
  return before;
}

// A frame table cache whose every entry is valid.
// The seven tables as the demo computes them.
std::vector<uint8_t> GoodTables() {
  // The tables are computed once, on the first call, with a headless machine started and stopped
  // around the work. Callers get a copy, so a case may damage its own without touching the next
  // one's.
  static const std::vector<uint8_t> tables = [] {
    test_support::StartHeadlessMachine();
    demo::sceneBuffer = pc::HeapAlloc(demo::kSceneBufferBytes);
    std::vector<uint8_t> t;
    // The last index is included. Every table is made in the same buffer, so its bytes must be
    // appended before the next pass overwrites them.
    for (uint16_t i = 0; i <= demo::lastTableIndex; ++i) {
      demo::currentTable = i;
      demo::GenerateFrameTable();
      t.insert(t.end(), demo::sceneBuffer, demo::sceneBuffer + demo::kFrameTableBytes);
    }
    test_support::StopMachine();
    return t;
  }();
  return tables;
}

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Each case damages one thing and keeps the rest valid, so that the report names the intended
// fault and not an earlier one. Offsets in the expected texts are mostly computed from the sheet
// or text itself and follow it if the built files change.
std::vector<Case> Cases() {
  return {
      {"SheetCutAfter30Entries", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // Index 30 is entry 31, so cutting at its offset leaves exactly 30 whole entries.
         const size_t end = Entries(s)[30].offset;
         s.resize(end);
         return {"entry 31 (kind image 30): missing: the file ends at byte " + G(end) + " after 30 entries"};
       }},
      {"SheetCutInsideABlock", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // The 2 skips the length word in front of the block, which leaves 100 bytes of the block
         // itself.
         const Entry logo = Entries(s)[44];
         s.resize(logo.offset + 2 + 100);
         return {"entry 45 (title logo): block of " + G(logo.block.size()) + " bytes from offset " +
                     G(logo.offset + 2) + " is cut short: the file ends after 100 of them",
                 "entry 46 (drifter block 1): missing"};
       }},
      {"KindRecordShorterThanItsSize", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         const Entry e = Edit(s, 6, [](Entry& x) { x.block[0] = 20; });  // 21 wide, same length
         return {"entry 6 (kind image 5): length 404 at offset " + G(e.offset) +
                 ": expected at least 4 + 21 x 20 = 424 for its 21 x 20 image"};
       }},
      {"KindTooWideForTheMagnifiedDraws", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // The size fields hold width and height less one, so 20 and 2 mean 21 x 3. The block is
         // given all 4 + 63 bytes and pixels of an allowed colour, leaving the width as the only
         // fault.
         const Entry e = Edit(s, 4, [](Entry& x) {
           x.block.assign(4 + 21 * 3, 20);
           x.block[0] = 20, x.block[1] = 0, x.block[2] = 2, x.block[3] = 0;
         });
         return {"entry 4 (kind image 3): width 21 (field at offset " + G(e.offset + 2) +
                 " holds 20): expected at most 20"};
       }},
      {"KindColourThatWrapsOneRampDown", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // Pixel (7,5) of a 20-wide image lies at 5 x 20 + 7 = 107, after the four bytes of size
         // fields.
         Entry e = Edit(s, 3, [](Entry& x) { x.block[4 + 5 * 20 + 7] = 7; });
         return {"entry 3 (kind image 2): pixel (7,5) at offset " + G(e.offset + 2 + 4 + 107) +
                 " holds 7: expected 0 (transparent) or 16..127"};
       }},
      {"TileColourBeyondTheRecolouring", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // Two neighbouring pixels go wrong, but only the first is described; the second shows up
         // in the count.
         Entry e = Edit(s, 41, [](Entry& x) {
           x.block[4] = 60;
           x.block[5] = 200;
         });
         return {"entry 41 (tile 1): pixel (0,0) at offset " + G(e.offset + 6) +
                 " holds 60: expected 0 (transparent) or 1..47",
                 "(2 such pixels)"};
       }},
      {"TileLargerThanTheGrid", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // Width 20 is still allowed and colour 3 is in range, so only the height of 24 is at
         // fault.
         Entry e = Edit(s, 40, [](Entry& x) {
           x.block.assign(4 + 20 * 24, 3);
           x.block[0] = 19, x.block[1] = 0, x.block[2] = 23, x.block[3] = 0;
         });
         return {"entry 40 (tile 0): height 24 (field at offset " + G(e.offset + 4) +
                 " holds 23): expected at most 20"};
       }},
      {"ImageBlockWithoutSizeFields", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // Three bytes cannot hold the two size words, so the width and height must not be read at
         // all.
         Entry e = Edit(s, 38, [](Entry& x) { x.block.resize(3); });
         return {"entry 38 (wing frame 1): length 3 at offset " + G(e.offset) + ": expected at least 4"};
       }},
      {"XorBlockNot40Wide", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         Entry e = Edit(s, 47, [](Entry& x) {
           x.block.assign(4 + 39 * 40, 15);
           x.block[0] = 38, x.block[1] = 0, x.block[2] = 39, x.block[3] = 0;
         });
         return {"entry 47 (drifter block 2): width 39 (field at offset " + G(e.offset + 2) +
                 " holds 38): expected 40"};
       }},
      {"ShortOffsetTable", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // 25 x 40 words take 2,000 bytes; this is one word short.
         Entry e = Edit(s, 49, [](Entry& x) { x.block.resize(1998); });
         return {"entry 49 (drifter block 4): length 1998 at offset " + G(e.offset) +
                 ": expected at least 2,000 (25 rows of 40 screen offsets)"};
       }},
      {"OffsetsOutsideTheView", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // Word 3 x 40 + 4 = 124 sits at byte 248 and word 281 at byte 562. 64,000 is 320 x 200,
         // the first offset past the picture, while 3,205 is inside it but on row 10, above the
         // allowed rows.
         Entry e = Edit(s, 50, [](Entry& x) {
           PutWord(x.block, 2 * (3 * 40 + 4), 64000);
           PutWord(x.block, 2 * (7 * 40 + 1), 10 * 320 + 5);
         });
         return {"entry 50 (drifter block 5): row 3, column 4 at offset " + G(e.offset + 2 + 248) +
                     ": screen offset 64,000 (past the picture): expected 0 (keep the cell) or an "
                     "offset into rows 20..179",
                 "row 7, column 1 at offset " + G(e.offset + 2 + 562) + ": screen offset 3,205 (row 10)"};
       }},
      {"ShortLens", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         Entry e = Edit(s, 55, [](Entry& x) { x.block.resize(3000); });
         return {"entry 55 (drifter block 10): length 3000 at offset " + G(e.offset) +
                 ": expected at least 3,200 (40 rows of 40 displacements)"};
       }},
      {"LensReachingTooFar", "AMBER.IMG",
       [](std::vector<uint8_t>& s) -> std::vector<std::string> {
         // The negative shift is stored as its 16-bit two's complement: -13,122 becomes 52,414 and
         // must be read back as signed. The second word breaks the column limit alone, with no row
         // shift.
         Entry e = Edit(s, 52, [](Entry& x) {
           PutWord(x.block, 2 * 21, static_cast<uint16_t>(-(41 * 320 + 2)));
           PutWord(x.block, 2 * 22, 50);
         });
         return {"entry 52 (drifter block 7): row 0, column 21 at offset " + G(e.offset + 2 + 42) +
                     ": displacement -13122 (-41 rows, -2 columns): expected 32,000 (a dark cell) or "
                     "a shift of at most 40 rows and 40 columns",
                 "row 0, column 22 at offset " + G(e.offset + 2 + 44) + ": displacement 50 (0 rows, 50 columns)"};
       }},
      {"PaletteOneLineShort", "AMBER.pal",
       [](std::vector<uint8_t>& p) -> std::vector<std::string> {
         p.resize(p.size() - 1);
         while (!p.empty() && p.back() != '\n') p.pop_back();
         return {"entry 255 red (line 256): the file ends at byte " + G(p.size()) +
                 ": expected 256 lines of three numbers"};
       }},
      {"PaletteValueAboveTheDac", "AMBER.pal",
       [](std::vector<uint8_t>& p) -> std::vector<std::string> {
         std::string t(p.begin(), p.end());
         size_t line = 0;
         for (int i = 0; i < 9; ++i) line = t.find('\n', line) + 1;  // start of line 10
         const size_t green = t.find(' ', line) + 1;
         // The new number goes in before the old one is erased, so the old digits now start at
         // green + 2 and run to the next space. The offset in `green` stays that of the reported
         // value.
         t.insert(green, "64");
         t.erase(green + 2, t.find(' ', green + 2) - (green + 2));
         p = Text(t);
         return {"entry 9 green (line 10, byte offset " + G(green) + "): value 64: expected 0..63"};
       }},
      {"PaletteWordThatIsNoNumber", "AMBER.pal",
       [](std::vector<uint8_t>& p) -> std::vector<std::string> {
         std::string t(p.begin(), p.end());
         // The first word turns from "0" into "x0". Unlike a number out of range, a malformed word
         // also makes the report mention the demo's exit code.
         t.insert(0, "x");
         p = Text(t);
         return {"entry 0 red (line 1, byte offset 0): \"x0\" is not a whole number: expected 0..63",
                 "exit code 106"};
       }},
      {"TableCacheTooShort", "AMBER.TAB",
       [](std::vector<uint8_t>& t) -> std::vector<std::string> {
         t = GoodTables();
         // One byte less than seven tables of 32,000 bytes.
         t.resize(223999);
         return {"size 223,999 bytes: expected at least 224,000"};
       }},
      {"TableEntriesOutsideThePicture", "amber.tab",
       [](std::vector<uint8_t>& t) -> std::vector<std::string> {
         t = GoodTables();
         // Entries are words, 200 to a row and 16,000 to a table: 2 x 16,000 + 5 x 200 + 7 =
         // 33,007, at byte 66,014. The values lie one below and one above the allowed range, and
         // the second fills the very last word. The total of two shows that the comparison with
         // the generator adds no third fault.
         const size_t at = 2 * (2 * 16000 + 5 * 200 + 7);
         PutWord(t, at, 31999);
         PutWord(t, 2 * (6 * 16000 + 79 * 200 + 199), 63680);
         return {"table 2, row 5, column 7 at offset " + G(at) + ": entry 31,999: expected 32,000..63,679",
                 "table 6, row 79, column 199 at offset 223,998: entry 63,680",
                 "invalid: 2 faults"};
       }},
      {"TableCacheTablesSwapped", "AMBER.TAB",
       [](std::vector<uint8_t>& t) -> std::vector<std::string> {
         t = GoodTables();
         // Swapping tables 0 and 1 leaves every entry in range, so only a comparison with the
         // generated tables can notice.
         std::swap_ranges(t.begin(), t.begin() + 32000, t.begin() + 32000);
         return {"the seven tables are not the ones the generator makes", "invalid: 1 fault"};
       }},
  };
}

class CheckFindsFault : public ::testing::TestWithParam<Case> {};

// Builds the broken file in a folder of its own, runs the checker on it and wants exit code 1 with
// every expected text somewhere in the output. The whole report is printed on a mismatch.
TEST_P(CheckFindsFault, NamesWhereAndWhat) {
  const Case& c = GetParam();
  const std::string dir = Scratch(c.name);
  const std::string ext = std::string(c.file).substr(std::string(c.file).find('.'));
  std::vector<uint8_t> bytes;
  // Sheets and palettes start from the built file of the same extension, whose case has to match.
  // Caches in either spelling start empty.
  if (ext != ".TAB" && ext != ".tab") bytes = ReadBytes(Built(std::string("AMBER") + ext));
  // Must come before the write, since it changes `bytes` as well as returning the texts.
  const auto expected = c.spoil(bytes);
  const std::string path = dir + "/" + c.file;
  WriteBytes(path, bytes);
  const ToolRun r = Tool({"check", path});
  EXPECT_EQ(r.code, 1) << r.out;
  for (const auto& text : expected) EXPECT_NE(r.out.find(text), std::string::npos) << "missing: " << text << "\n" << r.out;
  std::filesystem::remove_all(dir);
}

// Cases() only builds the list here; the spoil functions, and with them the machine that
// GoodTables starts, run inside the tests.
INSTANTIATE_TEST_SUITE_P(BrokenFiles, CheckFindsFault, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CheckPictureFiles, AcceptsWhatTheDemoReadsAlike) {
  const std::string dir = Scratch("alike");
  // Comments after the third number and extra blank lines read the same.
  std::string pal;
  // i % 64 keeps the first number within 0..63, the range the checker accepts.
  for (int i = 0; i < 256; ++i) pal += std::to_string(i % 64) + " 1 2 # colour " + std::to_string(i) + "\n\n";
  WriteBytes(dir + "/title.PAL", Text(pal));
  WriteBytes(dir + "/AMBER.TAB", GoodTables());
  const ToolRun r = Tool({"check", dir + "/title.PAL", dir + "/AMBER.TAB"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("title.PAL: valid"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("AMBER.TAB: valid"), std::string::npos) << r.out;
  // A longer cache and bytes after the 57th entry are not read: warnings only.
  auto tab = GoodTables();
  // Ten surplus bytes, the number the warning has to give.
  tab.resize(224010, 0);
  WriteBytes(dir + "/AMBER.TAB", tab);
  auto sheet = ReadBytes(Built("AMBER.IMG"));
  sheet.push_back(1);
  WriteBytes(dir + "/AMBER.IMG", sheet);
  // Warnings alone must leave the exit code at 0.
  const ToolRun w = Tool({"check", dir + "/AMBER.TAB", dir + "/AMBER.IMG"});
  EXPECT_EQ(w.code, 0) << w.out;
  EXPECT_NE(w.out.find("warning: 10 bytes after 224,000 are not read"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("warning: 1 bytes after entry 57"), std::string::npos) << w.out;
  std::filesystem::remove_all(dir);
}

TEST(CheckPictureFiles, OneBadFileAmongGoodOnesFails) {
  const std::string dir = Scratch("mixed");
  WriteBytes(dir + "/AMBER.TAB", std::vector<uint8_t>(10));
  // The bad cache stands between two good files, so the sheet's verdict proves that checking goes
  // on after a fault.
  const ToolRun r = Tool({"check", Built("AMBER.pal"), dir + "/AMBER.TAB", Built("AMBER.IMG")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("AMBER.pal: valid"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("AMBER.IMG: valid"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("AMBER.TAB: invalid"), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

TEST(DataToolUsage, ExitCodesAndMessages) {
  // Every path the tool is given is the test's own: copies of the built
  // files and names in a scratch folder, so that no other test's files can
  // change what it reads or finds.
  const std::string dir = Scratch("usage");
  const std::string pal = dir + "/AMBER.pal", img = dir + "/AMBER.IMG", png = dir + "/x.png";
  // copy_file throws if the target exists, so the scratch folder must not already hold these
  // names.
  std::filesystem::copy_file(Built("AMBER.pal"), pal);
  std::filesystem::copy_file(Built("AMBER.IMG"), img);
  // The folder "none" is never created, so reading from it and writing into it both have to fail.
  const std::string missing = dir + "/none/AMBER.IMG";
  struct Use {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  // Wrong usage gives 2, a file that cannot be read or written gives 1, and asking for help gives
  // 0.
  for (const Use& u : std::vector<Use>{
           {{}, 2, "no command given"},
           {{"--help"}, 0, "check FILE..."},
           {{"paint"}, 2, "unknown command \"paint\""},
           {{"check"}, 2, "usage: odemo-data check FILE..."},
           {{"check", "notes.txt"}, 2, "notes.txt: unknown kind of file"},
           {{"info", pal, img}, 2, "usage: odemo-data info FILE"},
           {{"check", missing}, 1, missing + ": cannot be read"},
           {{"sheet", img}, 2, "usage: odemo-data sheet"},
           {{"sheet", img, png, "--palette"}, 2, "--palette needs a palette file"},
           {{"sheet", pal, png}, 2, "expected an image sheet"},
           {{"sheet", img, dir + "/none/x.png"}, 1, dir + "/none/x.png: cannot be written"},
       }) {
    const ToolRun r = Tool(u.args);
    EXPECT_EQ(r.code, u.code) << r.out;
    EXPECT_NE(r.out.find(u.says), std::string::npos) << r.out;
  }
  // The two sheet commands that name this output are refused, and neither may leave a picture
  // behind.
  EXPECT_FALSE(std::filesystem::exists(png));
  std::filesystem::remove_all(dir);
}

// The checker reads a palette as the demo does: a text that stops the demo
// (exit code 106) is one the checker says stops it, and no other.
TEST(DataToolCheck, PaletteVerdictsAreTheDemos) {
  // The two flags are separate because a number out of range is a fault to the checker though the
  // demo loads it: "40000 1 2" has both false.
  struct PaletteCase {
    const char* first_line;
    bool stops;  // the demo stops (and the checker says so)
    bool valid;  // the checker finds no fault at all
  };
  // The last row is one more than the largest signed 32-bit number, so it counts as malformed,
  // where 40000 is merely out of range.
  const PaletteCase kCases[] = {
      {"$3F 0 0", true, false},     // no hexadecimal: a decimal number only
      {"40000 1 2", false, false},  // 32-bit: out of the DAC's range, not malformed
      {"+1 2 3", false, true},
      {"1 2 3.0", true, false},
      {"1 2 2147483648", true, false},
  };
  for (const PaletteCase& c : kCases) {
    SCOPED_TRACE(c.first_line);
    test_support::StartHeadlessMachine();
    test_support::TestFolder folder;
    folder.Enter("palette-verdict");
    std::string text = std::string(c.first_line) + "\n";
    // The other 255 lines are good, so the verdict rests on the first line alone.
    for (int i = 1; i < 256; ++i) text += "1 2 3\n";
    WriteBytes("AMBER.pal", Text(text));
    gfx::GraphicsDaemonInit();
    // The demo reads the file by name from the current folder and the checker gets the full path
    // of the same file, so both must run before the folder is left.
    const int demo = test_support::ExitCodeOf([] { gfx::LoadPaletteFile(gfx::kPaletteFileName); });
    const ToolRun check = Tool({"check", (folder.path() / "AMBER.pal").string()});
    folder.Leave();
    test_support::StopMachine();
    // -1 is the result when the loader returns without ending the program.
    EXPECT_EQ(demo, c.stops ? 106 : -1);
    EXPECT_EQ(check.out.find("exit code 106") != std::string::npos, c.stops) << check.out;
    EXPECT_EQ(check.code, c.valid ? 0 : 1) << check.out;
  }
}

TEST(DataToolUsage, SheetThroughABrokenPaletteFails) {
  const std::string dir = Scratch("badpal");
  // The palette is also far too short, but the report has to name the bad word it meets on the
  // first line.
  WriteBytes(dir + "/bad.pal", Text("1 2 three\n"));
  const ToolRun r = Tool({"sheet", Built("AMBER.IMG"), dir + "/s.png", "--palette", dir + "/bad.pal"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\"three\" is not a whole number"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/s.png"));
  std::filesystem::remove_all(dir);
}

TEST(DataToolInfo, DescribesSizesRangesAndTables) {
  const ToolRun img = Tool({"info", Built("AMBER.IMG")});
  EXPECT_EQ(img.code, 0) << img.out;
  // Sizes are reported as real widths and heights, not as the stored values less one.
  for (const char* text : {" 45 title logo", "73 x 58 image", " 37 wing frame 0", "30 x 20 image",
                           "25 x 40 screen offsets", "40 x 40 lens", "dark cells"})
    EXPECT_NE(img.out.find(text), std::string::npos) << text << "\n" << img.out;
  const ToolRun pal = Tool({"info", Built("AMBER.pal")});
  EXPECT_EQ(pal.code, 0) << pal.out;
  // A run of entries is summed up by its first and last colour.
  EXPECT_NE(pal.out.find("0..15: (0,0,0) -> (0,0,63)"), std::string::npos) << pal.out;
  EXPECT_NE(pal.out.find("224..255: (0,0,0) -> (63,63,63)"), std::string::npos) << pal.out;
  const std::string dir = Scratch("info");
  // The cache is written from the generated tables, unlike the sheet and palette, which are the
  // built files.
  WriteBytes(dir + "/AMBER.TAB", GoodTables());
  const ToolRun tab = Tool({"info", dir + "/AMBER.TAB"});
  EXPECT_EQ(tab.code, 0) << tab.out;
  EXPECT_NE(tab.out.find("table 6: entries"), std::string::npos) << tab.out;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pictures_test
