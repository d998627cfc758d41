#pragma once
// The sound the desktop program asks the device for: 16-bit stereo at
// 48 kHz in buffers of 512 frames (10.7 ms), so that what is heard trails
// what is rendered by a few hundredths of a second at most.

#include <cstdint>

inline constexpr uint32_t kAudioRate = 48000;
inline constexpr uint32_t kAudioBufferFrames = 512;
