#pragma once
// The window the show is seen in: the 320x240 picture, scaled sharply in
// the window's real pixels, put on the screen at every page flip in step
// with the display's refresh.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop/layout.h"
#include "host/desktop/options.h"
#include "host/desktop/pacer.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
namespace pc {
class Vga;
}

inline constexpr char kWindowTitle[] = "Nulvane in the Real Mode";

class Screen {
 public:
  // Opens the window (video must be initialised). Null, with the reason in
  // `error`, where there is no display to open it on. A window size asked
  // for that the screen cannot take is brought down to one that fits, and
  // `notice` says so.
  static std::unique_ptr<Screen> Open(const TDesktopOptions& options, std::string& error,
                                      std::string& notice);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // A new page: the picture the adapter shows, scanned out straight into
  // the texture's pixel format. A page the same as the one on screen is not
  // drawn again, but still takes its refresh.
  void Show(const pc::Vga& vga);
  // The same for a picture of 320x240 0RGB words made elsewhere (the start
  // bench's peer program, which has no show).
  void ShowPicture(const uint32_t* xrgb);
  // The same page again, after the window was uncovered or resized.
  void Redraw();
  void ToggleFullscreen();

  uint32_t WindowId() const;
  // The whole-number scale the picture is drawn at in the window now.
  int PictureScale() const;

  // The display has gone: nothing more is drawn, and the window is not
  // taken down on a connection that is no longer there.
  void Abandon() { abandoned_ = true; }
  bool Abandoned() const { return abandoned_; }

 private:
  Screen(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* picture, ScaleMode mode,
         int64_t refresh_period_ns);
  void ShowIncoming();
  void Draw();
  void Present();

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* picture_;
  SDL_Texture* sharp_ = nullptr;  // the whole-number prescale when filling the window
  int sharp_factor_ = 0;
  ScaleMode mode_;
  bool fullscreen_ = false;
  bool abandoned_ = false;
  PresentPacer pacer_;
  // The page on screen and the one arriving, as 0RGB words.
  std::vector<uint32_t> shown_, incoming_;
};
