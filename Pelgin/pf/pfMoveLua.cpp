// The movement functions of the script table "pf": the steps, Stop,
// PathEndsBlocked and a getter and a setter for every movement parameter.
// A failed argument read is reported as "<name>: <reader's text>" and the
// function returns false; setters return nothing, getters one value.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "lua.hpp"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMapVisitors.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/pf/pfLua.h"
#include "Pelgin/pf/pfMove.h"
#include "Pelgin/pf/pfPath.h"

namespace Pelgin {

namespace {

using Corvel::Point;

// Reused by every point-list step, so a step allocates nothing once warm.
std::vector<Point> s_vecTargets;

// Ends a script function early after a refused argument: the report carries the function's name
// and the script gets a single false. The setters below use it too, so a script can tell a refused
// value (false) from an accepted one, which for most setters returns nothing.
int Fail(lua_State* L, const char* pName, const char* pMessage)
{
  LuaReportFuncError(L, pName, pMessage);
  return LuaPushBool(L, false);
}

// Reads (object) or (object, value); reports and returns false on failure.
template <class... Ks, class... Outs>
bool Read(lua_State* L, const char* pName, Outs*... outs)
{
  // A null pError means the read succeeded and the outputs may be used. Nothing is pushed here on
  // failure, so each caller has to push its own false.
  if (const char* pError = LuaReadArgs<Ks...>(L, outs...).pError) {
    LuaReportFuncError(L, pName, pError);
    return false;
  }
  return true;
}

// Plans first, then walks: the arguments choose one of the StepTo functions, which keeps or plans
// the path, and FollowPath then moves the unit one segment along it. The accepted forms are
// (object, target object, max, min), (object, point, max, min), (object, point) and (object, list
// of points).
int l_Step(lua_State* L)
{
  static const char kName[] = "Pelgin::l_Step";
  // The list is shared by all calls and may still hold the points of the last one. Clearing it
  // keeps its storage, and it is also why a step must not be entered again while another is
  // running.
  s_vecTargets.clear();
  GameObject* pObject = nullptr;
  bool bPlanned = false;
  // Exactly four arguments select the ranged forms; any other count is read as a point or a list
  // of points.
  if (lua_gettop(L) == 4) {
    GameObject* pTarget = nullptr;
    Point target;
    int32_t nMaxRange = 0, nMinRange = 0;
    // The script gives the larger range first. A failed read is not reported yet, since the second
    // argument may be a point; only when the point read below fails as well is an error raised,
    // and it is that second read's text.
    bool bObject = !LuaReadArgs<GameObject*, GameObject*, int32_t, int32_t>(L, &pObject, &pTarget, &nMaxRange,
                                                                              &nMinRange).pError;
    if (!bObject)
      if (const char* pError =
              LuaReadArgs<GameObject*, Point, int32_t, int32_t>(L, &pObject, &target, &nMaxRange, &nMinRange).pError)
        return Fail(L, kName, pError);
    if (nMaxRange < nMinRange) {
      LuaReportFuncError(L, kName, "nMaxRange >= nMinRange");
      return LuaPushInt(L, paFailed);
    }
    // The script's ranges leave out the bodies, while the planner measures from the positions, so
    // both limits grow by the unit's path radius and, for a target object, by the target's too.
    // With radii 100 and 200, a range of 0 to 500 becomes 300 to 800. A plain point adds only the
    // unit's own radius.
    int32_t nWiden = GetPathRadius(*pObject);
    if (bObject)
      nWiden = Corvel::WrapAdd(nWiden, GetPathRadius(*pTarget));
    nMaxRange = Corvel::WrapAdd(nMaxRange, nWiden);
    nMinRange = Corvel::WrapAdd(nMinRange, nWiden);
    // The order changes here: the script passes max before min, the step functions take min before
    // max.
    bPlanned = bObject ? StepToObject(*pObject, *pTarget, nMinRange, nMaxRange)
                       : StepToPoint(*pObject, target, nMinRange, nMaxRange);
  } else {
    Point target;
    // A single point is tried before a list and is handed on as a range of one, so the shared list
    // stays unused. As above, a failure here is silent and the list read reports its own.
    if (!LuaReadArgs<GameObject*, Point>(L, &pObject, &target).pError) {
      bPlanned = StepToPoints(*pObject, &target, &target + 1);
    } else {
      if (const char* pError = LuaReadArgs<GameObject*, std::vector<Point>>(L, &pObject, &s_vecTargets).pError)
        return Fail(L, kName, pError);
      // An empty list is refused before any planning, so the unit's present path is left alone.
      if (s_vecTargets.empty())
        return Fail(L, kName, "s_vecTargets.size() > 0");
      bPlanned = StepToPoints(*pObject, s_vecTargets.data(), s_vecTargets.data() + s_vecTargets.size());
    }
  }
  // Without a plan the old path must go, or the unit would keep a route to a target it is no
  // longer asked to reach. The script gets false and the failed status.
  if (!bPlanned) {
    ClearObjectPath(*pObject);
    return PushStepAnswer(L, StepAnswer{false, paFailed});
  }
  return PushStepAnswer(L, FollowPath(*pObject));
}

// The straight-line counterpart of l_Step: it takes one point and no ranges, and StepStraightTo
// makes the path. The walking and the answer are the same, both coming from FollowPath.
int l_StepSL(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point target;
  if (const char* pError = LuaReadArgs<GameObject*, Point>(L, &pObject, &target).pError)
    return Fail(L, "Pelgin::l_StepSL", pError);
  if (!StepStraightTo(*pObject, target))
    return PushStepAnswer(L, StepAnswer{false, paFailed});
  return PushStepAnswer(L, FollowPath(*pObject));
}

// Drops the path through ClearObjectPath, so a done object keeps its own. Success returns nothing;
// only a failed read returns false.
int l_Stop(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!Read<GameObject*>(L, "Pelgin::l_Stop", &pObject))
    return LuaPushBool(L, false);
  ClearObjectPath(*pObject);
  return 0;
}

int l_PathEndsBlocked(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!Read<GameObject*>(L, "Pelgin::l_PathEndsBlocked", &pObject))
    return LuaPushBool(L, false);
  return LuaPushBool(L, PathEndsBlocked(*pObject));
}

// Getters: the object's own words, else the shared defaults.
template <const char* kName, class Answer>
int Getter(lua_State* L, Answer answer)
{
  GameObject* pObject = nullptr;
  if (!Read<GameObject*>(L, kName, &pObject))
    return LuaPushBool(L, false);
  return answer(L, *pObject);
}

// Setters: (object, value); the object gets its own record first.
template <const char* kName, class Value, class Apply>
int Setter(lua_State* L, Apply apply)
{
  GameObject* pObject = nullptr;
  Value value{};
  if (!Read<GameObject*, Value>(L, kName, &pObject, &value))
    return LuaPushBool(L, false);
  // The setter bodies write through m_pEx directly and rely on this check. Without a record the
  // value is dropped silently, with no report and no result.
  if (!pObject->GetEx())
    return 0;
  // The body decides what the script gets back: usually nothing, false for a refused value, or a
  // number from l_SetWalkAnim.
  return apply(L, *pObject, value);
}

int32_t Word(const GameObject& object, MovementWord word) { return object.Ex().m_movement[word]; }

// A template argument of type const char* cannot be a string literal, so each name needs an array
// of its own. PF_NAME(GetSpeed) defines kGetSpeed as "Pelgin::l_GetSpeed", the name shown in error
// reports.
#define PF_NAME(fn) constexpr char k##fn[] = "Pelgin::l_" #fn;
PF_NAME(GetUseVisualPos)
PF_NAME(SetUseVisualPos)
PF_NAME(SetUseCollisionAvoidance)
PF_NAME(GetUseCollisionAvoidance)
PF_NAME(GetDestlockMode)
PF_NAME(SetDestlockMode)
PF_NAME(GetStepLen)
PF_NAME(SetStepLen)
PF_NAME(SetSpeed)
PF_NAME(GetSpeed)
PF_NAME(SetAnimSpeed)
PF_NAME(GetAnimSpeed)
PF_NAME(SetAnimSpeedPromille)
PF_NAME(GetAnimSpeedPromille)
PF_NAME(GetWalkAnim)
PF_NAME(SetWalkAnim)
PF_NAME(GetWaitAnim)
PF_NAME(SetWaitAnim)
PF_NAME(GetMaxSleepTime)
PF_NAME(SetMaxSleepTime)
PF_NAME(GetRotationTime)
PF_NAME(SetRotationTime)
PF_NAME(GetRotationSpeed)
PF_NAME(SetRotationSpeed)
PF_NAME(GetZTolerance)
PF_NAME(SetZTolerance)
PF_NAME(GetCollisionRadius)
PF_NAME(SetCollisionRadius)
PF_NAME(GetDestlockRadius)
PF_NAME(SetDestlockRadius)
#undef PF_NAME

// A word as a number.
template <const char* kName, MovementWord kWord>
int l_GetWord(lua_State* L)
{
  // The word is a template parameter, not a captured value, so every instance is a plain function
  // whose address fits the table below.
  return Getter<kName>(L, [](lua_State* S, const GameObject& o) { return LuaPushInt(S, Word(o, kWord)); });
}

// A word stored as given; bChanged also marks the parameters changed.
template <const char* kName, MovementWord kWord, bool bChanged>
int l_SetWord(lua_State* L)
{
  // No range is checked here; the number is stored as read. For mvDestlockRadius it matters beyond
  // the getter, since GetPathRadius reads that word and l_Step widens its ranges by it.
  return Setter<kName, int32_t>(L, [](lua_State*, GameObject& o, int32_t n) {
    o.SetMovementWord(kWord, n);
    if (bChanged)
      o.m_pEx->m_movement[mvFlags] |= kMovementChanged;
    return 0;
  });
}

// Speed and rates refuse 0; rotation setters refuse negative numbers.
template <const char* kName, class Apply>
int NonZeroSetter(lua_State* L, Apply apply)
{
  // The test runs after Setter has fetched the record, so even a refused 0 can leave the object
  // with a record of its own. Negative numbers pass. For the speed, 0 would make StepMoveTo move
  // nothing and end 1000000 later.
  return Setter<kName, int32_t>(L, [&](lua_State* S, GameObject& o, int32_t n) {
    if (n == 0)
      return Fail(S, kName, "n != 0");
    apply(o, n);
    return 0;
  });
}

// The sign of mvRotationTime tells a time from a speed, so a negative number from the script would
// be taken for the other kind.
template <const char* kName, class Apply>
int NonNegativeSetter(lua_State* L, Apply apply)
{
  return Setter<kName, int32_t>(L, [&](lua_State* S, GameObject& o, int32_t n) {
    if (n < 0)
      return Fail(S, kName, "n >= 0");
    apply(o, n);
    return 0;
  });
}

int l_GetUseVisualPos(lua_State* L)
{
  return Getter<kGetUseVisualPos>(
      L, [](lua_State* S, const GameObject& o) { return LuaPushBool(S, (Word(o, mvFlags) & mfUseVisualPos) != 0); });
}

int l_SetUseVisualPos(lua_State* L)
{
  return Setter<kSetUseVisualPos, bool>(L, [](lua_State*, GameObject& o, bool b) {
    // The flags word also holds the avoidance state, the destination-lock mode and the changed
    // mark, so only this one bit may be touched.
    int32_t& nFlags = o.m_pEx->m_movement[mvFlags];
    nFlags = b ? nFlags | mfUseVisualPos : nFlags & ~mfUseVisualPos;
    return 0;
  });
}

int l_SetUseCollisionAvoidance(lua_State* L)
{
  return Setter<kSetUseCollisionAvoidance, bool>(L, [](lua_State*, GameObject& o, bool b) {
    o.SetCollisionAvoidance(b ? 1 : 0);
    return 0;
  });
}

int l_GetUseCollisionAvoidance(lua_State* L)
{
  return Getter<kGetUseCollisionAvoidance>(L, [](lua_State* S, const GameObject& o) {
    // Avoidance is a field of the flags word and not a single bit: the whole field is compared,
    // and any state other than mfAvoidOn reads as false.
    return LuaPushBool(S, (Word(o, mvFlags) & mfAvoidMask) == mfAvoidOn);
  });
}

int l_GetDestlockMode(lua_State* L)
{
  // The masked bits are returned without a shift, so the script sees their value as it stands in
  // the flags word.
  return Getter<kGetDestlockMode>(
      L, [](lua_State* S, const GameObject& o) { return LuaPushInt(S, Word(o, mvFlags) & mfDestlockMask); });
}

int l_SetDestlockMode(lua_State* L)
{
  return Setter<kSetDestlockMode, int32_t>(L, [](lua_State*, GameObject& o, int32_t n) {
    o.SetDestlockMode(n);
    return 0;
  });
}

int l_SetStepLen(lua_State* L)
{
  return Setter<kSetStepLen, int32_t>(L, [](lua_State*, GameObject& o, int32_t n) {
    o.SetStepLength(n);
    return 0;
  });
}

int l_SetSpeed(lua_State* L)
{
  return NonZeroSetter<kSetSpeed>(L, [](GameObject& o, int32_t n) { o.SetMoveSpeed(n); });
}

int l_SetAnimSpeed(lua_State* L)
{
  // mvAnimSpeed is in thousandths while this function takes hundredths: 150 is passed on as 1500.
  // The promille setter passes its number unscaled.
  return NonZeroSetter<kSetAnimSpeed>(L, [](GameObject& o, int32_t n) { o.SetStepAnimSpeed(Corvel::WrapMul(n, 10)); });
}

int l_GetAnimSpeed(lua_State* L)
{
  // The division drops the last digit: a stored 1234 reads as 123 here and as 1234 through
  // GetAnimSpeedPromille.
  return Getter<kGetAnimSpeed>(
      L, [](lua_State* S, const GameObject& o) { return LuaPushInt(S, Word(o, mvAnimSpeed) / 10); });
}

int l_SetAnimSpeedPromille(lua_State* L)
{
  return NonZeroSetter<kSetAnimSpeedPromille>(L, [](GameObject& o, int32_t n) { o.SetStepAnimSpeed(n); });
}

int l_SetWalkAnim(lua_State* L)
{
  // Unlike the other setters, this one returns a value on success: the number that SetWalkAnim
  // answers.
  return Setter<kSetWalkAnim, EntityStateIdx>(
      L, [](lua_State* S, GameObject& o, EntityStateIdx state) { return LuaPushInt(S, o.SetWalkAnim(state.nIndex)); });
}

int l_SetWaitAnim(lua_State* L)
{
  return Setter<kSetWaitAnim, EntityStateIdx>(L, [](lua_State*, GameObject& o, EntityStateIdx state) {
    o.SetMovementWord(mvWaitAnim, state.nIndex);
    return 0;
  });
}

// A longest sleep below 1 ms would stall the wait's division.
int l_SetMaxSleepTime(lua_State* L)
{
  return Setter<kSetMaxSleepTime, int32_t>(L, [](lua_State*, GameObject& o, int32_t n) {
    // Small values are raised, not refused: 0 and -20 both become 1, and 250 stays 250.
    o.SetMovementWord(mvMaxSleep, std::max(n, 1));
    return 0;
  });
}

int l_GetRotationTime(lua_State* L)
{
  return Getter<kGetRotationTime>(L, [](lua_State* S, const GameObject& o) {
    // One word holds either a turning time (0 or more) or a turning speed (stored negated), and
    // the getter of the kind not in use returns false. A stored 500 gives time 500 and speed
    // false; a stored -300 gives time false and speed 300.
    int32_t n = Word(o, mvRotationTime);
    return n >= 0 ? LuaPushInt(S, n) : LuaPushBool(S, false);
  });
}

int l_SetRotationTime(lua_State* L)
{
  return NonNegativeSetter<kSetRotationTime>(L, [](GameObject& o, int32_t n) { o.SetMovementWord(mvRotationTime, n); });
}

int l_GetRotationSpeed(lua_State* L)
{
  return Getter<kGetRotationSpeed>(L, [](lua_State* S, const GameObject& o) {
    int32_t n = Corvel::WrapNeg(Word(o, mvRotationTime));
    // A stored 0 counts as a time of 0, so it reads as no speed here.
    return n > 0 ? LuaPushInt(S, n) : LuaPushBool(S, false);
  });
}

int l_SetRotationSpeed(lua_State* L)
{
  return NonNegativeSetter<kSetRotationSpeed>(L, [](GameObject& o, int32_t n) { o.SetRotationSpeed(n); });
}

int l_GetCollisionRadius(lua_State* L)
{
  return Getter<kGetCollisionRadius>(
      L, [](lua_State* S, const GameObject& o) { return LuaPushInt(S, GetClearanceRadius(o)); });
}

int l_GetDestlockRadius(lua_State* L)
{
  // An object without its own record answers with its plain radius, one with a record with the
  // stored word. Any setter that gives the object a record can therefore change this answer, and
  // with it the ranges in l_Step.
  return Getter<kGetDestlockRadius>(L, [](lua_State* S, const GameObject& o) { return LuaPushInt(S, GetPathRadius(o)); });
}

// These are the names scripts use. The list has no closing null pair, so it cannot be handed to
// luaL_setfuncs as it stands.
const luaL_Reg s_MoveFunctions[] = {
    {"Step", &l_Step},
    {"StepSL", &l_StepSL},
    {"Stop", &l_Stop},
    {"PathEndsBlocked", &l_PathEndsBlocked},
    {"GetUseVisualPos", &l_GetUseVisualPos},
    {"SetUseVisualPos", &l_SetUseVisualPos},
    {"SetUseCollisionAvoidance", &l_SetUseCollisionAvoidance},
    {"GetUseCollisionAvoidance", &l_GetUseCollisionAvoidance},
    {"GetDestlockMode", &l_GetDestlockMode},
    {"SetDestlockMode", &l_SetDestlockMode},
    {"GetStepLen", &l_GetWord<kGetStepLen, mvStepLength>},
    {"SetStepLen", &l_SetStepLen},
    {"SetSpeed", &l_SetSpeed},
    {"GetSpeed", &l_GetWord<kGetSpeed, mvSpeed>},
    {"SetAnimSpeed", &l_SetAnimSpeed},
    {"GetAnimSpeed", &l_GetAnimSpeed},
    {"SetAnimSpeedPromille", &l_SetAnimSpeedPromille},
    {"GetAnimSpeedPromille", &l_GetWord<kGetAnimSpeedPromille, mvAnimSpeed>},
    {"GetWalkAnim", &l_GetWord<kGetWalkAnim, mvWalkAnim>},
    {"SetWalkAnim", &l_SetWalkAnim},
    {"GetWaitAnim", &l_GetWord<kGetWaitAnim, mvWaitAnim>},
    {"SetWaitAnim", &l_SetWaitAnim},
    {"GetMaxSleepTime", &l_GetWord<kGetMaxSleepTime, mvMaxSleep>},
    {"SetMaxSleepTime", &l_SetMaxSleepTime},
    {"GetRotationTime", &l_GetRotationTime},
    {"SetRotationTime", &l_SetRotationTime},
    {"GetRotationSpeed", &l_GetRotationSpeed},
    {"SetRotationSpeed", &l_SetRotationSpeed},
    {"GetZTolerance", &l_GetWord<kGetZTolerance, mvZTolerance>},
    {"SetZTolerance", &l_SetWord<kSetZTolerance, mvZTolerance, false>},
    {"GetCollisionRadius", &l_GetCollisionRadius},
    {"SetCollisionRadius", &l_SetWord<kSetCollisionRadius, mvCollisionRadius, false>},
    {"GetDestlockRadius", &l_GetDestlockRadius},
    {"SetDestlockRadius", &l_SetWord<kSetDestlockRadius, mvDestlockRadius, false>},
};

} // namespace

void RegisterMoveLua(lua_State* L)
{
  AddPathFunctions(L, s_MoveFunctions);
  LuaSetConst(L, "const", "pfmDestlock", 1);
  LuaSetConst(L, "const", "pfmDestlockSmart", 2);
}

} // namespace Pelgin
