// Helpers shared by the files of the script utility functions: the failure
// reply and the conversions between world units and float metres.
#pragma once

#include <cstdint>

#include "Corvel/core/crGeometry.h"

struct lua_State;

namespace Pelgin {

// Reports "name: text" through the script error report; the caller then
// pushes its fallback.
void LuaUtilFail(lua_State* L, const char* pName, const char* pError);

// Text encodings and hashes.
int l_WcharToUtf8(lua_State* L);
int l_UnicodeEscapeCharactersToUtf8(lua_State* L);
int l_SuperFastHash(lua_State* L);
int l_StringToLuaCode(lua_State* L);
int l_TableStrlen(lua_State* L);
int l_Encode64(lua_State* L);
int l_Decode64(lua_State* L);
int l_Encode16(lua_State* L);
int l_Decode16(lua_State* L);
// Integer math and angles.
int l_abs(lua_State* L);
int l_sqrt(lua_State* L);
int l_sin(lua_State* L);
int l_cos(lua_State* L);
int l_sincos(lua_State* L);
int l_asin(lua_State* L);
int l_acos(lua_State* L);
int l_atan(lua_State* L);
int l_AngleNormalize(lua_State* L);
int l_AngleBetweenVectors(lua_State* L);
int l_Min(lua_State* L);
int l_Max(lua_State* L);
int l_Clamp(lua_State* L);
// Geometry tests and splines.
int l_TestRaySphere(lua_State* L);
int l_RayIntersectsSphere(lua_State* L);
int l_SegmentIntersectsSphere(lua_State* L);
int l_SphereTestSphere(lua_State* L);
int l_RayIntersectsAABB(lua_State* L);
int l_SegmentIntersectsAABB(lua_State* L);
int l_AABBTestAABB(lua_State* L);
int l_AABBTestSphere(lua_State* L);
int l_HermiteSpline(lua_State* L);
int l_CatmullRomSpline(lua_State* L);
// Colours and flags.
int l_IsFlagSet(lua_State* L);
int l_SetFlag(lua_State* L);
int l_GetRGB(lua_State* L);
int l_GetRGBA(lua_State* L);
int l_SetR(lua_State* L);
int l_SetG(lua_State* L);
int l_SetB(lua_State* L);
int l_SetA(lua_State* L);
int l_RGB(lua_State* L);
int l_RGBA(lua_State* L);
int l_InterpolateRGB(lua_State* L);
// Localisation.
int l_GetLanguage(lua_State* L);
int l_GetVoiceLanguage(lua_State* L);
int l_GetLocale(lua_State* L);
int l_IsBracketed(lua_State* L);
int l_IsEntangled(lua_State* L);
int l_ContainsEntangleCharacter(lua_State* L);
int l_Entangle(lua_State* L);
int l_Disentangle(lua_State* L);
int l_Translate(lua_State* L);
int l_Translatef(lua_State* L);

// World units (1/100 m) to metres in single precision.
inline float ToMetres(int32_t n) { return static_cast<float>(n) * 0.01f; }
inline Corvel::Vec3F ToMetres(const Corvel::Point& p) { return {ToMetres(p.x), ToMetres(p.y), ToMetres(p.z)}; }
// Metres back to world units: times 100, plus 0.1, truncated toward zero.
// Values beyond 32 bits saturate and NaN gives 0.
int32_t ToWorld(float f);
inline Corvel::Point ToWorld(const Corvel::Vec3F& v) { return {ToWorld(v.x), ToWorld(v.y), ToWorld(v.z)}; }

} // namespace Pelgin
