// Emptying views and frame records between builds.
#include "Vistra/scene/scSceneFrame.h"

#include "Vistra/queue/rqRenderQueue.h"

namespace Vistra {

// Empties a frame record for reuse: both views pass through ResetLists, which clears their queues
// but leaves them attached, then the light counts are zeroed; cameras and parameters stay.
void SceneView::ResetLists()
{
  if (pQueue)
    pQueue->Clear();
  queued.clear();
  bReflection = bShadow = bPrepared = false;
  bTerrainCollected = bCollecting = bCollected = false;
  bRendering = bRendered = bDeferred = false;
}

void SceneFrame::Reset()
{
  mainView.ResetLists();
  reflectionView.ResetLists();
  nLightCount = nNextLightView = nPointShadowViews = 0;
  lights.Reset();
}

} // namespace Vistra
