// Model stand-ins of game objects with render data.
#include "Vistra/granny/grnStandIn.h"

#include <cmath>

#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnStateRenderData.h"

namespace Vistra {

std::unique_ptr<GrannyStandIn> GrannyStandIn::Create(Pelgin::Entity* pEntity, int32_t nState, int32_t nNow,
                                                     const MaterialList* pMaterials, int32_t nLevel)
{
  StateRenderData* pData = pEntity ? StateRenderData::Get(pEntity, nState, false) : nullptr;
  if (!pData || nLevel < 0 || size_t(nLevel) >= pData->m_Levels.size())
    return nullptr;
  const StateRenderData::Level& level = pData->m_Levels[size_t(nLevel)];
  if (!level.mesh || level.mesh->GetType() != kGrannyResourceType)
    return nullptr;
  std::unique_ptr<GrannyStandIn> p(new GrannyStandIn);
  p->m_Mesh = level.mesh;
  p->m_Anim = pData->m_Animation;
  p->m_pObj = new GrannyRenderObj;
  p->m_Transform.T[0] = 0.0f;
  p->m_Transform.UpdateMatrix();
  p->m_pObj->SetTransform(&p->m_Transform);
  p->m_pObj->SetMesh(&p->m_Mesh);
  if (pMaterials)
    p->m_pObj->SetMaterial(pMaterials);
  if (p->m_Anim) {
    p->m_Record.state = int16_t(nState);
    p->m_Record.start = nNow;
    p->m_Record.tSpeed[0] = nNow;
    p->m_pObj->SetAnim(0, &p->m_Record, p->m_Anim.Get(), uint32_t(nNow), 0, 1);
  }
  return p;
}

GrannyStandIn::~GrannyStandIn()
{
  // The object may outlive us on a release list: it lets go of the mesh and
  // of our transform block first.
  if (m_pObj) {
    m_pObj->SetMesh(nullptr);
    m_pObj->SetTransform(nullptr);
  }
}

// Models face their +y: the object's angle turns +y onto its heading.
void GrannyStandIn::Update(const Corvel::Point& pos, int32_t nAngle, int32_t nNow)
{
  const float a = float(nAngle) * 0.0002908882f;
  const float c = std::cos(a), s = std::sin(a);
  ObjectTransform& t = m_Transform;
  t.X[0] = s, t.X[1] = -c, t.X[2] = 0;
  t.Y[0] = c, t.Y[1] = s, t.Y[2] = 0;
  t.Z[0] = 0, t.Z[1] = 0, t.Z[2] = 1;
  t.T[0] = float(pos.x) * 0.01f, t.T[1] = float(pos.y) * 0.01f, t.T[2] = pos.HasZ() ? float(pos.z) * 0.01f : 0.0f;
  t.fScale = 1.0f;
  // The object's position already carries the walk forward: the root's
  // ground travel within the cycle is taken back out, its bob stays.
  if (m_Anim && m_Anim->GetType() == kGrannyResourceType) {
    auto* pAnim = static_cast<GrannyAnim*>(m_Anim.Get());
    float r[3] = {};
    pAnim->GetRootPosition(m_Record.GetPhase(nNow, pAnim->GetDuration(), 100), r);
    for (int i = 0; i < 3; ++i)
      t.T[i] -= r[0] * t.X[i] + r[1] * t.Y[i];
  }
  t.UpdateMatrix();
  m_pObj->SetTime(uint32_t(nNow));
  m_pObj->Update(0);
  m_pObj->UpdateAnimation();
}

} // namespace Vistra
