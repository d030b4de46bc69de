// Model stand-ins of game objects with render data.
#include "Vistra/granny/grnStandIn.h"

#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnMaterialSource.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/vmdl/vmdlFile.h"

namespace Vistra {

bool SameAnimRecord(const Pelgin::AnimState& a, const Pelgin::AnimState& b)
{
  return a.pMask == b.pMask && a.state == b.state && a.flags == b.flags && a.phase == b.phase &&
         a.start == b.start && a.weight[0] == b.weight[0] && a.weight[1] == b.weight[1] &&
         a.tWeight[0] == b.tWeight[0] && a.tWeight[1] == b.tWeight[1] && a.speed[0] == b.speed[0] &&
         a.speed[1] == b.speed[1] && a.tSpeed[0] == b.tSpeed[0] && a.tSpeed[1] == b.tSpeed[1];
}

namespace {

// The records of the level's first material set, when it names any.
const MaterialList* LevelMaterials(const StateRenderData::Level& level)
{
  const MeshMaterialSet* pSet = level.materials.empty() ? nullptr : level.materials.front().second;
  return pSet && !pSet->m_Materials.empty() ? &pSet->m_Materials : nullptr;
}

} // namespace

bool SameAnimChannels(const AnimChannels& a, const AnimChannels& b)
{
  for (size_t c = 0; c < a.size(); ++c)
    if (!SameAnimRecord(a[c], b[c]))
      return false;
  return true;
}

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
  p->m_pEntity = pEntity;
  p->m_pObj = new GrannyRenderObj;
  p->m_Transform.T[0] = 0.0f;
  p->m_Transform.UpdateMatrix();
  p->m_pObj->SetTransform(&p->m_Transform);
  p->m_pObj->SetMesh(&p->m_Mesh);
  const MaterialList* pLevelList = LevelMaterials(level);
  p->m_pMaterials = pLevelList ? pLevelList : pMaterials;
  if (p->m_pMaterials)
    p->m_pObj->SetMaterial(p->m_pMaterials);
  // Until the game object's own channels arrive the base channel plays the
  // state from now.
  AnimChannels channels;
  channels[0].state = int16_t(nState);
  channels[0].start = nNow;
  channels[0].tSpeed[0] = channels[0].tWeight[0] = nNow;
  p->ApplyChannels(channels, 100, nNow, true);
  p->m_bOwnChannels = true;
  return p;
}

IRenderAnim* GrannyStandIn::AnimOf(int32_t nState) const
{
  StateRenderData* pData = nState >= 0 ? StateRenderData::Get(m_pEntity, nState, false) : nullptr;
  return pData ? pData->m_Animation.Get() : nullptr;
}

bool GrannyStandIn::IsAnimated() const
{
  return std::any_of(m_Anims.begin(), m_Anims.end(), [](const auto& a) { return a.Get() != nullptr; });
}

void GrannyStandIn::ApplyChannels(const AnimChannels& channels, int32_t nSpeed, int32_t nNow, bool bForce)
{
  // Phases are counted at the model's speed: a new speed re-times every channel.
  if (nSpeed != m_nSpeed) {
    m_nSpeed = nSpeed;
    m_pObj->SetAnimSpeed(nSpeed);
    bForce = true;
  }
  const int32_t nFade = m_bOwnChannels ? 0 : std::max<int32_t>(Pelgin::Var::vistra::ObjAnimDefaultCrossfadeTime, 0);
  m_bOwnChannels = false;
  for (int32_t c = 0; c < int32_t(channels.size()); ++c) {
    const Pelgin::AnimState& rec = channels[size_t(c)];
    Pelgin::AnimState& applied = m_Applied[size_t(c)];
    const bool bPlays = rec.state != -1 || applied.state != -1;
    if (bForce ? !bPlays : SameAnimRecord(rec, applied))
      continue;
    // Another state or a new start is a new animation: it cross-fades in.
    const bool bRestart = rec.state != applied.state || rec.start != applied.start;
    IRenderAnim* pAnim = AnimOf(rec.state);
    applied = rec;
    // The base channel without an animation keeps what it plays.
    if (c == 0 && !pAnim)
      continue;
    m_Anims[size_t(c)] = pAnim;
    m_pObj->SetAnim(c, &applied, pAnim, uint32_t(nNow), nFade, bRestart ? 1 : 0);
  }
}

int32_t GrannyStandIn::BoneOf(Corvel::StrID name) const
{
  const GrannyMesh* pMesh = m_pObj->GetMesh();
  const GrannyAnimState* pAnim = m_pObj->GetAnimState();
  if (!pMesh || !pAnim || !name.c_str())
    return -1;
  const std::vector<Corvel::StrID>& names = pMesh->GetBoneNames();
  for (size_t i = 0; i < names.size() && int32_t(i) < pAnim->GetBoneCount(); ++i)
    if (names[i].c_str() && vmdl::NamesEqual(names[i].c_str(), name.c_str()))
      return int32_t(i);
  return -1;
}

void GrannyStandIn::ApplyLookAts(const LookAtRecords& records, int32_t nNow)
{
  if (records.empty() && m_Turned.empty())
    return;
  m_pObj->SetTime(uint32_t(nNow));
  std::vector<TurnedBone> turned;
  for (const LookAtRecord& r : records) {
    BoneController desc = r.desc;
    desc.nBone = BoneOf(r.bone);
    if (desc.nBone < 0)
      continue;
    auto it =
        std::find_if(m_Turned.begin(), m_Turned.end(), [&](const TurnedBone& t) { return t.nBone == desc.nBone; });
    if (it != m_Turned.end() && it->uSerial == r.uSerial)
      m_pObj->GetAnimState()->RetargetOverride(desc);
    else
      m_pObj->ApplyBoneController(&desc);
    turned.push_back({desc.nBone, r.uSerial});
  }
  for (const TurnedBone& t : m_Turned)
    if (std::none_of(turned.begin(), turned.end(), [&](const TurnedBone& n) { return n.nBone == t.nBone; }))
      m_pObj->ReleaseBoneController(t.nBone);
  m_Turned = std::move(turned);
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

const Corvel::Mat4F& ModelToObjectTurn()
{
  static const Corvel::Mat4F kTurn = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  return kTurn;
}

void GrannyStandIn::Update(const Corvel::Mat4F& world, int32_t nNow)
{
  const Corvel::Mat4F m = Corvel::Mat4Multiply(ModelToObjectTurn(), world);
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
  IRenderAnim* pBase = m_Anims[0].Get();
  if (pBase && pBase->GetType() == kGrannyResourceType) {
    auto* pAnim = static_cast<GrannyAnim*>(pBase);
    float r[3] = {};
    pAnim->GetRootPosition(m_Applied[0].GetDirectedPhase(nNow, pAnim->GetDuration(), m_nSpeed), r);
    for (int i = 0; i < 3; ++i)
      t.T[i] -= (r[0] * t.X[i] + r[1] * t.Y[i]) * t.fScale;
  }
  t.UpdateMatrix();
  m_pObj->SetTime(uint32_t(nNow));
  m_pObj->Update(0);
  m_pObj->UpdateAnimation();
}

} // namespace Vistra
