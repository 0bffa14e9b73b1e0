// Pixel art as text: pictures drawn as character grids with a colour key.
//
//   # a comment (outside grids)
//   key . 0              a key for every picture of the file from here on
//   image NAME [wrap]    starts a picture; wrap: shading sees it as a tile
//   key o 16             this picture's own key: the character stands for 16
//   key R shade 50 63    a shaded region: 50 at its darkest, 63 at its
//                        brightest, lit from the top left
//   key R shade 50 63 over kw   the same, its region taking in the pixels
//                        drawn over it in k and w
//   grid                 then the rows, all of one length, until "end"
//   end
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace imgdata {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row by row
  std::string origin;           // "file:line" of its "image" line

  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

using PictureSet = std::map<std::string, Picture>;

// Reads every picture of one file into `set`. Returns false and sets `error`
// ("file:line: what") on the first mistake; a name used twice is a mistake.
bool ReadPictureFile(const std::string& path, PictureSet& set, std::string& error);

// The value of a shaded pixel: lo at the bottom-right edge of its region, hi
// at the top-left edge. toLight / fromLight: same-character runs counted up
// plus left, and down plus right.
int ShadeValue(int lo, int hi, int toLight, int fromLight);

// The picture mirrored left to right.
Picture Flipped(const Picture& p);

}  // namespace imgdata
