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

void GrannyStandIn::Update(const Corvel::Mat4F& world, int32_t nNow)
{
  // The model's +x goes to the object's -y and its +y to the object's +x.
  const Corvel::Mat4F facing = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const Corvel::Mat4F m = Corvel::Mat4Multiply(facing, world);
  ObjectTransform& t = m_Transform;
  // The block keeps unit rows and one scale: the length of the first row.
  const float fScale = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
  const float fInv = fScale > 1e-6f ? 1.0f / fScale : 0.0f;
  float* rows[3] = {t.X, t.Y, t.Z};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      rows[r][c] = m.m[r][c] * fInv;
  for (int c = 0; c < 3; ++c)
    t.T[c] = m.m[3][c];
  t.fScale = fInv > 0.0f ? fScale : 1.0f;
  // The object's position already carries the walk forward: the root's
  // ground travel within the cycle is taken back out, its bob stays.
  if (m_Anim && m_Anim->GetType() == kGrannyResourceType) {
    auto* pAnim = static_cast<GrannyAnim*>(m_Anim.Get());
    float r[3] = {};
    pAnim->GetRootPosition(m_Record.GetPhase(nNow, pAnim->GetDuration(), 100), r);
    for (int i = 0; i < 3; ++i)
      t.T[i] -= (r[0] * t.X[i] + r[1] * t.Y[i]) * t.fScale;
  }
  t.UpdateMatrix();
  m_pObj->SetTime(uint32_t(nNow));
  m_pObj->Update(0);
  m_pObj->UpdateAnimation();
}

} // namespace Vistra
