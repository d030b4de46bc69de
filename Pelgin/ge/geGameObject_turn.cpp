// Turning objects the scripts' way: an up direction with a heading, a
// rotation on top of the current one, facing a point in 3D; and the visual
// position in metres without integer rounding.
#include <algorithm>

#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

int32_t GameNow()
{
  const IGameClock* pClock = g_pGameClock;
  return pClock ? pClock->GetGameTime() : 0;
}

} // namespace

void GameObject::SetOrientation(const Point& up, int32_t nAngle, int32_t nDuration)
{
  Point d(Corvel::WrapMul(up.x, 1024), Corvel::WrapMul(up.y, 1024),
          up.z == InvalidZ ? InvalidZ : Corvel::WrapMul(up.z, 1024));
  d.SetLen(4096);
  // The half-way vector between up and the vertical: a half turn about it
  // takes the vertical onto up.
  Point sum = d + Point(0, 0, 4096);
  Point half(sum.x / 2, sum.y / 2, sum.z == InvalidZ ? InvalidZ : sum.z / 2);
  if (half.x == 0 && half.y == 0 && (half.z == 0 || half.z == InvalidZ))
    half = Point(0, 4096, 0);
  Point axis;
  int32_t nResult = 0;
  Corvel::ComposeRotations(Point(0, 0, 4096), Corvel::WrapAdd(nAngle, Corvel::AngleHalfTurn), half,
                           Corvel::AngleHalfTurn, axis, nResult);
  int32_t t = GameNow();
  SetAxis(axis, t, nDuration);
  SetAngle(nResult, t, nDuration);
}

void GameObject::Rotate(const Point& axis, int32_t nAngle, int32_t nStart, int32_t nDuration)
{
  Point result;
  int32_t nResult = 0;
  Corvel::ComposeRotations(GetAxis(), GetAttachAngle(), axis, nAngle, result, nResult);
  SetAxis(result, nStart, nDuration);
  SetAngle(nResult, nStart, nDuration);
}

void GameObject::Face3D(const Point& target, int32_t nDuration)
{
  int32_t t = GetTime();
  Point p = GetVisualTransform(t, false);
  Point d = target - p;
  if (d.x == 0 && d.y == 0 && (d.z == 0 || d.z == InvalidZ))
    return;
  d.SetLen(1000);
  int32_t nHeading = Corvel::AngleDiff2D(Point(1000, 0, 0), d);
  if (nHeading < 0)
    nHeading += 360;
  SetAxis(Point(0, 0, 4096), t, 0);
  SetAngle(nHeading * 60, t, 0);
  int32_t nPitch = d.z == InvalidZ ? 0 : -Corvel::ASin(d.z * 4096 / 1000);
  if (nPitch < 0)
    nPitch += Corvel::AngleFullTurn;
  Point side = GetRelativePoint(Point(0, 1000, 0)) - p;
  Rotate(side, nPitch, t, nDuration);
}

void GameObject::GetVisualPosPrecise(int32_t t, float out[3]) const
{
  Point p = GetVisualTransform(t, false);
  double x = p.x, y = p.y;
  const GameObjectEx& ex = *m_pEx;
  const Point& a = ex.m_ptPrevPos;
  bool bMoving = !ex.m_pParent && a != InvalidPos && ex.m_timePosDelta > 0 && m_pos != InvalidPos && a != m_pos;
  if (bMoving) {
    // The same straight line as the integer position, without its rounding.
    double f = std::clamp((double(t) - ex.m_timePos) / ex.m_timePosDelta, 0.0, 1.0);
    x = a.x + (double(m_pos.x) - a.x) * f;
    y = a.y + (double(m_pos.y) - a.y) * f;
  }
  out[0] = float(x / 100.0);
  out[1] = float(y / 100.0);
  out[2] = float((p.z == InvalidZ ? 0.0 : double(p.z)) / 100.0);
}

} // namespace Pelgin
