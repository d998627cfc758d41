#pragma once
// Whether GL on the window's display can only be drawn by the CPU, told
// without creating a GL context (which takes most of the start on a
// machine without a graphics driver): the user asked for software GL, the
// machine has no GPU device, or the X server offers none of the
// extensions through which a client reaches one (a virtual server such as
// Xvfb or a VNC server). False whenever it cannot be told, so that a real
// GPU keeps its accelerated renderer.

#include <SDL.h>

bool GlIsSoftwareOnly(SDL_Window* window);
