// Game objects drawn through their entity state's model.
#include "Vistra/scene/scGameRenderObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/material/mtMaterialFile.h"
#include "Vistra/scene/scGameSpots.h"
#include "Vistra/scene/scObjectStateWords.h"
#include "Vistra/scene/scShadowBias.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/scene/scTextureAnim.h"

namespace Vistra {

namespace {

// A turned-inside-out placement: mirrored, or an odd number of mirrored parents.
bool IsMirrored(const Corvel::Mat4F& m)
{
  const float (&r)[4][4] = m.m;
  const float det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                    r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                    r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  return det < 0.0f;
}

// How far from the eye the near plane reaches: the distance to its corners.
float NearPlaneReach(const Camera& camera)
{
  const float tx = std::tan(camera.m_fFovX * 0.5f), ty = std::tan(camera.m_fFovY * 0.5f);
  return camera.m_fNearZ * std::sqrt(1.0f + tx * tx + ty * ty);
}

// Volume words: cull 0x20/0x40, depth test bits 18-19, colour and alpha write.
constexpr uint32_t kVolumeSideBits = 0x3C0060;
constexpr uint32_t kColourWrite = 0x100000;
constexpr uint32_t kVolumeInside = 0x80020;  // front faces culled, the inside depth test
constexpr uint32_t kVolumeOutside = 0x40;    // back faces culled
constexpr uint32_t kVolumeKind = 2;

} // namespace

void GameRenderObj::FixShaders(GrannyRenderObj& obj, Shader* pSkinned, Shader* pPlain, Shader* pInstanced,
                               const DeferredShaders* pDeferred, const TexturedShaders* pTextured)
{
  for (uint32_t k = 0; k < obj.GetOpCount(); ++k) {
    GrannyRenderObj::RenderOp* pOp = obj.GetRenderOp(k);
    const MaterialRecord* pMaterial = pOp->GetMaterial();
    const bool bTextured = pTextured && pMaterial && pMaterial->Textures[kSlotDiffuse] != -1;
    const DeferredShaders* pPasses = bTextured ? &pTextured->deferred : pDeferred;
    // Skinned ops carry their own bones: never instanced.
    const bool bSkinned = pOp->GetBinding() != nullptr;
    Shader* pShader = bTextured ? (bSkinned ? pTextured->pSkinned : pTextured->pPlain) : bSkinned ? pSkinned : pPlain;
    if (pShader)
      pOp->FixPassShader(0, pShader, bSkinned ? nullptr : bTextured ? pTextured->pInstanced : pInstanced);
    // The deferred passes take the kit's variants, or none (never the
    // material's own lookup, which finds no model effect).
    for (int32_t nPass = 1; pPasses && nPass <= 2; ++nPass) {
      Shader* pPass = bSkinned ? pPasses->pSkinned[nPass - 1] : pPasses->pPlain[nPass - 1];
      pOp->FixPassShader(nPass, pPass, pPass && !bSkinned ? pPasses->pInstanced[nPass - 1] : nullptr);
    }
    pOp->FixPassShader(3, nullptr, nullptr);
  }
}

GameRenderObj* GameRenderObj::Create(Pelgin::Entity* pEntity, int32_t nState, int32_t nNow,
                                     const MaterialList* pMaterials, Shader* pSkinned, Shader* pPlain,
                                     int32_t nLevel, Shader* pInstanced, const DeferredShaders* pDeferred,
                                     const TexturedShaders* pTextured)
{
  std::unique_ptr<GrannyStandIn> pStandIn[2];
  for (auto& p : pStandIn) {
    p = GrannyStandIn::Create(pEntity, nState, nNow, pMaterials, nLevel);
    if (!p)
      return nullptr;
    FixShaders(p->Object(), pSkinned, pPlain, pInstanced, pDeferred, pTextured);
  }
  auto* p = new GameRenderObj;
  p->m_pStandIn[0] = std::move(pStandIn[0]);
  p->m_pStandIn[1] = std::move(pStandIn[1]);
  p->m_pEntity = pEntity;
  p->m_nState = nState;
  // The frame count comes from the materials the model draws with.
  p->m_uMaterialTexFrames = TextureFrameCount(p->m_pStandIn[0]->GetMaterials(), 0);
  for (int32_t i = 0; i < 2; ++i) {
    p->GiveOwnerRecord(i);
    p->ComposeStates(i, false, 0);
  }
  p->m_Starts = LevelStarts(pEntity, nState);
  p->m_Lod.Start(p->m_Starts, nLevel, 0);
  p->SetLodRange();
  return p;
}

GameRenderObj::~GameRenderObj()
{
  // Deleted while still held (collected for being undrawn): the mirror lets go.
  if (m_bHeld.load(std::memory_order_acquire) && pOwner) {
    SceneRenderObj* pExpected = this;
    pOwner->pRenderObj.compare_exchange_strong(pExpected, nullptr, std::memory_order_acq_rel);
  }
  if (m_pSpots)
    m_pSpots->Detach(this);
}

void GameRenderObj::RegisterWith(RenderObjGC* pCollector, uint32_t uFrame)
{
  if (!pCollector || m_bRegistered)
    return;
  SetFrameStamp(uFrame - 1);
  m_bRegistered = true;
  pCollector->Register(this);
}

void GameRenderObj::Release()
{
  if (!m_bRegistered) {
    // Its mirror may be gone already: the destructor must not look at it.
    m_bHeld.store(false, std::memory_order_release);
    delete this;
    return;
  }
  // The mirror may be freed after this: it is never read again.
  if (m_bHeld.exchange(false, std::memory_order_acq_rel))
    pOwner = nullptr;
}

bool GameRenderObj::IsPinned() const
{
  const SceneObject* o = pOwner;
  return o && ((o->uGameFlags & Pelgin::gofAlwaysRenderable) || o->pParent || o->bHasAttaches);
}

void GameRenderObj::SetSpots(GameSpots* pSpots)
{
  if (pSpots == m_pSpots.Get())
    return;
  if (m_pSpots)
    m_pSpots->Detach(this);
  m_pSpots = pSpots;
  if (pSpots)
    pSpots->Attach(this);
}

void GameRenderObj::PoseLocked(int32_t nSlot, const Corvel::Mat4F& world, int32_t nNow, const SceneObject* pFrom)
{
  std::unique_lock<std::mutex> hold;
  if (m_pSpots)
    hold = std::unique_lock<std::mutex>(m_pSpots->PoseLock());
  if (pFrom && pFrom->channels[0].state != -1)
    m_pStandIn[nSlot]->ApplyChannels(pFrom->channels, pFrom->nAnimSpeed, nNow);
  if (pFrom)
    m_pStandIn[nSlot]->ApplyLookAts(pFrom->lookAts, nNow);
  m_pStandIn[nSlot]->Update(world, nNow);
  if (m_pSpots)
    m_pSpots->SetPosedSlot(nSlot);
}

std::vector<int32_t> GameRenderObj::LevelStarts(Pelgin::Entity* pEntity, int32_t nState)
{
  std::vector<int32_t> starts;
  if (StateRenderData* pData = pEntity ? StateRenderData::Get(pEntity, nState, false) : nullptr)
    for (const StateRenderData::Level& level : pData->m_Levels)
      starts.push_back(level.nStartDistance);
  return starts;
}

// The culler asks again only once the distance leaves the level: below its
// start, or past the next start by the tolerance.
void GameRenderObj::SetLodRange()
{
  const int32_t nTolerance = std::max<int32_t>(Pelgin::Var::vistra::LODToleranceObjects, 0);
  nLodLow = m_Lod.nNear;
  nLodHigh = int16_t(std::min<int32_t>(m_Lod.nFar + m_Lod.nFar * nTolerance / 100, INT16_MAX));
}

bool GameRenderObj::SwitchLod(int32_t nKey)
{
  if (!m_Retire || !pOwner || !Pelgin::Var::vistra::UseObjectLOD)
    return true;
  // The culler stamps the object with the frame that last queued it; this is the next one.
  const int32_t nTolerance = std::max<int32_t>(Pelgin::Var::vistra::LODToleranceObjects, 0);
  if (!SwitchLevel(m_Lod, m_Starts, pOwner->pSource, nKey, 0, uLastFrame + 1, nTolerance))
    return true;
  m_Retire(this);
  return false;
}

bool GameRenderObj::Follows(const Pelgin::Entity* pEntity, int32_t nState)
{
  if (pEntity != m_pEntity)
    return false;
  if (nState == m_nState)
    return true;
  StateRenderData* pData = StateRenderData::Get(m_pEntity, nState, false);
  const size_t uLevel = size_t(std::max(m_Lod.nLod, 0));
  if (!pData || uLevel >= pData->m_Levels.size() || pData->m_Levels[uLevel].mesh.Get() != m_pStandIn[0]->GetMesh())
    return false;
  m_nState = nState;
  m_Starts = LevelStarts(m_pEntity, nState);
  SetLodRange();
  return true;
}

void GameRenderObj::Update(const Corvel::Mat4F& world, int32_t nNow, const SceneObject* pFrom)
{
  for (int32_t i = 0; i < 2; ++i) {
    PoseLocked(i, world, nNow, pFrom);
    m_Posed[i] = Posed{};
    if (IsMirrored(world) != m_bMirrored[i])
      ComposeStates(i, !m_bMirrored[i], m_uRenderClass[i]);
  }
  Place(world);
}

void GameRenderObj::GiveOwnerRecord(int32_t nSlot)
{
  GrannyRenderObj& obj = Object(nSlot);
  ObjectRecord& r = m_Records[nSlot];
  if (const float* pBox = obj.GetLocalBBox()) {
    r.bHasBox = true;
    r.boxMin = {pBox[0], pBox[1], pBox[2]};
    r.boxMax = {pBox[3], pBox[4], pBox[5]};
  }
  obj.SetOwner(&r);
}

void GameRenderObj::ComposeStates(int32_t nSlot, bool bMirrored, uint32_t uRenderClass)
{
  StateWordInputs in;
  in.nBiasIndex = m_pEntity ? std::clamp(m_pEntity->m_nShadowBias, 0, 30) : 0;
  if (const auto* pBias = dynamic_cast<const ShadowBias*>(&GetShadowBiasTable()))
    in.nFaces = pBias->GetRecord(in.nBiasIndex).m_faces;
  in.bMirrored = bMirrored;
  in.uRenderClass = uRenderClass & 7;
  GrannyRenderObj& obj = Object(nSlot);
  for (uint32_t k = 0; k < obj.GetOpCount(); ++k) {
    GrannyRenderObj::RenderOp* pOp = obj.GetRenderOp(k);
    // The op's mesh part as its material describes it; an op without one
    // keeps the pass flags ops start with (depth write, shadow casting).
    const MaterialRecord* pMaterial = pOp->GetMaterial();
    StatePart part;
    part.uFlags = pOp->GetPassFlags();
    part.bHasTexture = pMaterial && pMaterial->Textures[kSlotDiffuse] != -1;
    part.bBlends = pMaterial && pMaterial->BlendMode != 0;
    part.nKind = pMaterial ? pMaterial->SpecialKind : 0;
    in.pPart = &part;
    ComposeStateWords(in, pOp->m_uStateWords);
    pOp->SetLayer(in.uRenderClass);
  }
  m_bMirrored[nSlot ? 1 : 0] = bMirrored;
  m_uRenderClass[nSlot ? 1 : 0] = in.uRenderClass;
}

void GameRenderObj::SetVolumeSides(int32_t nSlot, const SceneView& view)
{
  GrannyRenderObj& obj = Object(nSlot);
  if (!pOwner || obj.GetOpCount() == 0)
    return;
  GrannyRenderObj::RenderOp* pOp = obj.GetRenderOp(0);
  uint32_t(&w)[3] = pOp->m_uStateWords;
  const float* pBox = obj.GetLocalBBox();
  Corvel::Mat4F inverse;
  if (((w[1] >> 7) & 0x1F) != kVolumeKind || !pBox || !Corvel::Mat4Inverse(pOwner->world, inverse))
    return;
  uint32_t uSides = kVolumeOutside;
  const Corvel::Vec3F eye = Corvel::Vec3TransformCoord(view.eye, inverse);
  const float fMargin = 2.0f * NearPlaneReach(view.camera);
  if (eye.x >= pBox[0] - fMargin && eye.x <= pBox[3] + fMargin && eye.y >= pBox[1] - fMargin &&
      eye.y <= pBox[4] + fMargin && eye.z >= pBox[2] - fMargin && eye.z <= pBox[5] + fMargin)
    uSides = kVolumeInside;
  const uint32_t uColour = (pOp->GetPassFlags() & kOpDecalNoNormal) ? 0 : kColourWrite;
  // The words are copied into the queue's record as the op is queued, so
  // each view draws the sides its own eye sees.
  for (int32_t i = 1; i < 3; ++i)
    w[i] = (w[i] & ~kVolumeSideBits) | uColour | uSides;
}

void GameRenderObj::Place(const Corvel::Mat4F& world)
{
  // The model's sphere about the placed origin, scaled with the object: the
  // local centre's height kept along the object's up, its horizontal offset
  // folded into the radius (any heading or tilt fits).
  const float* b = Object().GetLocalBounds();
  const float fOff = std::sqrt(b[0] * b[0] + b[1] * b[1]);
  const float fScale = Corvel::Vec3Length({world.m[0][0], world.m[0][1], world.m[0][2]});
  const Corvel::Vec3F up{world.m[2][0], world.m[2][1], world.m[2][2]};
  centre = Corvel::Vec3Add({world.m[3][0], world.m[3][1], world.m[3][2]}, Corvel::Vec3Scale(up, b[2]));
  fRadius = (b[3] + fOff) * fScale;
}

void GameRenderObj::PrepareFrame(const Corvel::Vec3F& cameraPos)
{
  if (pOwner)
    Place(pOwner->world);
  fDistance = Corvel::Vec3Length(Corvel::Vec3Sub(centre, cameraPos));
}

bool GameRenderObj::QueueOps(SceneView& view, uint32_t /*uOpFlags*/, float fOpacity, int32_t nViewIndex)
{
  SetFrameStamp(view.uFrameNumber);
  if (!view.pQueue)
    return true;
  // Only the record being filled is posed: the other one's matrices are on
  // their way to the device.
  const int32_t nSlot = view.nSlot ? 1 : 0;
  PoseRecord(nSlot);
  if (pOwner)
    m_Records[nSlot].uColorModifier = pOwner->uColor & 0xFFFFFF;
  UpdateObjectParams(nSlot);
  if (view.bShadow)
    return QueueShadowOps(view, fOpacity, nViewIndex);
  SetVolumeSides(nSlot, view);
  *Object(nSlot).GetSelectionSlot() = m_uSelection;
  return Object(nSlot).Render(view.pQueue, 0, fOpacity, uint32_t(nViewIndex));
}

// The record's ops take the shadow variant of their kind before they are
// queued: the render side reads the other record's ops meanwhile.
bool GameRenderObj::QueueShadowOps(SceneView& view, float fOpacity, int32_t nViewIndex)
{
  if (!m_pShadowShaders)
    return false;
  GrannyRenderObj& obj = Object(view.nSlot);
  const int32_t nEsm = Pelgin::Var::vistra::Esm != 0 ? 1 : 0;
  bool bQueued = false;
  for (uint32_t k = 0; k < obj.GetOpCount(); ++k) {
    GrannyRenderObj::RenderOp* pOp = obj.GetRenderOp(k);
    Shader* pShader = m_pShadowShaders[nEsm][pOp->GetBinding() != nullptr ? 1 : 0];
    pOp->SetPassShader(3, pShader, nullptr);
    if (pShader)
      bQueued |= view.pQueue->Add(pOp, 0, fOpacity, false, uint32_t(nViewIndex)) != 0;
  }
  return bQueued;
}

void GameRenderObj::UpdateObjectParams(int32_t nSlot)
{
  if (!pOwner)
    return;
  const SceneObject& o = *pOwner;
  const uint32_t uFrames = o.nClassTexFrames > 0 ? uint32_t(o.nClassTexFrames) : m_uMaterialTexFrames;
  // The object's address tells equal objects apart, as the game object's does.
  const float fPhase = TexturePhase(reinterpret_cast<uintptr_t>(o.pSource), uFrames, o.uRealTime);
  const int32_t nScale = o.pParent ? o.nEffectiveScale : o.nScale;
  m_Records[nSlot ? 1 : 0].misc = ObjectParamVector(fPhase, nScale, float(o.nAnimatedOpacity) * 0.01f, 1.0f);
}

bool GameRenderObj::PoseRecord(int32_t nSlot, bool bForce)
{
  nSlot = nSlot ? 1 : 0;
  if (!pOwner)
    return false;
  Posed& last = m_Posed[nSlot];
  const SceneObject& o = *pOwner;
  // The words follow the parity and the draw class even when the pose stays.
  if (IsMirrored(o.world) != m_bMirrored[nSlot] || o.uRenderClass != m_uRenderClass[nSlot])
    ComposeStates(nSlot, IsMirrored(o.world), o.uRenderClass);
  // Houses and trees stand still while the game clock runs: their pose is
  // kept. A turned bone blends with the clock.
  const bool bMoves = m_pStandIn[nSlot]->IsAnimated() || !o.lookAts.empty() || !last.lookAts.empty();
  const bool bClock = o.nTime != last.nTime && (bMoves || last.nTime == INT32_MIN);
  const bool bChannels = o.nAnimSpeed != last.nAnimSpeed || !SameAnimChannels(o.channels, last.channels) ||
                         !SameLookAts(o.lookAts, last.lookAts);
  if (!bForce && !bClock && !bChannels && std::memcmp(&o.world, &last.world, sizeof(o.world)) == 0)
    return false;
  last = Posed{o.world, o.nTime, o.channels, o.nAnimSpeed, o.lookAts};
  PoseLocked(nSlot, o.world, o.nTime, &o);
  return true;
}

bool GameRenderObj::GetOrientedBox(Corvel::Vec3F& c, Corvel::Vec3F (&axes)[3]) const
{
  c = centre;
  axes[0] = {fRadius, 0.0f, 0.0f};
  axes[1] = {0.0f, fRadius, 0.0f};
  axes[2] = {0.0f, 0.0f, fRadius};
  return true;
}

namespace {

constexpr const char* kGameModelEffect = "shaders/vistra/model.fx";
constexpr uint32_t kSkinnedGeometry = 0x10; // the skinned vertex formats' geometry bit
constexpr uint32_t kDiffuseMapBit = 0x1;    // the material key's DIFFUSEMAP

// An instanced variant that cannot draw several objects at once is none.
Shader* InstancedOnly(Shader* p) { return p && p->GetInstancesPerDraw() >= 2 ? p : nullptr; }

} // namespace

void GameModelKit::SetEsmFactor(float fFactor)
{
  for (auto& row : m_ShadowTable)
    if (row[0] || row[1])
      for (Shader* p : row)
        if (p)
          p->SetFloatByName("EsmFactor", fFactor);
}

bool GameModelKit::Start()
{
  m_bTried = true;
  IShaderCache* pCache = GetShaderCache();
  if (!pCache || !RenderDevice::GetDevice())
    return false;
  ShaderKey key;
  key.GeometryBits = kSkinnedGeometry;
  pCache->GetShader(m_Skinned, Corvel::StrID(kGameModelEffect), key, true);
  pCache->GetShader(m_Plain, Corvel::StrID(kGameModelEffect), ShaderKey(), true);
  // Up to 32 unskinned objects of one mesh and material in one draw.
  ShaderKey instanced;
  instanced.GeometryBits = (kMaxObjectInstances - 1) << 24;
  pCache->GetShader(m_Instanced, Corvel::StrID(kGameModelEffect), instanced, true);
  if (m_Instanced && (!m_Instanced->HasEffect() || m_Instanced->GetInstancesPerDraw() < 2))
    m_Instanced = nullptr;
  // The same three sampling the material's diffuse map.
  ShaderKey texSkinned = key, texPlain, texInstanced = instanced;
  for (ShaderKey* k : {&texSkinned, &texPlain, &texInstanced})
    k->MaterialBits |= kDiffuseMapBit;
  pCache->GetShader(m_TexSkinned, Corvel::StrID(kGameModelEffect), texSkinned, true);
  pCache->GetShader(m_TexPlain, Corvel::StrID(kGameModelEffect), texPlain, true);
  if (m_Instanced)
    pCache->GetShader(m_TexInstanced, Corvel::StrID(kGameModelEffect), texInstanced, true);
  if (m_TexInstanced && (!m_TexInstanced->HasEffect() || m_TexInstanced->GetInstancesPerDraw() < 2))
    m_TexInstanced = nullptr;
  // The variants drawn into shadow maps: depth, or exponential depth.
  for (int32_t nEsm = 0; nEsm < 2; ++nEsm)
    for (int32_t nSkinned = 0; nSkinned < 2; ++nSkinned) {
      ShaderKey shadow;
      shadow.GeometryBits = nSkinned ? kSkinnedGeometry : 0;
      shadow.PassBits = nEsm ? 0x21 : 0x1;
      pCache->GetShader(m_Shadow[nEsm][nSkinned], Corvel::StrID(kGameModelEffect), shadow, true);
      Shader* p = m_Shadow[nEsm][nSkinned].Get();
      m_ShadowTable[nEsm][nSkinned] = p && p->HasEffect() ? p : nullptr;
    }
  m_Material.Name = Corvel::StrID("game/model");
  // Its own kind: the material's lookups find the model effect, not the
  // generic mesh effects (the kit's variants replace them on each op).
  m_Material.Kind = Corvel::StrID("game-model");
  m_Material.NumInstances = 1;
  // Drawn as an op without material is: writing depth, casting shadows.
  m_Material.Flags = kMtlDepthWrite | kMtlCastShadow;
  m_List.assign(64, &m_Material);
  m_bReady = m_Skinned && m_Skinned->HasEffect() && m_Plain && m_Plain->HasEffect();
  m_bTextured = m_TexSkinned && m_TexSkinned->HasEffect() && m_TexPlain && m_TexPlain->HasEffect();
  if (!m_bReady)
    CR_PRINT(Corvel::g_chVistra, "game models: no model effect (%s); objects stay boxes\n", kGameModelEffect);
  PrepareDeferred();
  return m_bReady;
}

void GameModelKit::PrepareDeferred()
{
  if (!m_bReady)
    return;
  const Corvel::StrID effect(kGameModelEffect);
  ShaderKey skinned, instanced;
  skinned.GeometryBits = kSkinnedGeometry;
  instanced.GeometryBits = (kMaxObjectInstances - 1) << 24;
  m_DeferredSkinned.Prepare(effect, skinned);
  m_DeferredPlain.Prepare(effect, ShaderKey());
  if (m_Instanced)
    m_DeferredInstanced.Prepare(effect, instanced);
  if (!m_bTextured)
    return;
  ShaderKey texPlain;
  for (ShaderKey* k : {&skinned, &texPlain, &instanced})
    k->MaterialBits |= kDiffuseMapBit;
  m_DeferredTexSkinned.Prepare(effect, skinned);
  m_DeferredTexPlain.Prepare(effect, texPlain);
  if (m_TexInstanced)
    m_DeferredTexInstanced.Prepare(effect, instanced);
}

GameRenderObj* GameModelKit::Make(const SceneObject& o, const Corvel::Vec3F& cameraPos)
{
  if (!m_bTried)
    Start();
  if (!m_bReady || !o.pEntity || !o.bHasRenderData)
    return nullptr;
  const std::vector<int32_t> starts = GameRenderObj::LevelStarts(o.pEntity, o.nState);
  const float fDistance = Corvel::Vec3Length(Corvel::Vec3Sub(SceneObjectCentre(o), cameraPos));
  const int32_t nModifier = std::max<int32_t>(Pelgin::Var::vistra::LODDistanceModifier, 1);
  const int32_t d = LodDistance(fDistance, o.pParent ? o.nEffectiveScale : o.nScale, nModifier);
  const int32_t nLevel = ChooseInitialLevel(starts, o.pSource, float(d), Pelgin::Var::vistra::UseObjectLOD != 0);
  GameRenderObj::DeferredShaders deferred;
  GameRenderObj::TexturedShaders textured{m_TexSkinned.Get(), m_TexPlain.Get(), m_TexInstanced.Get(), {}};
  for (int32_t i = 0; i < 2; ++i) {
    deferred.pSkinned[i] = m_DeferredSkinned.Get(i + 1);
    deferred.pPlain[i] = m_DeferredPlain.Get(i + 1);
    deferred.pInstanced[i] = InstancedOnly(m_Instanced ? m_DeferredInstanced.Get(i + 1) : nullptr);
    textured.deferred.pSkinned[i] = m_DeferredTexSkinned.Get(i + 1);
    textured.deferred.pPlain[i] = m_DeferredTexPlain.Get(i + 1);
    textured.deferred.pInstanced[i] = InstancedOnly(m_TexInstanced ? m_DeferredTexInstanced.Get(i + 1) : nullptr);
  }
  GameRenderObj* p =
      GameRenderObj::Create(o.pEntity, o.nState, o.nTime, &m_List, m_Skinned.Get(), m_Plain.Get(), nLevel,
                            m_Instanced.Get(), &deferred, m_bTextured ? &textured : nullptr);
  if (p) {
    p->Update(o.world, o.nTime, &o);
    p->SetRetire(retire);
    p->SetShadowShaders(m_ShadowTable);
  }
  return p;
}

} // namespace Vistra
