// The third-person camera's frame: dropping destroyed objects, the player's
// turns, following the objects and the view transform with collision.
#include "Vistra/camera/camThirdPerson.h"

#include <cmath>
#include <cstdlib>

#include "Corvel/core/crMath.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

namespace TpVar = Pelgin::Var::const_;

namespace {

// Places the camera around its attached objects once a frame and turns the result into the view's
// transform. Update holds the object lock throughout: it drops dead handles, then, if following is
// on and no timed eye or look-at blend is running, lets PlayerControl turn the eye and Follow
// bring the look-at to the objects. BuildTransform comes last in either case. These steps share
// the timed eye and look-at and m_nPitch, and PlaceAround derives both points from a target, a
// direction and a pitch. Activate and AlignBehindCharacter take the same non-recursive lock while
// they collect positions, so Update must not call them.
constexpr uint32_t kDestroyedFlag = 0x2000;
constexpr float kArcMinute = 3.14159265f / 10800.0f;

int64_t Dot(const Corvel::Point& a, const Corvel::Point& b)
{
  int64_t n = int64_t(a.x) * b.x + int64_t(a.y) * b.y;
  if (a.HasZ() && b.HasZ())
    n += int64_t(a.z) * b.z;
  return n;
}

// p turned about the vertical axis by the angle in arc-minutes (float).
Corvel::Point TurnAboutZ(const Corvel::Point& p, float fArcMinutes)
{
  float fAngle = fArcMinutes * kArcMinute, c = std::cos(fAngle), s = std::sin(fAngle);
  Corvel::Point out;
  Corvel::RotateAxis(Corvel::Point(0, 0, 1), s, c, p, out);
  return out;
}

Corvel::Vec3F ToMetresSafe(const Corvel::Point& p)
{
  return {float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f};
}

} // namespace

// An object that no longer resolves is skipped, so the result can be shorter than m_Objects.
// nFirstAngle stays unwritten when none is found; callers preset it.
std::vector<Corvel::Point> ThirdPersonCam::ObjectPositions(int32_t nNow, int32_t& nFirstAngle) const
{
  std::vector<Corvel::Point> positions;
  ICameraWorld& world = GetCameraWorld();
  for (uint32_t uHandle : m_Objects) {
    CameraObjectState state;
    if (!world.GetObject(uHandle, nNow, state))
      continue;
    if (positions.empty())
      nFirstAngle = state.nAngle;
    positions.push_back(state.pos);
  }
  return positions;
}

// One object without a height makes the whole centre InvalidZ; the height sum, which then includes
// the marker, is thrown away.
Corvel::Point ThirdPersonCam::Centre(const std::vector<Corvel::Point>& positions) const
{
  if (positions.empty())
    return Corvel::Point(0, 0, Corvel::InvalidZ);
  int64_t x = 0, y = 0, z = 0;
  bool bZ = true;
  for (const Corvel::Point& p : positions) {
    x += p.x;
    y += p.y;
    z += p.z;
    bZ = bZ && p.HasZ();
  }
  int64_t n = int64_t(positions.size());
  return Corvel::Point(int32_t(x / n), int32_t(y / n), bZ ? int32_t(z / n) : Corvel::InvalidZ);
}

// Splits the gap between two objects into parts along and across the view and measures each
// against its default distance. A gap of 600 along the view with a CameraDefaultCharacterDistanceX
// of 400 gives 1.5; closer pairs keep 1.
float ThirdPersonCam::GroupScale(const std::vector<Corvel::Point>& positions) const
{
  if (positions.size() != 2)
    return 1.0f;
  Corvel::Point s = positions[0] - positions[1], v = GetLookAt() - GetEye(), w;
  Corvel::Point::Rotate2D(w, v, Corvel::AngleRight);
  int64_t n = std::max<int64_t>(1, v.Len());
  float fAlong = float(std::llabs(Dot(s, v) / n)) / float(int32_t(TpVar::CameraDefaultCharacterDistanceX));
  float fAcross = float(std::llabs(Dot(s, w) / n)) / float(int32_t(TpVar::CameraDefaultCharacterDistanceY));
  return std::max({fAlong, fAcross, 1.0f});
}

void ThirdPersonCam::PlaceAround(Corvel::Point target, Corvel::Point dir, int32_t nPitch, bool bRaise, int32_t nTime,
                                 float fScale)
{
  // Adding to the InvalidZ marker would make it pass for a real height.
  if (bRaise && target.HasZ())
    target.z += int32_t(fScale * float(int32_t(TpVar::CameraVerticalOffset)));
  // The length is set while dir is flat and the turn by the pitch keeps it, so it is the straight
  // distance from eye to target, not its ground projection.
  dir.SetLength2D(DistanceAtPitchScaled(nPitch, fScale));
  dir.z = 0;
  Corvel::Point axis, turned;
  Corvel::Point::Rotate2D(axis, dir, -Corvel::AngleRight);
  axis.z = 0;
  float fAngle = float(nPitch) * kArcMinute;
  Corvel::RotateAxis(axis, std::sin(fAngle), std::cos(fAngle), dir, turned);
  SetEye(target + turned, nTime);
  SetLookAt(target, nTime);
}

void ThirdPersonCam::PlayerControl(float fDt, float fScale, bool& bPad, bool& bMouse)
{
  ICameraWorld& world = GetCameraWorld();
  float fYaw = 0.0f, fPitch = 0.0f;
  if (world.IsWindowActive() && m_bMouseControl) {
    // The first frame only centres the cursor; its old place would otherwise count as a turn.
    if (m_bMouseRecentre) {
      world.CenterCursor();
      m_bMouseRecentre = false;
    } else {
      float fX, fY;
      world.GetMouseRelPos(fX, fY);
      world.CenterCursor();
      // The cursor was centred last frame, so the offset is the movement since then. An fX of 0.1
      // at a sensitivity of 1000 turns by 300 arc-minutes, or 5 degrees.
      fYaw = fX * 3.0f * float(int32_t(TpVar::CameraControlMouseSensitivityX));
      fPitch = fY * float(int32_t(TpVar::CameraControlMouseSensitivityY));
      bMouse = std::fabs(fYaw) > 0.001f || std::fabs(fPitch) > 0.001f;
    }
  }
  if (world.HasPadService()) {
    // The right sticks of the pads in the controller mask, summed.
    int64_t nSx = 0, nSy = 0;
    uint32_t uCount = world.PadCount();
    for (uint32_t i = 0; i < uCount && i < 32; ++i) {
      if (m_uControllerMask >> i & 1u) {
        Corvel::Point r = world.PadRightStick(i);
        nSx += r.x, nSy += r.y;
      }
    }
    // At fDt = 1/60 a stick at 16384 gives half of CameraControlRotationSpeed in arc-minutes;
    // fractions are cut off.
    double fRate = double(int32_t(TpVar::CameraControlRotationSpeed)) * double(fDt) * 60.0 / 32768.0;
    fYaw += float(int64_t(double(nSx) * fRate));
    if (std::llabs(nSy) > int32_t(TpVar::CameraControlPitchTreshold))
      fPitch += float(int64_t(double(nSy) * fRate));
    // The sums still hold the mouse's share, so mouse movement sets this flag too; Update
    // therefore tests bMouse first.
    bPad = std::fabs(fYaw) > 0.001f || std::fabs(fPitch) > 0.001f;
  }
  if (TpVar::CameraControlInvertRotation)
    fYaw = -fYaw;
  if (!TpVar::CameraControlInvertLook)
    fPitch = -fPitch;
  if (std::fabs(fYaw) > 0.001f) {
    Corvel::Point look = GetLookAt(), v = GetEye() - look;
    v.SetLen(DistanceAtPitchScaled(m_nPitch, fScale));
    Corvel::Point eye = look + TurnAboutZ(v, fYaw);
    // With both ends equal the eye is there at once, and m_Eye.end, which Update waits for, stays
    // as it was.
    m_Eye.from = m_Eye.to = eye;
  }
  // The yaw comes first, so GetEye returns the turned eye here. The limits are in degrees,
  // m_nPitch in arc-minutes. The look-at is passed without raising it, since adding the offset on
  // each pitch turn would make the camera climb.
  if (!m_bPitchRestorePending && std::fabs(fPitch) > 0.001f) {
    m_nPitch = std::clamp(m_nPitch + int32_t(fPitch), int32_t(TpVar::CameraMinPitch) * 60,
                          int32_t(TpVar::CameraMaxPitch) * 60);
    Corvel::Point look = GetLookAt();
    PlaceAround(look, GetEye() - look, m_nPitch, false, 0, fScale);
  }
}

void ThirdPersonCam::Follow(float fDt, const std::vector<Corvel::Point>& positions, int32_t nFirstAngle, float fScale)
{
  int32_t nNow = GetCameraWorld().GameTime();
  Corvel::Point e = GetEye(), l = GetLookAt(), q = Centre(positions), m = q - l;
  if (m_bManual && m_bManualByPad) {
    // Pad control ends once the character has kept moving within 15 degrees (900 arc-minutes) of
    // the view's yaw for longer than CameraResetTriggerTime. One frame that fails the test
    // restarts the wait.
    if (std::abs(Corvel::NormalizeAngle180(nFirstAngle - GetViewYaw())) < 900 && (m.x != 0 || m.y != 0)) {
      if (m_nReturnTimer == -1)
        m_nReturnTimer = nNow;
      else if (nNow - m_nReturnTimer > int32_t(TpVar::CameraResetTriggerTime))
        m_bManual = false;
    } else {
      m_nReturnTimer = -1;
    }
  }
  if (m_bPitchRestorePending) {
    int32_t t = GetDefaultPitch(), diff = Corvel::NormalizeAngle180(t - m_nPitch);
    int32_t step = int32_t(float(int32_t(TpVar::CameraResetPitchSpeed)) * float(diff) * fDt);
    // The step shrinks with the difference and would be cut to 0 short of the target, so it is
    // held to 10 arc-minutes or the rest of the way: a difference of 4 gives a step of 4 and lands
    // on t.
    if (diff > 0 && step < 10)
      step = std::min(diff, 10);
    if (diff < 0 && step > -10)
      step = std::max(diff, -10);
    m_nPitch += step;
    if (m_nPitch == t)
      m_bPitchRestorePending = false;
  } else if (m.x == 0 && m.y == 0 && m.z == 0) {
    return;
  }
  Corvel::Point dir;
  // Manual control keeps the eye's bearing. Otherwise the eye moves by the target's step less the
  // threshold: for a step of 100 and a threshold of 30 it moves 70, and the missing 30 gradually
  // swings it round behind the walker.
  if (m_bManual) {
    dir = e - l;
  } else {
    int32_t nLen = m.Len(), nThreshold = int32_t(float(int32_t(TpVar::CameraCharSpeedTreshold)) * fDt);
    if (nLen > nThreshold) {
      m.SetLen(nLen - nThreshold);
      e = e + m;
    }
    dir = e - q;
  }
  PlaceAround(q, dir, m_nPitch, true, 0, fScale);
}

void ThirdPersonCam::BuildTransform()
{
  Corvel::Point eye = GetEye() + GetEyeOffset(), look = GetLookAt() + GetLookAtOffset();
  Corvel::Point d = eye - look;
  // Zoom is in ten-thousandths: 10000 keeps the distance, 5000 halves it. The product can pass
  // int32_t, hence the 64 bits.
  d.SetLen(int32_t(int64_t(d.Len()) * GetZoom() / 10000));
  eye = look + d;
  Corvel::Point p = TurnAboutZ(GetPan(), float(GetViewYaw()));
  eye = eye + p;
  // The eye is tested with the pan, the look-at without it. If the collision shifts the eye by 50
  // on the ground, a pan of 200 is cut to 150 before it moves the look-at.
  if (m_bCollisionAdjust && eye.HasZ() && look.HasZ()) {
    Corvel::Point e0 = eye;
    if (GetCameraWorld().Collide(eye, look, int32_t(TpVar::CameraMinLookAtDist), int32_t(TpVar::CameraMinObstacleDist),
                                 int32_t(TpVar::CameraMinTerrainDist)))
      p.SetLength2D(std::max(p.Len2D() - e0.Dist2D(eye), 0));
  }
  look = look + p;
  float r = float(GetRoll()) * 3.14159265f / 180.0f;
  Corvel::Vec3F e = ToMetresSafe(eye), f = Corvel::Vec3Normalize(Corvel::Vec3Sub(ToMetresSafe(look), e));
  Corvel::Vec3F right = Corvel::Vec3Normalize(Corvel::Vec3Cross({0.0f, std::sin(r), std::cos(r)}, f));
  TransformFromRows(ViewTransform(), right, Corvel::Vec3Cross(f, right), f, e);
}

void ThirdPersonCam::Update(float fDt)
{
  std::lock_guard<std::mutex> lock(m_ObjectsLock);
  if (!m_pView)
    return;
  ICameraWorld& world = GetCameraWorld();
  int32_t nNow = world.GameTime();
  for (size_t i = 0; i < m_Objects.size(); ++i) {
    CameraObjectState state;
    if (!world.GetObject(m_Objects[i], nNow, state) || (state.uGameFlags & kDestroyedFlag)) {
      m_Objects[i] = m_Objects.back();
      m_Objects.pop_back();
    }
  }
  if (nNow >= m_LookAt.end && nNow >= m_Eye.end && m_bFollow && !m_Objects.empty()) {
    int32_t nFirstAngle = 0;
    std::vector<Corvel::Point> positions = ObjectPositions(nNow, nFirstAngle);
    float fScale = GroupScale(positions);
    bool bPad = false, bMouse = false;
    PlayerControl(fDt, fScale, bPad, bMouse);
    // The mouse wins over the pad. Follow's return timer runs only under pad control, and stick
    // movement clears it.
    if (bMouse) {
      m_bManualByPad = false;
      m_bManual = true;
    } else if (bPad) {
      m_bManualByPad = true;
      m_nReturnTimer = -1;
      m_bManual = true;
    }
    if (!positions.empty())
      Follow(fDt, positions, nFirstAngle, fScale);
  }
  BuildTransform();
}

} // namespace Vistra

namespace Vistra {

void ThirdPersonCam::Activate()
{
  m_bManual = false;
  if (m_bMouseControl)
    m_bMouseRecentre = true;
  ICameraWorld& world = GetCameraWorld();
  Corvel::Point eye(0, 0, Corvel::InvalidZ), look(0, 0, Corvel::InvalidZ);
  const Transform& t = ViewTransform();
  std::vector<Corvel::Point> positions;
  int32_t nAngle = 0;
  {
    std::lock_guard<std::mutex> lock(m_ObjectsLock);
    positions = ObjectPositions(world.GameTime(), nAngle);
  }
  float fScale = GroupScale(positions);
  // A NaN position marks an unplaced view. A placed one keeps its eye and looks ahead by the
  // follow distance; otherwise the camera starts over the middle of the map, or at 0, 0 without a
  // height if there is no terrain.
  if (!std::isnan(t.position.x)) {
    eye = MetresToWorld(t.position);
    Corvel::Point v = MetresToWorld(Corvel::Vec3Scale(t.forward, 1.0f));
    v.SetLen(DistanceAtPitchScaled(m_nPitch, fScale));
    look = eye + v;
  } else if (world.HasTerrain()) {
    Corvel::Point q(world.MapWidth() / 2, world.MapHeight() / 2, 0);
    int32_t h = world.SampleHeight(q);
    look = Corvel::Point(q.x, q.y, h + 200);
    eye = Corvel::Point(q.x - 200, q.y, h + 300);
  }
  SetEye(eye, 0);
  SetLookAt(look, 0);
  if (positions.empty())
    return;
  Corvel::Point centre = Centre(positions);
  // Only a centre less than 500 units from the look-at gets the 100 ms glide.
  if (uint64_t(centre.Dist2(look)) >= 500ull * 500ull)
    return;
  PlaceAround(centre, eye - look, m_nPitch, true, 100, fScale);
  Corvel::Point probe = m_LookAt.from;
  // Tests the look-at's path with a copy. When the collision moves it, the glide is dropped and
  // both points jump to their ends.
  if (world.Collide(probe, m_LookAt.to, int32_t(TpVar::CameraMinLookAtDist), int32_t(TpVar::CameraMinObstacleDist),
                    int32_t(TpVar::CameraMinTerrainDist))) {
    SetEye(m_Eye.to, 0);
    SetLookAt(m_LookAt.to, 0);
  }
}

void ThirdPersonCam::AlignBehindCharacter()
{
  std::vector<Corvel::Point> positions;
  int32_t nAngle = 0;
  {
    std::lock_guard<std::mutex> lock(m_ObjectsLock);
    positions = ObjectPositions(GetCameraWorld().GameTime(), nAngle);
  }
  if (positions.empty())
    return;
  Corvel::Point dir;
  // Turning -x by the facing points behind the object. The length of 1000 has no effect, as
  // PlaceAround sets its own. The target is the first object, not the centre.
  Corvel::Point::Rotate2D(dir, Corvel::Point(-1000, 0, 0), nAngle);
  PlaceAround(positions[0], dir, m_nPitch, true, 0, GroupScale(positions));
}

} // namespace Vistra
