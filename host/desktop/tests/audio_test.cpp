// The desktop's music player against SDL's audio thread (the dummy driver
// pulls buffers in real time, as a sound card would).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "assets/assets.h"
#include "host/desktop/audio.h"
#include "host/fm/fm.h"

namespace {

class SdlMusicTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(SdlMusicTest, StartAndStopRaceTheAudioThread) {
  SdlMusic music(kMusicModuleBytes, kUnityGainQ16);
  music.Init();
  ASSERT_TRUE(music.HasDevice());
  for (int i = 0; i < 40; ++i) {
    music.Start(MusicModule);
    SDL_Delay(static_cast<Uint32>(i % 4));
    music.Stop();
    if (i % 8 == 0) SDL_Delay(12);  // let whole buffers go by silent
  }
  music.Start(MusicModule);
  SDL_Delay(30);
  music.Stop();
  music.Release();
  EXPECT_FALSE(music.HasDevice());
}

TEST_F(SdlMusicTest, ADeviceThatGoesAwayMidShowLeavesItSilent) {
  SdlMusic music(kMusicModuleBytes, kUnityGainQ16);
  music.Init();
  ASSERT_TRUE(music.HasDevice());
  music.Start(MusicModule);
  SDL_Delay(20);
  music.DeviceRemoved(music.Device() + 1);  // another device: no matter
  EXPECT_TRUE(music.HasDevice());
  music.DeviceRemoved(music.Device());
  EXPECT_FALSE(music.HasDevice());
  // The show goes on: its later calls are harmless.
  music.Start(MusicModule);
  music.Stop();
  music.Release();
}

TEST_F(SdlMusicTest, ReleaseWithoutStartAndTwice) {
  SdlMusic music(kMusicModuleBytes, kUnityGainQ16);
  music.Init();
  music.Release();
  music.Release();
  EXPECT_FALSE(music.HasDevice());
}

}  // namespace
