// Model render objects: binding, materials, animation slots and bones.
#include "Vistra/granny/grnRenderObj.h"

#include <cstring>

#include "Vistra/granny/grnAnim.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/shader/reMaterialRecord.h"

namespace Vistra {

namespace {

std::mutex g_GrannyLock;
const float kNoBounds[6] = {};

} // namespace

std::mutex& GetGrannyLock() { return g_GrannyLock; }

// Only an object with an animation state takes the Granny lock; the others are torn down without
// waiting on it. The state is destroyed while the lock is still held, so SetAnim on another object
// cannot run in between.
GrannyRenderObj::~GrannyRenderObj()
{
  if (!m_pAnim) {
    ClearMesh();
    return;
  }
  std::lock_guard<std::mutex> lock(g_GrannyLock);
  ClearMesh();
  m_pAnim.reset();
}

// Makes the state on first need, so static meshes that play nothing go without one.
GrannyAnimState& GrannyRenderObj::AnimState()
{
  if (!m_pAnim)
    m_pAnim = std::make_unique<GrannyAnimState>(this);
  return *m_pAnim;
}

uint32_t GrannyRenderObj::GetVertexCount() { return m_pMesh ? uint32_t(m_pMesh->GetVertexCount()) : 0; }

uint32_t GrannyRenderObj::GetTriangleCount() { return m_pMesh ? uint32_t(m_pMesh->GetTriangleCount()) : 0; }

const IRenderObj::Bounds& GrannyRenderObj::GetLocalBounds()
{
  const float* p = m_pMesh ? m_pMesh->GetSphere() : kNoBounds;
  return *reinterpret_cast<const Bounds*>(p);
}

const float* GrannyRenderObj::GetLocalBBox() { return m_pMesh ? m_pMesh->GetBox() : nullptr; }

void GrannyRenderObj::ClearMesh()
{
  m_pMesh = nullptr;
  // The base class is told to drop the ops before the array behind them is freed.
  SetOps(nullptr, 0, 0);
  m_pOps.reset();
  m_uOps = 0;
  m_uMaterialBits = 0;
  // The animation state is emptied, not destroyed, and can be set up again for the next mesh.
  if (m_pAnim)
    m_pAnim->Clear();
}

// Setting the mesh already bound changes nothing. Anything else first clears the object, so null
// or a mesh of a foreign type leaves it empty.
void GrannyRenderObj::SetMesh(Corvel::RCPtr<IMesh>* pMesh)
{
  IMesh* p = pMesh ? pMesh->Get() : nullptr;
  if (p && p == static_cast<IMesh*>(m_pMesh))
    return;
  ClearMesh();
  if (!p || p->GetType() != kGrannyResourceType)
    return;
  m_pMesh = static_cast<GrannyMesh*>(p);
  m_uOps = uint32_t(m_pMesh->GetSubMeshCount());
  m_pOps = std::make_unique<RenderOp[]>(m_uOps);
  for (uint32_t i = 0; i < m_uOps; ++i)
    m_pOps[i].Init(this, &m_pMesh->GetSubMesh(int32_t(i)), m_pMesh->GetCentreAndStep());
  SetOps(m_pOps.get(), m_uOps, uint32_t(sizeof(RenderOp)));
  // The new ops start without a world matrix; this hands them the transform set earlier.
  SetTransform(m_pTransform);
  const vmdl::Model* pModel = m_pMesh->GetModel();
  // The tests run in order, so a static mesh or one without a skeleton gets no animation state
  // here. Instantiate must succeed before the skeleton is fetched for binding below.
  if (m_pMesh->IsStatic() || !pModel || !pModel->pSkeleton || !AnimState().Instantiate(m_pMesh))
    return;
  const vmdl::Skeleton& skel = *m_pAnim->GetSkeleton();
  // Ops pair with mesh bindings by index; the shorter of the two lists sets the end.
  for (uint32_t i = 0; i < m_uOps && i < pModel->MeshBindings.size(); ++i)
    m_pOps[i].Bind(*pModel->MeshBindings[i], skel);
}

ObjectTransform* GrannyRenderObj::SetTransform(ObjectTransform* pTransform)
{
  m_pTransform = pTransform;
  // The ops keep a pointer to the matrix, not a copy: changes to it show without another call, and
  // the transform must outlive its use here.
  for (uint32_t i = 0; i < m_uOps; ++i)
    m_pOps[i].m_pWorld = pTransform ? pTransform->World : nullptr;
  return pTransform;
}

void GrannyRenderObj::SetAnim(int32_t nChannel, Pelgin::AnimState* pRecord, IRenderAnim* pAnim, uint32_t uNow,
                              int32_t nFade, uint32_t uStateChange)
{
  // An animation of another type is treated as none, and the channel is set with null.
  GrannyAnim* pGranny = pAnim && pAnim->GetType() == kGrannyResourceType ? static_cast<GrannyAnim*>(pAnim) : nullptr;
  std::lock_guard<std::mutex> lock(g_GrannyLock);
  AnimState().SetChannel(nChannel, pRecord, pGranny, int32_t(uNow), nFade, uStateChange != 0);
}

int32_t GrannyRenderObj::GetBaseAnimState()
{
  return m_pAnim ? int32_t(m_pAnim->GetChannel(0)->record.state) : -1;
}

void GrannyRenderObj::SetAnimSpeed(int32_t nPercent)
{
  if (m_pAnim)
    m_pAnim->m_nSpeed = nPercent;
}

void GrannyRenderObj::SetMaterial(const MaterialList* pList)
{
  m_uMaterialBits = 0;
  for (uint32_t i = 0; i < m_uOps; ++i) {
    const size_t uIndex = size_t(m_pOps[i].GetSubMesh()->nMaterialIndex);
    // A negative index becomes a huge size_t, so it fails the range test like an index past the
    // end; both leave the op without a material.
    const MaterialRecord* pEntry = pList && uIndex < pList->size() ? (*pList)[uIndex] : nullptr;
    m_pOps[i].SetMaterial(pEntry);
    // The bits gather over all ops, so one sub-mesh with 0x200 is enough for CastsShadow to answer
    // true.
    if (pEntry)
      m_uMaterialBits |= pEntry->Flags & 0x600;
  }
  m_uFlags |= 0x20;
}

bool GrannyRenderObj::Render(IRenderQueue* pQueue, uint32_t uFlags, float fOpacity, uint32_t uView)
{
  const bool bShadowQueue = pQueue->GetPass() == 3;
  for (uint32_t i = 0; i < m_uOps; ++i) {
    // In pass 3 only ops flagged kOpCastShadow are queued; other passes take every op.
    if (bShadowQueue && !(m_pOps[i].GetPassFlags() & kOpCastShadow))
      continue;
    pQueue->Add(&m_pOps[i], uFlags, fOpacity, false, uView);
  }
  return true;
}

void GrannyRenderObj::UpdateAnimation()
{
  if (!m_pAnim)
    return;
  // Built once and shared by the objects that have no transform, so the pose update gets a valid
  // matrix either way.
  static const ObjectTransform kIdentity = [] {
    ObjectTransform t;
    t.T[0] = 0.0f;
    t.UpdateMatrix();
    return t;
  }();
  const float* pWorld = m_pTransform ? m_pTransform->World : kIdentity.World;
  // The pose comes first, since the composites uploaded by the render ops are built from it.
  m_pAnim->UpdatePose(m_nTime, pWorld, m_fCameraDistance);
  m_pAnim->BuildComposites();
}

void GrannyRenderObj::ReleaseBoneController(int32_t nBone)
{
  if (m_pAnim)
    m_pAnim->ReleaseOverride(nBone, m_nTime);
}

void GrannyRenderObj::ApplyBoneController(const BoneController* pDesc)
{
  if (m_pAnim && pDesc)
    m_pAnim->SetOverride(*pDesc);
}

uint32_t GrannyRenderObj::GetAnimValue()
{
  GrannyAnim* p = m_pAnim ? m_pAnim->GetChannel0Anim() : nullptr;
  return p ? uint32_t(p->GetDuration()) : 0;
}

void GrannyRenderObj::ResetAnimation(int32_t nBone)
{
  // Limiting to a bone above 0 needs a state to store it in, so one is made; for other values a
  // missing state is left missing.
  if (nBone > 0)
    AnimState();
  if (m_pAnim)
    m_pAnim->LimitToBone(nBone);
}

// Bone names share the index of the skeleton's bones. The search stops at the shorter of the two
// lists and answers the first match, or -1.
int32_t GrannyRenderObj::GetBoneIndex(const Corvel::StrID* pName)
{
  if (!m_pAnim || !m_pMesh || !pName || m_pMesh->GetBoneNames().empty())
    return -1;
  const auto& names = m_pMesh->GetBoneNames();
  for (int32_t i = 0; i < m_pAnim->GetBoneCount() && size_t(i) < names.size(); ++i)
    if (names[size_t(i)] == *pName)
      return i;
  return -1;
}

void GrannyRenderObj::GetBoneMatrix(int32_t nBone, float* pOut)
{
  static const float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  // The identity is written first, so a missing pose or an index out of range still leaves valid
  // rows in pOut.
  std::memcpy(pOut, kIdentityRows, sizeof(kIdentityRows));
  const vmdl::WorldPose* pPose = m_pAnim ? m_pAnim->GetWorldPose() : nullptr;
  if (!pPose || nBone < 0 || size_t(nBone) >= pPose->Bones.size())
    return;
  const vmdl::Matrix4& m = pPose->Bones[size_t(nBone)];
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 4; ++k)
      pOut[j * 4 + k] = m.m[k][j];
}

// Answers from the first op's material alone.
bool GrannyRenderObj::HasAlphaParts()
{
  const MaterialRecord* p = m_uOps ? m_pOps[0].GetMaterial() : nullptr;
  return p && p->BlendMode != 0;
}

} // namespace Vistra
