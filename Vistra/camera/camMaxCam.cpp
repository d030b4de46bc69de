// The max camera's handlers and motion.
#include "Vistra/camera/camMaxCam.h"

#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

using Corvel::Vec3F;
namespace MaxVar = Pelgin::Var::vistra;

// Static, so wheel movement and key state are shared by all instances. Relaxed order is enough for
// the wheel, because the sum guards no other data.
std::atomic<int32_t> MaxCam::s_nWheel{0};
std::atomic<bool> MaxCam::s_bAltDown{false}, MaxCam::s_bMiddleDown{false};

// Takes the object off the terminal's targets even if Deactivate wasn't called, so no event
// reaches a destroyed camera.
MaxCam::~MaxCam()
{
  Corvel::Terminal::RemoveTarget(this);
}

void MaxCam::Activate()
{
  Corvel::Terminal::AddTarget(this);
  // Seeds the previous position so that the first Update measures movement since activation and
  // not a jump from (0, 0).
  GetCameraWorld().GetMouseRelPos(m_fPrevMouseX, m_fPrevMouseY);
}

void MaxCam::Deactivate()
{
  Corvel::Terminal::RemoveTarget(this);
}

// Returns 0 for an event it takes and 1 for one it leaves, so Z without a selection and every Alt
// event are left to others.
int MaxCam::OnKeyboard(const Corvel::Terminal::KeyboardEvent& event)
{
  if (!m_pView)
    return 1;
  ICameraWorld& world = GetCameraWorld();
  if (event.kind == Corvel::Terminal::KbdKeyDown && event.key == 0x5A && !world.IsKeyDown(0x11)) {
    Vec3F centre;
    float fRadius = 0.0f;
    if (world.GetSelectionSphere(centre, fRadius)) {
      // Stops two radii short of the centre along the present heading: a radius of 3 m puts the
      // target 6 m back. Only the target is set here; Update makes the flight.
      m_SelectionTarget = Corvel::Vec3Sub(centre, Corvel::Vec3Scale(ViewTransform().forward, 2.0f * fRadius));
      return 0;
    }
  }
  if (event.key == 0x12) {
    s_bAltDown = event.kind == Corvel::Terminal::KbdKeyDown;
    // The cursor is hidden only while Alt and the middle button are both down, in whichever order
    // they were pressed.
    world.SetCursorHidden(s_bAltDown && s_bMiddleDown);
  }
  return 1;
}

int MaxCam::OnMouse(const Corvel::Terminal::MouseEvent& event)
{
  ICameraWorld& world = GetCameraWorld();
  switch (event.kind) {
  case Corvel::Terminal::MouseWheel:
    // Subtracts, so with InvertMouseWheel at 1 a delta of 120 stores -120 and Update moves the
    // view backwards.
    s_nWheel.fetch_sub(event.delta * int32_t(MaxVar::InvertMouseWheel), std::memory_order_relaxed);
    return 0;
  case Corvel::Terminal::MButtonDown:
    s_bMiddleDown = true;
    if (s_bAltDown)
      world.SetCursorHidden(true);
    return 0;
  case Corvel::Terminal::MButtonUp:
    s_bMiddleDown = false;
    world.SetCursorHidden(false);
    return 0;
  default: return 1;
  }
}

void MaxCam::Orbit(const Vec3F& c, float fDx, float fDy, float fOldX, float fOldY)
{
  // Puts the cursor back where this step began and records the same position, otherwise the next
  // Update would take the jump back for a drag.
  GetCameraWorld().SetMouseRelPos(fOldX, fOldY);
  m_fPrevMouseX = fOldX;
  m_fPrevMouseY = fOldY;
  Transform& t = ViewTransform();
  Vec3F f = t.forward, p = t.position;
  if (fDx != 0.0f) {
    // Two radians per unit of relative mouse travel: 0.1 turns by 0.2, about 11 degrees. The
    // heading and the offset from the centre turn by the same angle, so the centre keeps its place
    // on the screen.
    float a = 2.0f * fDx, cs = std::cos(a), sn = std::sin(a);
    auto turn = [cs, sn](float& x, float& y) {
      float fX = x * cs - y * sn;
      y = x * sn + y * cs;
      x = fX;
    };
    turn(f.x, f.y);
    float fRx = p.x - c.x, fRy = p.y - c.y;
    turn(fRx, fRy);
    p.x = c.x + fRx;
    p.y = c.y + fRy;
  }
  if (fDy != 0.0f) {
    Corvel::Mat4F m = Corvel::Mat4RotationAxis(t.right, 1.5f * fDy);
    Vec3F f2 = Corvel::Vec3TransformNormal(f, m);
    // Drops the whole pitch step if it would flip the heading or bring the view within about 8
    // degrees of vertical, where the world up vector in LookAt no longer fixes a right axis.
    if (f2.x * f.x > 0.0f && f2.y * f.y > 0.0f && f2.x * f2.x + f2.y * f2.y > 0.02f * f2.z * f2.z) {
      f = f2;
      p = Corvel::Vec3Add(c, Corvel::Vec3TransformNormal(Corvel::Vec3Sub(p, c), m));
    }
  }
  t.LookAt(Corvel::Vec3Add(p, Corvel::Vec3Scale(f, 10.0f)), p, Vec3F{0.0f, 0.0f, 1.0f});
}

void MaxCam::Update(float fDt)
{
  ICameraWorld& world = GetCameraWorld();
  if (!m_pView || fDt == 0.0f || m_bLocked || !world.IsWindowActive())
    return;
  bool bLeftCtrl = world.IsKeyDown(0xA2), bRightCtrl = world.IsKeyDown(0xA3), bLeftAlt = world.IsKeyDown(0xA4);
  Transform& t = ViewTransform();
  Vec3F c = t.position;
  float fZf = 1.0f, fRadius = 0.0f;
  // Slows zoom and pan near the selection: at 5 m from a centre of radius 10 m the factor is 0.5,
  // and it stays within 0.2 to 1. Without a selection c remains the eye, so an orbit turns in
  // place.
  if (world.GetSelectionSphere(c, fRadius) && fRadius > 0.0f)
    fZf = std::clamp(std::hypot(t.position.x - c.x, t.position.y - c.y) / fRadius, 0.2f, 1.0f);
  // One exchange reads and clears the wheel, so no notch is lost between them.
  if (int32_t nWheel = s_nWheel.exchange(0, std::memory_order_relaxed)) {
    // Integer division counts whole notches of 120, so 240 gives 2.
    float w = float(nWheel / 120);
    float fSpeed = bRightCtrl || bLeftAlt ? float(MaxVar::CameraMaxZoomSpeedSlow)
                   : bLeftCtrl            ? float(MaxVar::CameraMaxZoomSpeedFast)
                                          : float(MaxVar::CameraMaxZoomSpeed);
    t.position = Corvel::Vec3Add(t.position, Corvel::Vec3Scale(t.forward, fSpeed * w * fZf));
  }
  float fMx, fMy, fOldX = m_fPrevMouseX, fOldY = m_fPrevMouseY;
  world.GetMouseRelPos(fMx, fMy);
  float fDx = fMx - fOldX, fDy = fMy - fOldY;
  // Stored even when no button is held, so a drag starts from the latest position without a jump.
  m_fPrevMouseX = fMx;
  m_fPrevMouseY = fMy;
  if (fDx == 0.0f && fDy == 0.0f) {
    // The flight advances only in frames where the mouse is still; movement pauses it but keeps
    // the target.
    if (m_SelectionTarget.x > -100.0f) {
      Vec3F d = Corvel::Vec3Sub(m_SelectionTarget, t.position);
      // k is the share of the remaining way covered this frame: speed 20, 10 m left and 0.1 s give
      // 0.2, a 2 m step. From 1 up the eye lands exactly on the target and the marker x ends the
      // flight. A zero distance takes 1 to avoid the division.
      float fLen = Corvel::Vec3Length(d), k = fLen > 0.0f ? float(MaxVar::CameraMaxZoomSelectionSpeed) / fLen * fDt : 1.0f;
      if (k < 1.0f) {
        t.position = Corvel::Vec3Add(t.position, Corvel::Vec3Scale(d, k));
      } else {
        t.position = m_SelectionTarget;
        m_SelectionTarget.x = -1000.0f;
      }
    }
    return;
  }
  if (!world.IsMiddleButtonDown())
    return;
  if (world.IsKeyDown(0x12)) {
    Orbit(c, fDx, fDy, fOldX, fOldY);
    return;
  }
  float k = (bLeftCtrl ? float(MaxVar::CameraMaxPanSpeedFast) : float(MaxVar::CameraMaxPanSpeed)) * fZf;
  // Moves against the horizontal drag, so the scene seems to follow the cursor.
  t.position = Corvel::Vec3Add(Corvel::Vec3Sub(t.position, Corvel::Vec3Scale(t.right, k * fDx)),
                               Corvel::Vec3Scale(t.up, k * fDy));
}

void MaxCam::SetCamera(const Corvel::Point& eye, const Corvel::Point& lookAt, bool bPrecise)
{
  if (!m_pView)
    return;
  float fScale = bPrecise ? 0.00001f : 0.01f;
  ViewTransform().LookAt(WorldToMetres(lookAt, fScale), WorldToMetres(eye, fScale), Vec3F{0.0f, 0.0f, 1.0f});
}

void MaxCam::GetPosLookAt(Corvel::Point& eye, Corvel::Point& lookAt) const
{
  if (!m_pView)
    return;
  const Transform& t = ViewTransform();
  eye = MetresToWorld(t.position);
  // No look-at is stored, so a point 5 m ahead is returned. After SetCamera it has the same
  // direction but usually not the same distance.
  lookAt = MetresToWorld(Corvel::Vec3Add(t.position, Corvel::Vec3Scale(t.forward, 5.0f)));
}

void MaxCam::SetPositionLookatAndRoll(const Corvel::Point& pos, const Corvel::Point& lookAt, float fRoll)
{
  Vec3F p = WorldToMetres(pos, 0.00001f), l = WorldToMetres(lookAt, 0.00001f);
  Vec3F f = Corvel::Vec3Normalize(Corvel::Vec3Sub(l, p));
  // Tilts the up vector by the roll and derives right and up from cross products. The two points
  // must differ and the direction must not be parallel to that vector, or there is nothing to
  // normalize.
  Vec3F r = Corvel::Vec3Normalize(Corvel::Vec3Cross({0.0f, std::sin(fRoll), std::cos(fRoll)}, f));
  if (m_pView)
    TransformFromRows(ViewTransform(), r, Corvel::Vec3Cross(f, r), f, p);
}

} // namespace Vistra
