// Inheritance between entities: moment copies of parent states made while a
// child loads, and the resolution pass that links parents and builds the
// state index table, spot-type ranges and bounds once every entity is loaded.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crText.h"
#include "Pelgin/entity/entLoadInternal.h"
#include "Pelgin/entity/entRegistry.h"

namespace Pelgin {

using Corvel::StrID;

namespace {

bool HasStateNoCase(const Entity& parent, const std::string& name)
{
  // A negative count is taken as zero, and the loop stays inside m_States even if m_nVisibleStates
  // is larger.
  size_t uCount = std::min(size_t(std::max(parent.m_nVisibleStates, 0)), parent.m_States.size());
  for (size_t i = 0; i < uCount; ++i)
    if (Corvel::CompareNoCase(parent.m_States[i].m_Name.c_str(), name.c_str()) == 0)
      return true;
  return false;
}

Entity* FindParent(const InheritDesc& inherit)
{
  // Null stands both for an entry that names no entity and for an entity not found.
  return inherit.entity.empty() ? nullptr : Entity::Find(StrID(inherit.entity.c_str()));
}

// Script moment states the child lacks and a resolved parent has.
std::vector<std::string> SelectMomentStates(const EntityPersist& reader, StrID name)
{
  std::vector<std::string> keys, selected;
  Entity::ListMomentStates(name.c_str(), keys);
  for (const std::string& key : keys) {
    // The child's own states are matched exactly, while parents are searched without regard to
    // case. A key that is listed twice is selected once.
    bool bOwn = std::any_of(reader.m_States.begin(), reader.m_States.end(),
                            [&](const StateDesc& desc) { return desc.id == key; });
    if (bOwn || std::find(selected.begin(), selected.end(), key) != selected.end())
      continue;
    for (const InheritDesc& inherit : reader.m_Inherits) {
      Entity* pParent = FindParent(inherit);
      if (pParent && HasStateNoCase(*pParent, key)) {
        selected.push_back(key);
        break;
      }
    }
  }
  return selected;
}

// Copies, from the parent's own description, the selected states not copied yet.
void CopyFromParent(EntityPersist& reader, const InheritDesc& inherit, std::vector<std::string>& pending,
                    int32_t* pCount)
{
  // Reads the parent's description file afresh, since the copies are made from StateDesc entries.
  // AddMomentCopies has already checked that FindParent gives an entity, so its result is used
  // directly. If the file cannot be read, the names stay pending for the next parent.
  EntityPersist parentReader;
  if (!parentReader.LoadFile(FindParent(inherit)->m_Path.c_str()))
    return;
  for (const StateDesc& desc : parentReader.m_States) {
    auto it = std::find_if(pending.begin(), pending.end(), [&](const std::string& name) {
      return Corvel::CompareNoCase(name.c_str(), desc.id.c_str()) == 0;
    });
    if (it == pending.end())
      continue;
    // Taken off the list at once, so the first parent that has a state supplies it. With "run" and
    // "jump" pending, a first parent with "run" and a second with both give "run" from the first
    // and "jump" from the second.
    pending.erase(it);
    StateDesc& copy = reader.m_States.emplace_back(desc);
    // The copy uses the mesh the child names for this parent, while animDir keeps the path of the
    // parent's description.
    copy.meshRef = inherit.meshRef;
    copy.animDir = parentReader.m_Path;
    copy.bMomentCopy = true;
    ++*pCount;
  }
}

} // namespace

bool AddMomentCopies(EntityPersist& reader, StrID name, int32_t* pCount)
{
  *pCount = 0;
  std::vector<std::string> pending = SelectMomentStates(reader, name);
  // All parents are checked before anything is copied, so a false result leaves the reader's
  // states unchanged and the count at 0. LoadFromXml passes that on through pFailed.
  for (const InheritDesc& inherit : reader.m_Inherits)
    if (!FindParent(inherit))
      return false;
  for (const InheritDesc& inherit : reader.m_Inherits)
    if (!pending.empty())
      CopyFromParent(reader, inherit, pending, pCount);
  return true;
}

void Entity::ResolveInheritance()
{
  if (m_bResolved)
    return;
  // Set before LinkParents recurses into the parents, so entities that inherit from each other in
  // a circle do not recurse forever.
  m_bResolved = true;
  m_nStateTableSize = g_nStateCount;
  // Starts with the own states; BuildStateTable adds one for each state number that only a parent
  // supplies.
  m_nVisibleStates = m_nOwnStates;
  m_bIdleOnly = true;
  LinkParents();
  // LinkParents may have cleared the flag, so it is combined and not overwritten. When it stays
  // true, the state table is left empty.
  m_bIdleOnly = m_bIdleOnly && m_nVisibleStates == 1 && g_nIdleState >= 0 && g_nIdleState < m_nStateTableSize;
  m_StateTable.clear();
  if (!m_bIdleOnly)
    BuildStateTable();
  if (m_pDefaultState)
    BuildSpotTypeRanges(*m_pDefaultState);
  for (int32_t i = 0; i < m_nOwnStates; ++i)
    BuildSpotTypeRanges(m_States[size_t(i)]);
  UniteSurfaceBoxes();
}

void Entity::LinkParents()
{
  for (ParentSlot& slot : m_Parents) {
    // SetParentSlots fills the slots from the front, so the first empty name ends the list.
    if (slot.name.empty())
      break;
    slot.pParent = Entity::Find(StrID(slot.name.c_str()));
    if (!slot.pParent) {
      CR_PRINT_ERROR(Corvel::g_chPelgin_Entity, "Could not load inherit entity: %s\n", slot.name.c_str());
      continue;
    }
    Entity& parent = *slot.pParent;
    // The parent must be resolved first, because its visible state count and state table are read
    // just below.
    parent.ResolveInheritance();
    slot.name.clear();
    bool bIdleParent = parent.m_nVisibleStates == 1 && g_nIdleState >= 0 && g_nIdleState < parent.m_nStateTableSize &&
                       (parent.m_StateTable.empty() || parent.m_StateTable[size_t(g_nIdleState)] != 0);
    m_bIdleOnly = m_bIdleOnly && bIdleParent;
  }
}

void Entity::BuildStateTable()
{
  // An entry of 0 means no state, i + 1 means own state i, and -(k + 1) means parent k. Own state
  // 0 with number 0, a first parent with numbers 0 and 2 and a second with 2 and 3 give 1, 0, -1,
  // -2 in a table of four.
  m_StateTable.assign(size_t(std::max(m_nStateTableSize, 0)), 0);
  for (int32_t i = 0; i < m_nOwnStates; ++i) {
    auto it = g_StateIndexMap.find(m_States[size_t(i)].m_Name);
    if (it != g_StateIndexMap.end() && it->second >= 0 && size_t(it->second) < m_StateTable.size())
      m_StateTable[size_t(it->second)] = i + 1;
  }
  for (int32_t k = 0; k < kMaxParents && m_Parents[k].pParent; ++k) {
    for (int32_t n = m_Parents[k].pParent->GetNextStateIdx(-1); n >= 0;
         n = m_Parents[k].pParent->GetNextStateIdx(n)) {
      // Only empty entries are filled, so own states win over parents and earlier parents over
      // later ones.
      if (size_t(n) < m_StateTable.size() && m_StateTable[size_t(n)] == 0) {
        m_StateTable[size_t(n)] = -(k + 1);
        ++m_nVisibleStates;
      }
    }
  }
}

void Entity::BuildSpotTypeRanges(State& state)
{
  state.m_SpotTypeRanges.clear();
  size_t uEnd = std::min(size_t(state.m_uEndSpot), m_Spots.size());
  if (state.m_uFirstSpot >= uEnd)
    return;
  // A lone spot needs no range table: its type number, or -1 for a name without one, and its index
  // are kept directly.
  if (uEnd - state.m_uFirstSpot == 1) {
    auto it = g_SpotTypes.find(m_Spots[state.m_uFirstSpot].m_Name);
    state.m_nSingleSpotType = it != g_SpotTypes.end() ? it->second : -1;
    state.m_nSingleSpotIndex = state.m_uFirstSpot;
    return;
  }
  state.m_SpotTypeRanges.assign(g_SpotTypes.size(), State::SpotRange());
  // Each run of neighbouring spots with one name becomes a half-open range stored under its type
  // number. Spots 10 and 11 of type 0 followed by 12 to 14 of type 1 give {10, 12} and {12, 15}.
  // Equal names must be adjacent, since a later run replaces the range of an earlier one.
  for (size_t i = state.m_uFirstSpot; i < uEnd;) {
    size_t uRunEnd = i + 1;
    while (uRunEnd < uEnd && m_Spots[uRunEnd].m_Name == m_Spots[i].m_Name)
      ++uRunEnd;
    auto it = g_SpotTypes.find(m_Spots[i].m_Name);
    if (!m_Spots[i].m_Name.IsEmpty() && it != g_SpotTypes.end() && size_t(it->second) < g_SpotTypes.size())
      state.m_SpotTypeRanges[size_t(it->second)] = {uint16_t(i), uint16_t(uRunEnd)};
    i = uRunEnd;
  }
}

void Entity::UniteSurfaceBoxes()
{
  m_bHasOccluders = false;
  for (int32_t i = 0; i < m_nOwnStates; ++i) {
    State& state = m_States[size_t(i)];
    if (!state.m_pSurfaces)
      continue;
    m_Box.Add(state.m_pSurfaces->m_Box);
    if (!state.m_pSurfaces->m_Lists[stOccluder].empty()) {
      m_bHasOccluders = true;
      state.m_uFlags |= State::sfOccluders;
    }
  }
  g_MaxEntityBox.Add(m_Box);
  // Takes the larger magnitude on each axis and measures the distance in x and y only: x from -300
  // to 200 and y from -100 to 400 give 300 and 400, so 500. The values are widened before abs,
  // which would overflow on the lowest 32-bit number.
  uint64_t x = uint64_t(std::max(std::abs(int64_t(g_MaxEntityBox.min.x)), std::abs(int64_t(g_MaxEntityBox.max.x))));
  uint64_t y = uint64_t(std::max(std::abs(int64_t(g_MaxEntityBox.min.y)), std::abs(int64_t(g_MaxEntityBox.max.y))));
  uint64_t uExtent = std::min<uint64_t>(Corvel::ISqrt64(x * x + y * y), INT32_MAX);
  g_nMaxEntityExtent = std::max(g_nMaxEntityExtent, int32_t(uExtent));
}

void Entity::ReportInvalidSpot()
{
  static std::set<std::string> s_reported;
  // The set lasts for the whole run, so each entity name is reported once however often a bad spot
  // is asked for.
  if (!s_reported.insert(m_Name.c_str()).second)
    return;
  CR_PRINT(Corvel::g_chPelgin_Entity, "Invalid spot accessed for entity %s", m_Name.c_str());
}

} // namespace Pelgin
