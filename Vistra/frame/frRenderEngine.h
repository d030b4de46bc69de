// The render engine as the game loop and the script bindings see it: the
// per-frame entries of the render thread and the frame builder, the
// counters that the script thread watches to run its once-per-frame work,
// and the renderer-owned state that scripts drive (frame requests, views,
// sky, textures). One engine per process.
#pragma once

#include <cstdint>

namespace Pelgin {
class ViewsLayout;
}

namespace Vistra {

class FrameRequests;
class ITextureManager;
class SkyCylinder;
class SkySprites;

class IRenderEngine
{
public:
  virtual ~IRenderEngine() = default;
  // The render loop's per-iteration step.
  virtual void Tick() = 0;
  // One frame of the UI alone, and one frame of the scene.
  virtual void RenderUIFrame() = 0;
  virtual void RenderSceneFrame() = 0;
  // The frame builder's step on its own thread.
  virtual void BuildFrame() = 0;
  // Waits up to the time for the engine's frame event; true when it came.
  virtual bool WaitFrameEvent(uint32_t uMilliseconds) = 0;
  // Rendered frames, and the frame mark the scripts read.
  virtual uint32_t GetFrameCounter() const = 0;
  virtual uint32_t GetFrameMark() const = 0;
  // Frames presented on screen; changes once a forced frame is shown.
  virtual uint32_t GetPresentCount() const = 0;
  virtual void GetResolution(int32_t& nWidth, int32_t& nHeight) const = 0;
  virtual bool IsVSync() const = 0;
  // The game time the frame builder hands over for the next frame.
  virtual void SetGameTime(int32_t nGameTime) = 0;
  // The game's views (null detaches them); the engine does not own them.
  virtual void SetViews(Pelgin::ViewsLayout* pViews) = 0;
  // What scripts drive; each object guards itself.
  virtual FrameRequests& GetRequests() = 0;
  virtual SkyCylinder& GetSky() = 0;
  virtual SkySprites& GetSkySprites() = 0;
  virtual ITextureManager& GetTextures() = 0;
  // Reads the scripts' shadow-bias table again.
  virtual void ReloadShadowBias() = 0;
};

} // namespace Vistra
