#pragma once
// The show's music: an HSC-Tracker module built from assets/music/score.txt
// (tools/music) and compiled in from assets/music.hsc. The player reads it in
// place for as long as the music plays.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t MusicModuleSize = 11955;
extern const uint8_t MusicModule[MusicModuleSize];
