// The reload globals' reach into entities: which entities there are, and
// which states a changed file feeds, handed over for the release of their
// render data, so that it is built again from the new definition on next use.
#include <string>
#include <vector>

#include "Corvel/core/crText.h"
#include "Pelgin/entity/entEntity.h"
#include "Vistra/texture/txReloadLua.h"

namespace Vistra {

namespace {

using Pelgin::Entity;

bool SameName(const std::string& a, const std::string& b)
{
  return a.size() == b.size() && Corvel::CompareNoCase(a.c_str(), b.c_str(), a.size()) == 0;
}

void ReleaseState(const ReloadLuaContext& context, Entity* pEntity, int32_t nState, bool bMeshes)
{
  if (context.releaseState)
    context.releaseState(pEntity, nState, bMeshes);
}

std::vector<std::string> EntityNames()
{
  std::vector<std::string> names;
  for (int32_t i = 0; i < Entity::GetEntityCount(); ++i)
    names.emplace_back(Entity::GetEntityName(i).c_str());
  return names;
}

void ReleaseEntity(const ReloadLuaContext& context, const std::string& name)
{
  Entity* pEntity = Entity::Find(Corvel::StrID(name.c_str()));
  if (!pEntity)
    return;
  for (int32_t i = pEntity->GetNextStateIdx(-1); i != -1; i = pEntity->GetNextStateIdx(i))
    ReleaseState(context, pEntity, i, true);
}

// What of the state the component is: its own (animation) file, a LOD's
// mesh, or one of a LOD's materials. Answers whether it matched at all.
bool StateUses(const Entity::State& state, const std::string& component, bool* pMesh)
{
  bool bMatched = SameName(state.m_AnimFile, component);
  *pMesh = bMatched;
  for (const Entity::State::LOD& lod : state.m_LODs) {
    bool bMesh = SameName(lod.m_MeshFile, component);
    bool bMaterial = false;
    for (const Entity::State::TMtlPair& material : lod.m_Materials)
      bMaterial = bMaterial || SameName(material.m_File, component);
    *pMesh = *pMesh || bMesh;
    bMatched = bMatched || bMesh || bMaterial;
  }
  return bMatched;
}

void ReleaseComponent(const ReloadLuaContext& context, const std::string& component)
{
  for (int32_t e = 0; e < Entity::GetEntityCount(); ++e) {
    Entity* pEntity = Entity::Find(Entity::GetEntityName(e));
    for (int32_t i = pEntity ? pEntity->GetNextStateIdx(-1) : -1; i != -1; i = pEntity->GetNextStateIdx(i)) {
      const Entity::State* pState = pEntity->IsInheritedState(i) ? nullptr : pEntity->GetState(i, true);
      bool bMesh = false;
      if (pState && StateUses(*pState, component, &bMesh))
        ReleaseState(context, pEntity, i, bMesh);
    }
  }
}

} // namespace

void InstallReloadRenderDataHooks(ReloadLuaContext& context)
{
  context.entityNames = &EntityNames;
  context.releaseEntity = [&context](const std::string& name) { ReleaseEntity(context, name); };
  context.releaseComponent = [&context](const std::string& component) { ReleaseComponent(context, component); };
}

} // namespace Vistra
