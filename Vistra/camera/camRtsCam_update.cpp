// The strategy camera's per-frame motion: scripted glides while locked;
// otherwise turning, scrolling, zoom and height steps, the map border and
// the clearance above the ground.
#include "Vistra/camera/camRtsCam.h"

#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/camera/camWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

using Corvel::Vec3F;

namespace {

constexpr Vec3F kUp{0.0f, 0.0f, 1.0f};
// The order must match m_Keys, since Update fills keys[] by the same index.
enum { kForward, kBack, kLeft, kRight };

// Previous relative mouse position for the editor drag (build thread only).
float s_fPrevMouseX = 0.0f, s_fPrevMouseY = 0.0f;

} // namespace

// The zoom affects only the returned point; m_Eye keeps its unzoomed place, so zoom never builds
// up in the stored position. At zoom 1 the result starts from m_Eye, at 0.7 from 70% of the way
// out from the look-at.
Vec3F RtsCam::ZoomedEye() const
{
  Vec3F e = Corvel::Vec3Add(m_LookAt, Corvel::Vec3Scale(Corvel::Vec3Sub(m_Eye, m_LookAt), m_fZoom));
  if (int32_t(Pelgin::Var::vistra::CameraRTSZoomClip) != 0) {
    e.z = std::fmin(e.z, m_LookAt.z + m_fMaxHeight);
    e.z = std::fmax(e.z, m_LookAt.z + m_fMinHeight);
  }
  ICameraWorld& world = GetCameraWorld();
  if (!world.HasTerrain())
    return e;
  // Ground is sampled under the eye and 4 m to each side, so a steep rise beside the eye lifts it
  // too.
  static const float kOffsets[5][2] = {{-4, 0}, {4, 0}, {0, 4}, {0, -4}, {0, 0}};
  float fTop = -1e30f;
  for (const auto& offset : kOffsets) {
    // The inner max keeps the upper bound from falling below 0 on an empty map, where std::clamp
    // would be undefined.
    int32_t nX = std::clamp(MetresToWorld(e.x + offset[0]), 0, std::max(world.MapWidth() - 1, 0));
    int32_t nY = std::clamp(MetresToWorld(e.y + offset[1]), 0, std::max(world.MapHeight() - 1, 0));
    fTop = std::fmax(fTop, float(world.SampleHeight(Corvel::Point(nX, nY, 0))) * 0.01f);
  }
  e.z = std::fmax(e.z, fTop + 1.0f);
  return e;
}

void RtsCam::ApplyTransform()
{
  ViewTransform().LookAt(m_LookAt, ZoomedEye(), kUp);
}

// Runs only while locked: the map border and the pending height are not applied, and only
// ZoomedEye keeps the drawn eye above the ground.
void RtsCam::PlayScripted(float fDt)
{
  if (m_fHandOverTime != 0.0f) {
    // Moving by the share of the time left gives an even speed. With 2 s left and a 0.5 s frame k
    // is 1/4; next frame it is 1/3 of the remaining 3/4, again 1/4 of the whole. In the last frame
    // k is 1, so the target is met and the time ends at exactly 0.
    float fStep = std::fmin(fDt, m_fHandOverTime), k = fStep / m_fHandOverTime;
    m_Eye = Corvel::Vec3Add(m_Eye, Corvel::Vec3Scale(Corvel::Vec3Sub(m_TargetEye, m_Eye), k));
    m_LookAt = Corvel::Vec3Add(m_LookAt, Corvel::Vec3Scale(Corvel::Vec3Sub(m_TargetLookAt, m_LookAt), k));
    m_fHandOverTime -= fStep;
  }
  // Taken anew from the glided points, so that ApplyHeight and KeepAboveGround go on from this
  // height once unlocked.
  m_fHeight = m_Eye.z - m_LookAt.z;
  if (m_fZoomTime != 0.0f) {
    float fStep = std::fmin(fDt, m_fZoomTime);
    m_fZoom += (m_fZoomTarget - m_fZoom) / m_fZoomTime * fStep;
    m_fZoomTime -= fStep;
  }
  if (m_fRotationDuration > m_fRotationElapsed) {
    float fStep = std::fmin(fDt, m_fRotationDuration - m_fRotationElapsed);
    m_fRotationElapsed += fStep;
    // The angle due by now is worked out from the whole turn, and only its difference from
    // m_fRotationDone is applied. A turn of 2 radians over 4 s stands at 0.5 after 1 s, whatever
    // the frame lengths were.
    float fAngle = m_fRotationTotal / m_fRotationDuration * m_fRotationElapsed;
    Vec3F lookAt;
    RotateYaw(fAngle - m_fRotationDone, m_Eye, lookAt);
    m_fRotationDone = fAngle;
  }
  ApplyTransform();
}

// Vertical mouse movement shifts the camera along its ground direction, horizontal movement across
// it. k scales that direction to m_fDragScale metres, so a mouse change of 0.1 at scale 25 moves
// 2.5 m. Eye and look-at shift alike, which keeps angle and distance.
void RtsCam::EditorDrag(float fMx, float fMy)
{
  float fDx = m_LookAt.x - m_Eye.x, fDy = m_LookAt.y - m_Eye.y, fLen = std::hypot(fDx, fDy);
  // An eye straight above the look-at has no ground direction, and k would divide by zero.
  if (fLen == 0.0f)
    return;
  float k = m_fDragScale / fLen, fDdx = fMx - s_fPrevMouseX, fDdy = fMy - s_fPrevMouseY;
  float fMoveX = k * (fDdy * fDx + fDdx * fDy), fMoveY = k * (fDdy * fDy - fDdx * fDx);
  m_Eye.x += fMoveX;
  m_Eye.y += fMoveY;
  m_LookAt.x += fMoveX;
  m_LookAt.y += fMoveY;
}

void RtsCam::TurnWithMouse(float fDt, float fMx, float fMy, const bool keys[4])
{
  ICameraWorld& world = GetCameraWorld();
  // The caller read fMx and fMy before this line. Putting the cursor back and reading again gives
  // the rest position, and the difference is this frame's movement. The cursor therefore never
  // runs into a screen edge while turning.
  world.SetCursorClientPos(m_nLastCursorX, m_nLastCursorY);
  float fCx, fCy;
  world.GetMouseRelPos(fCx, fCy);
  world.SetCursorHidden(true);
  // The mouse part is a distance already covered and takes no fDt; the keys below are a rate and
  // need it. The sum only becomes pending height, which ApplyHeight carries out later in the same
  // Update.
  float fHeight = (fCy - fMy) * m_fMoveSpeedNormal;
  if (keys[kForward]) fHeight += m_fMoveSpeedNormal * fDt * 3.0f;
  if (keys[kBack]) fHeight -= m_fMoveSpeedNormal * fDt * 3.0f;
  m_fPendingHeight += m_bInvertY ? -fHeight : fHeight;
  float fYaw = (fCx - fMx) * m_fRotateSpeed;
  if (keys[kLeft]) fYaw += m_fRotateSpeed * fDt * 3.0f;
  if (keys[kRight]) fYaw -= m_fRotateSpeed * fDt * 3.0f;
  Rotate(m_bInvertX ? -fYaw : fYaw, 0.0f);
}

void RtsCam::Scroll(float fDt, float fMx, float fMy, bool bFast, bool bAlt, const bool keys[4],
                    const PadInput& pads)
{
  if (m_bCameraYawRestore && m_Eye.x != m_LookAt.x) {
    float fDx = m_Eye.x - m_LookAt.x, fDy = m_Eye.y - m_LookAt.y, r = std::hypot(fDx, fDy);
    // The angle is 0 when the eye lies on the negative y side of the look-at. The yaw moves
    // towards that at four times the turn speed, and the fmin and fmax stop it at 0 so that it
    // cannot swing past. With speed 3 and a 0.1 s frame, 1.5 radians become 0.3.
    float a = std::atan2(fDx, -fDy), fStep = m_fRotateSpeed * fDt * 4.0f;
    a = a < 0.0f ? std::fmin(a + fStep, 0.0f) : std::fmax(a - fStep, 0.0f);
    m_Eye.x = m_LookAt.x + std::sin(a) * r;
    m_Eye.y = m_LookAt.y - std::cos(a) * r;
  }
  bool bEditor = GetCameraWorld().IsEditorActive();
  float fSpeed = bFast && bAlt && bEditor ? m_fMoveSpeedFast * 2.0f : bFast ? m_fMoveSpeedFast : m_fMoveSpeedNormal;
  // The scroll grows with height and zoom so that the ground passes at a similar pace on screen.
  // At zoom 1 and minimum height it is fSpeed itself; at height 40, minimum 20 and speed 40 it is
  // 80 m/s.
  float s = (m_fZoom + 1.0f) / m_fMinHeight * m_fHeight * fSpeed * fDt * 0.5f;
  const Transform& t = ViewTransform();
  // The view's right and up axes are stretched to unit length on the ground. Up serves as forward
  // because it still has a ground part when the camera looks steeply down. An axis with no ground
  // part becomes zero instead of dividing by zero.
  float fRightLen = std::hypot(t.right.x, t.right.y), fUpLen = std::hypot(t.up.x, t.up.y);
  Vec3F r = fRightLen > 0.0f ? Corvel::Vec3Scale(t.right, 1.0f / fRightLen) : Vec3F{};
  Vec3F f = fUpLen > 0.0f ? Corvel::Vec3Scale(t.up, 1.0f / fUpLen) : Vec3F{};
  Vec3F move;
  // This setting covers the scroll keys as well as the screen edges; the pad below scrolls
  // regardless.
  if (int32_t(Pelgin::Var::vistra::CameraRTSDisableMouseScroll) == 0) {
    if (fMx < -0.975f || keys[kLeft])
      move = Corvel::Vec3Scale(r, -s);
    else if (fMx > 0.975f || keys[kRight])
      move = Corvel::Vec3Scale(r, s);
    if (fMy < -0.975f || keys[kForward]) {
      move.x += f.x * s;
      move.y += f.y * s;
    } else if (fMy > 0.975f || keys[kBack]) {
      move.x -= f.x * s;
      move.y -= f.y * s;
    }
  }
  Vec3F pad = PadScroll(pads, fDt, r, f);
  move.x += pad.x;
  move.y += pad.y;
  m_Eye.x += move.x;
  m_Eye.y += move.y;
  m_LookAt.x += move.x;
  m_LookAt.y += move.y;
}

// True when the step zoomed in (so that relative zoom keeps the cursor's point).
bool RtsCam::ApplyWheel()
{
  if (int32_t(Pelgin::Var::vistra::CameraRTSZoomingMode) == 0) {
    // One exchange takes the whole amount, so a notch added meanwhile stays.
    m_fPendingHeight += float(s_nZoomAccumulator.exchange(0, std::memory_order_relaxed)) * 0.03f;
    return false;
  }
  // Each frame takes half of what is left, so a notch fades out smoothly: 120 gives steps of 60,
  // 30, 15, 7 and so on. A rest of 1 halves to 0 and simply stays. The clamp keeps z below 0.5 and
  // so 1 - z well away from zero.
  int32_t w = std::clamp(s_nZoomAccumulator.load(std::memory_order_relaxed), -999, 999), h = w / 2;
  // Subtracting the part used, instead of storing the rest, keeps steps that another thread adds
  // after the load.
  s_nZoomAccumulator.fetch_sub(h, std::memory_order_relaxed);
  float z = float(h) * 0.001f;
  // The two forms are inverses, so equal steps in and out cancel: h of -200 multiplies by 0.8, h
  // of 200 by 1.25.
  m_fZoom *= h < 0 ? 1.0f + z : 1.0f + z / (1.0f - z);
  return h < 0;
}

void RtsCam::ApplyHeight(float fDt, bool bQuick)
{
  // Outside the limits the pending height is replaced by the exact way back, which discards any
  // other height request. The test comes before the step, so a step past a limit is drawn back
  // from the next frame on.
  if (m_fHeight < m_fMinHeight)
    m_fPendingHeight = m_fMinHeight - m_fHeight;
  else if (m_fHeight > m_fMaxHeight)
    m_fPendingHeight = m_fMaxHeight - m_fHeight;
  // The eased step takes a share of the rest: 4 m pending, inertia 4 and a 0.05 s frame move 0.8
  // m. The cap of 1 prevents overshooting in long frames.
  float fStep = bQuick ? m_fPendingHeight : m_fPendingHeight * std::fmin(1.0f, m_fHeightInertia * fDt);
  m_fPendingHeight -= fStep;
  m_Eye.z += fStep;
  m_LookAt.z += fStep;
  m_fHeight += fStep;
}

// The border and the clearance need the ground; without a terrain the
// camera keeps its height rather than climbing each frame.
void RtsCam::KeepAboveGround(float fDt)
{
  ICameraWorld& world = GetCameraWorld();
  if (world.HasTerrain()) {
    // Clamping comes first, because the ground must be sampled under the eye's final place.
    ClampToMap(m_Eye, m_LookAt);
    float fGround = float(world.GroundHeight(MetresToWorld(m_Eye))) * 0.01f;
    float c = m_Eye.z - fGround;
    // The clearance is forced into a band around m_fHeight at once and then eased towards it. At
    // height 40 over ground that leaves only 25 m, it jumps to 30, and with k of 0.2 goes on to
    // 32.
    c = std::fmin(std::fmax(c, std::fmax(m_fHeight - 10.0f, 0.5f)), m_fHeight + 20.0f);
    float k = std::fmin(1.0f, m_fHeightInertia * fDt);
    m_Eye.z = fGround + c + (m_fHeight - c) * k;
    // Keeps the rule that m_fHeight is the eye's height above the look-at.
    m_LookAt.z = m_Eye.z - m_fHeight;
  }
  // Looking straight down would make the view direction parallel to kUp and leave the sideways
  // axis undefined; 3 mm are enough to avoid that.
  if (m_LookAt.x == m_Eye.x && m_LookAt.y == m_Eye.y)
    m_LookAt.y += 0.003f;
}

// Needs the new zoom already applied to the view, so that the cursor now picks a different ground
// point. Shifting eye and look-at by the difference brings the earlier point back under the
// cursor, and the transform is then applied again.
void RtsCam::RelativeZoom(const Corvel::Point& before)
{
  Corvel::Point after;
  if (!GetCameraWorld().CursorWorldPoint(after))
    return;
  Corvel::Point d = ClampToCameraBorder(before) - ClampToCameraBorder(after);
  m_Eye.x += float(d.x) * 0.01f;
  m_Eye.y += float(d.y) * 0.01f;
  m_LookAt.x += float(d.x) * 0.01f;
  m_LookAt.y += float(d.y) * 0.01f;
  ApplyTransform();
}

void RtsCam::Update(float fDt)
{
  if (!m_pView)
    return;
  Transform& t = ViewTransform();
  if (std::isnan(t.position.x))
    t.position = Vec3F{};
  ICameraWorld& world = GetCameraWorld();
  // A locked camera takes no input: a running mouse capture is given up, the cursor returns to its
  // saved place, and only the script's glides move the view.
  if (m_bLocked) {
    if (m_bMouseCaptured) {
      world.SetCursorClientPos(m_nSavedCursorX, m_nSavedCursorY);
      world.SetCursorHidden(false);
      m_bMouseCaptured = false;
    }
    PlayScripted(fDt);
    return;
  }
  // Tested after the locked branch, so scripted glides play on while the window is inactive.
  if (!world.IsWindowActive())
    return;
  bool bEditor = world.IsEditorActive();
  bool bKeysAllowed = !Pelgin::Var::ui::LuaKeyboardFocus && !bEditor;
  bool bAlt = world.IsKeyDown(0x12), bFast = world.IsKeyDown(0x11), bShift = world.IsKeyDown(0x10);
  bool keys[4];
  for (int i = 0; i < 4; ++i)
    keys[i] = bKeysAllowed && world.IsKeyDown(m_Keys[i]) && !bShift;
  // Pad 0's left-thumb button turns like the middle mouse button.
  if (world.IsMiddleButtonDown() || (world.HasPadService() && world.IsPadButtonHeld(0, 0x0040))) {
    // Setting both flags keeps the capture through the release test below, in the editor too, and
    // makes ApplyHeight carry out the height at once.
    SetMouseCapture(true);
    bFast = bAlt = true;
  }
  if (bEditor)
    bAlt = bAlt && bFast;
  if (m_bMouseCaptured && !bAlt)
    SetMouseCapture(false);
  // Must be read before TurnWithMouse moves the cursor.
  float fMx, fMy;
  world.GetMouseRelPos(fMx, fMy);
  PadInput pads = ReadPads(fDt);
  PadTurn(pads, fDt);
  if (world.IsKeyDown(0x20) && world.IsLeftButtonDown() && bEditor)
    EditorDrag(fMx, fMy);
  else if (m_bMouseCaptured)
    TurnWithMouse(fDt, fMx, fMy, keys);
  else
    Scroll(fDt, fMx, fMy, bFast, bAlt, keys, pads);
  // Stored every frame, dragging or not, so that a drag starts from the last frame's position and
  // does not jump.
  s_fPrevMouseX = fMx;
  s_fPrevMouseY = fMy;
  Corvel::Point before;
  // ApplyWheel stands first because it has to run every frame. The cursor's point is then picked
  // while the view still has the old zoom, and only if it is needed.
  bool bRelative = ApplyWheel() && int32_t(Pelgin::Var::vistra::CameraRTSRelativeZoomingMode) != 0 &&
                   world.CursorWorldPoint(before);
  // Comes before the zoom limits so that they cover both the wheel's and the pad's zoom.
  PadHeight(pads, fDt);
  if (int32_t(Pelgin::Var::vistra::CameraRTSZoomingMode) != 0)
    m_fZoom = m_fZoom < m_fMinZoom ? m_fMinZoom : m_fZoom > m_fMaxZoom ? m_fMaxZoom : m_fZoom;
  ApplyHeight(fDt, bFast || bAlt);
  KeepAboveGround(fDt);
  ApplyTransform();
  if (bRelative)
    RelativeZoom(before);
}

} // namespace Vistra
