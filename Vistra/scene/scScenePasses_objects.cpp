// The scene's side of the render-object work lists: the drain at the frame
// start makes the render objects the game asked for through the culler,
// on the render thread while the builder waits for its next frame.
#include "Pelgin/ge/geGameObject.h"
#include "Vistra/engine/enFrameWork.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/scene/scScenePasses.h"

namespace Vistra {

void ScenePasses::ObjectMaker::Create(Pelgin::GameObject* pObject)
{
  // The mirrors are the builder's, but the builder is held until the frame start is over.
  auto it = m_Passes.m_Objects.find(pObject);
  if (it == m_Passes.m_Objects.end())
    return;
  SceneCuller& culler = m_Passes.m_Culler;
  const bool bWasRenderThread = culler.bRenderThread;
  culler.bRenderThread = true;
  culler.EnsureRenderObject(*it->second);
  culler.bRenderThread = bWasRenderThread;
}

// The scene's render objects pose their own frame record on the builder:
// there is no world matrix left to compute here.
void ScenePasses::ObjectMaker::UpdateWorldMatrix(void*) {}

// Under the game lock (the map visit): a script may let go of the handle
// the game object holds, and is given a new one here.
void ScenePasses::RegisterSpots(SceneObject& o, Pelgin::GameObject& object)
{
  auto* pModel = dynamic_cast<GameRenderObj*>(o.pRenderObj.load(std::memory_order_acquire));
  if (!pModel)
    return;
  Corvel::RCPtr<GameSpots>& spots = m_Spots[&object];
  if (GameSpots::Register(object, spots)) {
    spots->SetMirrored((object.GetGameFlags() & Pelgin::gofMirrored) != 0);
    pModel->SetSpots(spots.Get());
  }
}

void ScenePasses::HandOverObjectWork()
{
  // The queue's opacity and distance slots follow the parity: the render
  // side now reads the ones the builder just wrote.
  FlipFrameParity();
  ProcessRenderObjectQueues(m_ObjectMaker);
}

} // namespace Vistra
