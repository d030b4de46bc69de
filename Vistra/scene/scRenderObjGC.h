// The render-object collector: every game render object registers here, and
// at each rendered frame start a slice of the list is walked to free objects
// whose game object let go of them a while ago (a frame in flight may still
// draw them) and objects still held but not drawn for a while. The frame code
// gives an object a new render object when it comes into view again.
// Register may come from any thread; Collect and Flush run on the render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Pelgin {
class GameObject;
}

namespace Vistra {

// What the collector reads of a render object: the frame it was last drawn
// in and the game object holding it (null once detached).
class CollectedRenderObj
{
public:
  virtual ~CollectedRenderObj() = default;
  uint32_t GetFrameStamp() const { return m_uFrameStamp.load(std::memory_order_relaxed); }
  void SetFrameStamp(uint32_t uFrame) { m_uFrameStamp.store(uFrame, std::memory_order_relaxed); }
  Pelgin::GameObject* GetHolder() const { return m_pHolder.load(std::memory_order_acquire); }
  void SetHolder(Pelgin::GameObject* p) { m_pHolder.store(p, std::memory_order_release); }
  // Whether something still holds the object (by default a game object).
  virtual bool IsHeld() const { return GetHolder() != nullptr; }
  // Whether the holder keeps it however long it is undrawn; asked only while held.
  virtual bool IsPinned() const;

private:
  std::atomic<uint32_t> m_uFrameStamp{0};
  std::atomic<Pelgin::GameObject*> m_pHolder{nullptr};
};

// True for an object with a parent, attached children or gofAlwaysRenderable.
bool IsHeldFast(const Pelgin::GameObject& object);

class RenderObjGC
{
public:
  struct Limits
  {
    uint32_t uIdleFrames = 40;    // held objects undrawn longer than this go
    uint32_t uMaxObjects = 20000; // the limit halves past 1/2, 3/4 and 7/8 of this
    uint32_t uGraceFrames = 60;   // detached objects live this long past their stamp
  };

  RenderObjGC() = default;
  RenderObjGC(const RenderObjGC&) = delete;
  RenderObjGC& operator=(const RenderObjGC&) = delete;
  // Deletes what is still registered.
  ~RenderObjGC();

  // Takes ownership; null is ignored.
  void Register(CollectedRenderObj* pObject);
  // One slice with the limits of the settings (vistra.RenderObjGCFrames,
  // vistra.RenderObjGCFramesFreedRO, config.MaxGameRenderObjCount).
  void Collect(uint32_t uNow);
  void Collect(uint32_t uNow, const Limits& limits);
  // Deletes every registered object.
  void Flush();
  uint32_t GetCount() const;

  // The idle limit for n registered objects.
  static uint32_t IdleLimit(uint32_t n, const Limits& limits);
  static Limits LimitsFromSettings();

  // Whether a holder keeps its render object however long it is undrawn;
  // tests put in their own.
  using HeldFastFn = bool (*)(const Pelgin::GameObject&);
  static HeldFastFn s_pfnHeldFast;

private:
  bool IsCollectable(const CollectedRenderObj& r, uint32_t uAge, const Limits& limits, uint32_t uIdle) const;

  mutable std::mutex m_lock;
  std::vector<CollectedRenderObj*> m_objects;
  size_t m_uCursor = 0; // kept between calls
};

} // namespace Vistra
