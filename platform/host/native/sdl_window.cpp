// The window: display memory through the DAC, on the 4:3 shape of a VGA
// monitor, with the keyboard feeding the BIOS.
//
// Keys: characters go into the keyboard buffer as their codes (Esc 27,
// Enter 13, Space 32); Scroll Lock follows the keyboard's Scroll Lock, and F11
// toggles it for keyboards without one; F12 writes a screenshot (see
// Screenshot); Pause or F9 pauses the show and goes on, F10 steps a frame
// while paused (pacer.h: the machine never sees those three); Alt+Enter toggles full screen, as a borderless window the size
// of the desktop where SDL cannot switch (no window manager); closing the
// window ends the show as the ! key does.
//
// Drawing: each shown frame goes through the DAC once and is drawn once,
// scaled to the largest 4:3 area of the window with whole pixels (nearest,
// the picture pixel under each window pixel's centre). Without a GPU, on X
// the server scales the picture (x11_picture.h), elsewhere the CPU draws
// straight into the window's surface; with one, a single textured draw.
// Presents never wait for the host's vertical blank, so the program is never
// held up by the window.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/clock.h"
#include "platform/services/bios.h"
#include "platform/services/dos.h"
#include "platform/devices/display.h"
#include "platform/services/keys.h"
#include "platform/host/pacer.h"
#include "platform/host/png_writer.h"
#include "platform/host/native/wayland_seat.h"
#include "platform/host/native/x11_picture.h"

namespace pc {
namespace {

constexpr int kAspectWidth = 320, kAspectHeight = 240;  // 4:3, pixels 1.2 times as tall

bool IsNoDisplayDriver(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

class SdlWindow : public DisplayBackend {
 public:
  explicit SdlWindow(const MachineConfig& config)
      : scale_(config.scale),
        fullscreen_(config.fullscreen),
        gpu_((config.renderer.empty() ? std::string(DefaultRenderer()) : config.renderer) == "gpu") {}
  ~SdlWindow() override { Close(); }

  bool Open(std::string* error) override {
    // The window surface must not be drawn through a GL renderer of SDL's
    // own choosing (it probes the GL driver to decide, which costs threads
    // and memory on a machine without a GPU).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A Wayland compositor without a seat would crash SDL's Wayland driver:
    // the window opens through X (Xwayland, say) where there is one.
    if (WaylandWithoutSeat()) {
      const char* x = std::getenv("DISPLAY");
      if (!(x && *x)) {
        *error = "the Wayland compositor has no seat (no keyboard or pointer), which SDL's Wayland driver needs";
        return false;
      }
      std::fprintf(stderr, "odemo: the Wayland compositor has no seat (no keyboard or pointer); "
                           "the window opens through X instead\n");
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    }
    // The drivers SDL tries on the way complain on standard error (no
    // Wayland socket, say); keep the user's terminal clean meanwhile.
    int saved_stderr = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    if (saved_stderr >= 0 && null_fd >= 0) dup2(null_fd, 2);
    int failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (saved_stderr >= 0) {
      dup2(saved_stderr, 2);
      close(saved_stderr);
    }
    if (null_fd >= 0) close(null_fd);
    if (failed != 0) {
      *error = SDL_GetError();
      return false;
    }
    video_ = true;
    // Without a display SDL falls back to drivers that show nothing; those
    // count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (IsNoDisplayDriver(driver) && !(asked && std::strstr(asked, driver))) {
      *error = std::string("SDL found only its \"") + driver + "\" video driver";
      Close();
      return false;
    }
    // SDL has no window surface of its own on Wayland (only a renderer's,
    // which the hint above rules out): there the picture is drawn through a
    // renderer, GPU or not (Mesa's software GL).
    if (std::strcmp(driver, "wayland") == 0) gpu_ = true;
    int scale = scale_;
    SDL_Rect usable{0, 0, 1280, 960};
    SDL_GetDisplayUsableBounds(0, &usable);
    if (scale <= 0) {
      scale = std::max(1, std::min(usable.w * 9 / 10 / kAspectWidth, usable.h * 9 / 10 / kAspectHeight));
    } else {
      // Whole multiples of 320 x 240 that the desktop holds.
      int fits = std::max(1, std::min(usable.w / kAspectWidth, usable.h / kAspectHeight));
      if (scale > fits) {
        std::fprintf(stderr, "odemo: --scale %d (%d x %d) is larger than the desktop (%d x %d); using %d (%d x %d)\n",
                     scale, kAspectWidth * scale, kAspectHeight * scale, usable.w, usable.h, fits,
                     kAspectWidth * fits, kAspectHeight * fits);
        scale = fits;
      }
    }
    window_ = SDL_CreateWindow("odemo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kAspectWidth * scale, kAspectHeight * scale, SDL_WINDOW_RESIZABLE);
    if (!window_) {
      *error = SDL_GetError();
      Close();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, kAspectWidth, kAspectHeight);
    if (gpu_) {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
      if (renderer_)
        picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kShownWidth, kShownHeight);
      if (picture_) {
        SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
      } else {  // no GPU after all: the CPU draws
        if (renderer_) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        gpu_ = false;
      }
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) x_display_ = info.info.x11.display;
    // Without a GPU on X the server scales the picture; elsewhere the CPU
    // draws into the window surface.
    if (!gpu_ && x_display_) x_picture_.Open(x_display_, info.info.x11.window);
    if (!gpu_ && !x_picture_.IsOpen() && !SDL_GetWindowSurface(window_)) {
      *error = SDL_GetError();
      Close();
      return false;
    }
    if (fullscreen_) SetFullscreen(true);
    SDL_StartTextInput();
    TypeScrollLock((SDL_GetModState() & KMOD_SCROLL) != 0);
    Render();
    return true;
  }

  void Present(const DisplayFrame& frame) override {
    shown_ = &frame;
    Render();
  }

  bool FollowsSound() override { return true; }

  // On X, a wait on the connection (the events already read are looked at
  // first, without the picture's completion notes); elsewhere a sleep of at
  // most 10 ms, after which the pacer pumps.
  bool WaitEvents(int64_t timeout_ns) override {
    if (timeout_ns <= 0) return true;
    if (!x_display_) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(timeout_ns, 10'000'000)));
      return true;
    }
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    XFlush(x_display_);
    XEventsQueued(x_display_, QueuedAfterReading);
    x_picture_.DropCompletions();
    if (XQLength(x_display_) > 0) return true;
    pollfd p{ConnectionNumber(x_display_), POLLIN, 0};
    timespec ts{time_t(timeout_ns / 1'000'000'000), long(timeout_ns % 1'000'000'000)};
    ppoll(&p, 1, &ts, nullptr);
    return true;
  }

  void Pump() override {
    if (!window_) return;
    if (title_until_ && SDL_GetTicks64() >= title_until_) {
      title_until_ = 0;
      SDL_SetWindowTitle(window_, "odemo");
    }
    if (!EventsWaiting()) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      lively_until_ = SDL_GetTicks64() + 250;
      switch (e.type) {
        case SDL_QUIT: TypeKeyNext('!'); break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            Relayout();  // the surface may be new: lay out and clear again
            Render();
          }
          break;
        case SDL_TEXTINPUT:
          for (const char* p = e.text.text; *p; ++p) {
            unsigned char ch = static_cast<unsigned char>(*p);
            if (ch >= 32 && ch < 127) TypeKeyNext(ch);
          }
          break;
        case SDL_KEYDOWN: Key(e.key); break;
        default: break;
      }
    }
  }

  void Close() override {
    shown_ = nullptr;
    x_picture_.Close();
    if (picture_) SDL_DestroyTexture(picture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
      SDL_StopTextInput();
      SDL_DestroyWindow(window_);
    }
    picture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    x_display_ = nullptr;
    Relayout();
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
  }

  void InjectInput(int input, char ch) override {
    SDL_Event e{};
    auto key = [&](SDL_Keycode sym, SDL_Scancode code, Uint16 mod) {
      e.type = SDL_KEYDOWN;
      e.key.state = SDL_PRESSED;
      e.key.windowID = window_ ? SDL_GetWindowID(window_) : 0;
      e.key.keysym.scancode = code;
      e.key.keysym.sym = sym;
      e.key.keysym.mod = mod;
    };
    switch (input) {
      case kInputScreenshotKey: key(SDLK_F12, SDL_SCANCODE_F12, 0); break;
      case kInputScrollLockKey: key(SDLK_F11, SDL_SCANCODE_F11, 0); break;
      case kInputEscape: key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0); break;
      case kInputEnter: key(SDLK_RETURN, SDL_SCANCODE_RETURN, 0); break;
      case kInputAltEnter: key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT); break;
      case kInputText:
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_ ? SDL_GetWindowID(window_) : 0;
        e.text.text[0] = ch;
        break;
      case kInputCloseWindow: e.type = SDL_QUIT; break;
      default: return;
    }
    SDL_PushEvent(&e);
  }

  bool ReadShownPixels(int* width, int* height, std::vector<uint8_t>* rgb) override {
    if (!window_) return false;
    if (x_picture_.IsOpen()) return x_picture_.Read(width, height, rgb);
    if (gpu_) {
      DrawGpu();
      int w = 0, h = 0;
      SDL_GetRendererOutputSize(renderer_, &w, &h);
      rgb->assign(size_t(w) * size_t(h) * 3, 0);
      bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb->data(), w * 3) == 0;
      SDL_RenderPresent(renderer_);
      *width = w;
      *height = h;
      return ok;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || SDL_LockSurface(surface) != 0) return false;
    *width = surface->w;
    *height = surface->h;
    rgb->assign(size_t(surface->w) * size_t(surface->h) * 3, 0);
    bool ok = SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                                surface->pitch, SDL_PIXELFORMAT_RGB24, rgb->data(), surface->w * 3) == 0;
    SDL_UnlockSurface(surface);
    return ok;
  }

  std::string Title() override { return window_ ? SDL_GetWindowTitle(window_) : ""; }

  void SetStatus(const std::string& text) override {
    if (window_) SDL_SetWindowTitle(window_, text.empty() ? "odemo" : ("odemo - " + text).c_str());
  }

  std::string Drawing() override {
    if (!window_) return "";
    if (gpu_) return "gpu";
    if (x_picture_.IsOpen()) return x_picture_.SharesMemory() ? "X server, shared memory" : "X server, socket";
    return "window surface";
  }

 private:
  // Whether SDL's pump would find anything: on X, only when events wait on
  // the connection or in Xlib's queue (apart from the server's notes on the
  // picture's shared memory), or events were queued here; and whatever comes
  // once a second (SDL keeps the screensaver off from its pumps) and for a
  // while after any event (an input method may answer a key over its own
  // connection). Most idles cost one read that finds nothing, and no pump.
  // (Our requests are flushed where they are made: no flush here.)
  bool EventsWaiting() {
    if (!x_display_) return true;
    const Uint64 now = SDL_GetTicks64();
    if (now - last_full_pump_ >= 1000 || now < lively_until_) {
      last_full_pump_ = now;
      return true;
    }
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    XEventsQueued(x_display_, QueuedAfterReading);  // reads without waiting
    x_picture_.DropCompletions();
    return XQLength(x_display_) > 0;
  }

  void Key(const SDL_KeyboardEvent& k) {
    const SDL_Keycode sym = k.keysym.sym;
    const bool alt = (k.keysym.mod & KMOD_ALT) != 0;
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && alt) {
      if (k.repeat) return;
      SetFullscreen(!fullscreen_);
      Render();
      return;
    }
    switch (sym) {
      case SDLK_RETURN:
      case SDLK_KP_ENTER: TypeKeyNext(kKeyEnter); break;
      case SDLK_ESCAPE: TypeKeyNext(kKeyEscape); break;
      case SDLK_BACKSPACE: TypeKeyNext(kKeyBackspace); break;
      case SDLK_TAB: TypeKeyNext(kKeyTab); break;
      case SDLK_SCROLLLOCK: TypeScrollLock((SDL_GetModState() & KMOD_SCROLL) != 0); break;
      case SDLK_F11:
        if (!k.repeat) TypeKeyNext(kKeyScrollLock);
        break;
      case SDLK_F12:
        if (!k.repeat) Screenshot();
        break;
      case SDLK_PAUSE:
      case SDLK_F9:
        if (!k.repeat) HostPauseKey();
        break;
      case SDLK_F10: HostStepKey(); break;
      case SDLK_RIGHT: HostSeekKey(10 * kNsPerSecond); break;
      case SDLK_LEFT: HostSeekKey(-10 * kNsPerSecond); break;
      default: break;
    }
  }

  // The picture pixel (of `size` along an axis) under the centre of the
  // window's pixel i (of n): nearest sampling, as the GPU and the X server do.
  static int Under(int i, int n, int size) { return int(int64_t(2 * i + 1) * size / (2 * int64_t(n))); }

  // The largest 4:3 area of an ow x oh window, centred.
  static SDL_Rect PictureArea(int ow, int oh) {
    SDL_Rect dst;
    if (int64_t(ow) * 3 > int64_t(oh) * 4) {
      dst.h = oh;
      dst.w = oh * 4 / 3;
    } else {
      dst.w = ow;
      dst.h = ow * 3 / 4;
    }
    dst.x = (ow - dst.w) / 2;
    dst.y = (oh - dst.h) / 2;
    return dst;
  }

  // The frame's colours in a pixel format, 0xAARRGGBB style when format is null.
  void Colours(const SDL_PixelFormat* format, uint32_t* colours) const {
    for (size_t i = 0; i < 256; ++i) {
      uint8_t r = DacTo8(shown_->dac[3 * i]), g = DacTo8(shown_->dac[3 * i + 1]), b = DacTo8(shown_->dac[3 * i + 2]);
      colours[i] = format ? SDL_MapRGB(format, r, g, b) : 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
  }

  // The GPU: the frame into the texture, one draw of it.
  void DrawGpu() {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (!shown_ || ow <= 0 || oh <= 0) return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
    uint32_t colours[256];
    Colours(nullptr, colours);
    for (int y = 0; y < kShownHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch));
      const uint8_t* src = shown_->pixels.data() + size_t(y) * kShownWidth;
      for (int x = 0; x < kShownWidth; ++x) row[x] = colours[src[x]];
    }
    SDL_UnlockTexture(picture_);
    SDL_Rect dst = PictureArea(ow, oh);
    SDL_RenderCopy(renderer_, picture_, nullptr, &dst);
  }

  // One picture row into a window row: each window pixel takes the colour of
  // the picture pixel under it.
  void DrawRow(const uint8_t* src, const uint32_t* colours, uint32_t* out) const {
    const int w = area_.w;
    if (w % kShownWidth == 0) {  // a whole number of window pixels each
      const int k = w / kShownWidth;
      for (int x = 0; x < kShownWidth; ++x, out += k) {
        const uint32_t c = colours[src[x]];
        for (int j = 0; j < k; ++j) out[j] = c;
      }
      return;
    }
    for (int x = 0; x < w; ++x) out[x] = colours[src[columns_[size_t(x)]]];
  }

  // The CPU draws into the window surface: the rows of the picture that
  // changed since the last frame drawn, each once, repeated rows copied.
  // Answers the band of window rows to show again (empty when none).
  SDL_Rect DrawSurface() {
    SDL_Rect band{0, 0, 0, 0};
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->w <= 0 || surface->h <= 0) return band;
    const bool relayout = surface->w != layout_w_ || surface->h != layout_h_;
    if (relayout) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      layout_w_ = surface->w;
      layout_h_ = surface->h;
      area_ = PictureArea(surface->w, surface->h);
      columns_.resize(size_t(area_.w));
      for (int x = 0; x < area_.w; ++x) columns_[size_t(x)] = uint16_t(Under(x, area_.w, kShownWidth));
      drawn_valid_ = false;
    }
    if (relayout) band = SDL_Rect{0, 0, surface->w, surface->h};
    if (!shown_ || area_.w <= 0 || area_.h <= 0) return band;
    uint32_t colours[256];
    Colours(surface->format, colours);
    if (surface->format->BytesPerPixel != 4) {
      SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, kShownWidth, kShownHeight, 32, SDL_PIXELFORMAT_ARGB8888);
      if (!picture) return band;
      Colours(nullptr, colours);
      for (size_t i = 0; i < kShownBytes; ++i) static_cast<uint32_t*>(picture->pixels)[i] = colours[shown_->pixels[i]];
      SDL_Rect dst = area_;
      SDL_BlitScaled(picture, nullptr, surface, &dst);
      SDL_FreeSurface(picture);
      return SDL_Rect{0, 0, surface->w, surface->h};
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return band;
    const bool same_colours = drawn_valid_ && std::memcmp(colours, drawn_colours_, sizeof colours) == 0;
    auto* base = static_cast<uint8_t*>(surface->pixels) + size_t(area_.y) * size_t(surface->pitch) + size_t(area_.x) * 4;
    int last_row = -1, first_changed = -1, last_changed = -1;
    bool changed = false;
    const uint8_t* previous = nullptr;
    for (int y = 0; y < area_.h; ++y) {
      uint8_t* line = base + size_t(y) * size_t(surface->pitch);
      const int row = Under(y, area_.h, kShownHeight);
      if (row != last_row) {
        const size_t at = size_t(row) * kShownWidth;
        changed = !same_colours || std::memcmp(shown_->pixels.data() + at, drawn_.data() + at, kShownWidth) != 0;
        if (changed) DrawRow(shown_->pixels.data() + at, colours, reinterpret_cast<uint32_t*>(line));
        last_row = row;
      } else if (changed) {
        std::memcpy(line, previous, size_t(area_.w) * 4);
      }
      if (changed) {
        if (first_changed < 0) first_changed = y;
        last_changed = y;
      }
      previous = line;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    drawn_ = shown_->pixels;
    std::memcpy(drawn_colours_, colours, sizeof colours);
    drawn_valid_ = true;
    if (relayout || first_changed < 0) return band;
    return SDL_Rect{area_.x, area_.y + first_changed, area_.w, last_changed - first_changed + 1};
  }

  // The window must be laid out and drawn whole at the next frame.
  void Relayout() { layout_w_ = -1; }

  void Render() {
    if (!window_) return;
    if (x_picture_.IsOpen()) {
      if (layout_w_ < 0) {
        SDL_GetWindowSize(window_, &layout_w_, &layout_h_);
        const SDL_Rect a = PictureArea(layout_w_, layout_h_);
        x_picture_.Layout(layout_w_, layout_h_, a.x, a.y, a.w, a.h);
      }
      static const DisplayFrame kBlack{};  // before the first frame
      x_picture_.Draw(shown_ ? *shown_ : kBlack);
      return;
    }
    if (gpu_) {
      DrawGpu();
      SDL_RenderPresent(renderer_);
      return;
    }
    SDL_Rect band = DrawSurface();
    if (band.w > 0 && band.h > 0) SDL_UpdateWindowSurfaceRects(window_, &band, 1);
  }

  // Full screen as SDL gives it; where that would change nothing (bare X,
  // no window manager to ask), a borderless window over the whole desktop.
  void SetFullscreen(bool on) {
    Relayout();
    if (!on) {
      SDL_SetWindowFullscreen(window_, 0);
      if (borderless_) {
        borderless_ = false;
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, saved_.w, saved_.h);
        SDL_SetWindowPosition(window_, saved_.x, saved_.y);
      }
      fullscreen_ = false;
      return;
    }
    fullscreen_ = true;
    SDL_GetWindowPosition(window_, &saved_.x, &saved_.y);
    SDL_GetWindowSize(window_, &saved_.w, &saved_.h);
    if (HasWindowManager(window_)) {
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      return;
    }
    SDL_Rect desktop{0, 0, 0, 0};
    SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &desktop);
    borderless_ = true;
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, desktop.x, desktop.y);
    SDL_SetWindowSize(window_, desktop.w, desktop.h);
    SDL_RaiseWindow(window_);
  }

  // SDL switches to full screen by asking the window manager; on X without
  // one (none announces itself on the root window) nothing would happen.
  static bool HasWindowManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int r = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data);
    bool found = r == Success && data && count == 1;
    if (data) XFree(data);
    return found;
  }

  // F12: the picture as the program drew it (320 x 200) and as the window
  // shows it (the 4:3 area), as odemo-DATE-TIME.png and ...-4x3.png, in
  // $XDG_PICTURES_DIR/odemo/, else the current folder unless the data files
  // are there, else the home folder. The title bar says where, or why none
  // was written, for a while.
  void Screenshot() {
    if (!shown_) return;
    // Reading the window back and writing the files take a while (80 ms
    // under Xvfb): the machine catches up after.
    std::string error;
    const std::string written = WriteScreenshot(&error);
    const std::string title = written.empty() ? "odemo - screenshot not written: " + error
                                              : "odemo - screenshot " + written;
    SDL_SetWindowTitle(window_, title.c_str());
    title_until_ = SDL_GetTicks64() + 4000;
  }

  // The files' name and folder for the title; empty when not written, with
  // the reason in `error`.
  std::string WriteScreenshot(std::string* error_out) {
    const std::filesystem::path folder = ScreenshotFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "odemo-%Y%m%d-%H%M%S", &tm);
    std::string stem = stamp;
    for (int n = 2; std::filesystem::exists(folder / (stem + ".png")); ++n)
      stem = std::string(stamp) + "-" + std::to_string(n);
    std::vector<uint8_t> rgb(kShownBytes * 3);
    FrameToRgb(*shown_, rgb.data());
    std::string error;
    const std::string raw = (folder / (stem + ".png")).string();
    if (!WritePng(raw, kShownWidth, kShownHeight, rgb.data(), false, &error)) {
      std::fprintf(stderr, "odemo: screenshot not written: %s\n", error.c_str());
      *error_out = Tilde(error);
      return {};
    }
    int w = 0, h = 0;
    std::vector<uint8_t> seen;
    if (ReadShownPixels(&w, &h, &seen) && w > 0 && h > 0) {
      SDL_Rect a = PictureArea(w, h);
      std::vector<uint8_t> area(size_t(a.w) * size_t(a.h) * 3);
      for (int y = 0; y < a.h; ++y)
        std::memcpy(&area[size_t(y) * size_t(a.w) * 3], &seen[(size_t(a.y + y) * size_t(w) + size_t(a.x)) * 3],
                    size_t(a.w) * 3);
      if (!WritePng((folder / (stem + "-4x3.png")).string(), a.w, a.h, area.data(), false, &error))
        std::fprintf(stderr, "odemo: screenshot not written: %s\n", error.c_str());
    }
    return stem + ".png in " + Tilde(folder.string());
  }

  // A path with the home folder as ~, for the title.
  static std::string Tilde(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (home && *home && path.rfind(home, 0) == 0) return "~" + path.substr(std::strlen(home));
    return path;
  }

  static std::filesystem::path ScreenshotFolder() {
    const char* home = std::getenv("HOME");
    std::string pictures;
    if (const char* p = std::getenv("XDG_PICTURES_DIR"); p && *p) pictures = p;
    if (pictures.empty() && home && *home) {
      // The user's folders as xdg-user-dirs keeps them: XDG_PICTURES_DIR="$HOME/Pictures".
      const char* config = std::getenv("XDG_CONFIG_HOME");
      std::string file = (config && *config ? std::string(config) : std::string(home) + "/.config") + "/user-dirs.dirs";
      if (std::FILE* f = std::fopen(file.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, f)) {
          std::string l = line;
          if (l.rfind("XDG_PICTURES_DIR=\"", 0) != 0) continue;
          l = l.substr(18, l.find('"', 18) - 18);
          if (l.rfind("$HOME", 0) == 0) l = home + l.substr(5);
          pictures = l;
        }
        std::fclose(f);
      }
    }
    if (!pictures.empty()) return std::filesystem::path(pictures) / "odemo";
    std::error_code ec;
    if (!std::filesystem::equivalent(".", DosDataFolder(), ec)) return ".";
    return home && *home ? std::filesystem::path(home) : std::filesystem::path(".");
  }

  int scale_;
  bool fullscreen_;
  bool borderless_ = false;  // full screen as a borderless window
  SDL_Rect saved_{0, 0, 0, 0};  // the window's place before it
  Uint64 title_until_ = 0;  // the title tells of a screenshot until then
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  Display* x_display_ = nullptr;  // SDL's connection to the X server, on X
  X11Picture x_picture_;  // the server scales the picture (software, on X)
  Uint64 last_full_pump_ = 0, lively_until_ = 0;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;
  bool gpu_;
  // The window surface's layout: its size, the picture area, and the picture
  // column under each of the area's columns.
  int layout_w_ = -1, layout_h_ = -1;
  SDL_Rect area_{0, 0, 0, 0};
  std::vector<uint16_t> columns_;
  // The picture and colours last drawn into the surface.
  std::array<uint8_t, kShownBytes> drawn_{};
  uint32_t drawn_colours_[256] = {};
  bool drawn_valid_ = false;
  // The frame last presented, which the display keeps until the next Present
  // or Close (not copied here: a frame is 64 KB, and a copy after a sleep
  // runs from cold memory).
  const DisplayFrame* shown_ = nullptr;
};

}  // namespace

std::unique_ptr<DisplayBackend> MakeWindowBackend(const MachineConfig& config) {
  return std::make_unique<SdlWindow>(config);
}

}  // namespace pc
