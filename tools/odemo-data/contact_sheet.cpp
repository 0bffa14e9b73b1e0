// sheet: every image of "AMBER.IMG" on one labelled contact sheet.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>

#include "tools/odemo-data/image_sheet_entries.h"
#include "tools/odemo-data/picture_files.h"
#include "tools/odemo-data/png_out.h"
#include "tools/odemo-data/tiny_font.h"

namespace datatool {
namespace {

constexpr int kSheetWidth = 800;
constexpr int kMargin = 12;
constexpr int kLabelScale = 2;
// The 6 extra pixels are the 2 that Label leaves above the text and 4 below it.
constexpr int kLabelHeight = kGlyphHeight * kLabelScale + 6;
constexpr uint8_t kBack[3] = {24, 24, 30};

// A picture of palette indices the size of the screen, drawn with lines so
// that what the drifter blocks do to it shows.
struct TestScreen {
  // Longer than the 64000 pixels of the screen so that any 16-bit offset from a drifter block is a
  // valid index; what lies past the screen stays 0.
  std::vector<uint8_t> px = std::vector<uint8_t>(65536, 0);
  TestScreen() {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        uint8_t v;
        // Grid lines every 6 pixels get 111, and the fill between them stays within 22..94, so the
        // lines stand out. At (13, 7) the fill is 16 * (1 + 1) + 6 + 27 % 9 = 38.
        if (x % 6 == 0 || y % 6 == 0) v = 111;
        else v = static_cast<uint8_t>(16 * (1 + (x / 12 + y / 12) % 5) + 6 + (x + 2 * y) % 9);
        px[static_cast<size_t>(y * 320 + x)] = v;
      }
  }
};

// The block's place on the test screen.
constexpr int kBlockX = 140, kBlockY = 60;
constexpr int kLargeIcon = 256;  // the icon small ones are scaled down from

// The canvas that the sections draw on. Palette indices become RGB in Index, through whichever
// palette is current. The palette is held by pointer, so it must outlive its use here.
class Sheet {
 public:
  Sheet(const Palette& pal, int height) : pal_(&pal), img_(kSheetWidth, height, kBack[0], kBack[1], kBack[2]) {}
  // The palette of the pictures drawn from now on.
  void UsePalette(const Palette& pal) { pal_ = &pal; }

  RgbImage& Image() { return img_; }

  // Each set glyph pixel becomes a scale x scale square, and the advance between characters is
  // scaled with it.
  void Text(int x, int y, const std::string& text, int scale, uint8_t grey) {
    for (size_t i = 0; i < text.size(); ++i)
      for (int gy = 0; gy < kGlyphHeight; ++gy)
        for (int gx = 0; gx < kGlyphWidth; ++gx)
          if (GlyphPixel(text[i], gx, gy))
            Fill(x + (static_cast<int>(i) * kGlyphAdvance + gx) * scale, y + gy * scale, scale, scale,
                 grey, grey, grey);
  }
  void Fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) img_.Set(x + i, y + j, r, g, b);
  }
  void Index(int x, int y, int scale, uint8_t v) {
    const Rgb& c = (*pal_)[v];
    // Stretches a 6-bit DAC level to 8 bits with rounding: 0 gives 0, 32 gives 130 and 63 gives
    // 255.
    auto up = [](uint8_t d) { return static_cast<uint8_t>(((d & 63) * 255 + 31) / 63); };
    Fill(x, y, scale, scale, up(c[0]), up(c[1]), up(c[2]));
  }
  // A checkerboard where an image is transparent.
  void Checker(int x, int y, int w, int h) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        // Squares of 4 pixels in two greys, slightly blue, counted from the image's own corner.
        const uint8_t g = ((i / 4 + j / 4) & 1) ? 58 : 44;
        img_.Set(x + i, y + j, g, g, static_cast<uint8_t>(g + 6));
      }
  }
  // An image at `scale`, its pixels 0 left as they are.
  void Pixels(int x, int y, const ImageView& v, int scale, uint8_t offset) {
    for (int j = 0; j < v.height; ++j)
      for (int i = 0; i < v.width; ++i)
        if (v.At(i, j) != 0)
          Index(x + i * scale, y + j * scale, scale, static_cast<uint8_t>(v.At(i, j) + offset));
  }
  // An image at `scale`; pixel 0 transparent (on a checkerboard) unless `opaque`.
  void Picture(int x, int y, const ImageView& v, int scale, uint8_t offset, bool opaque) {
    // Opaque images get a ground of palette colour 0 first; Pixels then draws the rest over either
    // ground.
    if (opaque) {
      for (int j = 0; j < v.height; ++j)
        for (int i = 0; i < v.width; ++i) Index(x + i * scale, y + j * scale, scale, 0);
    } else {
      Checker(x, y, v.width * scale, v.height * scale);
    }
    Pixels(x, y, v, scale, offset);
  }
  // A "?" box for an entry that cannot be drawn.
  void Broken(int x, int y, int w, int h) {
    Fill(x, y, w, h, 90, 20, 20);
    Text(x + w / 2 - 3, y + h / 2 - 5, "?", 2, 230);
  }

 private:
  const Palette* pal_;
  RgbImage img_;
};

// Places cells left to right, wrapping at the sheet's width.
class Flow {
 public:
  // The first row starts at top. Cells advance x_ and raise rowHeight_, and y_ moves on only when
  // a row is closed or a section title is placed.
  explicit Flow(int top) : y_(top) {}
  // Closes the open row first, so a title never lands beside cells. With a null sheet only the
  // space is counted.
  void Section(Sheet* s, const std::string& title) {
    Break();
    y_ += 6;
    if (s) s->Text(kMargin, y_, title, kLabelScale, 200);
    y_ += kLabelHeight + 2;
  }
  // A cell of w x h plus its label below; returns its top-left corner.
  std::pair<int, int> Cell(int w, int h) {
    // The first cell of a row is never wrapped, however wide it is. Cells 80 wide start at 12, 102
    // and so on up to 642; a ninth at 732 would end at 812, past 788, so it starts a new row.
    if (x_ > kMargin && x_ + w > kSheetWidth - kMargin) Break();
    const std::pair<int, int> at{x_, y_};
    x_ += w + 10;
    // The row becomes as high as its tallest cell, with room for the label and a gap.
    rowHeight_ = std::max(rowHeight_, h + kLabelHeight + 4);
    return at;
  }
  void Break() {
    // An empty row adds no height, so calling Break twice in a row does no harm.
    if (x_ > kMargin) y_ += rowHeight_;
    x_ = kMargin;
    rowHeight_ = 0;
  }
  // Closes the last row before measuring, as its height is not yet part of y_.
  int Bottom() {
    Break();
    return y_ + kMargin;
  }

 private:
  int x_ = kMargin, y_;
  int rowHeight_ = 0;
};

using Drawer = std::function<void(Sheet*, Flow&)>;

void Label(Sheet* s, int x, int y, const std::string& text) {
  if (s) s->Text(x, y + 2, text, kLabelScale, 170);
}

// The palettes of a sheet: the show's (or the one asked for) for the show's
// pictures, the title screen's for the logo.
struct SheetPalettes {
  Palette show, title;
  std::string title_name;
};

// Runs once with a null sheet to measure and once to draw. Both passes must make the same calls on
// flow, or the image height will not match; that is why each Cell call comes before the test of s.
void DrawAll(Sheet* s, Flow& flow, const std::vector<SheetEntry>& entries, const std::string& title,
             const SheetPalettes& pals) {
  static const TestScreen test;
  if (s) s->Text(kMargin, kMargin, title, kLabelScale, 235);

  flow.Section(s, "KIND IMAGES 0-35 (1X AND 2X)");
  for (int k = 0; k < kKindEntries; ++k) {
    ImageView v;
    const bool ok = ViewImage(entries[k], v);
    // Room for the image at 1x, a gap of 4 and the image at 2x: 20 x 20 needs 64 x 40. An entry
    // that cannot be read keeps a 40 x 40 box.
    const int w = ok ? v.width * 3 + 4 : 40, h = ok ? v.height * 2 : 40;
    auto [x, y] = flow.Cell(std::max(w, 24), h);
    if (!s) continue;
    if (ok) {
      s->Picture(x, y, v, 1, 0, false);
      s->Picture(x + v.width + 4, y, v, 2, 0, false);
    } else {
      s->Broken(x, y, w, h);
    }
    Label(s, x, y + h, "K" + std::to_string(k));
  }

  flow.Section(s, "KINDS 0-26 AS THE SPRAY DRAWS THEM (4X, ONE RAMP DOWN)");
  for (int k = 0; k < kKindsUsed; ++k) {
    ImageView v;
    // An image over 20 x 20 is shown as broken here, even though the section above draws it.
    const bool ok = ViewImage(entries[k], v) && v.width <= 20 && v.height <= 20;
    auto [x, y] = flow.Cell(ok ? v.width * 4 : 40, ok ? v.height * 4 : 40);
    if (!s) continue;
    // Adding 240 to a byte is the same as taking away 16, which moves each pixel one ramp down: 40
    // becomes 280 - 256 = 24.
    if (ok) s->Picture(x, y, v, 4, 240, false);
    else s->Broken(x, y, 40, 40);
    Label(s, x, y + (ok ? v.height * 4 : 40), "K" + std::to_string(k));
  }

  flow.Section(s, "WING FRAMES 0-2 (2X), AND SPRITES: WINGS AT X, KIND AT X+30");
  for (int f = 0; f < 3; ++f) {
    ImageView v;
    // The entries are indexed from 0: wings start at 36, tiles at 39, the logo is 44 and drifter
    // block d is 44 + d.
    const bool ok = ViewImage(entries[36 + f], v);
    auto [x, y] = flow.Cell(ok ? v.width * 2 : 40, ok ? v.height * 2 : 40);
    if (!s) continue;
    if (ok) s->Picture(x, y, v, 2, 0, false);
    else s->Broken(x, y, 40, 40);
    Label(s, x, y + (ok ? v.height * 2 : 40), "W" + std::to_string(f));
  }
  // The combined sprites start on a row of their own, below the single frames.
  flow.Break();
  // The wings run forth and back, so the middle frame comes up twice in each cycle of four.
  static const int kFrames[4] = {0, 1, 2, 1};
  for (int n = 0; n < 8; ++n) {
    // Steps through every third kind to show a spread of them: n = 7 gives kind 21 with frame 1.
    const int kind = n * 3 % kKindsUsed, frame = kFrames[n % 4];
    ImageView wing, body;
    const bool ok = ViewImage(entries[36 + frame], wing) && ViewImage(entries[kind], body);
    // The body starts 30 pixels in, which is 60 at 2x; a body 20 wide makes the cell 100 wide.
    const int w = ok ? (30 + body.width) * 2 : 40;
    const int h = ok ? std::max(wing.height, body.height) * 2 : 40;
    auto [x, y] = flow.Cell(w, h);
    if (!s) continue;
    if (!ok) {
      s->Broken(x, y, w, h);
      continue;
    }
    // One checkerboard lies under both parts, and both are drawn with Pixels. Using Picture for
    // the body would lay a second ground over any wing pixels beneath it.
    s->Checker(x, y, w, h);
    s->Pixels(x, y, wing, 2, 0);
    s->Pixels(x + 60, y, body, 2, 0);
    Label(s, x, y + h, "W" + std::to_string(frame) + "+K" + std::to_string(kind));
  }

  flow.Section(s, "TILES 0-4 (2X, AND LAID AS WALLPAPER AT COLOUR OFFSETS 0 AND 48)");
  for (int t = 0; t < 5; ++t) {
    ImageView v;
    const bool ok = ViewImage(entries[39 + t], v);
    // The tile at 2x, a gap of 10 and a wallpaper of six tiles by three: a 20 x 20 tile takes 170
    // x 60.
    const int w = ok ? v.width * 2 + 10 + v.width * 6 : 40, h = ok ? std::max(v.height * 3, v.height * 2) : 40;
    auto [x, y] = flow.Cell(w, h);
    if (!s) continue;
    if (!ok) {
      s->Broken(x, y, 40, 40);
      continue;
    }
    s->Picture(x, y, v, 2, 0, false);
    const int wx = x + v.width * 2 + 10;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 6; ++i)
        s->Picture(wx + i * v.width, y + j * v.height, v, 1, i < 3 ? 0 : 48, false);
    Label(s, x, y + h, "T" + std::to_string(t));
  }

  flow.Section(s, "TITLE LOGO (2X, THROUGH " + pals.title_name + " AS THE TITLE SCREEN SHOWS IT)");
  {
    ImageView v;
    const bool ok = ViewImage(entries[44], v) && v.width <= 320 && v.height <= 200;
    auto [x, y] = flow.Cell(ok ? v.width * 2 : 40, ok ? v.height * 2 : 40);
    if (s) {
      // The logo alone is drawn with the title palette; the show's is put back below, before the
      // drifter blocks need it.
      s->UsePalette(pals.title);
      if (ok) s->Picture(x, y, v, 2, 0, true);
      else s->Broken(x, y, 40, 40);
      s->UsePalette(pals.show);
      Label(s, x, y + (ok ? v.height * 2 : 40), "LOGO");
    }
  }

  flow.Section(s, "DRIFTER BLOCKS 1-12 (2X, OVER A TEST PICTURE)");
  for (int d = 1; d <= 12; ++d) {
    const SheetEntry& e = entries[44 + d];
    std::string label = "D";
    label += std::to_string(d);
    auto [x, y] = flow.Cell(80, 80);
    if (!s) continue;
    // The test pixel under row r, column c of the block; its corner is at offset 60 * 320 + 140 =
    // 19340.
    auto cell = [&](int r, int c) { return test.px[static_cast<size_t>((kBlockY + r) * 320 + kBlockX + c)]; };
    ImageView v;
    bool ok = true;
    if (d <= 3) {
      ok = ViewImage(e, v) && v.width <= 40 && v.height <= 40;
      if (ok && d <= 2) {
        for (int r = 0; r < 40; ++r)
          for (int c = 0; c < 40; ++c) {
            // Outside a picture smaller than the block the value is 0, and XOR with 0 leaves the
            // screen as it is.
            const uint8_t p = r < v.height && c < v.width ? v.At(c, r) : 0;
            s->Index(x + 2 * c, y + 2 * r, 2, static_cast<uint8_t>(cell(r, c) ^ p));
          }
        label += " XOR";
      } else if (ok) {
        s->Picture(x, y, v, 2, 0, false);
        label += " SPARE";
      }
    } else if (d <= 5) {
      const int rows = d == 4 ? 25 : 40;
      // Each row holds 40 words, or 80 bytes, so the tables need 2000 and 3200 bytes. A missing
      // entry has 0 available and is never read through its null block pointer.
      ok = e.available >= static_cast<size_t>(rows) * 80;
      for (int r = 0; ok && r < rows; ++r)
        for (int c = 0; c < 40; ++c) {
          const uint16_t w = support::Load16(e.block + 2 * (r * 40 + c));
          // The word is an absolute screen offset to fetch the pixel from; 0 keeps the pixel
          // already there.
          s->Index(x + 2 * c, y + 2 * r, 2, w == 0 ? cell(r, c) : test.px[w]);
        }
      label += " OFFSETS";
    } else {
      ok = e.available >= 3200;
      for (int r = 0; ok && r < 40; ++r)
        for (int c = 0; c < 40; ++c) {
          const uint16_t w = support::Load16(e.block + 2 * (r * 40 + c));
          // Lens words are added to the pixel's own offset and wrap at 16 bits, which allows steps
          // back: at the block's corner 65535 gives 19339, the pixel to the left.
          const auto at = static_cast<uint16_t>((kBlockY + r) * 320 + kBlockX + c + w);
          // 32000 is a marker for colour 0, not a displacement.
          s->Index(x + 2 * c, y + 2 * r, 2, w == 32000 ? 0 : test.px[at]);
        }
      label += " LENS";
    }
    if (!ok) s->Broken(x, y, 80, 80);
    Label(s, x, y + 80, label);
  }
}

}  // namespace

// Picks the palette for the logo: the file asked for, else AMBER.pal beside the sheet, else the
// show's palette. Finding no file still counts as success; false means that the chosen file could
// not be loaded, with the reason in why.
bool TitlePalette(const std::string& sheetPath, const std::string& palettePath, Palette& pal,
                  std::string& name, std::string& why) {
  pal = ShowPalette();
  std::string path = palettePath;
  if (path.empty()) {
    // The palette file the demo loads beside its image sheet, in any case.
    std::error_code ec;
    // A sheet path without a directory has an empty parent, so the current directory is searched
    // instead.
    const std::filesystem::path dir = std::filesystem::path(sheetPath).parent_path();
    for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec))
      if (strcasecmp(e.path().filename().c_str(), "AMBER.pal") == 0) path = e.path().string();
    if (path.empty()) {
      name = "THE SHOW'S FIRST PALETTE (NO AMBER.PAL BESIDE THE SHEET)";
      return true;
    }
  }
  name = std::filesystem::path(path).filename().string();
  // The cast matters because toupper is undefined for negative values, which a plain char may
  // hold.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return LoadPaletteFile(path, pal, why);
}

// A palette asked for serves both the show's pictures and the logo. Returns 0, or 1 after a
// message on err.
int DrawContactSheet(const std::string& sheetPath, const std::string& pngPath,
                     const std::string& palettePath, std::ostream& out, std::ostream& err) {
  std::vector<uint8_t> file;
  if (!ReadFileBytes(sheetPath, file)) {
    err << "odemo-data: " << sheetPath << ": cannot be read\n";
    return 1;
  }
  SheetPalettes pals;
  pals.show = ShowPalette();
  std::string why;
  if ((!palettePath.empty() && !LoadPaletteFile(palettePath, pals.show, why)) ||
      !TitlePalette(sheetPath, palettePath, pals.title, pals.title_name, why)) {
    err << "odemo-data: " << why << "\n";
    return 1;
  }
  size_t used = 0;
  // The entries point into file, so it must stay alive and unchanged until the drawing is done.
  const auto entries = SplitSheet(file, used);
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  const std::string title = sheetPath.substr(sheetPath.find_last_of('/') + 1) + " - PALETTE: " +
                            (palettePath.empty() ? std::string("THE SHOW'S FIRST")
                                                 : palettePath.substr(palettePath.find_last_of('/') + 1));
  // The measuring pass starts at the same height as the drawing pass below, under the title line,
  // and its Bottom sets the height of the image.
  Flow measure(kMargin + kLabelHeight);
  DrawAll(nullptr, measure, entries, title, pals);
  Sheet sheet(pals.show, measure.Bottom());
  Flow flow(kMargin + kLabelHeight);
  DrawAll(&sheet, flow, entries, title, pals);
  if (!WritePng(pngPath, sheet.Image(), why)) {
    err << "odemo-data: " << why << "\n";
    return 1;
  }
  out << pngPath << ": contact sheet of " << sheetPath << ", " << sheet.Image().width << " x "
      << sheet.Image().height << "\n";
  return 0;
}

namespace {

// `big` scaled down to size x size, each pixel the area-weighted mean of
// what it covers; colours weighted by their opacity, so that the transparent
// background does not darken the edges.
RgbImage ScaledDown(const RgbImage& big, int size) {
  RgbImage small(size, size, 0, 0, 0);
  // Alpha starts at 0, so the pixels skipped below stay transparent.
  small.alpha.assign(static_cast<size_t>(size) * size, 0);
  // The step comes from the width alone and serves both axes, so big must be square. From 256 to
  // 48 it is 5.33: pixel 0 covers columns 0 to 4 and a third of column 5, and pixel 1 takes the
  // rest of column 5.
  const double step = double(big.width) / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double sum[3] = {0, 0, 0}, opacity = 0;
      for (int sy = int(y * step); sy < std::min(big.height, int(std::ceil((y + 1) * step))); ++sy)
        for (int sx = int(x * step); sx < std::min(big.width, int(std::ceil((x + 1) * step))); ++sx) {
          // The width of the overlap between this source pixel and the target pixel, from 0 to 1;
          // wy is the same for the height.
          const double wx = std::min<double>(sx + 1, (x + 1) * step) - std::max<double>(sx, x * step);
          const double wy = std::min<double>(sy + 1, (y + 1) * step) - std::max<double>(sy, y * step);
          const size_t i = static_cast<size_t>(sy) * big.width + sx;
          const double w = wx * wy * big.alpha[i] / 255.0;
          for (int c = 0; c < 3; ++c) sum[c] += w * big.rgb[3 * i + c];
          opacity += w;
        }
      // Nothing opaque was covered, and going on would divide by zero.
      if (opacity <= 0) continue;
      auto level = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
      small.Set(x, y, level(sum[0] / opacity), level(sum[1] / opacity), level(sum[2] / opacity));
      // Opacity is averaged over the full step x step area, so a half-covered pixel gets an alpha
      // of 128.
      small.alpha[static_cast<size_t>(y) * size + x] = level(opacity / (step * step) * 255);
    }
  return small;
}

}  // namespace

// Draws the logo centred on a transparent square, with the colours that TitlePalette picks.
int DrawIcon(const std::string& sheetPath, const std::string& pngPath, const std::string& palettePath,
             int size, std::ostream& out, std::ostream& err) {
  std::vector<uint8_t> file;
  if (!ReadFileBytes(sheetPath, file)) {
    err << "odemo-data: " << sheetPath << ": cannot be read\n";
    return 1;
  }
  Palette pal;
  std::string name, why;
  if (!TitlePalette(sheetPath, palettePath, pal, name, why)) {
    err << "odemo-data: " << why << "\n";
    return 1;
  }
  size_t used = 0;
  const auto entries = SplitSheet(file, used);
  ImageView v;
  if (entries.size() < 45 || !ViewImage(entries[44], v)) {
    err << "odemo-data: " << sheetPath << ": the title logo is missing or incomplete\n";
    return 1;
  }
  // The logo's pixels as whole squares, centred; colour 0 is transparent.
  // Where squares of two pixels or more do not fit, the 256-pixel icon is
  // drawn and scaled down: the logo fills small icons as it fills that one.
  const int final_size = size;
  // A 73 x 58 logo fits only once into 128, so that icon is drawn at 256 with squares of 3 pixels,
  // 219 x 174 in all, and scaled down. At 160 it fits twice and is drawn directly.
  if (std::min(size / v.width, size / v.height) < 2) size = kLargeIcon;
  // At least 1, so that a logo wider or higher than the icon does not make the scale 0; its outer
  // parts then fall outside.
  const int scale = std::max(1, std::min(size / v.width, size / v.height));
  RgbImage icon(size, size, 0, 0, 0);
  icon.alpha.assign(static_cast<size_t>(size) * size, 0);
  const int x0 = (size - v.width * scale) / 2, y0 = (size - v.height * scale) / 2;
  // Repeats the top two bits at the bottom so that the full range is reached: 63 gives 255 and 32
  // gives 130.
  auto up = [](uint8_t d) { return static_cast<uint8_t>(((d & 63) << 2) | ((d & 63) >> 4)); };
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int i = (x - x0) / scale, j = (y - y0) / scale;
      // The tests against x0 and y0 are needed because division rounds towards zero: just left of
      // the logo -1 / 3 is 0 and would pass as column 0. The bounds must also come before At,
      // which does not check them.
      if (x < x0 || y < y0 || i >= v.width || j >= v.height || v.At(i, j) == 0) continue;
      const Rgb& c = pal[v.At(i, j)];
      icon.Set(x, y, up(c[0]), up(c[1]), up(c[2]));
      icon.alpha[static_cast<size_t>(y) * size + x] = 255;
    }
  if (final_size != size) icon = ScaledDown(icon, final_size);
  if (!WritePng(pngPath, icon, why)) {
    err << "odemo-data: " << why << "\n";
    return 1;
  }
  out << pngPath << ": icon of " << final_size << " x " << final_size << " from the title logo\n";
  return 0;
}

}  // namespace datatool
