// The flying camera.
#include "Vistra/camera/camFlyingCam.h"

#include <cmath>

#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

using Corvel::Vec3F;

namespace {

// Turns mouse movement and held keys into the transform of one view. Activation registers the
// camera for input and takes yaw and pitch from the view's current direction, so the view does not
// jump. From then on those angles are the source of the orientation: an unlocked Update adds the
// mouse offset to them, rebuilds the axes and moves the position along them. The wheel handler
// only gathers movement, which Update consumes.
constexpr float kPi = 3.14159265f;

struct MoveKey
{
  int32_t nKey, nAlt;
  int nRow;      // 0 right, 1 up, 2 forward
  float fSign;
};
constexpr MoveKey kMoveKeys[] = {
  {0x41, 0x25, 0, -1.0f}, {0x44, 0x27, 0, 1.0f}, {0x57, 0x26, 2, 1.0f},
  {0x53, 0x28, 2, -1.0f}, {0x20, 0, 1, 1.0f},    {0x51, 0, 1, -1.0f},
};

} // namespace

FlyingCam::~FlyingCam()
{
  Corvel::Terminal::RemoveTarget(this);
}

void FlyingCam::AnglesFromView()
{
  const Vec3F& f = ViewTransform().forward;
  // Yaw 0 faces -y and pitch is positive downward: forward (1, 0, 0) gives yaw pi/2, and (0, 0,
  // -1) gives pitch pi/2.
  m_fYaw = std::atan2(f.x, -f.y);
  m_fPitch = -std::atan2(f.z, std::sqrt(f.x * f.x + f.y * f.y));
}

void FlyingCam::Activate()
{
  ICameraWorld& world = GetCameraWorld();
  Corvel::Terminal::AddTarget(this);
  world.CenterCursor();
  SetSpeed(float(Pelgin::Var::vistra::FlyCameraSpeed));
  SetScrollSpeed(float(Pelgin::Var::vistra::FlyCameraScrollSpeed));
  world.SetCursorHidden(true);
  AnglesFromView();
  m_nSavedFov = int32_t(Pelgin::Var::vistra::FovAngle);
  m_nWheel = 0;
}

void FlyingCam::ActivateRestored()
{
  // Unlike Activate, this leaves both speeds alone, because Persist has read them from the save.
  ICameraWorld& world = GetCameraWorld();
  Corvel::Terminal::AddTarget(this);
  world.CenterCursor();
  world.SetCursorHidden(true);
  AnglesFromView();
  m_nSavedFov = int32_t(Pelgin::Var::vistra::FovAngle);
  m_nWheel = 0;
}

void FlyingCam::Deactivate()
{
  GetCameraWorld().SetCursorHidden(false);
  Corvel::Terminal::RemoveTarget(this);
  if (int32_t(Pelgin::Var::vistra::FovAngle) != m_nSavedFov)
    Pelgin::Var::vistra::FovAngle.Set(m_nSavedFov);
}

int FlyingCam::OnMouse(const Corvel::Terminal::MouseEvent& event)
{
  if (event.kind != Corvel::Terminal::MouseWheel)
    return 1;
  m_nWheel.fetch_sub(event.delta, std::memory_order_relaxed);
  return 0;
}

void FlyingCam::SetCamera(const Corvel::Point& eye, const Corvel::Point& lookAt)
{
  if (!m_pView)
    return;
  ViewTransform().LookAt(WorldToMetres(lookAt), WorldToMetres(eye), Vec3F{0.0f, 0.0f, 1.0f});
  // Without this the next Update would turn the view back to the old angles.
  AnglesFromView();
}

void FlyingCam::Update(float fDt)
{
  if (!m_pView)
    return;
  Transform& t = ViewTransform();
  // Runs before the lock test, so a locked camera recovers from a NaN position too.
  if (std::isnan(t.position.x))
    t.position = Vec3F{};
  ICameraWorld& world = GetCameraWorld();
  if (fDt == 0.0f || m_bLocked || !world.IsWindowActive())
    return;
  // One step per frame, whatever the burst; one exchange takes the burst.
  int32_t nWheel = m_nWheel.exchange(0, std::memory_order_relaxed), nFov = Pelgin::Var::vistra::FovAngle;
  if (nWheel > 0 && nFov < 120)
    Pelgin::Var::vistra::FovAngle.Set(nFov + 5);
  else if (nWheel < 0 && nFov > 5)
    Pelgin::Var::vistra::FovAngle.Set(nFov - 5);
  float fMx, fMy;
  world.GetMouseRelPos(fMx, fMy);
  // Centring must follow the read, or the frame's mouse offset would be lost.
  world.CenterCursor();
  m_fPitch = std::fmin(std::fmax(m_fPitch + fMy, -kPi / 2.0f), kPi / 2.0f);
  m_fYaw += fMx;
  // One correction is enough for a turn below a full circle: 3.2 becomes about -3.08.
  if (m_fYaw > kPi)
    m_fYaw -= 2.0f * kPi;
  else if (m_fYaw < -kPi)
    m_fYaw += 2.0f * kPi;
  // The added quarter turn tips forward from the z axis to the horizontal, so pitch 0 looks level,
  // as in AnglesFromView.
  Corvel::Mat4F m = Corvel::Mat4Multiply(Corvel::Mat4RotationX(m_fPitch + kPi / 2.0f), Corvel::Mat4RotationZ(m_fYaw));
  Orientation3 o = Transform::GetOrientation(m);
  t.right = {o.m[0][0], o.m[0][1], o.m[0][2]};
  t.up = {o.m[1][0], o.m[1][1], o.m[1][2]};
  t.forward = {o.m[2][0], o.m[2][1], o.m[2][2]};
  if (Pelgin::Var::ui::LuaKeyboardFocus)
    return;
  float s = (world.IsKeyDown(0x11) ? m_fFastSpeed : m_fNormalSpeed) * fDt;
  if (world.IsKeyDown(0x10))
    return;
  const Vec3F* rows[3] = {&t.right, &t.up, &t.forward};
  Vec3F p = t.position;
  for (const MoveKey& key : kMoveKeys)
    if (world.IsKeyDown(key.nKey) || (key.nAlt && world.IsKeyDown(key.nAlt)))
      p = Corvel::Vec3Add(p, Corvel::Vec3Scale(*rows[key.nRow], key.fSign * s));
  t.position = p;
}

Corvel::ErrorCategory FlyingCam::Persist(Corvel::IPersistStream* pStream)
{
  Corvel::ErrorCategory err = FrameController::Persist(pStream);
  if (!err) err = pStream->PersistFloat(m_fFastSpeed);
  if (!err) err = pStream->PersistFloat(m_fNormalSpeed);
  return err;
}

} // namespace Vistra
