// The edits of the `terrain` script table: single cells, circles, lines of
// stamps, whole grids, the seabed at the map edges, re-evaluation, and the
// controls over the landscape renderer and the new-map set-up.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crRandom.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaFail.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/terrain/terLuaInternal.h"
#include "Pelgin/terrain/terTextures.h"

namespace Pelgin {

namespace {

using Corvel::Box;
using Corvel::Point;

// Without a terrain the edits that can fail answer as after a failure.
int NoTerrainNil(lua_State* L)
{
  // One nil result, whereas a successful edit returns no results at all.
  lua_pushnil(L);
  return 1;
}

// A cell write of a 16-bit grid; coordinates outside it change nothing.
// Without a terrain, as after a failure, 0.
int SetGridCell(lua_State* L, const char* pName, bool bWater)
{
  int32_t x = 0, y = 0, h = 0;
  if (const char* pError = LuaReadArgs<int32_t, int32_t, int32_t>(L, &x, &y, &h).pError)
    return LuaFailZero(L, pName, pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return LuaPushInt(L, 0);
  // The height keeps its low 16 bits, so 65536 is stored as 0. Nothing is invalidated here: a
  // script that writes many cells calls InvalidateHeight once afterwards.
  if (uint16_t* pCell = HeightGridCell(*pTerrain, bWater, x, y))
    *pCell = uint16_t(h);
  return 0;
}

int l_SetHeightmapHeight(lua_State* L) { return SetGridCell(L, "Pelgin::l_TerrainSetHeightmapHeight", false); }
int l_SetWatermapHeight(lua_State* L) { return SetGridCell(L, "Pelgin::l_TerrainSetWatermapHeight", true); }

int l_SetTerrainType(lua_State* L)
{
  Point p;
  int32_t nType = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t>(L, &p, &nType).pError)
    return LuaFailZero(L, "Pelgin::l_SetTerrainType", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return LuaPushInt(L, 0);
  // The point is in game units and is checked against the map size before the division turns it
  // into a cell. Only the type map changes here, not the visible one that ClearType also fills,
  // and nothing is invalidated.
  if (IsInMap(*pTerrain, p))
    pTerrain->m_pTypeMap[(p.y / Terrain::kHeightTile) * pTerrain->m_nTypeMapWidth + p.x / Terrain::kHeightTile] =
        uint8_t(nType);
  return 0;
}

// The four arguments of a circle: centre, inner and outer radius, height.
struct Circle
{
  Point c;
  int32_t r1 = 0, r2 = 0, h = 0;
};

// Reads the circle and runs the edit on the terrain; nil after a failure.
template <class Edit> int CircleEdit(lua_State* L, const char* pName, Edit edit)
{
  // The edit runs only once the arguments are read and a terrain exists, so the lambdas passed in
  // need no checks of their own.
  Circle s;
  if (const char* pError = LuaReadArgs<Point, int32_t, int32_t, int32_t>(L, &s.c, &s.r1, &s.r2, &s.h).pError)
    return LuaFailNil(L, pName, pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return NoTerrainNil(L);
  edit(*pTerrain, s);
  return 0;
}

int l_SetHeightCircle(lua_State* L)
{
  return CircleEdit(L, "Pelgin::l_SetTerrainHeightCircle",
                    [](Terrain& t, const Circle& s) { t.SetHeightCircle(s.c, s.r1, s.r2, s.h); });
}

// The inner disc at the average height of its square, plus the offset.
int l_ChangeHeightCircle(lua_State* L)
{
  return CircleEdit(L, "Pelgin::l_ChangeTerrainHeightCircle", [](Terrain& t, const Circle& s) {
    // The average is taken before SetHeightCircle starts to write, so the edit can't feed on its
    // own result. An average of 1200 with an offset of -50 sets the disc to 1150.
    t.SetHeightCircle(s.c, s.r1, s.r2, t.GetAreaHeight(s.c, s.r1) + s.h);
  });
}

int l_SetWaterCircle(lua_State* L)
{
  return CircleEdit(L, "Pelgin::l_SetTerrainWaterCircle",
                    [](Terrain& t, const Circle& s) { t.SetWaterCircle(s.c, s.r1, s.r2, s.h); });
}

// Pulls the circle of radius r toward the average height of its middle:
// the average at the centre, blending back to the old heights at r.
int l_SmoothHeightCircle(lua_State* L)
{
  Point c;
  int32_t r = 0;
  if (const char* pError = LuaReadArgs<Point, int32_t>(L, &c, &r).pError)
    return LuaFailNil(L, "Pelgin::l_SmoothTerrainHeightCircle", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return NoTerrainNil(L);
  // An inner radius of 0 leaves no flat middle. With r = 600 the average comes from radius 300
  // around the centre.
  pTerrain->SetHeightCircle(c, 0, r, pTerrain->GetAreaHeight(c, r / 2));
  return 0;
}

// (point, r, type), or (point, r, gentle type, steep type) by slope.
int l_SetTypeCircle(lua_State* L)
{
  Point c;
  int32_t r = 0, nType = 0, nSteep = 0;
  // Only exactly three arguments select the plain form. Any other count is read as the slope form,
  // so a call with too few arguments is reported against that one.
  bool bBySlope = lua_gettop(L) != 3;
  LuaArgsResult read = bBySlope ? LuaReadArgs<Point, int32_t, int32_t, int32_t>(L, &c, &r, &nType, &nSteep)
                                : LuaReadArgs<Point, int32_t, int32_t>(L, &c, &r, &nType);
  if (read.pError)
    return LuaFailNil(L, "Pelgin::l_SetTypeCircle", read.pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return NoTerrainNil(L);
  if (bBySlope)
    pTerrain->SetTypeCircleBySlope(c, r, uint8_t(nType), uint8_t(nSteep));
  else
    pTerrain->SetTypeCircle(c, r, uint8_t(nType));
  return 0;
}

// n stamps from a to b, each a type disc and a height circle of random size
// and height.
struct LineStamps
{
  Point a, b;
  int32_t n = 0, nMinRadius = 0, nMaxRadius = 0, nMinHeight = 0, nMaxHeight = 0, nType = 0;
};

// An empty or reversed range gives 0 without asking the generator, so a maximum at or below the
// minimum makes the caller use the minimum.
int32_t RandomBelow(Corvel::IRandomGenerator& random, int32_t k) { return k > 0 ? random.Below(k) : 0; }

void StampLine(Terrain& t, const LineStamps& s)
{
  Corvel::IRandomGenerator& random = GetAsyncRandom();
  // The test on s.n guards the division by s.n - 1 below: a line of one stamp, or of none, draws
  // nothing.
  for (int32_t i = 0; s.n > 1 && i < s.n; ++i) {
    // Both ends are hit exactly, at i = 0 and i = n - 1. From 100 to 400 with 4 stamps the places
    // are 100, 200, 300 and 400. The product is taken in 64 bits because distance times index can
    // pass the 32-bit range on long lines with many stamps.
    auto along = [&s, i](int32_t from, int32_t to) { return int32_t(from + (int64_t(to) - from) * i / (s.n - 1)); };
    Point c(along(s.a.x, s.b.x), along(s.a.y, s.b.y));
    // The radius is drawn before the height, and swapping the two would hand the generator's
    // numbers to different uses.
    int32_t r = s.nMinRadius + RandomBelow(random, s.nMaxRadius - s.nMinRadius);
    int32_t h = s.nMinHeight + RandomBelow(random, s.nMaxHeight - s.nMinHeight);
    t.SetTypeCircle(c, r, uint8_t(s.nType));
    // The type covers the whole radius, while the full height is held only to half of it. With r =
    // 500 the inner radius is 250, and neighbouring stamps overlap in the order they are drawn,
    // later ones working on the ground left by earlier ones.
    t.SetHeightCircle(c, r / 2, r, h);
  }
}

int l_SetHeightAndTypeInLine(lua_State* L)
{
  LineStamps s;
  if (const char* pError = LuaReadArgs<Point, Point, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(
                               L, &s.a, &s.b, &s.n, &s.nMinRadius, &s.nMaxRadius, &s.nMinHeight, &s.nMaxHeight,
                               &s.nType)
                               .pError)
    return LuaFailNil(L, "Pelgin::l_SetHeightAndTypeInLine", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return NoTerrainNil(L);
  StampLine(*pTerrain, s);
  return 0;
}

// A type that is not an integer writes nothing.
int l_ClearType(lua_State* L)
{
  int32_t nType = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nType).pError)
    return LuaFailNothing(L, "Pelgin::l_ClearType", pError);
  if (Terrain* pTerrain = GetScriptTerrain()) {
    int32_t nCells = pTerrain->m_nTypeMapWidth * pTerrain->m_nTypeMapHeight;
    // Both type maps get the same value and the same cell count, so the visible types can't keep
    // showing the old ones. The type is cut to a byte: 260 is stored as 4.
    std::fill_n(pTerrain->m_pTypeMap, nCells, uint8_t(nType));
    std::fill_n(pTerrain->m_pVisTypeMap, nCells, uint8_t(nType));
    pTerrain->InvalidateTypeRect(pTerrain->GetMapBox());
  }
  return 0;
}

int l_RemapType(lua_State* L)
{
  std::map<int, int> pairs;
  if (const char* pError = LuaReadArgs<std::map<int, int>>(L, &pairs).pError)
    return LuaFailNil(L, "Pelgin::l_RemapType", pError);
  std::map<uint8_t, uint8_t> table;
  // Types are narrowed to bytes, so different script keys can meet in one entry. The pairs come in
  // ascending key order and the last one wins: with keys 1 and 257 both landing on 1, the value
  // given for 257 stays.
  for (const auto& [nFrom, nTo] : pairs)
    table[uint8_t(nFrom)] = uint8_t(nTo);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return NoTerrainNil(L);
  pTerrain->RemapType(table);
  return 0;
}

int l_ScaleHeight(lua_State* L)
{
  int32_t nMul = 0, nDiv = 0;
  const char* pError = LuaReadArgs<int32_t, int32_t>(L, &nMul, &nDiv).pError;
  // nDiv starts at 0, so a failed read could look like a zero divisor as well; testing pError
  // first keeps the reader's own message. The check has to stand before ScaleHeight gets the
  // divisor.
  if (!pError && nDiv == 0)
    pError = "the divisor is 0";
  if (pError)
    return LuaFailNil(L, "Pelgin::l_ScaleHeight", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return NoTerrainNil(L);
  pTerrain->ScaleHeight(nMul, nDiv);
  return 0;
}

int l_SetWaterLevel(lua_State* L)
{
  int32_t nLevel = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nLevel).pError)
    return LuaFailFalse(L, "Pelgin::l_SetWaterLevel", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return LuaPushBool(L, false);
  // Each water cell gets the same level, cut to 16 bits, and the earlier water heights are lost.
  // Passability isn't recomputed here; CalcWaterPass is a separate script call.
  std::fill_n(pTerrain->m_pWaterMap, pTerrain->m_nWaterMapWidth * pTerrain->m_nWaterMapHeight, uint16_t(nLevel));
  return 0;
}

int l_PredictionFilterProcess(lua_State* L)
{
  bool bDecode = false;
  if (const char* pError = LuaReadArgs<bool>(L, &bDecode).pError)
    return LuaFailNil(L, "Pelgin::l_PredictionFilterProcessTerrain", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return NoTerrainNil(L);
  pTerrain->PredictionFilterProcess(bDecode);
  return 0;
}

// An optional integer argument: its default when absent, 0 when it is no number.
int32_t OptionalInt(lua_State* L, int nIndex, int32_t nAbsent)
{
  if (lua_gettop(L) < nIndex)
    return nAbsent;
  // An explicit nil counts as present and gives 0, not the default. Lua also accepts numeric
  // strings here, so "12" gives 12, and a fraction is cut off: 2.9 gives 2.
  return lua_isnumber(L, nIndex) ? int32_t(lua_tonumber(L, nIndex)) : 0;
}

int l_RaiseUnderwaterEdges(lua_State* L)
{
  // Without arguments this is a depth of 10 over one ring. A script that wants to set only the
  // rings still has to pass the depth, since the arguments go by position.
  uint16_t uDepth = uint16_t(OptionalInt(L, 1, 10));
  int32_t nRings = OptionalInt(L, 2, 1);
  if (Terrain* pTerrain = GetScriptTerrain())
    pTerrain->RaiseUnderwaterEdges(uDepth, nRings);
  return 0;
}

int l_ComputeUnderwaterTerrainEdgesHeight(lua_State* L)
{
  int32_t n = 0, nEdge = 0, nInner = 0;
  const char* pError = LuaReadArgs<int32_t, int32_t, int32_t>(L, &n, &nEdge, &nInner).pError;
  // Checked before the terrain is looked up, so a bad ring count is reported even when no world is
  // loaded. A read error keeps precedence, because n is still 0 then.
  if (!pError && n < 2)
    pError = LuaArgError("%d rings: at least 2 expected", n);
  if (pError)
    return LuaFailFalse(L, "Pelgin::l_ComputeUnderwaterTerrainEdgesHeight", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return LuaPushBool(L, false);
  pTerrain->DeepenUnderwaterEdges(n, nEdge, nInner);
  return 0;
}

int l_InvalidateHeight(lua_State*)
{
  if (Terrain* pTerrain = GetScriptTerrain()) {
    // Both are needed after direct cell writes: the first covers what depends on the heights, the
    // second the passability of the same area.
    pTerrain->InvalidateHeightRect(pTerrain->GetMapBox());
    pTerrain->InvalidatePassRect(pTerrain->GetMapBox());
  }
  return 0;
}

int l_InvalidateType(lua_State* L)
{
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return 0;
  const Box* pBox = nullptr;
  // No argument, or one that can't be read as a box, falls back to the whole map instead of
  // raising an error. The pointer is reset because the failed read may have touched it.
  if (lua_gettop(L) < 1 || LuaGetBoxPtr(L, 1, &pBox))
    pBox = nullptr;
  pTerrain->InvalidateTypeRect(pBox ? *pBox : pTerrain->GetMapBox());
  return 0;
}

int l_UpdateTerrainDebugDraw(lua_State*)
{
  if (Terrain* pTerrain = GetScriptTerrain())
    pTerrain->InvalidatePassRect(pTerrain->GetMapBox());
  return 0;
}

// The change of the whole map with the passability kinds, as a realm
// reports the changes of objects.
int l_RebuildPassability(lua_State*)
{
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain || !HasScriptRealm())
    return 0;
  constexpr uint32_t kPassabilityKinds = 0x43d;
  // With a service installed the change goes through it and the terrain isn't called directly;
  // otherwise the terrain applies the same box and mask itself. Doing both could evaluate the box
  // twice.
  if (auto pfnBoxChanged = GetTerrainTableServices().pfnBoxChanged)
    pfnBoxChanged(pTerrain->GetMapBox(), kPassabilityKinds);
  else
    pTerrain->ApplyBoxChange(pTerrain->GetMapBox(), kPassabilityKinds, 0);
  return 0;
}

int l_CalcWaterPass(lua_State*)
{
  if (Terrain* pTerrain = GetScriptTerrain())
    pTerrain->CalcWaterPass();
  return 0;
}

int l_CalcDeepWaterPass(lua_State* L)
{
  int32_t nDistance = 0;
  if (const char* pError = LuaReadArgs<int32_t>(L, &nDistance).pError)
    return LuaFailFalse(L, "Pelgin::l_CalcDeepWaterPass", pError);
  Terrain* pTerrain = GetScriptTerrain();
  if (!pTerrain)
    return LuaPushBool(L, false);
  // The script gives game units and the terrain wants whole pass cells, rounded down: 200 / 75
  // gives 2, and anything below 75 gives 0. Negative distances are raised to 0.
  pTerrain->CalcDeepWaterPass(std::max(nDistance / Terrain::kPassTile, 0));
  return 0;
}

int l_CreateImpassableGuardingArea(lua_State*)
{
  if (Terrain* pTerrain = GetScriptTerrain())
    pTerrain->CreateImpassableGuardingArea();
  return 0;
}

void TexturesChanged()
{
  if (auto pfn = GetTerrainTableServices().pfnTexturesChanged)
    pfn();
}

int l_ResetTerrains(lua_State*)
{
  // The remap has to change before the renderer is told, since a reload started by the callback
  // would otherwise work from the old table. RemapTerrain keeps the same order.
  ResetTerrainRemap();
  TexturesChanged();
  return 0;
}

int l_RemapTerrain(lua_State* L)
{
  int32_t nFrom = 0, nTo = 0;
  if (const char* pError = LuaReadArgs<int32_t, int32_t>(L, &nFrom, &nTo).pError)
    return LuaFailNil(L, "Pelgin::l_RemapTerrain", pError);
  SetTerrainRemap(nFrom, nTo);
  // Sent on each call, so a script that remaps ten types asks for ten reloads.
  TexturesChanged();
  return 0;
}

int l_InvalidateBakedTerrain(lua_State*)
{
  if (auto pfn = GetTerrainTableServices().pfnInvalidateBakedTerrain)
    pfn();
  return 0;
}

int l_SaveBakedTexture(lua_State*)
{
  // Only raises the flag; the call returns before anything is saved, and raising it again before
  // it is served adds no second request.
  g_bSaveBakedTexture = true;
  return 0;
}

int l_RecreateLOD(lua_State*)
{
  if (auto pfn = GetTerrainTableServices().pfnRecreateLOD)
    pfn();
  return 0;
}

int l_EnableSceneCullerInvalidation(lua_State* L)
{
  bool bEnable = false;
  if (const char* pError = LuaReadArgs<bool>(L, &bEnable).pError)
    return LuaFailFalse(L, "Pelgin::l_EnableSceneCullerInvalidation", pError);
  if (auto pfn = GetTerrainTableServices().pfnEnableSceneCullerInvalidation)
    pfn(bEnable);
  return 0;
}

int l_DumpMemoryUsed(lua_State*)
{
  if (Terrain* pTerrain = GetScriptTerrain())
    pTerrain->DumpMemoryUsage();
  return 0;
}

// Vertices per side of a new map c metres wide: the count of 300-unit
// cells, padded up to the next multiple of 16, then one more for the edge.
int32_t NewMapSamples(int32_t c)
{
  // Going through negative numbers makes the truncating divisions give the padding: 100 metres are
  // -10000 units, m = -33, q = 48, and the result is 16 * 3 + 1 = 49. An exact multiple isn't
  // padded further: 96 metres make 32 cells, q = 47 and 33 vertices. A partial cell is dropped
  // first, so 97 metres also give 33. Size 0 gives 1.
  int64_t m = int64_t(std::trunc(double(c) * -100.0)) / 300;
  int64_t q = 15 - m;
  return int32_t(std::clamp<int64_t>(16 * (q / 16) + 1, INT32_MIN, INT32_MAX));
}

int l_SetNewMapTerrain(lua_State* L)
{
  Point size;
  int32_t nHeight = 0, nType = 0;
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<Point, int32_t, int32_t, const char*>(L, &size, &nHeight, &nType, &pName).pError)
    return LuaFailNil(L, "Pelgin::l_SetNewMapTerrain", pError);
  // The request is optional, but the vertex counts are returned either way, so a script can use
  // this call to work out the grid size.
  if (auto pfnNewMap = GetTerrainTableServices().pfnNewMap)
    pfnNewMap(pName, size, nHeight, nType);
  // Pushed in the order x, y, which is the order the script receives them in. LuaPushInt answers
  // the one value it pushed, so the sum tells Lua there are two results.
  LuaPushInt(L, NewMapSamples(size.x));
  return 1 + LuaPushInt(L, NewMapSamples(size.y));
}

} // namespace

// RegisterTerrainTable merges this list into the table after the queries and before the file
// functions, so a name used again in a later list would replace the earlier entry. The null pair
// must stay last, because registration stops there and takes no count.
const luaL_Reg g_TerrainEditFunctions[] = {
    {"UpdateTerrainDebugDraw", &l_UpdateTerrainDebugDraw},
    {"SetHeightmapHeight", &l_SetHeightmapHeight},
    {"SetWatermapHeight", &l_SetWatermapHeight},
    {"InvalidateHeight", &l_InvalidateHeight},
    {"SetHeightCircle", &l_SetHeightCircle},
    {"SetWaterCircle", &l_SetWaterCircle},
    {"SetWaterLevel", &l_SetWaterLevel},
    {"SmoothHeightCircle", &l_SmoothHeightCircle},
    {"ChangeHeightCircle", &l_ChangeHeightCircle},
    {"SetTerrainType", &l_SetTerrainType},
    {"SetTypeCircle", &l_SetTypeCircle},
    {"ClearType", &l_ClearType},
    {"RemapType", &l_RemapType},
    {"InvalidateType", &l_InvalidateType},
    {"SetHeightAndTypeInLine", &l_SetHeightAndTypeInLine},
    {"SetNewMapTerrain", &l_SetNewMapTerrain},
    {"RemapTerrain", &l_RemapTerrain},
    {"ResetTerrains", &l_ResetTerrains},
    {"ScaleHeight", &l_ScaleHeight},
    {"PredictionFilterProcess", &l_PredictionFilterProcess},
    {"SaveBakedTexture", &l_SaveBakedTexture},
    {"InvalidateBakedTerrain", &l_InvalidateBakedTerrain},
    {"RecreateLOD", &l_RecreateLOD},
    {"RebuildPassability", &l_RebuildPassability},
    {"RaiseUnderwaterEdges", &l_RaiseUnderwaterEdges},
    {"CalcDeepWaterPass", &l_CalcDeepWaterPass},
    {"CalcWaterPass", &l_CalcWaterPass},
    {"ComputeUnderwaterTerrainEdgesHeight", &l_ComputeUnderwaterTerrainEdgesHeight},
    {"CreateImpassableGuardingArea", &l_CreateImpassableGuardingArea},
    {"DumpMemoryUsed", &l_DumpMemoryUsed},
    {"EnableSceneCullerInvalidation", &l_EnableSceneCullerInvalidation},
    {nullptr, nullptr},
};

} // namespace Pelgin
