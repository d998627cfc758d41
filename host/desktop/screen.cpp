#include "host/desktop/screen.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "host/desktop/display_watch.h"
#include "host/desktop/gl_probe.h"
#include "pc/vga.h"

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepNs(int64_t ns) {
  if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

// The usable desktop less the window's frame, when it is known.
bool UsableArea(int display, SDL_Window* window, int& w, int& h) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return false;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!window || SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
    top = left = bottom = right = 0;
  w = usable.w - left - right;
  h = usable.h - top - bottom;
  return true;
}

// How the window fits the usable desktop, less the window's frame where
// that is known yet: its multiple of 320x240, `requested` (0 for the
// largest) where that fits; and for a desktop too small for the picture at
// 1x, the window that fits it, else {0, 0}.
struct TFit {
  int Factor;
  TSize Shrunk;
};

TFit FitFor(int display, SDL_Window* window, int requested) {
  int w = 0, h = 0;
  if (!UsableArea(display, window, w, h)) return {requested > 0 ? requested : 1, {}};
  return {WindowFactor(requested, w, h), ShrunkWindow(w, h)};
}

// GL drawn by the CPU (a virtual X server, a machine without a graphics
// driver) costs several times what SDL's own software renderer needs for
// the same picture, spread over a thread per core.
bool DrawsWithSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  const std::string_view name = info.name;
  if (name.rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* gl_renderer = get_string(kGlRenderer);
  if (!gl_renderer) return false;
  const std::string_view gl(reinterpret_cast<const char*>(gl_renderer));
  for (std::string_view soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
    if (gl.find(soft) != std::string_view::npos) return true;
  return false;
}

// SDL's own software renderer, drawing into the window's own surface rather
// than a GL texture standing in for it.
SDL_Renderer* CreateSoftwareRenderer(SDL_Window* window) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
}

SDL_Renderer* CreateRenderer(SDL_Window* window) {
  // A renderer the user picked is kept as it is.
  const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  // Where GL can only be software, the accelerated renderer would be
  // created only to be thrown away below: its GL context alone is most of
  // the time to the first picture.
  if (!chosen && GlIsSoftwareOnly(window))
    if (SDL_Renderer* renderer = CreateSoftwareRenderer(window)) return renderer;
  // Vsync wanted everywhere. Without a working accelerated renderer, SDL's
  // software one, which it always has.
  const Uint32 tries[] = {
      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE,
      SDL_RENDERER_PRESENTVSYNC,
      SDL_RENDERER_SOFTWARE,
  };
  SDL_Renderer* renderer = nullptr;
  for (Uint32 flags : tries)
    if ((renderer = SDL_CreateRenderer(window, -1, flags))) break;
  // GL that turned out to be drawn by the CPU after all.
  if (renderer && !chosen && DrawsWithSoftwareGl(renderer)) {
    SDL_DestroyRenderer(renderer);
    renderer = CreateSoftwareRenderer(window);
  }
  return renderer;
}

}  // namespace

std::unique_ptr<Screen> Screen::Open(const TDesktopOptions& options, std::string& error,
                                     std::string& notice) {
  const ScaleMode mode = options.Mode;
  const int requested = options.WindowScale;
  const TFit fit = FitFor(0, nullptr, requested);
  int factor = fit.Factor;
  // A screen smaller than the picture itself gets a window that fits it,
  // the picture drawn smaller, rather than one that hangs off its edges.
  TSize shrunk = fit.Shrunk;
  auto window_size = [&] {
    return shrunk.W > 0 ? shrunk : TSize{factor * kPictureWidth, factor * kPictureHeight};
  };
  SDL_Window* window = SDL_CreateWindow(
      kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_size().W,
      window_size().H, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window) {
    error = std::string("no display to open a window on (") + SDL_GetError() + ")";
    return nullptr;
  }
  auto set_minimum = [&] {
    const TSize least = shrunk.W > 0 ? shrunk : TSize{kPictureWidth, kPictureHeight};
    SDL_SetWindowMinimumSize(window, least.W, least.H);
  };
  set_minimum();
  SDL_ShowWindow(window);
  // Once the window is mapped its frame is known; a window that no longer
  // fits with it becomes one size smaller.
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
  const TFit framed = FitFor(display, window, requested);
  if (framed.Factor < factor || !(framed.Shrunk == shrunk)) {
    factor = std::min(factor, framed.Factor);
    shrunk = framed.Shrunk;
    set_minimum();
    SDL_SetWindowSize(window, window_size().W, window_size().H);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  if (shrunk.W > 0)
    notice = "the screen is smaller than the picture (320x240); the window opens at " +
             std::to_string(shrunk.W) + "x" + std::to_string(shrunk.H) +
             ", with the picture drawn smaller";
  else if (requested > factor)
    notice = std::string(requested == 8 ? "an " : "a ") + std::to_string(requested) + "x window does not fit the screen; it opens at " +
             std::to_string(factor) + "x (" + std::to_string(factor * kPictureWidth) + "x" +
             std::to_string(factor * kPictureHeight) + ")";

  SDL_Renderer* renderer = CreateRenderer(window);
  SDL_Texture* picture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                   kPictureWidth, kPictureHeight)
               : nullptr;
  if (!picture) {
    error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
    if (renderer) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
  // Only now: a GL renderer may have replaced the X window with one of its own.
  WatchDisplay(window);

  SDL_DisplayMode display_mode{};
  int refresh_hz = 0;
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window)), &display_mode) == 0)
    refresh_hz = display_mode.refresh_rate;

  std::unique_ptr<Screen> screen(
      new Screen(window, renderer, picture, mode, RefreshPeriodNs(refresh_hz)));
  // Black until the first page, rather than whatever the texture held.
  SDL_UpdateTexture(picture, nullptr, screen->shown_.data(), kPictureWidth * 4);
  if (options.Fullscreen)
    screen->ToggleFullscreen();  // draws
  else
    screen->Redraw();
  return screen;
}

Screen::Screen(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* picture, ScaleMode mode,
               int64_t refresh_period_ns)
    : window_(window),
      renderer_(renderer),
      picture_(picture),
      mode_(mode),
      pacer_(refresh_period_ns),
      shown_(kPictureWidth * kPictureHeight, 0),
      incoming_(kPictureWidth * kPictureHeight, 0) {}

Screen::~Screen() {
  if (abandoned_) return;
  if (sharp_) SDL_DestroyTexture(sharp_);
  SDL_DestroyTexture(picture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

uint32_t Screen::WindowId() const { return SDL_GetWindowID(window_); }

int Screen::PictureScale() const {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) SDL_GetWindowSize(window_, &w, &h);
  return LayOutPicture(w, h, mode_).Factor;
}

void Screen::Show(const pc::Vga& vga) {
  if (abandoned_) return;
  vga.ScanOutXrgb(incoming_.data());
  ShowIncoming();
}

void Screen::ShowPicture(const uint32_t* xrgb) {
  if (abandoned_) return;
  std::memcpy(incoming_.data(), xrgb, incoming_.size() * sizeof(uint32_t));
  ShowIncoming();
}

void Screen::ShowIncoming() {
  if (incoming_ == shown_) {
    // Already on the screen: the refresh passes without drawing.
    SleepNs(pacer_.WaitToRepeat(NowNs()));
    pacer_.Repeated(NowNs());
    return;
  }
  shown_.swap(incoming_);
  SDL_UpdateTexture(picture_, nullptr, shown_.data(), kPictureWidth * 4);
  Draw();
  SleepNs(pacer_.WaitBefore(NowNs()));
  Present();
}

void Screen::Redraw() {
  if (abandoned_) return;
  Draw();
  Present();
}

void Screen::Present() {
  SDL_RenderPresent(renderer_);
  pacer_.Presented(NowNs());
}

void Screen::Draw() {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) SDL_GetWindowSize(window_, &w, &h);
  const TPictureLayout layout = LayOutPicture(w, h, mode_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect dest{layout.Dest.X, layout.Dest.Y, layout.Dest.W, layout.Dest.H};

  if (layout.Smooth && layout.Factor != sharp_factor_) {
    if (sharp_) SDL_DestroyTexture(sharp_);
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                               layout.Factor * kPictureWidth, layout.Factor * kPictureHeight);
    if (sharp_) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    sharp_factor_ = layout.Factor;
  }
  if (layout.Smooth && sharp_ && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
    // Whole-number blocks first, then one smoothing step over the rest.
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, sharp_, nullptr, &dest);
  } else {
    SDL_RenderCopy(renderer_, picture_, nullptr, &dest);
  }
}

void Screen::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  if (SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    fullscreen_ = !fullscreen_;
    return;
  }
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  Redraw();
}
