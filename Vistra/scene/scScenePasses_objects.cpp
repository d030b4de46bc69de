// The scene's side of the render-object work lists: the drain at the frame
// start makes the render objects the game asked for through the culler,
// on the render thread while the builder waits for its next frame.
#include <algorithm>

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/engine/enFrameWork.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/scene/scGameRenderObj.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {

// One copy per material the model's ops draw with, in op order.
std::vector<MaterialRecord> CopyOpMaterials(GrannyRenderObj& drawn)
{
  std::vector<const MaterialRecord*> seen;
  std::vector<MaterialRecord> copies;
  for (uint32_t i = 0; i < drawn.GetOpCount(); ++i) {
    const MaterialRecord* pMaterial = drawn.GetRenderOp(i)->GetMaterial();
    if (!pMaterial || std::find(seen.begin(), seen.end(), pMaterial) != seen.end())
      continue;
    seen.push_back(pMaterial);
    MaterialRecord& copy = copies.emplace_back(*pMaterial);
    // The sub-materials stay with the record they belong to.
    copy.SubMaterials = nullptr;
    copy.SubMaterialCount = 0;
  }
  return copies;
}

} // namespace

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

// The set's objects are only keys into the mirrors here. The models are
// the builder's to read: the collector deletes them only while it waits.
void ScenePasses::CopyForcedMaterials(SceneFrame& frame)
{
  const int32_t nSlot = int32_t(&frame - m_SceneFrames);
  for (const Pelgin::GameObject* pObject : static_cast<TextureManager&>(m_Engine.GetTextures()).HiResObjects()) {
    auto it = m_Objects.find(pObject);
    SceneRenderObj* pDrawn = it != m_Objects.end() ? it->second->pRenderObj.load(std::memory_order_acquire) : nullptr;
    if (auto* pModel = dynamic_cast<GameRenderObj*>(pDrawn))
      frame.forcedMaterials.push_back({pObject, CopyOpMaterials(pModel->Object(nSlot))});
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
