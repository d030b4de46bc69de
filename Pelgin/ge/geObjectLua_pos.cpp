// The scripts' view of where an object stands and how it is turned: stored
// and visual position, angle and axis, their setters, the visual offset,
// running interpolations and the path's destination.
#include "Corvel/core/crMath.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLuaInternal.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Fallback of the point getters when their arguments do not read, so a script gets a point rather
// than nil.
const Point kOrigin(0, 0, 0);

// Reads (object) or (object, n), by the count; the second form's default is nDefault.
bool ReadObjectAndOptionalInt(lua_State* L, const char* pName, GameObject** ppObject, int32_t* pValue)
{
  // The count includes the object itself, so 1 means no number was given. *pValue is not written
  // then, which is why callers must set their default before the call. Every other count goes to
  // the longer form, which has to accept or refuse it.
  if (lua_gettop(L) == 1)
    return ReadMethodArgs<>(L, pName, ppObject);
  return ReadMethodArgs<int32_t>(L, pName, ppObject, pValue);
}

// Reads (object, point) or (object, point, n), by the count.
bool ReadPointAndOptionalInt(lua_State* L, const char* pName, GameObject** ppObject, Point* pPoint, int32_t* pValue)
{
  // As above with a point in between: with two arguments *pValue keeps what the caller put there,
  // 0 for the durations of l_SetPos and l_SetAxis.
  if (lua_gettop(L) == 2)
    return ReadMethodArgs<Point>(L, pName, ppObject, pPoint);
  return ReadMethodArgs<Point, int32_t>(L, pName, ppObject, pPoint, pValue);
}

int l_GetPos(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetPos", &pObject))
    return LuaReturnPoint(L, kOrigin);
  return LuaReturnPoint(L, pObject->m_pos);
}

// Where the object is drawn dt after its own current time, shared by the 3D and 2D getters; dt
// stays 0 when the script gives none. *pRead is set on both paths and tells the caller whether the
// point is a real position or just the kOrigin fallback.
Point VisualPosAfter(lua_State* L, const char* pName, bool* pRead)
{
  GameObject* pObject = nullptr;
  int32_t dt = 0;
  *pRead = ReadObjectAndOptionalInt(L, pName, &pObject, &dt);
  // dt comes straight from the script and can be any int32, so a plain + on the time could
  // overflow, which is undefined for signed integers.
  return *pRead ? pObject->GetVisualTransform(Corvel::WrapAdd(pObject->GetTime(), dt), false) : kOrigin;
}

int l_GetVisualPos(lua_State* L)
{
  bool bRead = false;
  return LuaReturnPoint(L, VisualPosAfter(L, "Pelgin::l_GetVisualPos", &bRead));
}

int l_GetVisualPos2D(lua_State* L)
{
  bool bRead = false;
  Point p = VisualPosAfter(L, "Pelgin::l_GetVisualPos2D", &bRead);
  // Only a position that was really read loses its height. After a failed read the script gets
  // plain (0, 0, 0), with z still 0 and not InvalidZ.
  if (bRead)
    p.z = InvalidZ;
  return LuaReturnPoint(L, p);
}

// Returns the drawn position as integers at a finer scale than the other getters allow, chosen by
// the optional second argument. The value is computed at the object's own time in metres and then
// scaled.
int l_GetVisualPosPrecise(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nPrecision = 10;
  // The one-argument form first; only its failure tries the second.
  const char* pError = LuaReadArgs<GameObject*>(L, &pObject).pError;
  // A null object counts as a failure of the short form too. The pointer is cleared again so that
  // nothing from the first attempt reaches the second, and only the second attempt reports under
  // this function's name.
  if (pError || !pObject) {
    pObject = nullptr;
    if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_GetVisualPosPrecise", &pObject, &nPrecision))
      return LuaReturnPoint(L, kOrigin);
  }
  float metres[3];
  pObject->GetVisualPosPrecise(pObject->GetTime(), metres);
  // With the default of 10 the scale is 1000, so 1.5 metres becomes 1500. The product is formed in
  // double, so a large precision from a script cannot overflow an integer here.
  double fScale = double(nPrecision) * 100.0;
  return LuaReturnPoint(L, Point(Corvel::TruncToInt32(metres[0] * fScale), Corvel::TruncToInt32(metres[1] * fScale),
                                 Corvel::TruncToInt32(metres[2] * fScale)));
}

// Whether SetPos may put the object at p. Objects whose class has cfOutsider may go anywhere, and
// InvalidPos is accepted for every object; neither case needs a terrain. For the rest a missing
// terrain means refusal, not permission.
bool InsideWorld(const GameObject& object, const Point& p)
{
  // m_pClass can be null, so it is tested before its flags are read; an object without a class
  // gets no exemption from the bounds test.
  if ((object.m_pClass && (object.m_pClass->m_uClassFlags & cfOutsider)) || p == InvalidPos)
    return true;
  Terrain* pTerrain = GetTerrain();
  return pTerrain && pTerrain->IsInBounds(p);
}

// Both refusals come before the object is touched, so a refused call leaves it as it was. They
// report and return nil, while success returns no value at all.
int l_SetPos(lua_State* L)
{
  const char* pName = "Pelgin::l_SetPos";
  GameObject* pObject = nullptr;
  Point p;
  int32_t nDuration = 0;
  if (!ReadPointAndOptionalInt(L, pName, &pObject, &p, &nDuration))
    return LuaPushNil(L);
  if (!InsideWorld(*pObject, p)) {
    LuaReportFuncError(L, pName,
                       "(pObj->GetClassFlags() & cfOutsider) != 0 || pObj->GetRealm()->GetTerrain()->IsInBounds(*pt) "
                       "|| *pt == ptInvalidPos");
    return LuaPushNil(L);
  }
  // An object that is already done is not moved any more, even if the position itself would be
  // acceptable.
  if (pObject->IsDone()) {
    LuaReportFuncError(L, pName, "!(pObj->GetGameFlags() & gofWaitingGC)");
    return LuaPushNil(L);
  }
  // The move starts at the object's own time, whereas l_SetAngle and l_SetAxis start at
  // GameTimeNow(). Keep that in mind before merging the setters into one helper.
  pObject->SetPos(p, pObject->GetTime(), nDuration);
  return 0;
}

int l_GetAngle(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetAngle", &pObject))
    return LuaPushInt(L, 0);
  return LuaPushInt(L, pObject->GetAttachAngle());
}

// The angle as drawn at the object's own time, so during a running turn it can differ from what
// l_GetAngle returns.
int l_GetVisualAngle(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetVisualAngle", &pObject))
    return LuaPushInt(L, 0);
  return LuaPushInt(L, pObject->GetVisualAngle(pObject->GetTime()));
}

int l_SetAngle(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nAngle = 0, nDuration = 0;
  // The reader is defined near the end of the file, outside the unnamed namespace. With two
  // arguments nDuration keeps its 0.
  if (!ReadObjectIntAndOptionalInt(L, "Pelgin::l_SetAngle", &pObject, &nAngle, &nDuration))
    return LuaPushNil(L);
  pObject->SetAngle(nAngle, GameTimeNow(), nDuration);
  return 0;
}

int l_GetAxis(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetAxis", &pObject))
    return LuaReturnPoint(L, kOrigin);
  return LuaReturnPoint(L, pObject->GetAxis());
}

int l_GetVisualAxis(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetVisualAxis", &pObject))
    return LuaReturnPoint(L, kOrigin);
  return LuaReturnPoint(L, pObject->GetVisualAxis(pObject->GetTime()));
}

int l_SetAxis(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point axis;
  int32_t nDuration = 0;
  if (!ReadPointAndOptionalInt(L, "Pelgin::l_SetAxis", &pObject, &axis, &nDuration))
    return LuaPushNil(L);
  pObject->SetAxis(axis, GameTimeNow(), nDuration);
  return 0;
}

// Takes an up vector, then optionally an angle and a duration; values not given stay 0.
// SetOrientation gets no start time, unlike SetAngle and SetAxis.
int l_SetOrientation(lua_State* L)
{
  const char* pName = "Pelgin::l_SetOrientation";
  GameObject* pObject = nullptr;
  Point up;
  int32_t nAngle = 0, nDuration = 0;
  int nArgs = lua_gettop(L);
  // Only counts 2 and 3 select the short forms. Every other count is read as the full form with
  // all four arguments.
  bool bRead = nArgs == 2   ? ReadMethodArgs<Point>(L, pName, &pObject, &up)
               : nArgs == 3 ? ReadMethodArgs<Point, int32_t>(L, pName, &pObject, &up, &nAngle)
                            : ReadMethodArgs<Point, int32_t, int32_t>(L, pName, &pObject, &up, &nAngle, &nDuration);
  if (!bRead)
    return LuaPushNil(L);
  pObject->SetOrientation(up, nAngle, nDuration);
  return 0;
}

// Turns the stored axis and angle into an up vector and a heading, the kinds of value
// l_SetOrientation takes. The same rotation is applied to the vertical and to the x direction,
// both 4096 long; the first result is the up vector, the second gives the heading. At angle 0
// nothing turns, so the result is (0, 0, 4096) and 0.
int l_GetOrientation(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetOrientation", &pObject))
    return LuaReturnPoint(L, kOrigin);
  Point axis = pObject->GetAxis(), up, forward;
  int32_t nAngle = pObject->GetAttachAngle();
  Corvel::RotateAxisAngle(axis, nAngle, Point(0, 0, 4096), up);
  Corvel::RotateAxisAngle(axis, nAngle, Point(4096, 0, 0), forward);
  int32_t nHeading = Corvel::ATan2(forward.y, forward.x);
  // ATan2 gives negative angles for directions with negative y. Adding a full turn makes minus a
  // quarter turn into three quarters, so scripts get a heading that is not negative.
  if (nHeading < 0)
    nHeading += Corvel::AngleFullTurn;
  // The order of the pushes is the order of the script's results: up vector first, heading second.
  // The 1 below accounts for the point. A failed read returns only the one origin point.
  LuaReturnPoint(L, up);
  return 1 + LuaPushInt(L, nHeading);
}

int l_Rotate(lua_State* L)
{
  const char* pName = "Pelgin::l_Rotate";
  GameObject* pObject = nullptr;
  Point axis;
  int32_t nAngle = 0, nDuration = 0;
  // Three arguments are object, axis and angle with a duration of 0; any other count must supply
  // the duration as well.
  bool bRead = lua_gettop(L) == 3
                   ? ReadMethodArgs<Point, int32_t>(L, pName, &pObject, &axis, &nAngle)
                   : ReadMethodArgs<Point, int32_t, int32_t>(L, pName, &pObject, &axis, &nAngle, &nDuration);
  if (!bRead)
    return LuaPushNil(L);
  pObject->Rotate(axis, nAngle, GameTimeNow(), nDuration);
  return 0;
}

// Turns the object about its current axis setting towards the target, looking only at x and y.
// Unlike in l_SetAngle the duration is not optional here.
int l_Face(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point target;
  int32_t nDuration = 0;
  if (!ReadMethodArgs<Point, int32_t>(L, "Pelgin::l_FacePt", &pObject, &target, &nDuration))
    return LuaPushNil(L);
  int32_t t = pObject->GetTime();
  // The drawn position is used, not m_pos, so an object in the middle of a move turns from where
  // it is seen.
  Point p = pObject->GetVisualTransform(t, false);
  // With equal x and y there is no direction to turn to, so the object keeps its angle and the
  // call still counts as a success.
  if (p.Equal2D(target))
    return 0;
  // From (100, 100) to a target at (100, 300) the differences are x 0 and y 200, which gives a
  // quarter turn. Script points can lie far apart, so the subtraction must not rely on plain
  // signed arithmetic.
  int32_t nAngle = Corvel::ATan2(Corvel::WrapSub(target.y, p.y), Corvel::WrapSub(target.x, p.x));
  if (nAngle < 0)
    nAngle += Corvel::AngleFullTurn;
  // The turn starts at the same t for which the position was taken, not at GameTimeNow().
  pObject->SetAngle(nAngle, t, nDuration);
  return 0;
}

int l_Face3D(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point target;
  int32_t nDuration = 0;
  if (!ReadMethodArgs<Point, int32_t>(L, "Pelgin::l_FacePt3D", &pObject, &target, &nDuration))
    return LuaPushNil(L);
  pObject->Face3D(target, nDuration);
  return 0;
}

// Gives an offset of length nLen in the direction the object is seen to face, not a world
// position. At angle 0 and length 1000 this is (1000, 0, 0); a negative length points backwards.
int l_GetFaceDir(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nLen = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_GetFaceDir", &pObject, &nLen))
    return LuaReturnPoint(L, kOrigin);
  Point dir;
  Point::Rotate2D(dir, Point(nLen, 0, 0), pObject->GetVisualAngle(pObject->GetTime()));
  return LuaReturnPoint(L, dir);
}

// Common body of the point offsets, with the setter passed as a member pointer. The setter's bool
// result is dropped, so a script sees no value after a good read and 0 after a failed one.
int SetOffsetPoint(lua_State* L, const char* pName, bool (GameObject::*pfnSet)(const Point&))
{
  GameObject* pObject = nullptr;
  Point p;
  if (!ReadMethodArgs<Point>(L, pName, &pObject, &p))
    return LuaPushInt(L, 0);
  (pObject->*pfnSet)(p);
  return 0;
}

int l_SetOffsetPos(lua_State* L) { return SetOffsetPoint(L, "Pelgin::l_SetOffsetPos", &GameObject::SetOffsetPos); }
int l_SetOffsetAxis(lua_State* L) { return SetOffsetPoint(L, "Pelgin::l_SetOffsetAxis", &GameObject::SetOffsetAxis); }

int l_SetOffsetAngle(lua_State* L)
{
  GameObject* pObject = nullptr;
  int32_t nAngle = 0;
  if (!ReadMethodArgs<int32_t>(L, "Pelgin::l_SetOffsetAngle", &pObject, &nAngle))
    return LuaPushInt(L, 0);
  pObject->SetOffsetAngle(nAngle);
  return 0;
}

// Common body of the three remaining-time getters; -1 stands for arguments that did not read. The
// names they pass for reports contain a Get that the script names in g_PosMethods lack.
int TimeToEnd(lua_State* L, const char* pName, int32_t (GameObject::*pfnLeft)() const)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, pName, &pObject))
    return LuaPushInt(L, -1);
  return LuaPushInt(L, (pObject->*pfnLeft)());
}

int l_TimeToPosInterpolationEnd(lua_State* L)
{
  return TimeToEnd(L, "Pelgin::l_GetTimeToPosInterpolationEnd", &GameObject::GetTimeToPosInterpolationEnd);
}

int l_TimeToAngleInterpolationEnd(lua_State* L)
{
  return TimeToEnd(L, "Pelgin::l_GetTimeToAngleInterpolationEnd", &GameObject::GetTimeToAngleInterpolationEnd);
}

int l_TimeToAxisInterpolationEnd(lua_State* L)
{
  return TimeToEnd(L, "Pelgin::l_GetTimeToAxisInterpolationEnd", &GameObject::GetTimeToAxisInterpolationEnd);
}

// Answers from the gofInterpolating flag alone, without asking for the remaining times; the
// comparison with 0 turns the masked bit into a proper bool.
int l_IsNowMovingOrRotating(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_IsNowMovingOrRotating", &pObject))
    return LuaPushBool(L, false);
  return LuaPushBool(L, (pObject->GetGameFlags() & gofInterpolating) != 0);
}

int l_GetDestlock(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetDestlock", &pObject))
    return LuaPushNil(L);
  const IObjectPath* pPath = pObject->Ex().m_pPath;
  // An object without a path is treated like one whose path holds no destlock: in both cases a
  // null object is pushed.
  return LuaPushGameObject(L, pPath ? pPath->GetDestlock() : nullptr);
}

int l_GetDestination(lua_State* L)
{
  GameObject* pObject = nullptr;
  if (!ReadMethodArgs<>(L, "Pelgin::l_GetDestination", &pObject))
    return LuaReturnPoint(L, kOrigin);
  const IObjectPath* pPath = pObject->Ex().m_pPath;
  Point p;
  // Without a path, or with one that has no destination, the object's drawn position is returned
  // instead. A script therefore gets a point it can use even for an object that is going nowhere.
  if (!pPath || !pPath->GetDestination(p))
    p = pObject->GetVisualTransform(pObject->GetTime(), false);
  return LuaReturnPoint(L, p);
}

} // namespace

// Has external linkage and is used by l_SetAngle above, so its declaration in the header must stay
// in step with this signature. As with the other readers, *pSecond must hold its default on entry.
bool ReadObjectIntAndOptionalInt(lua_State* L, const char* pName, GameObject** ppObject, int32_t* pFirst,
                                 int32_t* pSecond)
{
  if (lua_gettop(L) == 2)
    return ReadMethodArgs<int32_t>(L, pName, ppObject, pFirst);
  return ReadMethodArgs<int32_t, int32_t>(L, pName, ppObject, pFirst, pSecond);
}

// The strings are the names scripts use, and they differ in places from the names given in
// reports, as with Face and l_FacePt. New entries go before the null pair, which marks the end.
const ObjectFunction g_PosMethods[] = {{"GetPos", &l_GetPos},
                                       {"GetVisualPos", &l_GetVisualPos},
                                       {"GetVisualPos2D", &l_GetVisualPos2D},
                                       {"GetVisualPosPrecise", &l_GetVisualPosPrecise},
                                       {"SetPos", &l_SetPos},
                                       {"GetAngle", &l_GetAngle},
                                       {"GetVisualAngle", &l_GetVisualAngle},
                                       {"SetAngle", &l_SetAngle},
                                       {"GetAxis", &l_GetAxis},
                                       {"GetVisualAxis", &l_GetVisualAxis},
                                       {"SetAxis", &l_SetAxis},
                                       {"SetOrientation", &l_SetOrientation},
                                       {"GetOrientation", &l_GetOrientation},
                                       {"Rotate", &l_Rotate},
                                       {"Face", &l_Face},
                                       {"Face3D", &l_Face3D},
                                       {"GetFaceDir", &l_GetFaceDir},
                                       {"SetOffsetPos", &l_SetOffsetPos},
                                       {"SetOffsetAxis", &l_SetOffsetAxis},
                                       {"SetOffsetAngle", &l_SetOffsetAngle},
                                       {"TimeToPosInterpolationEnd", &l_TimeToPosInterpolationEnd},
                                       {"TimeToAngleInterpolationEnd", &l_TimeToAngleInterpolationEnd},
                                       {"TimeToAxisInterpolationEnd", &l_TimeToAxisInterpolationEnd},
                                       {"IsNowMovingOrRotating", &l_IsNowMovingOrRotating},
                                       {"GetDestlock", &l_GetDestlock},
                                       {"destination", &l_GetDestination},
                                       {nullptr, nullptr}};

} // namespace Pelgin
