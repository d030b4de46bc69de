// Video-mode changes from scripts. The script thread leaves one request (a
// newer one replaces a waiting one); the render thread applies it between
// two frames and tells the scripts with "OnDeviceReset".
#pragma once

#include <cstdint>
#include <functional>

namespace Vistra {

class Engine;
class RenderDevice;
class IRenderHost;

enum VideoModeChangeState : int32_t
{
  VideoModeIdle = 0,      // nothing waits, or the last change took
  VideoModeRequested = 1, // a request waits for the render thread
  VideoModeFailed = 2,    // the device refused the last one, or lost a resource meanwhile
};

// What the change does to the main window; the terminal's window by default.
struct VideoModeWindow
{
  std::function<bool()> isFullScreen;
  std::function<void(int32_t, int32_t, bool)> setMode;
  std::function<void(int32_t&, int32_t&)> clientSize;
  std::function<void()> restoreFrameSize;
};

void RequestVideoModeChange(int32_t nWidth, int32_t nHeight, int32_t nRefresh, bool bFullScreen, bool bVSync);
int32_t GetVideoModeChangeState();
// The waiting request, for the script side's answers; false when none was ever made.
bool GetRequestedVideoMode(int32_t& nWidth, int32_t& nHeight, int32_t& nRefresh, bool& bFullScreen, bool& bVSync);
// Render thread, early in every drawn frame. The engine (may be null) gives
// up its frames; the host hears "OnDeviceReset" when the device's own reset
// did not already post it.
void ApplyVideoModeChange(Engine* pEngine, RenderDevice* pDevice, IRenderHost* pHost);
// Tests put their own window in place; an empty one goes back to the terminal's.
void SetVideoModeWindow(const VideoModeWindow& window);
// Forgets the request (tests, shutdown).
void ResetVideoModeRequest();

} // namespace Vistra
