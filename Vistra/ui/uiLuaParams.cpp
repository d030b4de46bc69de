// Readers of the animation and interpolation tables the UI script functions take.
#include "Vistra/ui/uiLuaParams.h"

#include <cmath>
#include <cstdint>

#include "Corvel/core/crSystem.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiTransition.h"
#include "lua.hpp"

namespace Vistra::UIL {

namespace {

// A number or numeric text at key; anything else leaves the default.
bool NumberField(lua_State* L, int nTable, const char* pKey, int64_t& nOut)
{
  // The value is pushed on the stack and popped again on each path, so nTable must be an absolute
  // index.
  lua_getfield(L, nTable, pKey);
  bool bFound = lua_isnumber(L, -1) != 0;
  if (bFound) {
    double v = lua_tonumber(L, -1);
    // Converting a double outside the 64-bit range is undefined, so infinities, NaN and huge
    // values become 0, and the key still counts as found. Fractions are cut toward zero: 2.9 gives
    // 2.
    nOut = std::isfinite(v) && std::fabs(v) < 9.0e18 ? int64_t(v) : 0;
  }
  lua_pop(L, 1);
  return bFound;
}

// Only the boolean true counts.
bool TrueField(lua_State* L, int nTable, const char* pKey)
{
  lua_getfield(L, nTable, pKey);
  // The type is tested first because lua_toboolean alone would also accept 0 and any string.
  bool bTrue = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
  lua_pop(L, 1);
  return bTrue;
}

// A present key must hold a box; a wrong value raises "'box' expected".
bool BoxField(lua_State* L, int nTable, const char* pKey, Corvel::Box& out)
{
  lua_getfield(L, nTable, pKey);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  // Copied before the pop, since the pointer refers to a value that the stack may be the last to
  // hold.
  out = *Pelgin::LuaCheckBoxArg(L, -1);
  lua_pop(L, 1);
  return true;
}

// An absent key leaves the field as it is, so callers set the default first and call this
// afterwards.
template <typename T> void Store(lua_State* L, int nTable, const char* pKey, T& field)
{
  int64_t n = 0;
  if (NumberField(L, nTable, pKey, n))
    field = T(n);
}

// Each channel starts from the shared "time" and "delay", which its own key may replace. With time
// 500 and rectTime 200, the rect channel lasts 200 and the others 500.
void ReadTimes(lua_State* L, int t, UILTransition& r, uint32_t uNow)
{
  // The loop index is also the channel index, so both name tables must stay in channel order.
  static const char* const kTimes[kTiCount] = {"colorTime", "desatTime", "alphaTime", "rectTime",
                                               "rect2Time", "angleTime", "angle2Time"};
  static const char* const kDelays[kTiCount] = {"colorDelay", "desatDelay", "alphaDelay", "rectDelay",
                                                "rect2Delay", "angleDelay", "angle2Delay"};
  int64_t nTime = 0, nDelay = 0;
  NumberField(L, t, "time", nTime);
  for (int32_t i = 0; i < kTiCount; ++i) {
    int64_t n = nTime;
    NumberField(L, t, kTimes[i], n);
    r.m_uDuration[i] = uint32_t(n);
  }
  NumberField(L, t, "delay", nDelay);
  for (int32_t i = 0; i < kTiCount; ++i) {
    int64_t n = nDelay;
    NumberField(L, t, kDelays[i], n);
    // Stored as an absolute time in unsigned arithmetic: at 10000 a delay of 100 gives 10100, and
    // -50 wraps round to 9950.
    r.m_uStart[i] = uNow + uint32_t(n);
  }
}

// "fadeIn" wins over "fadeOut", and either one sets both ends and skips "alpha" and "srcalpha".
// Otherwise those two keys are independent, each with its own flag.
void ReadAlpha(lua_State* L, int t, UILTransition& r)
{
  bool bIn = TrueField(L, t, "fadeIn");
  if (bIn || TrueField(L, t, "fadeOut")) {
    r.m_nAlphaFrom = bIn ? 0 : 255;
    r.m_nAlphaTo = bIn ? 255 : 0;
    r.m_uFlags |= kTrAlpha | kTrSrcAlpha;
    return;
  }
  int64_t n = 0;
  if (NumberField(L, t, "alpha", n)) {
    r.m_nAlphaTo = uint8_t(n);
    r.m_uFlags |= kTrAlpha;
  }
  if (NumberField(L, t, "srcalpha", n)) {
    r.m_nAlphaFrom = uint8_t(n);
    r.m_uFlags |= kTrSrcAlpha;
  }
}

// A value key: its field and its bit.
template <typename T> void ReadValue(lua_State* L, int t, const char* pKey, T& field, uint32_t uBit, UILTransition& r)
{
  // The bit records that the key was given, which a value of 0 could not show by itself.
  int64_t n = 0;
  if (NumberField(L, t, pKey, n)) {
    field = T(n);
    r.m_uFlags |= uBit;
  }
}

// One row of key names, messages, flag bits and member pointers, so that ReadRects can serve both
// rectangles with the same code.
struct RectKeys
{
  const char *pRect, *pTrans, *pSrc, *pTransError, *pSrcError;
  uint32_t uRect, uMap, uSrc;
  Corvel::Box UILTransition::*trans, UILTransition::*src, UILTransition::*dst;
};

void ReadRects(lua_State* L, int t, UILTransition& r, const RectKeys& k, bool bCreate,
               std::unique_ptr<UILTransition>& owner)
{
  bool bRect = BoxField(L, t, k.pRect, r.*k.dst);
  if (bRect)
    r.m_uFlags |= k.uRect;
  const char* pError = nullptr;
  if (BoxField(L, t, k.pTrans, r.*k.trans)) {
    // The "trans" box also serves as the start box until a "src" key replaces it below.
    r.*k.src = r.*k.trans;
    r.m_uFlags |= k.uMap;
    pError = bCreate && !bRect ? k.pTransError : nullptr;
  }
  // Skipped once an error is pending, so the first message is the one raised.
  if (!pError && BoxField(L, t, k.pSrc, r.*k.src)) {
    r.m_uFlags |= k.uSrc;
    pError = bCreate && !bRect ? k.pSrcError : nullptr;
  }
  if (pError) {
    // Freed by hand because luaL_error does not return and, in a Lua built as C, skips
    // destructors. r refers into this record and must not be used afterwards.
    owner.reset();
    luaL_error(L, "%s", pError);
  }
}

// The initialisers are positional and many share a type, so two swapped entries would still
// compile.
const RectKeys kRectKeys[2] = {
    {"rect", "transrect", "srcrect", "'transrect' without 'rect'", "'srcrect' without 'rect'", kTrRect, kTrMapRect,
     kTrSrcRect, &UILTransition::m_transRect, &UILTransition::m_srcRect, &UILTransition::m_dstRect},
    {"rect2", "transrect2", "srcrect2", "'rect2' without 'destrect2'", "'srcrect2' without 'destrect2'", kTrRect2,
     kTrMapRect2, kTrSrcRect2, &UILTransition::m_transRect2, &UILTransition::m_srcRect2, &UILTransition::m_dstRect2}};

void ReadLoops(lua_State* L, int t, UILTransition& r)
{
  // Key order: alpha, colour, desat, rect, rect2, angle, angle2; their channel indexes.
  static const char* const kNames[] = {"alpha", "color", "desat", "rect", "rect2", "angle", "angle2"};
  // The names above are not in channel order, so this table maps each one to its channel.
  static const int32_t kIndex[] = {kTiAlpha, kTiColor, kTiDesat, kTiRect, kTiRect2, kTiAngle, kTiAngle2};
  for (int32_t i = 0; i < kTiCount; ++i) {
    char key[32];
    snprintf(key, sizeof key, "%sRevert", kNames[i]);
    if (TrueField(L, t, key))
      r.m_uFlags |= 0x10000u << (2 * kIndex[i]);
    snprintf(key, sizeof key, "%sReverse", kNames[i]);
    if (TrueField(L, t, key))
      r.m_uFlags |= 0x20000u << (2 * kIndex[i]);
  }
}

} // namespace

uint32_t ScriptRealTime(lua_State* L)
{
  lua_getglobal(L, "RealTime");
  // A protected call, so a missing or failing "RealTime" ends as 0. The error message it leaves on
  // the stack is popped.
  if (lua_pcall(L, 0, 1, 0) != 0) {
    lua_pop(L, 1);
    return 0;
  }
  int64_t n = 0;
  if (lua_isnumber(L, -1)) {
    double v = lua_tonumber(L, -1);
    n = std::isfinite(v) && std::fabs(v) < 9.0e18 ? int64_t(v) : 0;
  }
  lua_pop(L, 1);
  return uint32_t(n);
}

bool ReadAnimationTable(lua_State* L, int nIndex, FrameAnim& a)
{
  // Made absolute because the field readers push values, which would shift a negative index. With
  // three values on the stack, -1 becomes 3.
  int t = nIndex < 0 ? lua_gettop(L) + nIndex + 1 : nIndex;
  luaL_checktype(L, t, LUA_TTABLE);
  a.m_uStartTime = Corvel::GetTimeMs();
  Store(L, t, "startTime", a.m_uStartTime);
  a.m_nIntervalFrames = 24;
  a.m_nIntervalDuration = 1000;
  int64_t n = 0;
  // Sets the frame count of the interval, and a later "intervalFrames" overrides it. The duration
  // is separate: framesPerSecond 12 with intervalDuration 500 plays 12 frames per 500.
  if (NumberField(L, t, "framesPerSecond", n))
    a.m_nIntervalFrames = uint16_t(n);
  Store(L, t, "intervalFrames", a.m_nIntervalFrames);
  Store(L, t, "intervalDuration", a.m_nIntervalDuration);
  a.m_nStartFrame = 1;
  Store(L, t, "startFrame", a.m_nStartFrame);
  a.m_nLoops = 0;
  Store(L, t, "loops", a.m_nLoops);
  a.m_nColumns = a.m_nRows = 1;
  Store(L, t, "columns", a.m_nColumns);
  Store(L, t, "rows", a.m_nRows);
  // -1 stands for a key that was not given.
  a.m_nActiveFrame = a.m_nFrameCount = -1;
  Store(L, t, "active_frame", a.m_nActiveFrame);
  Store(L, t, "active_frames_total", a.m_nFrameCount);
  a.m_uFlags = 0;
  static const struct { const char* pKey; uint16_t uFlag; } kFlags[] = {
      {"revert", kFrameRevert}, {"realtime", kFrameRealtime}, {"sequential", kFrameSequential},
      {"reverse", kFrameReverse}};
  for (const auto& f : kFlags)
    if (TrueField(L, t, f.pKey))
      a.m_uFlags = uint16_t(a.m_uFlags | f.uFlag);
  return true;
}

bool ReadTrailingAnimation(lua_State* L, int nArg, FrameAnim& anim)
{
  if (lua_gettop(L) < nArg)
    return false;
  // These get their own message; other values that are not tables fail the type check in
  // ReadAnimationTable.
  if (lua_isnil(L, nArg) || lua_type(L, nArg) == LUA_TBOOLEAN)
    luaL_error(L, "%s", "table with animation parameters expected.");
  // Set here because ReadAnimationTable does not touch this field.
  anim.m_nFrame = -1;
  return ReadAnimationTable(L, nArg, anim);
}

std::unique_ptr<UILTransition> ReadInterpolationTable(lua_State* L, int nIndex, bool bCreate)
{
  int t = nIndex < 0 ? lua_gettop(L) + nIndex + 1 : nIndex;
  auto record = std::make_unique<UILTransition>();
  UILTransition& r = *record;
  // The clock is read once, so the channels of one record share the same base time.
  ReadTimes(L, t, r, ScriptRealTime(L));
  ReadAlpha(L, t, r);
  ReadValue(L, t, "color", r.m_uColorTo, kTrColor, r);
  ReadValue(L, t, "desat", r.m_nDesatTo, kTrDesat, r);
  ReadValue(L, t, "srcdesat", r.m_nDesatFrom, kTrSrcDesat, r);
  // The owner goes along with the reference so that ReadRects can free the record before raising.
  ReadRects(L, t, r, kRectKeys[0], bCreate, record);
  ReadRects(L, t, r, kRectKeys[1], bCreate, record);
  if (BoxField(L, t, "cliprect", r.m_clipRect))
    r.m_uFlags |= kTrClipRect;
  if (TrueField(L, t, "keeprender"))
    r.m_uFlags |= kTrKeepApplied;
  ReadValue(L, t, "angle", r.m_nAngleTo, kTrAngle, r);
  ReadValue(L, t, "srcangle", r.m_nAngleFrom, kTrSrcAngle, r);
  ReadValue(L, t, "angle2", r.m_nAngle2To, kTrAngle2, r);
  ReadValue(L, t, "srcangle2", r.m_nAngle2From, kTrSrcAngle2, r);
  ReadLoops(L, t, r);
  return record;
}

} // namespace Vistra::UIL
