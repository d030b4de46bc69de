// Loading one entity from its description file: the state list (own states,
// moment copies, mesh pseudo-states), the spot array, parent slots and masks.
#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crText.h"
#include "Pelgin/entity/entLoadInternal.h"
#include "Pelgin/entity/entRegistry.h"

namespace Pelgin {

using Corvel::StrID;

namespace {

const char kErrorEntityPath[] = "Common/ui/system/erroranimatedmesh/error.ent.xml";
const char kSoundBankFolder[] = "Game/Sound/Banks";
// Spot indices within a state are 16-bit.
constexpr size_t kMaxSpots = 65535;

// The file name without its folder, cut at its first '.'.
std::string NameFromPath(const char* pPath)
{
  // "Packs/chair.ent.xml" gives "chair". A name without a dot is kept whole, and a null file name
  // gives an empty string.
  const char* pName = Corvel::GetFileNamePart(pPath);
  std::string name = pName ? pName : "";
  return name.substr(0, name.find('.'));
}

void DropExtraParents(EntityPersist& reader, const char* pPath)
{
  // Must run before SetParentSlots, which indexes m_Parents by the position in m_Inherits without
  // a check of its own.
  if (reader.m_Inherits.size() <= size_t(kMaxParents))
    return;
  CR_PRINT_ERROR(Corvel::g_chPelgin_Entity, "Entity '%s' names %zu parents; only the first %d are used", pPath,
                 reader.m_Inherits.size(), kMaxParents);
  reader.m_Inherits.resize(size_t(kMaxParents));
}

void AddMeshPseudoStates(EntityPersist& reader)
{
  for (size_t k = 0; k < reader.m_Inherits.size(); ++k) {
    StateDesc& desc = reader.m_States.emplace_back();
    // Gives "_mesh", "_mesh2", "_mesh3" and so on. SetParentSlots recognises these states by the
    // leading underscore.
    desc.id = k == 0 ? std::string("_mesh") : "_mesh" + std::to_string(k + 1);
    desc.meshRef = reader.m_Inherits[k].meshRef;
  }
}

size_t CountDescSpots(const EntityPersist& reader, const StateDesc& desc)
{
  size_t uCount = desc.attaches.size();
  if (!desc.meshRef.empty())
    if (const MeshDesc* pMesh = reader.FindMeshDesc(desc.meshRef))
      uCount += pMesh->attaches.size();
  return uCount;
}

size_t CountSpots(const EntityPersist& reader, const char* pPath)
{
  // Counts the default state and every listed state, so it has to run after the pseudo-states and
  // origin spots are added.
  size_t uCount = CountDescSpots(reader, reader.m_DefaultState);
  for (const StateDesc& desc : reader.m_States)
    uCount += CountDescSpots(reader, desc);
  if (uCount > kMaxSpots) {
    CR_PRINT_ERROR(Corvel::g_chPelgin_Entity, "Entity '%s' has %zu spots; only %zu are kept", pPath, uCount,
                   kMaxSpots);
    uCount = kMaxSpots;
  }
  return uCount;
}

// The description, or the error entity's in its place.
bool ReadDescription(EntityPersist& reader, const char* pPath)
{
  // With the fallback, the entity still takes its name and path from the file asked for, and only
  // the contents are those of the error entity.
  if (reader.LoadFile(pPath))
    return true;
  CR_PRINT_ERROR(Corvel::g_chPelgin_Entity, "Entity '%s' can not be loaded!", pPath);
  return reader.LoadFile(kErrorEntityPath);
}

} // namespace

bool Entity::LoadFromXml(const char* pPath, bool* pFailed)
{
  EntityPersist reader;
  m_pDefaultState = std::make_unique<State>();
  if (!ReadDescription(reader, pPath))
    return false;
  m_Name = StrID(NameFromPath(pPath).c_str());
  m_Path = pPath;
  DropExtraParents(reader, pPath);
  int32_t nCopies = 0;
  // Taken before AddMomentCopies appends to the list, so 3 described states and 2 copies give 5
  // own states.
  size_t uOwn = reader.m_States.size();
  // The flag tells a missing parent from the other false result above, where not even the error
  // entity could be read and *pFailed is left alone.
  if (!AddMomentCopies(reader, m_Name, &nCopies)) {
    *pFailed = true;
    return false;
  }
  BuildStates(reader, int32_t(uOwn) + nCopies);
  ComputeRadius();
  // Comes after BuildStates because the slots keep pointers into m_States; resizing that vector
  // later would leave them dangling.
  SetParentSlots(reader);
  SetAnimMasks(reader);
  LoadAnimMoments();
  return true;
}

// The state array: own states and moment copies, then the mesh pseudo-states,
// with their spots handed out from one array.
void Entity::BuildStates(EntityPersist& reader, int32_t nOwn)
{
  m_nOwnStates = nOwn;
  m_nInheritEntries = int32_t(reader.m_Inherits.size());
  m_States.clear();
  // Has to match the length of reader.m_States, as the loop below uses one index for both: 5 own
  // states and 2 parents make 7, once AddMeshPseudoStates has run.
  m_States.resize(size_t(m_nOwnStates + m_nInheritEntries));
  m_uSurfaceTypes = 0;
  AddMeshPseudoStates(reader);
  reader.AddOriginSpots();
  m_Spots.assign(CountSpots(reader, m_Path.c_str()), Attach());
  if (FileExistsCached(std::string(kSoundBankFolder) + "/" + m_Name.c_str() + ".xml"))
    m_SoundBank = m_Name;
  StateBuildContext ctx{*this, reader};
  // The default state is built first, ahead of the states in the array.
  BuildState(ctx, *m_pDefaultState, reader.m_DefaultState, true);
  for (size_t i = 0; i < m_States.size(); ++i)
    BuildState(ctx, m_States[i], reader.m_States[i], false);
}

void Entity::ComputeRadius()
{
  m_nRadius = 0;
  for (int32_t i = 0; i < m_nOwnStates; ++i) {
    const State& state = m_States[size_t(i)];
    // The farthest reach from the entity's origin: a sphere of radius 50 centred 30 away gives 80.
    // The default state and the pseudo-states do not count.
    m_nRadius = std::max(m_nRadius, Corvel::WrapAdd(state.m_BSphereCentre.Len(), state.m_nBSphereRadius));
  }
  // Only grows here, so it covers every entity loaded so far.
  g_nMaxEntityRadius = std::max(g_nMaxEntityRadius, m_nRadius);
}

void Entity::SetParentSlots(const EntityPersist& reader)
{
  for (size_t k = 0; k < reader.m_Inherits.size(); ++k) {
    ParentSlot& slot = m_Parents[k];
    slot.name = reader.m_Inherits[k].entity;
    const MeshDesc* pMesh = reader.FindMeshDesc(reader.m_Inherits[k].meshRef);
    if (!pMesh)
      continue;
    for (State& state : m_States) {
      // Only states with the underscore prefix qualify, so an own state that uses the same mesh is
      // not taken for the parent's mesh state. The first match is kept.
      if (state.m_Name.c_str()[0] == '_' && Corvel::CompareNoCase(state.m_MeshDesc.c_str(), pMesh->id.c_str()) == 0) {
        slot.pMeshState = &state;
        break;
      }
    }
  }
}

void Entity::SetAnimMasks(const EntityPersist& reader)
{
  // Cleared first, so loading again replaces the masks instead of adding to them.
  m_AnimMasks.clear();
  m_AnimMasks.reserve(reader.m_AnimMasks.size());
  for (const AnimMaskDesc& desc : reader.m_AnimMasks) {
    AnimMask& mask = m_AnimMasks.emplace_back();
    mask.m_Name = StrID(desc.id.c_str());
    for (const BoneDesc& bone : desc.bones)
      mask.m_Bones.push_back({StrID(bone.id.c_str()), 0, bone.nWeight});
  }
}

} // namespace Pelgin
