// The strategy camera: construction, activation, handlers, script-facing
// placement and persistence. Its per-frame motion is in camRtsCam_update.cpp.
#include "Vistra/camera/camRtsCam.h"

#include <cmath>

#include "lua.hpp"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

using Corvel::Vec3F;

// Static, so every strategy camera adds to one sum, and atomic so that steps can be added from any
// thread.
std::atomic<int32_t> RtsCam::s_nZoomAccumulator{0};

namespace {

// In the order of kKeyEntries, since ReloadKeys pairs the two arrays by index.
constexpr int32_t kDefaultKeys[4] = {38, 40, 37, 39};
const char* const kKeyEntries[4] = {"CameraForward", "CameraBack", "CameraLeft", "CameraRight"};

// The key named by MiscKeys[entry].key, 0 when absent or empty.
int32_t ReadMiscKey(lua_State* L, const char* pEntry)
{
  // The saved top is restored at the end, so the stack is level whichever lookup stops early.
  int nTop = lua_gettop(L);
  int32_t nKey = 0;
  lua_getglobal(L, "MiscKeys");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, pEntry);
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "key");
      // lua_type accepts real strings only; lua_isstring would also let numbers through.
      if (lua_type(L, -1) == LUA_TSTRING)
        nKey = Corvel::Terminal::ParseKey(lua_tostring(L, -1));
    }
  }
  lua_settop(L, nTop);
  return nKey;
}

} // namespace

RtsCam::RtsCam() = default;

RtsCam::~RtsCam()
{
  Corvel::Terminal::RemoveTarget(this);
}

// Falls back key by key, so one missing entry doesn't reset the other three. Without a Lua state
// all four defaults apply.
void RtsCam::ReloadKeys()
{
  lua_State* L = Pelgin::g_pLuaState;
  for (int i = 0; i < 4; ++i) {
    int32_t nKey = L ? ReadMiscKey(L, kKeyEntries[i]) : 0;
    m_Keys[i] = nKey ? nKey : kDefaultKeys[i];
  }
}

void RtsCam::Activate()
{
  ReloadKeys();
  Corvel::Terminal::AddTarget(this);
  m_nLastCursorX = m_nLastCursorY = m_nSavedCursorX = m_nSavedCursorY = -1;
  m_bMouseCaptured = false;
  // Takes over the pose the view has now, so that switching cameras doesn't jump. A NaN position
  // would spread into the eye and look-at, so in that case the camera keeps its own.
  if (m_pView && !std::isnan(ViewTransform().position.x)) {
    PosLookAtFromView(m_Eye, m_LookAt);
    m_fHeight = m_Eye.z - m_LookAt.z;
  }
}

// Unlike Activate, this keeps the stored eye and look-at. A capture flag still set is cleared
// directly, because SetMouseCapture(false) would also move the cursor to the saved position.
void RtsCam::ActivateRestored()
{
  ReloadKeys();
  Corvel::Terminal::AddTarget(this);
  if (m_bMouseCaptured) {
    m_bMouseCaptured = false;
    GetCameraWorld().SetCursorHidden(false);
  }
}

void RtsCam::Deactivate()
{
  // Must run while the capture flag is still set, as SetMouseCapture uses it to restore the
  // cursor's place and visibility.
  if (m_bMouseCaptured)
    SetMouseCapture(false);
  Corvel::Terminal::RemoveTarget(this);
}

void RtsCam::Unlock()
{
  // Cancels hand-over, zoom and rotation first, so no leftover motion carries on once the lock is
  // off. The pose is then brought back within the map and height limits, which a locked camera may
  // have left.
  m_fHandOverTime = m_fZoomTime = m_fRotationElapsed = m_fRotationDuration = 0.0f;
  if (m_pView && !std::isnan(ViewTransform().position.x))
    Normalize(m_Eye, m_LookAt);
  m_bLocked = false;
}

void RtsCam::AddZoomSteps(int32_t nSteps)
{
  s_nZoomAccumulator.fetch_add(nSteps, std::memory_order_relaxed);
}

int RtsCam::OnKeyboard(const Corvel::Terminal::KeyboardEvent& event)
{
  if (Pelgin::Var::ui::LuaKeyboardFocus || m_bLocked || GetCameraWorld().IsEditorActive())
    return 1;
  ICameraWorld& world = GetCameraWorld();
  // Each key event counts as half the up/down speed. The cases that test key 0x10 return 1 without
  // it, leaving the plain key to others.
  int32_t nHalf = m_nUpDownSpeed / 2;
  switch (event.key) {
  case 0x12:
    if (event.kind == Corvel::Terminal::KbdKeyDown || event.kind == Corvel::Terminal::KbdKeyUp) {
      SetMouseCapture(event.kind == Corvel::Terminal::KbdKeyDown);
      return 0;
    }
    return 1;
  case 0x21: AddZoomSteps(nHalf); return 0;
  case 0x22: AddZoomSteps(-nHalf); return 0;
  case 0x26:
    if (!world.IsKeyDown(0x10))
      return 1;
    AddZoomSteps(-nHalf);
    return 0;
  case 0x28:
    if (!world.IsKeyDown(0x10))
      return 1;
    AddZoomSteps(nHalf);
    return 0;
  default: return 1;
  }
}

int RtsCam::OnMouse(const Corvel::Terminal::MouseEvent& event)
{
  if (m_bLocked || event.kind != Corvel::Terminal::MouseWheel)
    return 1;
  // Multiplies in 64 bits so a large speed can't overflow, and divides last to keep partial
  // notches: speed 50 with a delta of 60 gives 25, where 60 / 120 first would give 0.
  int64_t nProduct = int64_t(m_nUpDownSpeed) * event.delta * int32_t(Pelgin::Var::vistra::InvertMouseWheel);
  AddZoomSteps(int32_t(nProduct / 120));
  return 0;
}

void RtsCam::SetMouseCapture(bool bOn)
{
  // Repeated key-down events end here. Without this test the second one would save the centred
  // cursor as the place to return to.
  if (m_bMouseCaptured == bOn)
    return;
  ICameraWorld& world = GetCameraWorld();
  if (!bOn) {
    world.SetCursorClientPos(m_nSavedCursorX, m_nSavedCursorY);
    world.SetCursorHidden(false);
    m_bMouseCaptured = false;
    return;
  }
  world.GetCursorClientPos(m_nSavedCursorX, m_nSavedCursorY);
  float fX, fY;
  world.GetMouseRelPos(fX, fY);
  // Keeps the return position off the window edges: a relative x of 1 in a client width of 1600 is
  // limited to 0.9625 and saved as pixel 1570.
  float fCx = std::fmin(std::fmax(fX, -0.9625f), 0.9625f), fCy = std::fmin(std::fmax(fY, -0.9625f), 0.9625f);
  if (fCx != fX || fCy != fY) {
    m_nSavedCursorX = int32_t((fCx + 1.0f) * float(world.ClientWidth()) * 0.5f);
    m_nSavedCursorY = int32_t((fCy + 1.0f) * float(world.ClientHeight()) * 0.5f);
  }
  world.SetCursorHidden(true);
  world.SetCursorClientPos(world.ClientWidth() / 2, world.ClientHeight() / 2);
  // Reads the position back after centring, so later movement is measured from where the cursor
  // really is.
  world.GetCursorClientPos(m_nLastCursorX, m_nLastCursorY);
  m_bMouseCaptured = true;
}

void RtsCam::SetTarget(const Vec3F& eye, const Vec3F& lookAt, float fTime)
{
  m_TargetEye = eye;
  m_TargetLookAt = lookAt;
  m_fHandOverTime = fTime;
  // A zero time moves the camera at once. Otherwise the present eye and look-at stay, and the
  // target waits with its hand-over time.
  if (fTime == 0.0f) {
    m_Eye = eye;
    m_LookAt = lookAt;
    m_fHeight = eye.z - lookAt.z;
  }
}

void RtsCam::SetCamera(const Corvel::Point& eye, const Corvel::Point& lookAt, float fTime, bool bPrecise)
{
  float fScale = bPrecise ? 0.00001f : 0.01f;
  Vec3F e = WorldToMetres(eye, fScale), l = WorldToMetres(lookAt, fScale);
  // Only an unlocked camera is held to the map, so a script can place a locked one beyond the
  // border.
  if (!m_bLocked)
    ClampToMap(e, l);
  SetTarget(e, l, fTime);
}

void RtsCam::RotateYaw(float fAngle, Vec3F& eye, Vec3F& lookAt) const
{
  // Turns the eye about the look-at, clockwise from above for a positive angle: an offset of (1,
  // 0) becomes (0, -1) at 90 degrees. The offsets are taken before any output is written, so
  // Rotate may pass m_Eye itself as the output.
  float fDx = m_Eye.x - m_LookAt.x, fDy = m_Eye.y - m_LookAt.y;
  float fCos = std::cos(fAngle), fSin = std::sin(fAngle);
  eye = {m_LookAt.x + fDx * fCos + fDy * fSin, m_LookAt.y + fDy * fCos - fDx * fSin, m_Eye.z};
  lookAt = m_LookAt;
}

void RtsCam::Rotate(float fAngle, float fTime)
{
  if (fTime == 0.0f) {
    Vec3F lookAt;
    RotateYaw(fAngle, m_Eye, lookAt);
    return;
  }
  // Restarts the count, so a new timed rotation replaces one in progress. IsMoving reports true
  // until the elapsed time reaches the duration.
  m_fRotationElapsed = 0.0f;
  m_fRotationDuration = fTime;
  m_fRotationDone = 0.0f;
  m_fRotationTotal = fAngle;
}

// Works out where a rotation would lead without moving the camera.
void RtsCam::GetRotatedPosLookAt(float fAngle, Corvel::Point& eye, Corvel::Point& lookAt) const
{
  Vec3F e, l;
  RotateYaw(fAngle, e, l);
  eye = MetresToWorld(e);
  lookAt = MetresToWorld(l);
}

void RtsCam::GetPosLookAt(Corvel::Point& eye, Corvel::Point& lookAt) const
{
  eye = MetresToWorld(m_Eye);
  lookAt = MetresToWorld(m_LookAt);
}

void RtsCam::SetLookatDist(float fDist)
{
  m_fLookatDist = fDist;
  Vec3F d = Corvel::Vec3Sub(m_Eye, m_LookAt);
  float fHorizontal = std::hypot(d.x, d.y);
  // Straight above the look-at there is no direction to keep: the eye goes
  // south of it, as the strategy camera's default heading looks north.
  if (fHorizontal == 0.0f) {
    m_Eye = {m_LookAt.x, m_LookAt.y - fDist, m_Eye.z};
    return;
  }
  // Scales all three axes, so the slope is kept and the height changes too: an offset of (3, 4,
  // 10) with a distance of 10 becomes (6, 8, 20).
  m_Eye = Corvel::Vec3Add(m_LookAt, Corvel::Vec3Scale(d, fDist / fHorizontal));
}

void RtsCam::ClampToMap(Vec3F& eye, Vec3F& lookAt) const
{
  ICameraWorld& world = GetCameraWorld();
  if (!world.HasTerrain())
    return;
  float fBorder = GetCameraBorder();
  // Limits the look-at and shifts the eye by the same amount, which keeps heading and distance.
  // With a border of 10 m, a look-at x of 4 becomes 10 and the eye moves by 6. Map sizes are in
  // world units, hence the 0.01.
  float fX = std::fmin(std::fmax(lookAt.x, fBorder), float(world.MapWidth()) * 0.01f - fBorder);
  float fY = std::fmin(std::fmax(lookAt.y, fBorder), float(world.MapHeight()) * 0.01f - fBorder);
  eye.x += fX - lookAt.x;
  eye.y += fY - lookAt.y;
  lookAt.x = fX;
  lookAt.y = fY;
}

void RtsCam::Normalize(Vec3F& eye, Vec3F& lookAt) const
{
  // Clamping comes first, because it shifts the eye and the ground is then sampled beneath it.
  ClampToMap(eye, lookAt);
  ICameraWorld& world = GetCameraWorld();
  // Without a terrain the ground is taken where the camera looks, so that
  // each unlock does not lift the eye by MinHeight again.
  float fGround = world.HasTerrain() ? float(world.GroundHeight(MetresToWorld(eye))) * 0.01f : lookAt.z;
  if (eye.z < fGround + m_fMinHeight)
    eye.z = fGround + m_fMinHeight;
  else if (eye.z > fGround + m_fMaxHeight)
    eye.z = fGround + m_fMaxHeight;
  float fDx = lookAt.x - eye.x, fDy = lookAt.y - eye.y, fLen = std::hypot(fDx, fDy);
  if (fLen == 0.0f) {
    fDx = 0.0f;
    fDy = 1.0f;
    fLen = 1.0f;
  }
  // Puts the look-at back on the ground, m_fLookatDist from the eye horizontally. If the two
  // shared the same x and y, the heading falls back to +y.
  lookAt = {eye.x + m_fLookatDist * fDx / fLen, eye.y + m_fLookatDist * fDy / fLen, fGround};
}

// The look-at is not where the view ray lands: only the horizontal heading is used, at the fixed
// distance and at the ground height under the eye. A vertical view has no heading and takes +y.
void RtsCam::PosLookAtFromView(Vec3F& eye, Vec3F& lookAt) const
{
  const Transform& t = ViewTransform();
  eye = t.position;
  ICameraWorld& world = GetCameraWorld();
  float fGround = world.HasTerrain() ? float(world.GroundHeight(MetresToWorld(eye))) * 0.01f : 0.0f;
  float fLen = std::hypot(t.forward.x, t.forward.y);
  float fX = fLen > 0.0f ? t.forward.x / fLen : 0.0f, fY = fLen > 0.0f ? t.forward.y / fLen : 1.0f;
  lookAt = {eye.x + m_fLookatDist * fX, eye.y + m_fLookatDist * fY, fGround};
}

// Fills only the target from the view's present pose, made valid by Normalize; the camera's own
// eye and look-at are left as they are.
void RtsCam::PrepareUnlocking(float fTime)
{
  if (!m_pView)
    return;
  PosLookAtFromView(m_TargetEye, m_TargetLookAt);
  Normalize(m_TargetEye, m_TargetLookAt);
  m_fHandOverTime = fTime;
}

bool RtsCam::IsMoving() const
{
  return m_fHandOverTime > 0.0f || m_fZoomTime > 0.0f || m_fRotationElapsed < m_fRotationDuration;
}

// The same calls read and write, so their order is the stored layout: adding, removing or moving a
// field changes how existing data is read. After the first error the remaining calls are skipped
// and that error is returned.
Corvel::ErrorCategory RtsCam::Persist(Corvel::IPersistStream* pStream)
{
  if (Corvel::ErrorCategory err = FrameController::Persist(pStream))
    return err;
  Corvel::ErrorCategory err = PersistVec3(pStream, m_Eye);
  if (!err) err = PersistVec3(pStream, m_LookAt);
  for (float* pValue : {&m_fLookatDist, &m_fHeight, &m_fMaxHeight, &m_fMinHeight, &m_fHeightInertia, &m_fPendingHeight,
                        &m_fMoveSpeedNormal, &m_fMoveSpeedFast, &m_fDragScale, &m_fRotateSpeed, &m_fLowRotationRadius,
                        &m_fHighRotationRadius})
    if (!err) err = pStream->PersistFloat(*pValue);
  // A local copy, so the live capture flag changes only after everything has been read without
  // error.
  bool bCaptured = m_bMouseCaptured;
  for (bool* pFlag : {&m_bCameraYawRestore, &m_bInvertX, &m_bInvertY, &bCaptured})
    if (!err) err = pStream->PersistBool(*pFlag);
  for (int32_t* pValue : {&m_nLastCursorX, &m_nLastCursorY, &m_nSavedCursorX, &m_nSavedCursorY, &m_nUpDownSpeed})
    if (!err) err = pStream->PersistInt(*pValue);
  if (!err) err = PersistVec3(pStream, m_TargetEye);
  if (!err) err = PersistVec3(pStream, m_TargetLookAt);
  for (float* pValue : {&m_fHandOverTime, &m_fZoomTime, &m_fRotationElapsed, &m_fRotationDuration, &m_fRotationDone,
                        &m_fRotationTotal, &m_fZoom, &m_fZoomTarget, &m_fMinZoom, &m_fMaxZoom})
    if (!err) err = pStream->PersistFloat(*pValue);
  if (err)
    return err;
  if (!pStream->IsWriting()) {
    m_bMouseCaptured = bCaptured;
    // The keys aren't stored; they are looked up again so that the present settings apply.
    ReloadKeys();
  }
  return nullptr;
}

} // namespace Vistra
