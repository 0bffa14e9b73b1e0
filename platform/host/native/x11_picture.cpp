#include "platform/host/native/x11_picture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/devices/vga.h"

namespace pc {
namespace {

// Errors of the server while shared memory is set up: a remote server, or
// one that may not attach our segments, answers the attach with one.
bool g_x_error = false;
int NoteXError(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

// Eight pixels, loaded at once, through the colour table. Spelled out
// rather than looped: GCC keeps a loop over k, which takes twice as long.
constexpr int ByteShift(size_t k) { return std::endian::native == std::endian::little ? int(8 * k) : int(8 * (7 - k)); }
template <size_t... K>
void ConvertEight(uint64_t eight, const uint32_t* colours, uint32_t* to, std::index_sequence<K...>) {
  ((to[K] = colours[(eight >> ByteShift(K)) & 255]), ...);
}

}  // namespace

bool X11Picture::Open(Display* display, Window window) {
  Close();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRenderQueryExtension(display, &event_base, &error_base) || !XRenderQueryVersion(display, &major, &minor) ||
      (major == 0 && minor < 6))  // picture transforms and filters
    return false;
  XWindowAttributes attributes;
  // 24 bits of colour in 32-bit pixels, no alpha (a 32-bit visual would show
  // the frame's pixels as transparent).
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.depth != 24 ||
      (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor))
    return false;
  for (unsigned long mask : {attributes.visual->red_mask, attributes.visual->green_mask, attributes.visual->blue_mask})
    if (mask == 0 || std::popcount(mask) > 8) return false;
  XRenderPictFormat* format = XRenderFindVisualFormat(display, attributes.visual);
  if (!format) return false;
  pixels_.assign(kShownBytes, 0);
  image_ = XCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                        reinterpret_cast<char*>(pixels_.data()), kShownWidth, kShownHeight, 32, kShownWidth * 4);
  if (!image_ || image_->bits_per_pixel != 32) {
    if (image_) image_->data = nullptr, XDestroyImage(image_);
    image_ = nullptr;
    return false;
  }
  image_->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  display_ = display;
  window_ = window;
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  pixmap_ = XCreatePixmap(display, window, kShownWidth, kShownHeight, unsigned(depth_));
  gc_ = XCreateGC(display, pixmap_, 0, nullptr);
  source_ = XRenderCreatePicture(display, pixmap_, format, 0, nullptr);
  target_ = XRenderCreatePicture(display, window, format, 0, nullptr);
  XRenderSetPictureFilter(display, source_, FilterNearest, nullptr, 0);
  width_ = height_ = 0;
  area_w_ = area_h_ = 0;
  OpenSharedMemory();
  return true;
}

void X11Picture::OpenSharedMemory() {
  if (std::getenv("ODEMO_NO_MITSHM") || !XShmQueryExtension(display_)) return;
  XSync(display_, False);  // earlier errors go to the handler they belong to
  g_x_error = false;
  XErrorHandler previous = XSetErrorHandler(NoteXError);
  bool ok = true;
  for (Segment& s : shared_) {
    s.image = XShmCreateImage(display_, visual_, unsigned(depth_), ZPixmap, nullptr, &s.info, kShownWidth,
                              kShownHeight);
    if (!s.image || s.image->bits_per_pixel != 32 || s.image->bytes_per_line != kShownWidth * 4) {
      ok = false;
      break;
    }
    s.image->byte_order = image_->byte_order;
    s.info.shmid = shmget(IPC_PRIVATE, kShownBytes * 4, IPC_CREAT | 0600);
    void* at = s.info.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(s.info.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      ok = false;
      break;
    }
    s.info.shmaddr = s.image->data = static_cast<char*>(at);
    s.info.readOnly = True;
    s.attached = XShmAttach(display_, &s.info);
    ok = ok && s.attached;
  }
  XSync(display_, False);
  // Marked for removal now, the segments go when both sides have let go of
  // them, however the program ends.
  for (Segment& s : shared_)
    if (s.info.shmid >= 0) shmctl(s.info.shmid, IPC_RMID, nullptr);
  // A server that shares the segment's number but not its memory (another
  // IPC namespace) would show other bytes: each segment must read back.
  for (int k = 0; ok && !g_x_error && k < 2; ++k) {
    const uint32_t probe = Pixel(uint8_t(0x5A + k), 0xC3, uint8_t(0x96 - k));
    std::memcpy(shared_[k].image->data, &probe, 4);
    XShmPutImage(display_, pixmap_, gc_, shared_[k].image, 0, 0, 0, 0, 1, 1, False);
    XImage* back = XGetImage(display_, pixmap_, 0, 0, 1, 1, AllPlanes, ZPixmap);
    const unsigned long mask = visual_->red_mask | visual_->green_mask | visual_->blue_mask;
    ok = back && (XGetPixel(back, 0, 0) & mask) == (probe & mask);
    if (back) XDestroyImage(back);
  }
  ok = ok && !g_x_error;
  // Detaching a segment the server refused is an error too: still ours.
  if (!ok) CloseSharedMemory();
  XSetErrorHandler(previous);
  if (ok) completion_type_ = XShmGetEventBase(display_) + ShmCompletion;
}

void X11Picture::CloseSharedMemory() {
  bool detached = false;
  for (Segment& s : shared_)
    if (s.attached) {
      XShmDetach(display_, &s.info);
      s.attached = false;
      detached = true;
    }
  if (detached) XSync(display_, False);  // the server has let go before we do
  for (Segment& s : shared_) {
    if (s.info.shmaddr) shmdt(s.info.shmaddr);
    if (s.image) {
      s.image->data = nullptr;
      XDestroyImage(s.image);
    }
    s = Segment();
  }
  completion_type_ = -1;
}

bool X11Picture::ServerRead(const Segment& segment) const {
  return segment.last_put == 0 || LastKnownRequestProcessed(display_) >= segment.last_put;
}

X11Picture::Segment* X11Picture::FreeSegment() {
  if (!SharesMemory()) return nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 2; ++k) {
      const int i = (next_segment_ + k) % 2;
      if (ServerRead(shared_[i])) {
        next_segment_ = (i + 1) % 2;
        return &shared_[i];
      }
    }
    // The server's notes may wait unread on the connection.
    XEventsQueued(display_, QueuedAfterReading);
    DropCompletions();
  }
  return nullptr;
}

void X11Picture::DropCompletions() {
  if (completion_type_ < 0) return;
  XEvent e;
  while (XQLength(display_) > 0 && XCheckTypedEvent(display_, completion_type_, &e)) {
  }
}

void X11Picture::Close() {
  if (!display_) return;
  CloseSharedMemory();
  XRenderFreePicture(display_, target_);
  XRenderFreePicture(display_, source_);
  XFreeGC(display_, gc_);
  XFreePixmap(display_, pixmap_);
  image_->data = nullptr;  // pixels_ owns it
  XDestroyImage(image_);
  image_ = nullptr;
  display_ = nullptr;
}

uint32_t X11Picture::Pixel(uint8_t r, uint8_t g, uint8_t b) const {
  auto place = [](uint8_t v, unsigned long mask) {
    const int shift = std::countr_zero(mask), bits = std::popcount(mask);
    return uint32_t((static_cast<unsigned long>(v) >> (8 - bits)) << shift);
  };
  return place(r, visual_->red_mask) | place(g, visual_->green_mask) | place(b, visual_->blue_mask);
}

void X11Picture::Layout(int width, int height, int area_x, int area_y, int area_w, int area_h) {
  if (!display_) return;
  width_ = width, height_ = height;
  area_x_ = area_x, area_y_ = area_y, area_w_ = area_w, area_h_ = area_h;
  whole_ = true;
  if (area_w_ <= 0 || area_h_ <= 0) return;
  // The transform maps the area onto the frame, in 16.16 fixed point,
  // rounded: the server then samples the same pixel as exact arithmetic
  // would (no window pixel's centre falls that close to a picture pixel's
  // edge).
  auto fixed = [](int n, int d) { return XFixed((int64_t(n) * 65536 + d / 2) / d); };
  XTransform scale{{{fixed(kShownWidth, area_w_), 0, 0}, {0, fixed(kShownHeight, area_h_), 0}, {0, 0, fixed(1, 1)}}};
  XRenderSetPictureTransform(display_, source_, &scale);
  const XRenderColor black{0, 0, 0, 0xFFFF};
  XRenderFillRectangle(display_, PictOpSrc, target_, &black, 0, 0, unsigned(width_), unsigned(height_));
}

void X11Picture::Draw(const DisplayFrame& frame) {
  if (!display_) return;
  const bool whole = whole_;
  whole_ = false;
  if (area_w_ <= 0 || area_h_ <= 0) return;
  const bool same_colours = !whole && frame.dac == drawn_dac_;
  if (!same_colours) {
    for (size_t i = 0; i < 256; ++i)
      colours_[i] = Pixel(DacTo8(frame.dac[3 * i]), DacTo8(frame.dac[3 * i + 1]), DacTo8(frame.dac[3 * i + 2]));
    drawn_dac_ = frame.dac;
  }
  // Only the rows converted here are sent, from where they were converted:
  // a segment the server has read, or else the socket's image.
  Segment* segment = FreeSegment();
  uint32_t* out = segment ? reinterpret_cast<uint32_t*>(segment->image->data) : pixels_.data();
  // Each run of changed rows goes to the server and is scaled into the
  // window rows that sample it (at their centres), and a row more each side.
  auto send = [&](int first, int last) {
    const unsigned rows = unsigned(last - first + 1);
    if (segment) {
      segment->last_put = NextRequest(display_);
      XShmPutImage(display_, pixmap_, gc_, segment->image, 0, first, 0, first, kShownWidth, rows, True);
    } else {
      XPutImage(display_, pixmap_, gc_, image_, 0, first, 0, first, kShownWidth, rows);
    }
    const int top = std::max(0, int(int64_t(first) * area_h_ / kShownHeight) - 1);
    const int bottom = std::min(area_h_, int((int64_t(last + 1) * area_h_ + kShownHeight - 1) / kShownHeight) + 1);
    XRenderComposite(display_, PictOpSrc, source_, None, target_, 0, top, 0, 0, area_x_, area_y_ + top,
                     unsigned(area_w_), unsigned(bottom - top));
  };
  int first = -1, last = -1;
  for (int row = 0; row < kShownHeight; ++row) {
    const size_t at = size_t(row) * kShownWidth;
    const uint8_t* from = frame.pixels.data() + at;
    if (same_colours && std::memcmp(from, drawn_.data() + at, kShownWidth) == 0) continue;
    std::memcpy(drawn_.data() + at, from, kShownWidth);
    // Eight pixels to a load.
    uint32_t* to = out + at;
    static_assert(kShownWidth % 8 == 0);
    for (size_t x = 0; x < size_t(kShownWidth); x += 8) {
      uint64_t eight;
      std::memcpy(&eight, from + x, 8);
      ConvertEight(eight, colours_, to + x, std::make_index_sequence<8>());
    }
    if (first >= 0 && row > last + 1) {
      send(first, last);
      first = -1;
    }
    if (first < 0) first = row;
    last = row;
  }
  if (first < 0) return;
  send(first, last);
  XFlush(display_);
}

bool X11Picture::Read(int* width, int* height, std::vector<uint8_t>* rgb) {
  if (!display_ || width_ <= 0 || height_ <= 0) return false;
  // A window partly off the screen cannot be read: the server answers with
  // an error, which must not end the program as Xlib's handler would.
  XSync(display_, False);
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XImage* shown = XGetImage(display_, window_, 0, 0, unsigned(width_), unsigned(height_), AllPlanes, ZPixmap);
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (!shown) return false;
  *width = width_;
  *height = height_;
  rgb->assign(size_t(width_) * size_t(height_) * 3, 0);
  auto channel = [](unsigned long p, unsigned long mask) {
    const unsigned long v = (p & mask) >> std::countr_zero(mask);
    return uint8_t(v << (8 - std::popcount(mask)));
  };
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const unsigned long p = XGetPixel(shown, x, y);
      uint8_t* out = &(*rgb)[(size_t(y) * size_t(width_) + size_t(x)) * 3];
      out[0] = channel(p, visual_->red_mask);
      out[1] = channel(p, visual_->green_mask);
      out[2] = channel(p, visual_->blue_mask);
    }
  XDestroyImage(shown);
  return true;
}

}  // namespace pc
