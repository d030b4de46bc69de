// The translucent list and the scene-depth copy its soft particles read.
#include "Vistra/scene/scTranslucentPass.h"

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

void RenderTranslucentList(RenderDevice& device, IRenderQueue& queue, int32_t nSceneDepth, int32_t& nCopy)
{
  // One copy a frame at most, and none when no particle could read it.
  const bool bWanted = Pelgin::Var::vistra::SoftParticles != 0 && nSceneDepth > 0 &&
                       !GetRenderList(queue, 1).Records.empty();
  if (bWanted && device.CopyDepth(nSceneDepth, nCopy, "SoftParticleDepth"))
    SetParticleSceneDepth(device.GetRenderTargetDepthTexture(nCopy));
  queue.Render(1);
  SetParticleSceneDepth(nullptr);
}

} // namespace Vistra
