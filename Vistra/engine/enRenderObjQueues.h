// The render-object work lists and their drain. Render objects are made and
// changed off the render thread, but their device resources may only be
// touched on it; these lists carry the work over. Per-parity lists (creation,
// re-creation, world-matrix updates) are filled by the frame-building thread
// and drained on the render thread after the parity flip; the drop list and
// the inner-object release list take any thread under their own locks.
// Inner objects replaced in a render object are released one drain after the
// drain that first sees them, so a frame in flight may still draw them.
#pragma once

#include <cstdint>

namespace Pelgin {
class GameObject;
}

namespace Vistra {

class IRenderObj;

// What the drain needs of the frame code.
class IRenderObjectMaker
{
public:
  virtual ~IRenderObjectMaker() = default;
  // Gives the game object its render object; nothing when it has one.
  virtual void Create(Pelgin::GameObject* pObject) = 0;
  // Computes the render object's world matrix on the render side.
  virtual void UpdateWorldMatrix(void* pRenderObject) = 0;
};

// The frame-building thread, current parity.
void QueueRenderObjectCreation(Pelgin::GameObject* pObject);
void QueueRenderObjectRecreation(Pelgin::GameObject* pObject);
void QueueWorldMatrixUpdate(void* pRenderObject);
// Any thread: the object's render object is let go at the next drain.
void QueueRenderObjectDrop(Pelgin::GameObject* pObject);
// Any thread: takes the caller's reference to a replaced inner object.
void QueueInnerRelease(IRenderObj* pInner);

bool HasRenderObjectWork();
// Render thread, once per handed frame after FlipFrameParity (the scene's
// frame start does both): works off the other parity's lists, the drops,
// the releases and the queued buffer uploads. It never flips by itself, so
// a redrawn frame or a tick without one cannot swap the queue's per-frame
// slots twice.
void ProcessRenderObjectQueues(IRenderObjectMaker& maker);
// Drops every list unworked; pending inner objects are released.
void ClearRenderObjectQueues();

struct RenderObjectQueueCounts
{
  uint64_t uCreations = 0, uRecreations = 0, uShaderRetries = 0, uMatrixUpdates = 0, uDrops = 0, uUploads = 0;
};
RenderObjectQueueCounts GetRenderObjectQueueCounts();

} // namespace Vistra
