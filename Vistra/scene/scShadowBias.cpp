// The shadow-bias table: reading it from the scripts and handing the bias
// pairs to the render queue.
#include "Vistra/scene/scShadowBias.h"

#include "lua.hpp"

#include "Corvel/core/crDebug.h"
#include "Corvel/core/crText.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Pelgin/luaVars/luaVar.h"

namespace Vistra {

namespace {

// State words carry index + 1 in five bits.
constexpr int32_t kLargestCarriedBias = 30;

// Index of the last record with the name, or -1.
int32_t FindLast(const std::vector<ShadowBiasRecord>& records, const std::string& name)
{
  // The index is tested before it is decremented, so an unsigned counter ends cleanly: three
  // records are visited as 2, 1, 0, and an empty table not at all.
  for (size_t i = records.size(); i-- > 0;)
    if (records[i].m_name == name)
      return int32_t(i);
  return -1;
}

// The key of the entry below the value on the stack top, as text.
std::string KeyText(lua_State* L)
{
  lua_pushvalue(L, -2); // a copy: lua_tostring would turn a number key into text in place
  const char* p = lua_tostring(L, -1);
  // Copied before the pop, because text made from a number key belongs to Lua and may be collected
  // once it leaves the stack.
  std::string text = p ? p : "";
  lua_pop(L, 1);
  return text;
}

float ReadNumber(lua_State* L, const char* pField)
{
  float f = 0.0f;
  lua_getfield(L, -1, pField);
  Pelgin::LuaToFloat(L, -1, &f);
  lua_pop(L, 1);
  return f;
}

} // namespace

class SB_ClassEnum final : public Pelgin::IClassEnum
{
public:
  explicit SB_ClassEnum(ShadowBias& table) : m_table(table) {}
  void Visit(Corvel::StrID name) override
  {
    if (const Pelgin::ClassRecord* pClass = Pelgin::GetClassByName(name))
      m_table.AssignClass(*pClass);
  }

private:
  ShadowBias& m_table;
};

// The match is exact and case-sensitive; an absent or unknown word gives 1.
int32_t ShadowBias::FacesFromText(const std::string& text)
{
  if (text == "front")
    return 3;
  if (text == "back")
    return 2;
  return 1;
}

void ShadowBias::Message(const std::string& text)
{
  if (m_sink)
    m_sink(text);
  else
    Corvel::Debug::PrintError(Corvel::g_chDebug, "%s", text.c_str());
}

void ShadowBias::SetDefaults()
{
  m_records.resize(2);
  m_records[0] = ShadowBiasRecord{"Default", 0, 0, 0, 0, 0, 0, 3};
  m_records[1] = ShadowBiasRecord{"Terrain", 0.75f, 0, 0.01f, 0, 0, 0, 2};
  m_faces = {3, 2};
  m_entries.resize(2);
  RefreshEntry(0);
  RefreshEntry(1);
}

// An entry is a copy of four of the record's values, so this must run again after they change.
// m_entries must already reach index i.
void ShadowBias::RefreshEntry(size_t i)
{
  const ShadowBiasRecord& r = m_records[i];
  m_entries[i] = ShadowBiasEntry{{r.m_ssdb, r.m_tsdb}, {r.m_sssb, r.m_tssb}};
}

// Brings the last record of the name to uTarget; without one the whole table
// falls back to the defaults.
void ShadowBias::MoveNamed(const char* pName, size_t uTarget)
{
  int32_t k = FindLast(m_records, pName);
  // A script table holding only "default" passes the first move but has no "terrain" for the
  // second, so its record is dropped and both defaults are installed.
  if (k < 0 || m_records.size() <= uTarget) {
    m_records.clear();
    m_faces.clear();
    SetDefaults();
    return;
  }
  // With grass, default, terrain in that order, the first move gives default, grass, terrain and
  // the second default, terrain, grass. Indices are final only after both moves.
  if (size_t(k) != uTarget) {
    std::swap(m_records[size_t(k)], m_records[uTarget]);
    std::swap(m_faces[size_t(k)], m_faces[uTarget]);
  }
}

// Takes only the names from the script and fixes each record's index; Read then fills in the
// values by name. The class visit comes last because entities store an index, which reordering
// would make stale.
void ShadowBias::Init(lua_State* L, Pelgin::IClassManager& classes)
{
  // Each run starts from an empty table; appending to the last run's records
  // would keep stale names ahead of the script's.
  m_records.clear();
  m_faces.clear();
  m_bReportedWide = false;
  lua_getglobal(L, "ShadowBias");
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      if (lua_istable(L, -1)) {
        m_records.push_back(ShadowBiasRecord{KeyText(L)});
        m_faces.push_back(1);
      }
      // Drops the value but leaves the key, which lua_next needs to find the following pair.
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  if (m_records.empty()) {
    Message("ShadowBias::Init() failed to initialize - using default settings! See reShadowBias for more info!");
    SetDefaults();
    return;
  }
  MoveNamed("default", 0);
  MoveNamed("terrain", 1);
  m_entries.resize(m_records.size());
  for (size_t i = 0; i < m_records.size(); ++i)
    RefreshEntry(i);
  SB_ClassEnum visitor(*this);
  classes.EnumClasses(visitor);
}

// Refreshes the records Init made and adds none. A record whose name has no table in the script
// keeps its present values, as the built-in "Default" does when the script spells it "default".
void ShadowBias::Read(lua_State* L)
{
  lua_getglobal(L, "ShadowBias");
  if (lua_istable(L, -1)) {
    for (size_t i = 0; i < m_records.size(); ++i) {
      ShadowBiasRecord& r = m_records[i];
      lua_getfield(L, -1, r.m_name.c_str());
      if (lua_istable(L, -1)) {
        r.m_ssdb = ReadNumber(L, "ssdb");
        r.m_sssb = ReadNumber(L, "sssb");
        r.m_ssrb = ReadNumber(L, "ssrb");
        r.m_tsdb = ReadNumber(L, "tsdb");
        r.m_tssb = ReadNumber(L, "tssb");
        r.m_tsrb = ReadNumber(L, "tsrb");
        std::string faces;
        lua_getfield(L, -1, "faces");
        Pelgin::LuaToString(L, -1, &faces);
        lua_pop(L, 1);
        r.m_faces = m_faces[i] = FacesFromText(faces);
        RefreshEntry(i);
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

void ShadowBias::AssignClass(const Pelgin::ClassRecord& cls)
{
  Pelgin::Entity* pEntity = cls.m_pEntity;
  std::string wanted = cls.m_ShadowBias.c_str();
  if (!pEntity || wanted.empty())
    return;
  const char* pClassName = cls.m_Name.c_str();
  int32_t k = FindLast(m_records, wanted);
  // Index 0 is turned away along with a missing name, since 0 on an entity counts as no bias
  // chosen yet.
  if (k <= 0) {
    Message(Corvel::Format("ShadowBias::Init() - class '%s' refered to not specified shadow bias '%s'!",
                           pClassName, wanted.c_str()));
    return;
  }
  // Classes can share an entity, which has room for one index. A differing second choice is
  // reported and then replaces the first.
  if (pEntity->m_nShadowBias != 0 && pEntity->m_nShadowBias != k) {
    Message(Corvel::Format("ShadowBias collision - %s class, %s entity!\n", pClassName, pEntity->GetName().c_str()));
  }
  // Five bits hold at most 31, so index 30 travels as 31 while index 31 would need 32. The message
  // comes once per Init, and the index is stored all the same.
  if (k > kLargestCarriedBias && !m_bReportedWide) {
    m_bReportedWide = true;
    Message(Corvel::Format("ShadowBias: record '%s' (index %d) is beyond what a state word carries; drawn unbiased",
                           wanted.c_str(), k));
  }
  pEntity->m_nShadowBias = k;
}

const ShadowBiasRecord& ShadowBias::GetRecord(int32_t nIndex) const
{
  static const ShadowBiasRecord s_Empty{"Default", 0, 0, 0, 0, 0, 0, 3};
  if (m_records.empty())
    return s_Empty;
  // Out-of-range indices share record 0, the default. The reference points into the table, so it
  // must not be kept across another Init.
  if (nIndex < 0 || size_t(nIndex) >= m_records.size())
    return m_records[0];
  return m_records[size_t(nIndex)];
}

const ShadowBiasEntry& ShadowBias::GetEntry(uint32_t i) const
{
  static const ShadowBiasEntry s_None{{0, 0}, {0, 0}};
  if (m_entries.empty())
    return s_None;
  // With three entries, 2 gives its own entry and 3 gives entry 0; a negative index converted to
  // unsigned lands there too.
  return m_entries[i < m_entries.size() ? i : 0];
}

} // namespace Vistra
