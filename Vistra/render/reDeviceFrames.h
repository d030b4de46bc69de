// The engine's frames around its scene renderer: each one checks the device,
// clears the back buffer, draws the world, the interface and the counters
// through the hooks, serves pixel and screenshot requests and presents.
// Render thread only: Start creates the device there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Vistra {

class FrameRequests;
class IRenderHost;
class RenderDevice;

class DeviceFrames
{
public:
  DeviceFrames();
  ~DeviceFrames();

  // Creates the render device, trying the size asked for, then the fallback modes.
  bool Start(IRenderHost* pHost, int32_t nWidth, int32_t nHeight, bool bVSync);
  // Draws with a device made elsewhere (the engine's start-up), which it then owns.
  void Adopt(std::unique_ptr<RenderDevice> pDevice);
  // Prints one statistics line and lets the device go.
  void Stop();
  bool IsStarted() const { return m_pDevice != nullptr; }
  RenderDevice* GetDevice() const { return m_pDevice.get(); }
  // One frame; false when the device could not draw it (lost, or none).
  bool RenderFrame(FrameRequests& requests);
  // Draws into the back buffer inside a scene of its own without presenting
  // (a split screen's other views); the next frame keeps what it drew
  // instead of clearing the back buffer. False without a usable device.
  bool DrawWithoutPresent(const std::function<void()>& draw);
  // Drawn inside each frame's scene after the world (a world frame's interface hooks).
  std::function<void()> m_OnScene;
  // Drawn into the back buffer right after its clear, before the
  // counters and shapes (the scene's world; null: nothing).
  std::function<void()> m_OnWorld;
  // Drawn last in each frame, after the interface and the frame-time
  // counter (the scene's object counter; null: nothing).
  std::function<void()> m_OnCounters;
  // Writes a pending screenshot of the given phase now (0: before the
  // interface, 1: after it); false when none waited for that phase. Only a
  // request made before the frame began is served, and one a frame: a
  // request made while a frame is drawn waits for the next, so every shot
  // is of its own frame, drawn after it was asked for.
  bool ServeScreenshot(FrameRequests& requests, int32_t nPhase);
  // Drawn into the back buffer of every frame after the interface (null: nothing).
  void SetOverlay(std::function<void()> overlay) { m_Overlay = std::move(overlay); }

private:
  void ClearBackBuffer();
  void ServeRequests(FrameRequests& requests);

  std::unique_ptr<RenderDevice> m_pDevice;
  std::function<void()> m_Overlay;
  bool m_bKeepBackBuffer = false; // views were drawn since the last present
  uint32_t m_uStartMs = 0;
  bool m_bShotDue = false; // a request was pending when this frame began
};

} // namespace Vistra
