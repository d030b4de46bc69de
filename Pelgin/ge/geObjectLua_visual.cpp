// The scripts' control of how an object is drawn: opacity (whole and per
// view), colour, alpha reference, self-illumination, material, mirroring,
// the free renderer parameters, fade distances and groups, scale, and what
// they may ask of the object's render object.
#include <algorithm>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geParticleCarriers.h"
#include "Pelgin/luaBase/luaPush.h"

namespace Pelgin {

namespace {

// Scripts number the views 1 and 2, while the engine's slots start at 0, so callers test with
// IsView and then subtract 1.
constexpr int32_t kViews = 2;

// Clamping comes before the narrowing to a byte: 300 gives 100 and -5 gives 0. The cast alone
// would turn 300 into 44.
uint8_t Percent(int32_t n) { return uint8_t(std::clamp(n, 0, 100)); }

bool IsView(int32_t nView) { return nView >= 1 && nView <= kViews; }

// (object) alone; the failure value is pushed by the caller.
GameObject* ReadVisualObject(lua_State* L, const char* pName)
{
  // Null is the one sign of failure. Each caller then picks its own answer, which is nil, false, 0
  // or -1 depending on the function.
  GameObject* pObject = nullptr;
  return ReadMethodArgs<>(L, pName, &pObject) ? pObject : nullptr;
}

// (object, value [, time = 0]); a negative time is no fade.
bool ReadValueAndTime(lua_State* L, const char* pName, GameObject** ppObject, int32_t* pValue, int32_t* pTime)
{
  *pTime = 0;
  // The zero stored above stands when the script gives no time, and the clamp below turns -50 into
  // 0, so callers never pass on a negative duration.
  if (!ReadObjectIntAndOptionalInt(L, pName, ppObject, pValue, pTime))
    return false;
  *pTime = std::max(*pTime, 0);
  return true;
}

// The name given for error reports is l_SetObjOpacity, not this function's own. Several functions
// here differ in the same way, which matters when searching for a reported name.
int l_SetOpacity(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nOpacity = 0, nTime = 0;
  if (!ReadValueAndTime(L, "Pelgin::l_SetObjOpacity", &pObject, &nOpacity, &nTime))
    return LuaPushNil(L);
  pObject->SetOpacity(Percent(nOpacity), GameTimeNow(), nTime);
  return 0;
}

int l_GetOpacity(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetObjOpacity");
  // The opacity is asked for at the object's current time, so the answer can change while a fade
  // runs. It is held to 0..100, and a failed read gives 0, the same as fully transparent.
  return LuaPushInt(L, pObject ? std::clamp(pObject->GetOpacityAt(pObject->GetTime()), 0, 100) : 0);
}

int l_SetViewOpacity(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nView = 0, nOpacity = 0;
  if (!ReadMethodArgs<int32_t, int32_t>(L, "Pelgin::l_SetObjViewOpacity", &pObject, &nView, &nOpacity))
    return LuaPushNil(L);
  // A view other than 1 or 2 is ignored without a report. View 2 is stored in slot 1.
  if (IsView(nView))
    pObject->SetViewOpacity(nView - 1, Percent(nOpacity));
  return 0;
}

int l_GetViewOpacity(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nView = 0;
  // A bad view gives 0 just as a failed read does. The test must come before the array access
  // below, since view 0 would index slot -1.
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_GetObjViewOpacity", &pObject, &nView) || !IsView(nView))
    return LuaPushInt(L, 0);
  return LuaPushInt(L, pObject->m_viewOpacity[nView - 1]);
}

int l_SetColorModifier(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nColor = 0, nTime = 0;
  if (!ReadValueAndTime(L, "Pelgin::l_SetColorModifier", &pObject, &nColor, &nTime))
    return LuaPushNil(L);
  // The number is passed on with all 32 bits, although l_GetColorModifier returns only the lower
  // 24.
  pObject->SetColorModifier(uint32_t(nColor), GameTimeNow(), nTime);
  return 0;
}

int l_GetColorModifier(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetColorModifier");
  // The mask drops the top byte, where the modifier keeps opacity, so 0x50102030 is returned as
  // 0x102030. It also keeps the result from being negative.
  return LuaPushInt(L, pObject ? int32_t(pObject->GetColorModifier(pObject->GetTime()) & 0xffffff) : 0);
}

int l_SetAlphaRef(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nValue = 0, nTime = 0;
  if (!ReadValueAndTime(L, "Pelgin::l_SetObjAlphaRef", &pObject, &nValue, &nTime))
    return LuaPushNil(L);
  // The cast keeps the low 8 bits without clamping, so 256 becomes 0. Unlike opacity and colour,
  // this setter is given only the duration and no start time.
  pObject->SetAlphaRef(uint8_t(nValue), nTime);
  return 0;
}

int l_GetAlphaRef(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetObjAlphaRef");
  return LuaPushInt(L, pObject ? pObject->GetAlphaRef() : 0);
}

int l_SetSIModulation(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nValue = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetObjSIModulation", &pObject, &nValue))
    return LuaPushNil(L);
  // The value lives in the object's extension record, so m_pEx is touched only after GetEx() has
  // answered. Without a record the call changes nothing.
  if (pObject->GetEx()) {
    pObject->m_pEx->m_siModulation = uint8_t(nValue);
    // The field is written directly and not through a setter of the object, so the dirty mark has
    // to be set here.
    pObject->SetFlags(gofDirtyVisuals);
  }
  return 0;
}

int l_GetSIModulation(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetObjSIModulation");
  // Reading goes through Ex(), which gives a reference, so no null test is needed as it is in the
  // setter.
  return LuaPushInt(L, pObject ? pObject->Ex().m_siModulation : 0);
}

int l_SetMaterialID(lua_State* L)
{
  GameObject* pObject = nullptr;
  Corvel::StrID name;
  if (!ReadMethodArgs<Corvel::StrID>(L, "Pelgin::l_SetMaterialID", &pObject, &name))
    return LuaPushNil(L);
  pObject->SetMaterialId(name);
  return 0;
}

int l_GetMaterialID(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetMaterialID");
  // A failed read gives false here, while the setter gives nil. A good read gives a string, which
  // is empty if no material id is set.
  if (!pObject)
    return LuaPushBool(L, false);
  lua_pushstring(L, pObject->Ex().m_idMaterial.c_str());
  return 1;
}

int l_SetMirrored(lua_State* L)
{
  GameObject* pObject = nullptr;
  bool bOn = false;
  if (!ReadMethodArgs<bool>(L, "Pelgin::l_SetMirrored", &pObject, &bOn))
    return LuaPushNil(L);
  pObject->SetMirrored(bOn);
  return 0;
}

int l_GetMirrored(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetMirrored");
  // The mirror state is one bit of the game flags, and the logical && reduces it to a plain true
  // or false.
  return LuaPushBool(L, pObject && (pObject->GetGameFlags() & gofMirrored));
}

int l_SetTweakVisualParam(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nIndex = 0, nValue = 0;
  if (!ReadMethodArgs<int32_t, int32_t>(L, "Pelgin::l_SetTweakVisualParam", &pObject, &nIndex, &nValue))
    return LuaPushNil(L);
  // The index goes to the object as the script gave it. Any limit on it is the object's concern,
  // here and in the getter.
  pObject->SetTweakVisualParam(nIndex, nValue);
  return 0;
}

int l_GetTweakVisualParam(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nIndex = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_GetTweakVisualParam", &pObject, &nIndex))
    return LuaPushInt(L, 0);
  return LuaPushInt(L, pObject->GetTweakVisualParam(nIndex));
}

int l_HasRenderObject(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_HasRenderObject");
  // Lets a script ask for the render object without changing anything. A failed read also gives
  // false.
  return LuaPushBool(L, pObject && pObject->GetRenderObj());
}

int l_DestroyRenderObj(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_DestroyRenderObj");
  if (!pObject)
    return LuaPushNil(L);
  pObject->ReleaseRenderObj();
  return 0;
}

int l_GetCurrentLOD(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetCurrentLOD");
  if (!pObject)
    return LuaPushNil(L);
  // The object can be without a render object, for instance after l_DestroyRenderObj. The answer
  // is then -1, while nil is kept for a failed read.
  IRenderObj* pRender = pObject->GetRenderObj();
  return LuaPushInt(L, pRender ? pRender->GetCurrentLOD() : -1);
}

// The render side lists no textures yet: an empty list for an object with an entity.
int l_UsedTextures(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_ObjGetTextures");
  if (!pObject)
    return LuaPushNil(L);
  // The class is tested before its entity is looked at. Without either one the script gets no
  // result at all, as opposed to the empty table below or the nil of a failed read.
  if (!pObject->m_pClass || !pObject->m_pClass->m_pEntity)
    return 0;
  lua_newtable(L);
  return 1;
}

int l_HasParticles(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_HasParticles");
  // The particle side may be absent, so the pointer is tested before use. The script then gets
  // false, the same answer as for an object without particles.
  IParticleCarriers* pCarriers = GetParticleCarriers();
  return LuaPushBool(L, pObject && pCarriers && pCarriers->HasParticles(pObject));
}

int l_AreParticlesLooped(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_AreParticlesLooped");
  IParticleCarriers* pCarriers = GetParticleCarriers();
  return LuaPushBool(L, pObject && pCarriers && pCarriers->AreParticlesLooped(pObject));
}

int l_StopEmitters(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_StopEmitters");
  if (!pObject)
    return LuaPushNil(L);
  // The object is marked first and in every case, so the stop is recorded on it even when there is
  // no particle side to tell.
  pObject->MarkEmittersStopped();
  if (IParticleCarriers* pCarriers = GetParticleCarriers())
    pCarriers->StopEmitters(pObject);
  return 0;
}

int l_GetParticlesName(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_ObjGetParticlesName");
  if (!pObject)
    return LuaPushNil(L);
  // The particles' name is kept as the object's misc id, so whatever sets that id also decides the
  // answer here.
  lua_pushstring(L, pObject->GetMiscId().c_str());
  return 1;
}

int l_GetFadeDistances(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetFadeDistances");
  if (!pObject)
    return LuaPushBool(L, false);
  // Both distances are packed into one number: the far distance times 32, plus half the width of
  // the fade band in the low five bits. Zero means no distances are set and is reported as -1 and
  // -1.
  int32_t nValue = pObject->m_fadeDistances;
  int32_t nFar = nValue ? nValue / 32 : -1;
  // For 1610 the far distance is 1610 / 32 = 50 and the remainder is 10, so the near distance is
  // 50 - 2 * 10 = 30. The script receives 30 and then 50. The band's width is therefore always
  // even and at most 62.
  int32_t nNear = nValue ? nFar - 2 * (nValue % 32) : -1;
  lua_pushinteger(L, nNear);
  lua_pushinteger(L, nFar);
  return 2;
}

int l_GenerateFadeDistances(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GenerateFadeDistances");
  if (!pObject)
    return LuaPushBool(L, false);
  // Has the object work out its packed distances again. The script reads the outcome with
  // l_GetFadeDistances, as nothing is returned here.
  pObject->UpdateFadeDistances();
  return 0;
}

int l_GetCustomFadeGroup(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetCustomFadeGroup");
  return LuaPushInt(L, pObject ? pObject->GetCustomFadeGroup() : 0);
}

int l_SetCustomFadeGroup(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nGroup = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetCustomFadeGroup", &pObject, &nGroup))
    return LuaPushNil(L);
  // Only the low 8 bits are kept, as in l_OnLoadSetCustomFadeGroup, but here the script names the
  // object, so the call isn't tied to placement.
  pObject->SetCustomFadeGroup(uint8_t(nGroup));
  return 0;
}

int l_SetScale(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nScale = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetScale", &pObject, &nScale))
    return LuaPushNil(L);
  // The cast keeps 16 bits and does not clamp: 65636 is passed on as 100.
  pObject->SetScale(uint16_t(nScale));
  return 0;
}

int l_GetScale(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetScale");
  // This is the object's own scale, without regard to a parent. For the scale in the world use
  // l_GetWorldScale.
  return LuaPushInt(L, pObject ? pObject->m_scale : 0);
}

int l_GetWorldScale(lua_State* L)
{
  GameObject* pObject = ReadVisualObject(L, "Pelgin::l_GetWorldScale");
  if (!pObject)
    return LuaPushInt(L, -1);
  const GameObjectEx& ex = pObject->Ex();
  // An attached object takes the world scale stored in its extension record, and a free one has no
  // parent to follow, so its own scale is the answer. A failed read gives -1 here but 0 in
  // l_GetScale.
  return LuaPushInt(L, ex.m_pParent ? ex.m_WorldScalePercent : pObject->m_scale);
}

} // namespace

// The left column holds the names scripts call. The null pair marks the end, so new entries go
// before it.
const ObjectFunction g_VisualMethods[] = {{"SetOpacity", &l_SetOpacity},
                                          {"GetOpacity", &l_GetOpacity},
                                          {"SetViewOpacity", &l_SetViewOpacity},
                                          {"GetViewOpacity", &l_GetViewOpacity},
                                          {"SetColorModifier", &l_SetColorModifier},
                                          {"GetColorModifier", &l_GetColorModifier},
                                          {"SetAlphaRef", &l_SetAlphaRef},
                                          {"GetAlphaRef", &l_GetAlphaRef},
                                          {"SetSIModulation", &l_SetSIModulation},
                                          {"GetSIModulation", &l_GetSIModulation},
                                          {"SetMaterialID", &l_SetMaterialID},
                                          {"GetMaterialID", &l_GetMaterialID},
                                          {"SetMirrored", &l_SetMirrored},
                                          {"GetMirrored", &l_GetMirrored},
                                          {"SetTweakVisualParam", &l_SetTweakVisualParam},
                                          {"GetTweakVisualParam", &l_GetTweakVisualParam},
                                          {"HasRenderObject", &l_HasRenderObject},
                                          {"DestroyRenderObj", &l_DestroyRenderObj},
                                          {"GetCurrentLOD", &l_GetCurrentLOD},
                                          {"UsedTextures", &l_UsedTextures},
                                          {"HasParticles", &l_HasParticles},
                                          {"AreParticlesLooped", &l_AreParticlesLooped},
                                          {"StopEmitters", &l_StopEmitters},
                                          {"GetParticlesName", &l_GetParticlesName},
                                          {"GetFadeDistances", &l_GetFadeDistances},
                                          {"GenerateFadeDistances", &l_GenerateFadeDistances},
                                          {"GetCustomFadeGroup", &l_GetCustomFadeGroup},
                                          {"SetCustomFadeGroup", &l_SetCustomFadeGroup},
                                          {"SetScale", &l_SetScale},
                                          {"GetScale", &l_GetScale},
                                          {"GetWorldScale", &l_GetWorldScale},
                                          {nullptr, nullptr}};

} // namespace Pelgin
