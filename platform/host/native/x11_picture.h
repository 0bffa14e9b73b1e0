// The picture on an X window through the X server's RENDER extension: the
// 320 x 200 frame goes to the server as it is, and the server scales it into
// the window's 4:3 area (nearest pixel, so sharp). The program then writes
// 256,000 bytes for a whole new frame instead of every pixel of the window.
// On a local server the rows go through shared memory (MIT-SHM), two
// segments in turn, so that a frame is not copied through the socket; else,
// or with ODEMO_NO_MITSHM set, or while the server has yet to read both
// segments, through the socket.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/devices/display.h"

namespace pc {

class X11Picture {
 public:
  ~X11Picture() { Close(); }
  // False where the server has no RENDER or the window's visual is not one
  // of 24-bit colour in 32-bit pixels; nothing is left open then.
  bool Open(Display* display, Window window);
  void Close();
  bool IsOpen() const { return display_ != nullptr; }
  // A window of width x height with the picture in the area given: clears
  // the window; the next Draw draws the whole picture.
  void Layout(int width, int height, int area_x, int area_y, int area_w, int area_h);
  // Shows the frame: the rows that changed since the last one drawn.
  void Draw(const DisplayFrame& frame);
  // What the window shows, as RGB triples.
  bool Read(int* width, int* height, std::vector<uint8_t>* rgb);
  // Takes from Xlib's queue the server's notes that it has read a segment:
  // they are this picture's, not the window's events.
  void DropCompletions();
  bool SharesMemory() const { return shared_[0].image != nullptr; }

 private:
  struct Segment {
    XShmSegmentInfo info{0, -1, nullptr, False};  // shmid -1: none made
    XImage* image = nullptr;
    bool attached = false;
    unsigned long last_put = 0;  // the request that last read it (0: none)
  };
  uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b) const;
  void OpenSharedMemory();
  void CloseSharedMemory();
  bool ServerRead(const Segment& segment) const;
  Segment* FreeSegment();

  Display* display_ = nullptr;
  Window window_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  Pixmap pixmap_ = 0;
  GC gc_ = nullptr;
  Picture source_ = 0, target_ = 0;
  XImage* image_ = nullptr;
  std::vector<uint32_t> pixels_;  // the frame in the visual's pixels, image_'s data
  Segment shared_[2];
  int next_segment_ = 0;
  int completion_type_ = -1;
  int width_ = 0, height_ = 0;  // the window's, as last laid out
  int area_x_ = 0, area_y_ = 0, area_w_ = 0, area_h_ = 0;
  bool whole_ = false;  // the next Draw draws every row
  std::array<uint8_t, kShownBytes> drawn_{};
  DacTable drawn_dac_{};
  uint32_t colours_[256] = {};
};

}  // namespace pc
