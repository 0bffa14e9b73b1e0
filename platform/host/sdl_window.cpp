// The window: display memory through the DAC, on the 4:3 shape of a VGA
// monitor, with the keyboard feeding the BIOS.
//
// Keys: characters go into the keyboard buffer as their codes (Esc 27,
// Enter 13, Space 32); Scroll Lock follows the keyboard's Scroll Lock, and F11
// toggles it for keyboards without one; F12 writes a screenshot
// odemo-NNNN.png into the current folder; Alt+Enter toggles full screen;
// closing the window ends the show as the ! key does.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/services/bios.h"
#include "platform/devices/display.h"
#include "platform/services/keys.h"
#include "platform/host/png_writer.h"

namespace pc {
namespace {

constexpr int kAspectWidth = 320, kAspectHeight = 240;  // 4:3, pixels 1.2 times as tall

// A null name answers false before strcmp could read it.
bool IsNoDisplayDriver(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Open builds the window, the renderer and picture_, the texture that holds the current frame at
// its own size. Present fills that texture and keeps a copy of the frame in shown_ for
// screenshots. Render can repaint from the texture at any time, so a resize needs no new frame.
// Close leaves null handles, which Pump and Render take as closed, so it may run more than once.
class SdlWindow : public DisplayBackend {
 public:
  explicit SdlWindow(const MachineConfig& config)
      : scale_(config.scale), fullscreen_(config.fullscreen) {}
  ~SdlWindow() override { Close(); }

  bool Open(std::string* error) override {
    // The drivers SDL tries on the way complain on standard error (no
    // Wayland socket, say); keep the user's terminal clean meanwhile.
    int saved_stderr = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    // Standard error is redirected only when a copy of it exists, as it could not be brought back
    // otherwise.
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
    // Set only after a successful init, so that Close pairs each one with exactly one
    // SDL_QuitSubSystem.
    video_ = true;
    // Without a display SDL falls back to drivers that show nothing; those
    // count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // The variable may list several drivers, so the name is searched for within it: with
    // "x11,dummy" a fallback to dummy is accepted.
    if (IsNoDisplayDriver(driver) && !(asked && std::strstr(asked, driver))) {
      *error = std::string("SDL found only its \"") + driver + "\" video driver";
      Close();
      return false;
    }
    int scale = scale_;
    // A scale of 0 or less means the largest whole one within nine tenths of the usable screen.
    // For 1920x1080 that is min(1728 / 320, 972 / 240) = min(5, 4) = 4, a 1280x960 window. The
    // preset 1280x960 stands in when SDL cannot tell the bounds, and gives 3.
    if (scale <= 0) {
      SDL_Rect usable{0, 0, 1280, 960};
      SDL_GetDisplayUsableBounds(0, &usable);
      scale = std::max(1, std::min(usable.w * 9 / 10 / kAspectWidth, usable.h * 9 / 10 / kAspectHeight));
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow("odemo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kAspectWidth * scale, kAspectHeight * scale, flags);
    if (!window_) {
      *error = SDL_GetError();
      // The message is copied before Close, whose own SDL calls could replace it.
      Close();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, kAspectWidth, kAspectHeight);
    // Presents wait for the host display's vertical blank, so a frame never tears.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    // Each attempt asks for less: first without the vertical blank, then SDL's software renderer.
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_)
      picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                   kShownWidth, kShownHeight);
    // This catches a missing renderer too, since picture_ then stays null.
    if (!picture_) {
      *error = SDL_GetError();
      Close();
      return false;
    }
    SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
    // Without text input SDL sends no SDL_TEXTINPUT events, from which Pump takes the printable
    // characters.
    SDL_StartTextInput();
    SetScrollLock((SDL_GetModState() & KMOD_SCROLL) != 0);
    // No frame has come yet, so this paints the window black.
    Render();
    return true;
  }

  void Present(const DisplayFrame& frame) override {
    shown_ = frame;
    have_frame_ = true;
    FrameToRgb(shown_, rgb_.data());
    SDL_UpdateTexture(picture_, nullptr, rgb_.data(), kShownWidth * 3);
    Render();
  }

  void Pump() override {
    if (!window_) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: DeliverKey('!'); break;
        case SDL_WINDOWEVENT:
          // The texture still holds the last frame, so it is simply drawn again at the new size.
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
            Render();
          break;
        case SDL_TEXTINPUT:
          // The text is UTF-8. Bytes outside printable ASCII are dropped, so an accented letter,
          // which takes two bytes above 127, delivers nothing. Enter, Esc, Tab and Backspace come
          // through Key instead.
          for (const char* p = e.text.text; *p; ++p) {
            unsigned char ch = static_cast<unsigned char>(*p);
            if (ch >= 32 && ch < 127) DeliverKey(ch);
          }
          break;
        case SDL_KEYDOWN: Key(e.key); break;
        default: break;
      }
    }
  }

  void Close() override {
    // Textures go before their renderer and the renderer before its window: destroying a renderer
    // frees its textures, and their handles would then dangle.
    if (picture_) SDL_DestroyTexture(picture_);
    if (upscaled_) SDL_DestroyTexture(upscaled_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
      SDL_StopTextInput();
      SDL_DestroyWindow(window_);
    }
    picture_ = upscaled_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ = false;
  }

  // Queues the event SDL would send for a real key or click, so it takes the same path through
  // Pump and has its effect only when Pump next runs.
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
        // The event was zeroed, so the byte after ch already ends the string.
        e.text.text[0] = ch;
        break;
      case kInputCloseWindow: e.type = SDL_QUIT; break;
      default: return;
    }
    SDL_PushEvent(&e);
  }

  bool ReadShownPixels(int* width, int* height, std::vector<uint8_t>* rgb) override {
    if (!renderer_) return false;
    // The back buffer is undefined after a present, so the picture is drawn afresh and read before
    // it is presented. The size answered is the renderer's output, black borders included, not the
    // frame's.
    Draw();
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    rgb->assign(size_t(w) * size_t(h) * 3, 0);
    bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb->data(), w * 3) == 0;
    SDL_RenderPresent(renderer_);
    *width = w;
    *height = h;
    return ok;
  }

 private:
  void Key(const SDL_KeyboardEvent& k) {
    const SDL_Keycode sym = k.keysym.sym;
    const bool alt = (k.keysym.mod & KMOD_ALT) != 0;
    // Tested before the switch, so that Alt+Enter does not also deliver a 13.
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && alt) {
      // A held key repeats, which would flip the window back and forth.
      if (k.repeat) return;
      fullscreen_ = !fullscreen_;
      SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      Render();
      return;
    }
    switch (sym) {
      case SDLK_RETURN:
      case SDLK_KP_ENTER: DeliverKey(13); break;
      case SDLK_ESCAPE: DeliverKey(27); break;
      case SDLK_BACKSPACE: DeliverKey(8); break;
      case SDLK_TAB: DeliverKey(9); break;
      // Reads the lock's state rather than toggling, so the program cannot drift from the
      // keyboard's own light.
      case SDLK_SCROLLLOCK: SetScrollLock((SDL_GetModState() & KMOD_SCROLL) != 0); break;
      case SDLK_F11:
        if (!k.repeat) SetScrollLock(!ScrollLock());
        break;
      case SDLK_F12:
        if (!k.repeat) Screenshot();
        break;
      default: break;
    }
  }

  // The picture as big as the window allows on a 4:3 area, black around it.
  // Pixels are first repeated to a whole multiple at least that size, then
  // scaled smoothly down to it, so every row keeps its height.
  void Draw() {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (!have_frame_ || ow <= 0 || oh <= 0) return;
    SDL_Rect dst;
    // Compares ow / oh with 4 / 3 without dividing. At 1920x1080, 5760 > 4320, so the height
    // limits: the picture is 1440x1080 and starts at x = 240.
    if (int64_t(ow) * 3 > int64_t(oh) * 4) {
      dst.h = oh;
      dst.w = oh * 4 / 3;
    } else {
      dst.w = ow;
      dst.h = ow * 3 / 4;
    }
    dst.x = (ow - dst.w) / 2;
    dst.y = (oh - dst.h) / 2;
    // Rounded up, so the repeated picture is never smaller than dst and the last step only
    // shrinks.
    int fx = (dst.w + kShownWidth - 1) / kShownWidth, fy = (dst.h + kShownHeight - 1) / kShownHeight;
    // At exact multiples in both directions a nearest copy already gives even pixels, and the
    // second texture is not needed.
    if (fx * kShownWidth == dst.w && fy * kShownHeight == dst.h) {
      SDL_RenderCopy(renderer_, picture_, nullptr, &dst);
      return;
    }
    // The texture is kept between draws and remade only when a factor changes, or when making it
    // failed before.
    if (!upscaled_ || fx != up_fx_ || fy != up_fy_) {
      if (upscaled_) SDL_DestroyTexture(upscaled_);
      upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                    kShownWidth * fx, kShownHeight * fy);
      if (upscaled_) SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
      up_fx_ = fx;
      up_fy_ = fy;
    }
    if (!upscaled_ || SDL_SetRenderTarget(renderer_, upscaled_) != 0) {
      SDL_RenderCopy(renderer_, picture_, nullptr, &dst);  // no render targets: plain nearest
      return;
    }
    // With no target rectangle the copy fills upscaled_, and nearest scaling repeats each pixel fx
    // by fy times. The target must go back to the window before the smooth copy.
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, upscaled_, nullptr, &dst);
  }

  void Render() {
    if (!renderer_) return;
    Draw();
    SDL_RenderPresent(renderer_);
  }

  void Screenshot() {
    if (!have_frame_) return;
    std::string name;
    // Names already in the folder are passed over: with 0001 and 0002 there, the first shot is
    // 0003. The counter goes on from there for the next one.
    do {
      char buf[32];
      std::snprintf(buf, sizeof buf, "odemo-%04d.png", ++shot_number_);
      name = buf;
    } while (std::filesystem::exists(name));
    std::vector<uint8_t> rgb(kShownBytes * 3);
    FrameToRgb(shown_, rgb.data());
    std::string error;
    if (!WritePng(name, kShownWidth, kShownHeight, rgb.data(), false, &error))
      std::fprintf(stderr, "odemo: screenshot not written: %s\n", error.c_str());
  }

  int scale_;
  bool fullscreen_;
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;
  SDL_Texture* upscaled_ = nullptr;
  // The factors upscaled_ was made for.
  int up_fx_ = 0, up_fy_ = 0;
  DisplayFrame shown_;
  bool have_frame_ = false;
  std::vector<uint8_t> rgb_ = std::vector<uint8_t>(kShownBytes * 3);
  int shot_number_ = 0;
};

}  // namespace

// Nothing of SDL is touched until Open is called.
std::unique_ptr<DisplayBackend> MakeWindowBackend(const MachineConfig& config) {
  return std::make_unique<SdlWindow>(config);
}

}  // namespace pc
