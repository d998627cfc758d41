#include "host/desktop/screen.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Usable desktop area less the window's frame, when the frame is known.
int FirstFactor(SDL_Window* window) {
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) != 0) return 1;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
    top = left = bottom = right = 0;
  return InitialWindowFactor(usable.w - left - right, usable.h - top - bottom);
}

SDL_Renderer* CreateRenderer(SDL_Window* window) {
  // Vsync wanted everywhere; a driver without accelerated rendering still
  // gets the software renderer, which SDL always has.
  const Uint32 tries[] = {
      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE,
      SDL_RENDERER_PRESENTVSYNC,
      SDL_RENDERER_SOFTWARE,
  };
  for (Uint32 flags : tries)
    if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags)) return renderer;
  return nullptr;
}

}  // namespace

std::unique_ptr<Screen> Screen::Open(ScaleMode mode, std::string& error) {
  // Start small and hidden, find how much room the desktop has, then grow.
  SDL_Window* window = SDL_CreateWindow(
      kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kPictureWidth, kPictureHeight,
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, kPictureWidth, kPictureHeight);
  int factor = FirstFactor(window);
  SDL_SetWindowSize(window, factor * kPictureWidth, factor * kPictureHeight);
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  SDL_ShowWindow(window);
  // Once mapped, the window manager has told us how thick the frame is;
  // a window that no longer fits with it is made one size smaller.
  if (const int framed = FirstFactor(window); framed < factor) {
    factor = framed;
    SDL_SetWindowSize(window, factor * kPictureWidth, factor * kPictureHeight);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }

  SDL_Renderer* renderer = CreateRenderer(window);
  if (!renderer) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_Texture* picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24,
                                           SDL_TEXTUREACCESS_STREAMING, kPictureWidth,
                                           kPictureHeight);
  if (!picture) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);

  SDL_DisplayMode display_mode{};
  int refresh_hz = 0;
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window)), &display_mode) == 0)
    refresh_hz = display_mode.refresh_rate;

  std::unique_ptr<Screen> screen(
      new Screen(window, renderer, picture, mode, RefreshPeriodNs(refresh_hz)));
  // Black until the first page, rather than whatever the texture held.
  const std::vector<uint8_t> black(kPictureWidth * kPictureHeight * 3, 0);
  SDL_UpdateTexture(picture, nullptr, black.data(), kPictureWidth * 3);
  screen->Redraw();
  return screen;
}

Screen::Screen(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* picture, ScaleMode mode,
               int64_t refresh_period_ns)
    : window_(window), renderer_(renderer), picture_(picture), mode_(mode),
      pacer_(refresh_period_ns) {}

Screen::~Screen() {
  if (sharp_) SDL_DestroyTexture(sharp_);
  SDL_DestroyTexture(picture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

uint32_t Screen::WindowId() const { return SDL_GetWindowID(window_); }

void Screen::Show(const uint8_t* rgb) {
  SDL_UpdateTexture(picture_, nullptr, rgb, kPictureWidth * 3);
  Draw();
  if (const int64_t wait_ns = pacer_.WaitBefore(NowNs()); wait_ns > 0)
    std::this_thread::sleep_for(std::chrono::nanoseconds(wait_ns));
  Present();
}

void Screen::Redraw() {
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
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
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
