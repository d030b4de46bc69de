// Particle-system game objects in the scene.
#include "Vistra/scene/scParticleObj.h"

#include <cmath>
#include <cstring>

#include "Pelgin/ge/geGameObject.h"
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
  if (system.IsEmpty() || !pManager || !pManager->HasSystem(system))
    return nullptr;
  const auto* pObject = static_cast<const Pelgin::GameObject*>(o.pSource);
  const Pelgin::GameObjectEx& ex = pObject->Ex();
  int32_t nBorn = (pObject->GetGameFlags() & Pelgin::gofRealTimeAnim) ? ex.m_tBornAnim : ex.m_tBorn;
  auto* pObj = new ParRenderObj(system, nBorn, nullptr);
  pObj->AddRef();
  return new ParticleSceneObj(o, pObj);
}

ParticleSceneObj::ParticleSceneObj(const SceneObject& o, ParRenderObj* pObj) : m_pSource(&o), m_pObj(pObj)
{
  m_pObj->SetTransform(&m_Transform);
  Place(o);
}

ParticleSceneObj::~ParticleSceneObj()
{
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
  fRadius = std::max(m_pObj->GetWorldRadius(), 1.0f);
}

bool ParticleSceneObj::QueueOps(SceneView& view, uint32_t, float fOpacity, int32_t nViewIndex)
{
  Place(*m_pSource);
  m_pObj->Update(0);
  return m_pObj->Render(view.pQueue, 0, fOpacity, uint32_t(nViewIndex));
}

} // namespace Vistra
