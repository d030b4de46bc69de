// Particle-system game objects in the scene.
#include "Vistra/scene/scParticleObj.h"

#include <cmath>
#include <cstring>

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/particles/parCarrierIndex.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/scene/scSceneFrame.h"

namespace Vistra {

Corvel::StrID ParticleSystemOf(const SceneObject& o)
{
  const auto* pObject = static_cast<const Pelgin::GameObject*>(o.pSource);
  if (!pObject || o.uKind != 2)
    return Corvel::StrID();
  Corvel::StrID name = pObject->GetMiscId();
  const char* pSlash = std::strrchr(name.c_str(), '/');
  return pSlash ? Corvel::StrID(pSlash + 1) : name;
}

ParticleSceneObj* ParticleSceneObj::Create(const SceneObject& o)
{
  Corvel::StrID system = ParticleSystemOf(o);
  Particles::Manager* pManager = Particles::GetManager();
  // A carrier whose emitters the scripts stopped gets no new system.
  if (system.IsEmpty() || o.bEmittersStopped || !pManager || !pManager->HasSystem(system))
    return nullptr;
  const auto* pObject = static_cast<const Pelgin::GameObject*>(o.pSource);
  const Pelgin::GameObjectEx& ex = pObject->Ex();
  int32_t nBorn = (pObject->GetGameFlags() & Pelgin::gofRealTimeAnim) ? ex.m_tBornAnim : ex.m_tBorn;
  auto* pScene = new ParticleSceneObj(o, nullptr);
  pScene->m_Values.Refresh(*pObject);
  pScene->m_pObj = new ParRenderObj(system, nBorn, &pScene->m_Values);
  pScene->m_pObj->AddRef();
  pScene->m_pObj->SetTransform(&pScene->m_Transform);
  pScene->Place(o);
  // The scripts' particle questions about the carrier reach this instance.
  pScene->m_uHandle = o.uHandle;
  GetParticleCarrierIndex().Add(o.uHandle, pScene->m_pObj);
  return pScene;
}

void ParticleSceneObj::Values::Refresh(const Pelgin::GameObject& object)
{
  for (int32_t i = 0; i < Pelgin::kPackedWords; ++i)
    m_Words[i].store(int32_t(object.GetPackedWord(i)), std::memory_order_relaxed);
  m_bDone.store(object.IsDone(), std::memory_order_relaxed);
}

int32_t ParticleSceneObj::Values::GetDynamicValue(int32_t nIndex) const
{
  return nIndex >= 0 && nIndex < Pelgin::kPackedWords ? m_Words[nIndex].load(std::memory_order_relaxed) : 0;
}

ParticleSceneObj::ParticleSceneObj(const SceneObject& o, ParRenderObj* pObj) : m_pSource(&o), m_pObj(pObj) {}

ParticleSceneObj::~ParticleSceneObj()
{
  // The scripts stop asking before the render object may go, and the
  // instance lets go of the values before they go.
  GetParticleCarrierIndex().Remove(m_uHandle, m_pObj);
  m_pObj->SetTransform(nullptr);
  m_pObj->Release();
}

// The visual transform in metres: turned about the object's axis, scaled, placed.
void ParticleSceneObj::Place(const SceneObject& o)
{
  float fAngle = float(o.nVisualAngle) / 60.0f * 3.14159265f / 180.0f;
  Corvel::Mat4F r = Corvel::Mat4RotationAxis(o.axis, fAngle);
  float* rows[3] = {m_Transform.X, m_Transform.Y, m_Transform.Z};
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c)
      rows[i][c] = r.m[i][c];
  m_Transform.T[0] = float(o.visualPos.x) * 0.01f;
  m_Transform.T[1] = float(o.visualPos.y) * 0.01f;
  m_Transform.T[2] = float(o.visualPos.z) * 0.01f;
  m_Transform.fScale = float(o.nEffectiveScale > 0 ? o.nEffectiveScale : 100) * 0.01f;
  m_Transform.UpdateMatrix();
  centre = {m_Transform.T[0], m_Transform.T[1], m_Transform.T[2]};
  fRadius = m_pObj ? std::max(m_pObj->GetWorldRadius(), 1.0f) : 1.0f;
}

bool ParticleSceneObj::QueueOps(SceneView& view, uint32_t, float fOpacity, int32_t nViewIndex)
{
  // The particle passes measure emission fades and face rain from the main view's camera.
  Particles::Manager* pManager = Particles::GetManager();
  if (pManager && view.nKind == SceneView::kMain)
    pManager->SetViewMatrix(view.view);
  Place(*m_pSource);
  m_pObj->Update(0);
  return m_pObj->Render(view.pQueue, 0, fOpacity, uint32_t(nViewIndex));
}

} // namespace Vistra
