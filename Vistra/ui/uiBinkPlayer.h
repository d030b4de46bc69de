// The full-screen movie player: a single movie fills the screen, drawn
// under the UI layer. Script calls only leave requests (any thread that runs
// scripts); the render thread takes them once per presented frame in Update,
// opens, decodes, draws and closes, and posts "OnBinkStopped" and
// "OnBinkLooped" through the render host.
#pragma once

#include <cstdint>
#include <string>

namespace vmov {
struct Movie;
}

namespace Vistra::BinkPlayer {

// Render thread: the shaders and vertex declaration; a failure is printed and start-up goes on.
void Init();
// Render thread: closes an open movie as a stop does, then releases the device objects.
void Shutdown();
// Render thread, once per presented frame before the UI: requests, decoding, drawing.
void Update();

void RequestPlay(const char* pName, bool bLoop, int32_t nVolume);
void RequestStop();
// Each cancels the other while neither has been taken.
void RequestPause();
void RequestResume();
void SetVolume(int32_t nPercent);
// From the previous target to fTarget (0 colour .. 1 grey) over uMs from now.
void SetDesaturation(float fTarget, uint32_t uMs);
// A movie open and no stop pending, or a play request pending.
bool IsPlaying();
// The requested name while IsPlaying holds ("" once the request was taken); "" otherwise.
std::string GetPlayingName();

// For tests and the demo: the open movie (render thread), what the last
// drawn frame looked like, and the real-time clock (null = the engine's).
const vmov::Movie* GetMovie();
struct DrawInfo
{
  float fX0 = 0, fY0 = 0, fX1 = 0, fY1 = 0; // pixels
  float fDesat = 0;
  bool bAlpha = false;
  uint32_t uFrame = 0;
  uint32_t uDraws = 0; // frames drawn since the movie opened
};
DrawInfo GetLastDraw();
void SetClock(uint32_t (*pfnNow)());

} // namespace Vistra::BinkPlayer
