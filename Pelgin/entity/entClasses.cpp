// The class map and its lookups.
#include "Pelgin/entity/entClasses.h"

#include <algorithm>
#include <new>
#include <utility>

#include "lua.hpp"
#include "Corvel/core/crString.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaState.h"

namespace Pelgin {

// Holds one native record per class name, filled from the Lua class members, and answers questions
// about classes. ReloadStaticClassData is the full load: it installs or replaces the class
// manager, then walks the Lua classes with TReloadStaticClassesEnum, which fills each record in
// place. Flag and entity lookups read this map, while ancestry questions go to the manager through
// a ClassManagerReader. The list functions at the end turn text or base classes into class names.
ClassMap g_ClassRecords;
std::atomic<uint32_t> g_uClassEnumFlagsMask{kEngineClassFlags};

ClassRecord* GetClassByName(Corvel::StrID name)
{
  auto it = g_ClassRecords.find(name);
  return it == g_ClassRecords.end() ? nullptr : it->second.get();
}

// A record found here belongs to the map, but a new one belongs to nobody until the caller passes
// it to AddClassRecord. Returns null when the allocation fails.
ClassRecord* GetOrCreateClass(Corvel::StrID name)
{
  if (ClassRecord* pRecord = GetClassByName(name))
    return pRecord;
  ClassRecord* pRecord = new (std::nothrow) ClassRecord();
  if (pRecord)
    pRecord->m_Name = name;
  return pRecord;
}

// Takes ownership and files the record under its m_Name, so the pointer must not be null and the
// name must be set. A different record already under that name is deleted, and pointers to it end
// there.
ClassRecord* AddClassRecord(std::unique_ptr<ClassRecord> pRecord)
{
  ClassRecord* p = pRecord.get();
  std::unique_ptr<ClassRecord>& slot = g_ClassRecords[p->m_Name];
  // Here the slot and pRecord both own the same object. Moving it in would delete the record the
  // slot is meant to keep, so the second claim is dropped instead.
  if (slot.get() == p)
    pRecord.release(); // already the map's own record
  else
    slot = std::move(pRecord);
  return p;
}

Entity* GetClassEntity(Corvel::StrID name)
{
  ClassRecord* pRecord = GetClassByName(name);
  return pRecord ? pRecord->m_pEntity : nullptr;
}

// Destroys the records themselves, so every ClassRecord pointer obtained earlier is dangling
// afterwards.
void DeleteAllClasses()
{
  g_ClassRecords.clear();
  DeleteClassManagers();
}

// Keeps the flags that all known classes share: 0x07 and 0x13 give 0x03. Unknown names are
// skipped, and an empty list gives 0 without bit 0.
uint32_t GetClassesCommonFlags(const std::vector<Corvel::StrID>& classes)
{
  if (classes.empty())
    return 0;
  uint32_t uFlags = 0xFFFFFFFF;
  for (Corvel::StrID name : classes)
    if (ClassRecord* pRecord = GetClassByName(name))
      uFlags &= pRecord->m_uEnumFlags;
  return uFlags | 1;
}

uint32_t GetClassesAnyFlags(const std::vector<Corvel::StrID>& classes, uint32_t uClassMask)
{
  uint32_t uFlags = 0;
  for (Corvel::StrID name : classes) {
    ClassRecord* pRecord = GetClassByName(name);
    // Bit 0 is set in every filled record, so it tells nothing apart and is left out. A class with
    // no other bit under the mask contributes 1 instead: with mask 0xF0, records 0x11 and 0x03
    // give 0x10 | 1 = 0x11, and a test against the result still matches both.
    uint32_t uOwn = pRecord ? pRecord->m_uEnumFlags & uClassMask & ~1u : 0;
    uFlags |= uOwn ? uOwn : 1;
  }
  return uFlags;
}

uint32_t GetClassesAnyFlags(const std::vector<Corvel::StrID>& classes)
{
  return GetClassesAnyFlags(classes, g_uClassEnumFlagsMask.load(std::memory_order_relaxed));
}

// The forwarders may run on any thread: each holds the manager it asks.
void EnumClasses(IClassEnum& visitor)
{
  ClassManagerReader reader;
  if (IClassManager* pManager = reader.Get())
    pManager->EnumClasses(visitor);
}

bool IsClass(Corvel::StrID name)
{
  ClassManagerReader reader;
  return reader.Get() && reader.Get()->IsClass(name);
}

// Without a manager there is no ancestry to consult, so a class is a kind of itself only.
// IsKindOfAny falls back the same way, while ClassHasAncestor and IsClass answer false.
bool IsKindOf(Corvel::StrID cls, Corvel::StrID ancestor)
{
  ClassManagerReader reader;
  return reader.Get() ? reader.Get()->IsKindOf(cls, ancestor) : cls == ancestor;
}

bool IsKindOfAny(Corvel::StrID cls, const std::vector<Corvel::StrID>& classes)
{
  ClassManagerReader reader;
  if (IClassManager* pManager = reader.Get())
    return pManager->IsKindOfAny(cls, classes);
  return std::find(classes.begin(), classes.end(), cls) != classes.end();
}

bool ClassHasAncestor(Corvel::StrID cls, Corvel::StrID ancestor)
{
  ClassManagerReader reader;
  return reader.Get() && reader.Get()->HasAncestor(cls, ancestor);
}

namespace {

// The members read into a record, each an integer member ("-1" when absent).
struct IntMember
{
  const char* pName;
  // A pointer to member lets FillRecord assign every row in one loop; a further plain integer
  // needs only its field and a row in the table.
  int32_t ClassRecord::*pField;
};

const IntMember s_IntMembers[] = {
    {"scale_dev", &ClassRecord::m_nScaleDev},
    {"color_dev", &ClassRecord::m_nColorDev},
    {"minimap_size", &ClassRecord::m_nMinimapSize},
    {"minimap_color", &ClassRecord::m_nMinimapColor},
    {"minimap_priority", &ClassRecord::m_nMinimapPriority},
    {"fade_distance_min", &ClassRecord::m_nFadeDistanceMin},
    {"fade_distance_max", &ClassRecord::m_nFadeDistanceMax},
    {"fade_distance_range", &ClassRecord::m_nFadeDistanceRange},
    {"fade_group", &ClassRecord::m_nFadeGroup},
    {"trail_length", &ClassRecord::m_nTrailLength},
    {"apply_surfaces_order", &ClassRecord::m_nSurfacesOrder},
    {"pfclass", &ClassRecord::m_nPfClass},
    {"dtm_priority_modifier", &ClassRecord::m_nDtmPriorityModifier},
    {"vis_order", &ClassRecord::m_nVisOrder},
    {"distortion_scale", &ClassRecord::m_nDistortionScale},
    {"tex_scroll_time", &ClassRecord::m_nTexScrollTime},
};

struct IdMember
{
  const char* pName;
  Corvel::StrID ClassRecord::*pField;
};

const IdMember s_IdMembers[] = {
    {"template_class", &ClassRecord::m_TemplateClass},
    {"ShadowBias", &ClassRecord::m_ShadowBias},
    {"texture", &ClassRecord::m_Texture},
    {"orient_mode", &ClassRecord::m_OrientMode},
};

// A class with no "entity" text uses the entity that bears its own name.
Entity* EntityOfClass(CLuaClassManager& lua, Corvel::StrID name)
{
  std::string entity = lua.GetStringMember(name, "entity");
  return Entity::Find(entity.empty() ? name : Corvel::StrID(entity.c_str()));
}

void FillRecord(ClassRecord& record, Corvel::StrID name)
{
  CLuaClassManager& lua = CLuaClassManager::Instance();
  // Bit 0 is forced on here, which GetClassesCommonFlags and GetClassesAnyFlags count on.
  record.m_uEnumFlags = uint32_t(lua.GetIntMember(name, "__enumflags")) | 1;
  record.m_uGameFlags = uint32_t(lua.GetIntMember(name, "__gameflags"));
  record.m_uClassFlags = uint32_t(lua.GetIntMember(name, "__classflags"));
  for (const IntMember& member : s_IntMembers)
    record.*member.pField = lua.GetIntMember(name, member.pName);
  // Tested first so that a missing radius becomes 0 rather than the -1 of the table members.
  record.m_nRadius = lua.IsNumberMember(name, "radius") ? lua.GetIntMember(name, "radius") : 0;
  // Relies on the loop above having read trail_length already; with a length of 0 the fade members
  // are not read.
  bool bTrail = record.m_nTrailLength != 0;
  record.m_nTrailFadeInLength = bTrail ? lua.GetIntMember(name, "trail_fadein_length") : 0;
  record.m_nTrailFadeOutLength = bTrail ? lua.GetIntMember(name, "trail_fadeout_length") : 0;
  // Values outside the range are pulled in: -1 becomes 0 and 250 becomes 100.
  record.m_nTerrainAOModifier = std::clamp(lua.GetIntMember(name, "terrain_ao_modifier"), 0, 100);
  for (const IdMember& member : s_IdMembers)
    record.*member.pField = Corvel::StrID(lua.GetStringMember(name, member.pName).c_str());
  record.m_ParSystem = lua.GetStringMember(name, "ParSystem");
  record.m_pEntity = EntityOfClass(lua, name);
}

} // namespace

// An existing record is refilled at its old address, so pointers to it survive a reload.
void TReloadStaticClassesEnum::Visit(Corvel::StrID name)
{
  ClassRecord* pRecord = GetOrCreateClass(name);
  if (!pRecord)
    return;
  FillRecord(*pRecord, name);
  // A new record enters the map only after it is filled, so lookups do not find it half read. For
  // an existing one this wraps a pointer the map already owns, the case AddClassRecord releases.
  AddClassRecord(std::unique_ptr<ClassRecord>(pRecord));
}

void ReloadStaticClasses()
{
  // A new copy is swapped in: other threads may be reading the old one.
  if (GetClassManager())
    if (CLuaStaticClassManager* pFresh = CLuaStaticClassManager::Create())
      SetClassManager(pFresh);
  // Runs even when no manager was replaced. Records of classes that Lua no longer lists are not
  // removed.
  TReloadStaticClassesEnum records;
  CLuaClassManager::Instance().EnumClasses(records);
}

void ReloadStaticClassData()
{
  // The first load is handled here because ReloadStaticClasses replaces a manager but does not
  // install one where none exists.
  if (!GetClassManager()) {
    SetClassManager(CLuaStaticClassManager::Create());
    TReloadStaticClassesEnum records;
    CLuaClassManager::Instance().EnumClasses(records);
    return;
  }
  ReloadStaticClasses();
}

// Lists the class itself first, then the names returned by the Lua function, keeping only classes
// with an entity. Without a Lua state, or when the call fails, just the first part remains.
void ClassDescendantsList(Corvel::StrID name, std::vector<Corvel::StrID>& out)
{
  out.clear();
  if (GetClassEntity(name))
    out.push_back(name);
  lua_State* L = g_pLuaState;
  if (!L)
    return;
  int nTop = lua_gettop(L);
  LuaPrepareCall(L, nullptr, "ClassDescendantsList");
  lua_pushstring(L, name.c_str());
  if (LuaProtectedCall(L, 1, 1, "ClassDescendantsList") == 0 && lua_istable(L, -1))
    for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1))
      if (lua_type(L, -1) == LUA_TSTRING) {
        Corvel::StrID descendant(lua_tostring(L, -1));
        if (GetClassEntity(descendant))
          out.push_back(descendant);
      }
  // Drops whatever the call left on the stack, be it a table, an error or another value.
  lua_settop(L, nTop);
}

// Known classes go to out in text order and unknown ones are joined into error: of the parts Unit,
// Foo and Bar with only Unit known, out gets Unit and error becomes "Foo, Bar". Text without a
// comma is taken whole as one name.
void ParseClassNames(const char* pText, std::string& error, std::vector<Corvel::StrID>& out)
{
  out.clear();
  std::string text = pText ? pText : "";
  if (text.find(',') == std::string::npos) {
    Corvel::StrID name(text.c_str());
    if (IsClass(name))
      out.push_back(name);
    else
      error = text;
    return;
  }
  error.clear();
  std::vector<std::string> parts;
  Corvel::SplitString(text, ", ", parts);
  out.reserve(parts.size());
  for (const std::string& part : parts) {
    Corvel::StrID name(part.c_str());
    if (IsClass(name)) {
      out.push_back(name);
      continue;
    }
    if (!error.empty())
      error += ", ";
    error += part;
  }
}

void ParseClassNamesQuiet(const char* pText, std::vector<Corvel::StrID>& out)
{
  std::string error;
  ParseClassNames(pText, error, out);
}

// The two lists must be different objects, since out is cleared before in is read. Overlapping
// inputs give duplicates: a class listed beside its own ancestor can appear twice.
void ResolveClassList(const std::vector<Corvel::StrID>& in, std::vector<Corvel::StrID>& out)
{
  out.clear();
  std::vector<Corvel::StrID> expansion;
  for (Corvel::StrID name : in) {
    ClassDescendantsList(name, expansion);
    out.insert(out.end(), expansion.begin(), expansion.end());
  }
}

void ResetEntityEnum::Visit(Corvel::StrID name)
{
  if (ClassRecord* pRecord = GetClassByName(name))
    pRecord->m_pEntity = nullptr;
}

// Unbinds every record from its entity and returns which entity name each one had. It reads m_Name
// through the old pointers, so it must run while the entities still exist; the returned record
// pointers last only as long as the map keeps them.
std::vector<std::pair<ClassRecord*, Corvel::StrID>> ResetClassEntities()
{
  std::vector<std::pair<ClassRecord*, Corvel::StrID>> named;
  for (auto& [name, pRecord] : g_ClassRecords)
    if (Entity* pEntity = std::exchange(pRecord->m_pEntity, nullptr))
      named.push_back({pRecord.get(), pEntity->m_Name});
  return named;
}

} // namespace Pelgin
