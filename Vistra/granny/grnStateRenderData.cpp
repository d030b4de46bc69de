// Entity state render data: levels, error data and the state queries.
#include "Vistra/granny/grnStateRenderData.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMaterialSource.h"
#include "Vistra/granny/grnStandIn.h"
#include "Vistra/vmdl/vmdlFile.h"

namespace Vistra {

// Builds the meshes, materials and animation of an entity state on demand and keeps the result in
// the state's records. Each lookup in GetAt weighs two records: the entity's own, and the defining
// one, which for an inherited state is a parent's. Missing own data is loaded by MakeOwn and
// missing parent data by recursion; a failure ends in StoreErrorData, which puts a built-in mesh
// in place. The query functions at the end only look at what the records already hold and load
// nothing.
const char* const g_szErrorStaticMesh = "Common/ui/system/ErrorStaticMesh/mesh.m.gr2";
const char* const g_szErrorAnimatedMesh = "Common/ui/system/erroranimatedmesh/mesh.m.gr2";
const char* const g_szErrorAnimation = "Common/ui/system/erroranimatedmesh/anim.a.gr2";

namespace {

using Pelgin::Entity;

constexpr int kMaxInheritDepth = 8;  // parents of parents; a cycle in the data ends here

// Names the entity and state in the loaders' messages.
struct LoadContext
{
  const char* pEntity = "";
  const char* pState = "default";
};

// One loading step: made, run at once and deleted by Submit.
class IPrecacheQuant
{
public:
  virtual ~IPrecacheQuant() = default;
  virtual bool Run() = 0;
};

template <class F>
class PrecacheQuant final : public IPrecacheQuant
{
public:
  explicit PrecacheQuant(F&& f) : m_Fn(std::move(f)) {}
  bool Run() override { return m_Fn(); }

private:
  F m_Fn;
};

// The step has finished when Submit returns, so callers may capture their locals by reference; the
// answer is the step's own.
template <class F>
bool Submit(F&& f)
{
  std::unique_ptr<IPrecacheQuant> p(new PrecacheQuant<F>(std::forward<F>(f)));
  return p->Run();
}

// The record stores the base type and the cast is unchecked: only a Vistra StateRenderData may be
// put in m_pRenderData.
StateRenderData* RenderDataOf(Entity::State* pState)
{
  return pState ? static_cast<StateRenderData*>(pState->m_pRenderData) : nullptr;
}

bool IsGr2(const char* pExt) { return vmdl::NamesEqual(pExt, "gr2"); }

// The text after the last ".", or null without one.
const char* ExtensionOf(const char* pName)
{
  // "mesh.m.gr2" gives "gr2". A name whose only dot is in a folder gives the rest of the path,
  // which the loaders then report as an unknown extension.
  const char* p = std::strrchr(pName, '.');
  return p ? p + 1 : nullptr;
}

bool LoadMesh(Corvel::RCPtr<IMesh>& mesh, const char* pName, const LoadContext& ctx)
{
  const char* pExt = ExtensionOf(pName);
  if (!pExt) {
    CR_PRINT(Corvel::g_chEntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has no extension!", ctx.pEntity,
             pName, ctx.pState);
    return false;
  }
  if (IsGr2(pExt))
    FindPackedMesh(pName, mesh);
  else
    CR_PRINT(Corvel::g_chEntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has unknown extension!",
             ctx.pEntity, pName, ctx.pState);
  // Success is judged by the pointer alone, so a well-named mesh that the lookup does not find
  // fails without a message from here.
  return mesh.Get() != nullptr;
}

bool LoadAnim(IMesh* pMesh, Corvel::RCPtr<IRenderAnim>& anim, const char* pName, const LoadContext& ctx)
{
  // Cleared first, so that a bad name cannot leave an earlier animation in place.
  anim.Reset();
  const char* pExt = ExtensionOf(pName);
  if (!pExt) {
    CR_PRINT(Corvel::g_chEntityPrecacheDbg, "Entity '%s': animation name '%s' for state '%s' has no extention!",
             ctx.pEntity, pName, ctx.pState);
    return false;
  }
  if (IsGr2(pExt))
    FindPackedRenderAnim(pName, anim);
  else
    CR_PRINT(Corvel::g_chEntityPrecacheDbg, "Entity '%s': animation file '%s' for state '%s' has unknown extension!",
             ctx.pEntity, pName, ctx.pState);
  // Without a mesh there is nothing to match, and the animation is accepted as found.
  if (anim && pMesh && !anim->IsCompatible(pMesh)) {
    CR_PRINT(Corvel::g_chEntityPrecacheDbg, "Entity '%s': animation '%s' don't match its mesh!", ctx.pEntity, pName);
    return false;
  }
  return anim.Get() != nullptr;
}

void SetupLevelShaders(StateRenderData::Level& level)
{
  // The init-capture copies the set pointer, because before C++20 a lambda cannot capture a
  // structured binding directly.
  for (auto& [id, pSet] : level.materials)
    Submit([&level, pSet = pSet] {
      // A level may have no mesh, since an empty mesh file name is allowed; such a level is
      // skipped and the step still succeeds.
      if (pSet && level.mesh)
        level.mesh->SetupMaterials(*pSet);
      return true;
    });
}

bool LoadMaterials(StateRenderData::Level& level, const Entity::State::LOD& lod, const Entity* pEntity)
{
  // Every slot starts with a null set, so the list is well formed even when loading stops halfway.
  level.materials.assign(lod.m_Materials.size(), {Corvel::StrID(), nullptr});
  // The entity's scale is in thousandths: 1500 becomes a time scale of 1.5.
  float fScale = pEntity ? float(pEntity->m_nMaterialScale) * 0.001f : 1.0f;
  for (size_t j = 0; j < lod.m_Materials.size(); ++j) {
    auto& pair = level.materials[j];
    pair.first = lod.m_Materials[j].m_Id;
    bool bOk = Submit([&] {
      pair.second = GetMaterialSource().GetSet(lod.m_Materials[j].m_File.c_str());
      return pair.second != nullptr;
    });
    if (!bOk)
      return false;
    pair.second->m_fTimeScale = fScale;
  }
  return true;
}

// Levels and the description's LODs are matched by index, so rd must have been made with as many
// levels as the state has LODs. Shader setup needs both the material sets and the meshes, hence
// its place after both loops. The first set or named mesh that fails ends the load.
bool LoadLevels(StateRenderData& rd, const Entity* pEntity, const Entity::State& state, const LoadContext& ctx)
{
  for (size_t i = 0; i < rd.m_Levels.size(); ++i)
    if (!LoadMaterials(rd.m_Levels[i], state.m_LODs[i], pEntity))
      return false;
  for (size_t i = 0; i < rd.m_Levels.size(); ++i) {
    const std::string& file = state.m_LODs[i].m_MeshFile;
    if (!file.empty() && !Submit([&] { return LoadMesh(rd.m_Levels[i].mesh, file.c_str(), ctx); }))
      return false;
  }
  for (StateRenderData::Level& level : rd.m_Levels)
    SetupLevelShaders(level);
  if (state.m_AnimFile.empty() || rd.m_Levels.empty())
    return true;
  // One animation serves all levels, but it is checked against the mesh of level 0 only.
  bool bAnim = Submit([&] { return LoadAnim(rd.m_Levels[0].mesh, rd.m_Animation, state.m_AnimFile.c_str(), ctx); });
  // Names beginning with "_" are optional: their states never fail for them.
  return bAnim || state.m_AnimFile[0] == '_';
}

LoadContext ContextOf(Entity* pEntity, const Entity::State& record)
{
  // The context borrows its name texts, so it is for use only while the entity and the record
  // live.
  LoadContext ctx;
  ctx.pEntity = pEntity->GetName().c_str();
  ctx.pState = record.m_Name.IsEmpty() ? "default" : record.m_Name.c_str();
  return ctx;
}

// A new render data of the record's levels; null when its assets fail.
StateRenderData* MakeOwn(Entity* pEntity, Entity::State& record, const LoadContext& ctx)
{
  // The unique_ptr frees half-loaded data when a step fails; on success the caller takes ownership
  // and has to store the pointer.
  auto pData = std::make_unique<StateRenderData>(record.m_LODs.size());
  for (size_t i = 0; i < record.m_LODs.size(); ++i) {
    pData->m_Levels[i].nStartDistance = int32_t(record.m_LODs[i].m_uDistance);
    pData->m_Levels[i].uValue = record.m_LODs[i].m_uIndex;
  }
  return LoadLevels(*pData, pEntity, record, ctx) ? pData.release() : nullptr;
}

// Tells whether an animated first mesh is left with nothing to play although the state names an
// animation. A missing "walk.a.gr2" asks for error data; an empty name or "_walk.a.gr2" does not.
bool NeedsErrorForAnimation(const StateRenderData* pOwn, const StateRenderData* pResolved, bool bInherited,
                            const char* pAnimName)
{
  if (!pOwn || pOwn->m_Levels.empty() || !pOwn->m_Levels[0].mesh || pOwn->m_Levels[0].mesh->IsStatic())
    return false;
  // For an inherited state only the resolved data's animation counts; one found in the entity's
  // own data is not enough.
  if ((!bInherited && pOwn->m_Animation) || (pResolved && pResolved->m_Animation))
    return false;
  return pAnimName && pAnimName[0] && pAnimName[0] != '_';
}

StateRenderData* GetAt(Entity* pEntity, int32_t nState, bool bReport, int nDepth);

// Error data for the state, stored where the state's data belongs.
StateRenderData* StoreErrorData(Entity* pEntity, int32_t nState, bool bStatic)
{
  StateRenderData* pError = StateRenderData::Create(bStatic);
  Entity::State* pDefining = pEntity->GetState(nState, false);
  bool bInherited = pEntity->IsInheritedState(nState);
  // The parent's record takes it unless it already holds data of its own,
  // which its own objects still draw.
  if (bInherited && pDefining && !pDefining->m_pRenderData) {
    pError->m_bInheritedError = true;
    pDefining->m_pRenderData = pError;
  } else {
    pEntity->SetStateRenderData(nState, true, pError);
  }
  return pError;
}

void DropStaticAnimation(StateRenderData* pOwn, StateRenderData* pResolved, bool bReport, const LoadContext& ctx)
{
  // Only an animated first mesh keeps its animation; a first level without a mesh is treated like
  // a static one.
  if (pOwn->m_Levels.empty() || (pOwn->m_Levels[0].mesh && !pOwn->m_Levels[0].mesh->IsStatic()))
    return;
  if (!pOwn->m_Animation && !(pResolved && pResolved->m_Animation))
    return;
  if (bReport)
    CR_PRINT(Corvel::g_chEntityPrecacheDbg, "State '%s'/'%s' has static mesh AND animation!!!\n", ctx.pEntity,
             ctx.pState);
  // Both copies must go: GetAt copies the resolved animation into the own data on later calls and
  // would bring it back.
  pOwn->m_Animation.Reset();
  if (pResolved)
    pResolved->m_Animation.Reset();
}

StateRenderData* GetAt(Entity* pEntity, int32_t nState, bool bReport, int nDepth)
{
  // Depths 0 to 8 are served, which is nine entities in a chain. The next one gets null, which the
  // caller at depth 8 counts as a failure and answers with error data.
  if (!pEntity || !pEntity->HasState(nState) || nDepth > kMaxInheritDepth)
    return nullptr;
  Entity::State* pOwnRecord = pEntity->GetState(nState, true);
  Entity::State* pDefining = pEntity->GetState(nState, false);
  if (!pOwnRecord || !pDefining)
    return nullptr;
  StateRenderData* pOwn = RenderDataOf(pOwnRecord);
  StateRenderData* pResolved = RenderDataOf(pDefining);
  if (pOwn && pResolved) {
    // One shared record needs no merging, and error data in the defining record wins over whatever
    // the entity has loaded itself.
    if (pOwn == pResolved || pResolved->m_bErrorData || pResolved->m_bInheritedError)
      return pResolved;
    // An inherited state draws its own levels with the parent's animation, taken afresh on each
    // call so that it follows the parent's data.
    pOwn->m_Animation = pResolved->m_Animation;
    return pOwn;
  }
  // Must come before any loading: LoadMaterials reads the entity's material scale, which this
  // fills in.
  CollectEntityProperties();
  LoadContext ctx = ContextOf(pEntity, *pDefining);
  bool bFailed = false, bInherited = pEntity->IsInheritedState(nState);
  if (!pOwn) {
    pOwn = MakeOwn(pEntity, *pOwnRecord, ctx);
    bFailed = !pOwn;
    pEntity->SetStateRenderData(nState, true, pOwn);
    // A state that is not inherited has one set of data in both roles.
    if (!bInherited)
      pResolved = pOwn;
  }
  if (bInherited && !pResolved) {
    // The parent builds and stores its own data on the way, so its objects find it ready.
    pResolved = GetAt(pEntity->GetInheritingParent(nState), nState, bReport, nDepth + 1);
    bFailed = bFailed || !pResolved;
  }
  const char* pAnimName = pDefining->m_AnimFile.c_str();
  bool bNeedError = NeedsErrorForAnimation(pOwn, pResolved, bInherited, pAnimName);
  if (bNeedError || bFailed)
    return StoreErrorData(pEntity, nState, !pAnimName[0] && !bNeedError);
  DropStaticAnimation(pOwn, pResolved, bReport, ctx);
  return pOwn;
}

bool IsErrorData(const StateRenderData* p) { return p && p->m_bErrorData; }

} // namespace

StateRenderData* StateRenderData::Get(Entity* pEntity, int32_t nState, bool bReport)
{
  return GetAt(pEntity, nState, bReport, 0);
}

StateRenderData* StateRenderData::Create(bool bStatic)
{
  auto* pData = new StateRenderData(1);
  pData->m_bErrorData = true;
  LoadContext ctx;
  Level& level = pData->m_Levels[0];
  // The result is not checked: if the error mesh itself cannot be found, the data is still
  // returned with a null mesh, so users must test the mesh as GrannyStandIn::Create does.
  LoadMesh(level.mesh, bStatic ? g_szErrorStaticMesh : g_szErrorAnimatedMesh, ctx);
  // Both kinds draw with the error material, whatever their own material files say.
  MeshMaterialSet* pSet = GetMaterialSource().GetErrorSet();
  pSet->m_fTimeScale = 1.0f;
  level.materials.assign(1, {Corvel::StrID(), pSet});
  SetupLevelShaders(level);
  if (!bStatic)
    LoadAnim(level.mesh, pData->m_Animation, g_szErrorAnimation, ctx);
  return pData;
}

void StateRenderData::ReleaseForState(Entity* pEntity, int32_t nState, bool bRelease)
{
  // Only the entity's own record is emptied; data that an inherited state finds in a parent's
  // record stays there.
  Entity::State* pRecord = pEntity && pEntity->HasState(nState) ? pEntity->GetState(nState, true) : nullptr;
  StateRenderData* pData = RenderDataOf(pRecord);
  if (!pData)
    return;
  if (bRelease) {
    for (Level& level : pData->m_Levels) {
      if (!level.mesh || level.mesh->GetType() != kGrannyResourceType)
        continue;
      for (auto& [id, pSet] : level.materials)
        if (pSet)
          GetMaterialSource().ReleaseSet(pSet);
      ReleaseMesh(level.mesh);
      ReleaseRenderAnim(pData->m_Animation);
    }
  }
  pEntity->SetStateRenderData(nState, true, nullptr);
}

bool IsStateRenderDataReady(Entity* pEntity, int32_t nState)
{
  if (!pEntity)
    return false;
  // One state is remembered per entity. Asking about another ready state replaces it, so
  // alternating between two goes through the full check each time.
  if (nState == pEntity->m_nReadyState)
    return true;
  // Both records are needed because GetAt answers without loading only when both hold data.
  if (!pEntity->HasState(nState) || !RenderDataOf(pEntity->GetState(nState, true)) ||
      !RenderDataOf(pEntity->GetState(nState, false)))
    return false;
  pEntity->m_nReadyState = nState;
  return true;
}

bool IsErrorStateRenderData(Entity* pEntity, int32_t nState)
{
  return pEntity && pEntity->HasState(nState) && IsErrorData(RenderDataOf(pEntity->GetState(nState, false)));
}

void GetStateRootMotion(Entity* pEntity, int32_t nState, Corvel::Point& out, int32_t nTime, int32_t nDelta)
{
  // Set before the checks, so each early return reports no movement.
  out = Corvel::Point(0, 0, 0);
  StateRenderData* pData =
    pEntity && pEntity->HasState(nState) ? RenderDataOf(pEntity->GetState(nState, false)) : nullptr;
  if (!pData || !pData->m_Animation)
    return;
  Corvel::Point model;
  pData->m_Animation->GetRootMotion(model, nTime, nDelta);
  // The animation moves its model; the entity's steps are in its object's frame.
  const Corvel::Mat4F& turn = ModelToObjectTurn();
  // Row vector times matrix, rounded to whole units: a model step of (10, 200, 3) becomes (200,
  // -10, 3). The turn is about z, so the height passes through unchanged.
  out.x = int32_t(std::lround(float(model.x) * turn.m[0][0] + float(model.y) * turn.m[1][0]));
  out.y = int32_t(std::lround(float(model.x) * turn.m[0][1] + float(model.y) * turn.m[1][1]));
  out.z = model.z;
}

} // namespace Vistra
