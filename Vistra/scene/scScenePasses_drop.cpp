// Dropping every render object at once: the render thread asks, the next
// build takes them from the mirrors and frees them once no record can
// still draw them.
#include <thread>

#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scScenePasses.h"

namespace Vistra {

// The full reset also empties the terrain's shader variants (they are built
// again at their next use).
void ScenePasses::DropRenderObjects()
{
  // On the render thread: the objects made again find the variants of the
  // deferred setting now in effect.
  if (RenderDevice::GetDevice() && std::this_thread::get_id() == m_RenderThread) {
    m_Kit.PrepareDeferred();
    m_Models.PrepareDeferred();
  }
  m_bDropRenderObjects.store(true, std::memory_order_release);
  RequestTerrainShaderClear();
}

void ScenePasses::TakeDroppedRenderObjects()
{
  if (!m_bDropRenderObjects.exchange(false, std::memory_order_acq_rel))
    return;
  for (auto& [pSource, pObject] : m_Objects)
    if (SceneRenderObj* p = pObject->pRenderObj.exchange(nullptr))
      LetGo(p);
}

} // namespace Vistra
