// Material and entity-state queries from scripts: a material's properties
// and sub-materials, the meshes and materials of an entity state's levels of
// detail, the files an entity draws with, and objects whose textures stream
// at full size. Lookups outside a state's
// lists answer nil.
#include "Vistra/engine/enRendererLua.h"

#include <atomic>
#include <set>

#include "lua.hpp"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Vistra/material/mtMaterialManager.h"

namespace Vistra {

namespace {

// Not owned; null means no material sets are installed, and the lookups then answer as they do for
// an unknown material. Each use loads it into a local and tests that copy.
std::atomic<IScriptMaterials*> g_pMaterials{nullptr};

// The order must match MaterialRecord::Textures, since PushMaterialTable pairs name i with texture
// i. A new slot also needs the loop count of 9 there raised.
const char* const kSlotNames[9] = {"Diffuse", "Normal", "Gloss", "Colorization", "EnvMask",
                                   "AO",      "SI",     "MTMask", "SSMask"};
const char* const kWindNames[4] = {"none", "grass", "tree", "water"};
const char* const kSpecialNames[3] = {"none", "water", "decal"};
const char* const kBlendNames[6] = {"none", "normal", "additive", "additivelight", "premultiplied", "blend2pass"};

// A name from a table by a stored value; values outside it read as the first.
template <size_t N> const char* NameOf(const char* const (&names)[N], int32_t n)
{
  // With the four wind names, 3 gives "water", while 4 and -1 both give "none".
  return n >= 0 && size_t(n) < N ? names[n] : names[0];
}

// Exactly one argument; another count leaves the count message as the
// thread's error text and answers false.
bool CheckOneArgument(lua_State* L, const char*& pError)
{
  // Null whenever the count is right, so callers can chain a further read and still tell
  // afterwards whether there is an error text.
  pError = nullptr;
  if (lua_gettop(L) == 1)
    return true;
  pError = Pelgin::LuaArgError("Invalid number of arguments - %d expected, got %d", 1, lua_gettop(L));
  return false;
}

// Like SetText and SetInt, expects the table on top of the stack. The pushed value moves it to -2,
// and lua_setfield pops the value again, so the table is back on top for the next field.
void SetBool(lua_State* L, const char* pKey, bool b)
{
  lua_pushboolean(L, b ? 1 : 0);
  lua_setfield(L, -2, pKey);
}

void SetText(lua_State* L, const char* pKey, const char* pText)
{
  lua_pushstring(L, pText);
  lua_setfield(L, -2, pKey);
}

void SetInt(lua_State* L, const char* pKey, int32_t n)
{
  // Goes through lua_Number, so a Lua with a separate integer type shows the script a float.
  lua_pushnumber(L, lua_Number(n));
  lua_setfield(L, -2, pKey);
}

void PushMaterialTable(lua_State* L, IScriptMaterials& materials, const MaterialRecord& m)
{
  lua_newtable(L);
  // Each slot name becomes a key, even where the texture is unknown and its name is empty.
  // lua_pushstring copies the text, so the temporary string may go at the end of the statement.
  for (int i = 0; i < 9; ++i)
    SetText(L, kSlotNames[i], materials.GetTextureName(m.Textures[i]).c_str());
  SetBool(L, "alphatest", m.Flags & 0x2);
  SetBool(L, "twosided", m.Flags & 0x1);
  // The bool parameter turns the masked value 0x10000 into true. Holding the mask in a 16-bit type
  // on the way would lose this bit.
  SetBool(L, "twosidedshading", m.Flags & 0x10000);
  SetBool(L, "selfillum", m.Flags & 0x10);
  // Taken from the raw blend mode, not from its name: a stored value of 7 reads as transparent
  // although "blend" then falls back to "none".
  SetBool(L, "transparent", m.BlendMode != 0);
  SetBool(L, "depthwrite", m.Flags & 0x8);
  SetBool(L, "envmapped", m.Flags & 0x80);
  SetBool(L, "castshadow", m.Flags & 0x200);
  SetText(L, "windtype", NameOf(kWindNames, m.WindKind));
  SetText(L, "special", NameOf(kSpecialNames, m.SpecialKind));
  SetInt(L, "texscrolltime", m.TexScrollTime);
  SetInt(L, "opacity", m.Opacity);
  SetInt(L, "numinstances", m.NumInstances);
  SetText(L, "blend", NameOf(kBlendNames, m.BlendMode));
}

// name, or name and sub-material index (0 .. count - 1).
int l_GetMaterialProperties(lua_State* L)
{
  const char* pName = nullptr;
  int32_t nIndex = 0;
  // Only a count of exactly one selects the short form, which leaves the index at 0. Any other
  // count, even zero, is judged against the two-argument form.
  Pelgin::LuaArgsResult r = lua_gettop(L) == 1 ? Pelgin::LuaReadArgs<const char*>(L, &pName)
                                               : Pelgin::LuaReadArgs<const char*, int32_t>(L, &pName, &nIndex);
  if (r.pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_GetMaterialProperties", r.pError);
  IScriptMaterials* pMaterials = g_pMaterials.load();
  const MaterialRecord* pRecord = pMaterials ? pMaterials->Find(pName) : nullptr;
  // The sign is tested before the cast. With three sub-materials, 0 to 2 pass, while 3 and -1
  // return no value, which a script reads as nil.
  if (!pRecord || nIndex < 0 || uint32_t(nIndex) >= GetSubMaterialCount(*pRecord))
    return 0;
  PushMaterialTable(L, *pMaterials, GetSubMaterial(*pRecord, uint32_t(nIndex)));
  return 1;
}

// Not a named error: a wrong count only leaves the message.
int l_GetNumSubMaterials(lua_State* L)
{
  const char* pError = nullptr;
  const char* pName = nullptr;
  // LuaGetString answers null on success and an error text otherwise, so a non-null result means
  // there is no usable name.
  if (!CheckOneArgument(L, pError) || Pelgin::LuaGetString(L, 1, &pName))
    return 0;
  IScriptMaterials* pMaterials = g_pMaterials.load();
  const MaterialRecord* pRecord = pMaterials ? pMaterials->Find(pName) : nullptr;
  return pRecord ? Pelgin::LuaPushUInt(L, GetSubMaterialCount(*pRecord)) : 0;
}

int l_IsMultiMaterial(lua_State* L)
{
  const char* pError = nullptr;
  const char* pName = nullptr;
  // The short circuit matters: the string is read only when the count is right, so its result
  // cannot overwrite the count message that is reported below.
  if (!CheckOneArgument(L, pError) || (pError = Pelgin::LuaGetString(L, 1, &pName)))
    return Pelgin::LuaFailNil(L, "Vistra::l_IsMultiMaterial", pError);
  IScriptMaterials* pMaterials = g_pMaterials.load();
  const MaterialRecord* pRecord = pMaterials ? pMaterials->Find(pName) : nullptr;
  return pRecord ? Pelgin::LuaPushBool(L, pRecord->SubMaterialCount != 0) : 0;
}

// object, bool: the object's textures stay at full size while streaming, or go back to normal.
int l_ForceHiResTextures(lua_State* L)
{
  Pelgin::GameObject* pObj = nullptr;
  bool bForce = false;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::GameObject*, bool>(L, &pObj, &bForce).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_ForceHiResTextures", pError);
  if (IScriptMaterials* pMaterials = g_pMaterials.load(); pMaterials && pObj)
    pMaterials->ForceHiResTextures(pObj, bForce);
  return 0;
}

} // namespace

namespace {

// (entity, state) or (entity, state, lod); false after the report.
bool ReadStateLod(lua_State* L, const char* pName, Pelgin::Entity*& pEntity, int32_t& nState, int32_t& nLod)
{
  Pelgin::EntityStateIdx state;
  // Set first because the two-argument form does not write it; (entity, state) therefore means LOD
  // 0.
  nLod = 0;
  Pelgin::LuaArgsResult r =
      lua_gettop(L) == 2
          ? Pelgin::LuaReadArgs<Pelgin::Entity*, Pelgin::EntityStateIdx>(L, &pEntity, &state)
          : Pelgin::LuaReadArgs<Pelgin::Entity*, Pelgin::EntityStateIdx, int32_t>(L, &pEntity, &state, &nLod);
  nState = state.nIndex;
  if (r.pError) {
    // The count LuaFailNil returns is not used. The caller pushes its own nil afterwards, and Lua
    // takes return values from the top of the stack, so what the report left below is dropped.
    Pelgin::LuaFailNil(L, pName, r.pError);
    return false;
  }
  // A null entity without a read error also gives false, but with no report. After true the
  // callers use the pointer unchecked.
  return pEntity != nullptr;
}

int l_GetStateLODCount(lua_State* L)
{
  Pelgin::Entity* pEntity = nullptr;
  Pelgin::EntityStateIdx state;
  if (const char* pError = Pelgin::LuaReadArgs<Pelgin::Entity*, Pelgin::EntityStateIdx>(L, &pEntity, &state).pError)
    return Pelgin::LuaFailNil(L, "Vistra::l_GetStateLODCount", pError);
  // A null entity counts as zero levels here, where the other state queries answer nil.
  return Pelgin::LuaPushUInt(L, pEntity ? pEntity->GetLODCount(state.nIndex) : 0);
}

int l_GetStateMesh(lua_State* L)
{
  Pelgin::Entity* pEntity = nullptr;
  int32_t nState = 0, nLod = 0;
  if (!ReadStateLod(L, "Vistra::l_GetStateMesh", pEntity, nState, nLod))
    return Pelgin::LuaPushNil(L);
  // A negative level has to be stopped before the cast, which would turn -1 into 4294967295. The
  // upper end is left to GetStateMeshName, whose null becomes nil.
  const char* pMesh = nLod >= 0 ? pEntity->GetStateMeshName(nState, uint32_t(nLod)) : nullptr;
  if (!pMesh)
    return Pelgin::LuaPushNil(L);
  lua_pushstring(L, pMesh);
  return 1;
}

int l_GetStateNumMaterials(lua_State* L)
{
  Pelgin::Entity* pEntity = nullptr;
  int32_t nState = 0, nLod = 0;
  if (!ReadStateLod(L, "Vistra::l_GetStateNumMaterials", pEntity, nState, nLod))
    return Pelgin::LuaPushNil(L);
  // Both ends are checked here because the result is a plain number, which could not show the
  // script that the level does not exist.
  if (nLod < 0 || uint32_t(nLod) >= pEntity->GetLODCount(nState))
    return Pelgin::LuaPushNil(L);
  return Pelgin::LuaPushUInt(L, pEntity->GetStateNumMaterials(nState, uint32_t(nLod)));
}

// (entity, state, index) for LOD 0, or (entity, state, lod, index); the
// material entry, or null outside the lists.
const Pelgin::Entity::State::TMtlPair* ReadMaterialEntry(lua_State* L, const char* pName, bool& bFailed)
{
  Pelgin::Entity* pEntity = nullptr;
  Pelgin::EntityStateIdx state;
  int32_t nLod = 0, nIndex = 0;
  // The meaning of the third argument depends on the count: (entity, state, 2) is entry 2 of LOD
  // 0, while (entity, state, 1, 2) is entry 2 of LOD 1.
  Pelgin::LuaArgsResult r =
      lua_gettop(L) == 3
          ? Pelgin::LuaReadArgs<Pelgin::Entity*, Pelgin::EntityStateIdx, int32_t>(L, &pEntity, &state, &nIndex)
          : Pelgin::LuaReadArgs<Pelgin::Entity*, Pelgin::EntityStateIdx, int32_t, int32_t>(L, &pEntity, &state, &nLod,
                                                                                           &nIndex);
  // Tells two null results apart. After a read error LuaFailNil has already pushed the nil, so the
  // caller just returns 1; outside the lists nothing was pushed and the caller has to push it.
  bFailed = r.pError != nullptr;
  if (bFailed) {
    Pelgin::LuaFailNil(L, pName, r.pError);
    return nullptr;
  }
  const Pelgin::Entity::State* pState = pEntity ? pEntity->GetState(state.nIndex, true) : nullptr;
  if (!pState || nLod < 0 || size_t(nLod) >= pState->m_LODs.size())
    return nullptr;
  const auto& materials = pState->m_LODs[size_t(nLod)].m_Materials;
  // Points into the entity's own list and is valid only while that list is unchanged, so callers
  // hand the string to Lua at once.
  return nIndex >= 0 && size_t(nIndex) < materials.size() ? &materials[size_t(nIndex)] : nullptr;
}

int l_GetStateMaterial(lua_State* L)
{
  bool bFailed = false;
  const Pelgin::Entity::State::TMtlPair* pEntry = ReadMaterialEntry(L, "Vistra::l_GetStateMaterial", bFailed);
  if (bFailed)
    return 1;
  if (!pEntry)
    return Pelgin::LuaPushNil(L);
  lua_pushstring(L, pEntry->m_File.c_str());
  return 1;
}

int l_GetStateMaterialID(lua_State* L)
{
  bool bFailed = false;
  const Pelgin::Entity::State::TMtlPair* pEntry = ReadMaterialEntry(L, "Vistra::l_GetStateMaterialID", bFailed);
  if (bFailed)
    return 1;
  // An entry without an id answers nil just like a missing entry, so nil here does not prove that
  // the index is out of range; l_GetStateMaterial can tell.
  if (!pEntry || pEntry->m_Id.IsEmpty())
    return Pelgin::LuaPushNil(L);
  lua_pushstring(L, pEntry->m_Id.c_str());
  return 1;
}

} // namespace

namespace {

// Sets, because several states often share files: duplicates collapse, and the iteration order
// gives the script sorted arrays without a separate sort.
struct EntityFiles
{
  std::set<std::string> textures, meshes, stateFiles;
};

void AddMaterialTextures(EntityFiles& files, IScriptMaterials& materials, const std::string& name)
{
  const MaterialRecord* pRecord = materials.Find(name.c_str());
  if (!pRecord)
    return;
  // Covers each sub-material the record reports. Slots holding -1 are skipped; another handle that
  // is unknown adds an empty name, which PushNames leaves out.
  for (uint32_t i = 0; i < GetSubMaterialCount(*pRecord); ++i)
    for (int32_t nHandle : GetSubMaterial(*pRecord, i).Textures)
      if (nHandle != -1)
        files.textures.insert(materials.GetTextureName(nHandle));
}

void GatherStateFiles(EntityFiles& files, Pelgin::Entity& entity, int32_t nState)
{
  // The state's own file only when the entity itself holds the state.
  const Pelgin::Entity::State* pOwn = entity.IsInheritedState(nState) ? nullptr : entity.GetState(nState, false);
  // An inherited state adds an empty string, which PushNames skips, so the state file list names
  // only files of states the entity holds itself.
  files.stateFiles.insert(pOwn ? pOwn->m_AnimFile : std::string());
  // This lookup also runs for inherited states, so their mesh and textures can be listed although
  // their file is not. Only LOD 0 is read; files used by lower levels alone do not appear.
  const Pelgin::Entity::State* pState = entity.GetState(nState, true);
  if (!pState || pState->m_LODs.empty())
    return;
  files.meshes.insert(pState->m_LODs[0].m_MeshFile);
  if (IScriptMaterials* pMaterials = g_pMaterials.load())
    for (const auto& entry : pState->m_LODs[0].m_Materials)
      AddMaterialTextures(files, *pMaterials, entry.m_File);
}

void PushNames(lua_State* L, const std::set<std::string>& names)
{
  lua_newtable(L);
  // Counts only the names really stored, so a skipped one leaves no hole: "", "a", "b" become "a"
  // at 1 and "b" at 2. A hole would make the length operator unreliable.
  int n = 0;
  for (const std::string& name : names) {
    if (name.empty())
      continue;
    lua_pushstring(L, name.c_str());
    lua_rawseti(L, -2, ++n);
  }
}

// Three sorted arrays: textures, meshes and state files.
int l_GetEntityFiles(lua_State* L)
{
  const char* pError = nullptr;
  Pelgin::Entity* pEntity = nullptr;
  if (!CheckOneArgument(L, pError) || (pError = Pelgin::LuaGetEntity(L, &pEntity)) || !pEntity) {
    // The fallback text serves the case of a null entity without a read error. The nil that
    // LuaFailNil pushes is then popped and replaced by false, so this function fails with false
    // where its neighbours give nil.
    Pelgin::LuaFailNil(L, "Vistra::l_GetEntityFiles", pError ? pError : "entity expected");
    lua_pop(L, 1);
    lua_pushboolean(L, 0);
    return 1;
  }
  EntityFiles files;
  // -1 both starts the walk and ends it. An entity without states skips the loop, and the script
  // still gets three tables, all empty.
  for (int32_t n = pEntity->GetNextStateIdx(-1); n != -1; n = pEntity->GetNextStateIdx(n))
    GatherStateFiles(files, *pEntity, n);
  PushNames(L, files.textures);
  PushNames(L, files.meshes);
  PushNames(L, files.stateFiles);
  return 3;
}

const luaL_Reg kMaterialFunctions[] = {
    {"GetMaterialProperties", l_GetMaterialProperties},
    {"GetNumSubMaterials", l_GetNumSubMaterials},
    {"IsMultiMaterial", l_IsMultiMaterial},
    {"GetStateLODCount", l_GetStateLODCount},
    {"GetStateMesh", l_GetStateMesh},
    {"GetStateNumMaterials", l_GetStateNumMaterials},
    {"GetStateMaterial", l_GetStateMaterial},
    {"GetStateMaterialID", l_GetStateMaterialID},
    {"GetEntityFiles", l_GetEntityFiles},
    {"ForceHiResTextures", l_ForceHiResTextures},
};

} // namespace

// Only the pointer is stored: the caller keeps ownership and has to pass null or a successor
// before the object goes away.
void SetScriptMaterials(IScriptMaterials* pMaterials) { g_pMaterials.store(pMaterials); }

// May run before SetScriptMaterials, since the functions look the material sets up when called.
void RegisterMaterialFunctions(lua_State* L)
{
  for (const luaL_Reg& fn : kMaterialFunctions)
    lua_register(L, fn.name, fn.func);
}

} // namespace Vistra
