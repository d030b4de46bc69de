// Camera matrices and the conversions between world points and the screen.
#include "Vistra/frame/frCamera.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/os/osWindow.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using Corvel::Vec3F;

namespace {

// Metres along the forward axis. A point nearer to the eye plane than this, or behind it, is
// refused before projection, which keeps the perspective divide away from zero and negative
// depths.
constexpr float kBehindLimit = 0.0001f;

// World points are integers in 1/100 m, so x = 250 becomes 2.5; the camera's position and planes
// are in metres already.
Vec3F ToMetres(const Corvel::Point& pt)
{
  return {float(pt.x) * 0.01f, float(pt.y) * 0.01f, float(pt.z) * 0.01f};
}

// World to view from the orientation rows and the eye.
Corvel::Mat4F ViewFromRows(const Vec3F& right, const Vec3F& up, const Vec3F& forward, const Vec3F& eye, float fScale)
{
  // Points are row vectors, so the rows are written as columns: that transpose undoes the
  // rotation. The last row then brings the eye to the origin. With scale 1, an eye at z = 5
  // looking along +z gives m[3][2] = -5, and a point at z = 8 gets view depth 3.
  Corvel::Mat4F out = Corvel::Mat4Identity();
  const Vec3F rows[3] = {right, up, forward};
  for (int c = 0; c < 3; ++c) {
    out.m[0][c] = rows[c].x * fScale;
    out.m[1][c] = rows[c].y * fScale;
    out.m[2][c] = rows[c].z * fScale;
    out.m[3][c] = -Corvel::Vec3Dot(rows[c], eye);
  }
  return out;
}

} // namespace

void Transform::LookAt(const Vec3F& target, const Vec3F& eye, const Vec3F& upHint)
{
  // Each step needs the one before. Up needs no normalizing, being the cross product of two
  // perpendicular unit vectors. The hint must not be parallel to the view direction, or the cross
  // product for right is zero.
  forward = Corvel::Vec3Normalize(Corvel::Vec3Sub(target, eye));
  right = Corvel::Vec3Normalize(Corvel::Vec3Cross(upHint, forward));
  up = Corvel::Vec3Cross(forward, right);
  position = eye;
}

Corvel::Mat4F Transform::ToMatrix(bool bSkipScale) const
{
  float f = (bSkipScale || fScale == 1.0f) ? 1.0f : fScale;
  const Vec3F rows[4] = {Corvel::Vec3Scale(right, f), Corvel::Vec3Scale(up, f), Corvel::Vec3Scale(forward, f),
                         position};
  Corvel::Mat4F out;
  for (int r = 0; r < 4; ++r) {
    out.m[r][0] = rows[r].x;
    out.m[r][1] = rows[r].y;
    out.m[r][2] = rows[r].z;
  }
  out.m[3][3] = 1.0f;
  return out;
}

void Transform::FromMatrix(const Corvel::Mat4F& m)
{
  // Only the first row is measured, so the scale must be uniform. A first row of (0, 2, 0) gives
  // fScale 2, and all three rows are then multiplied by 0.5.
  double x = m.m[0][0], y = m.m[0][1], z = m.m[0][2];
  double dScale = std::sqrt(x * x + y * y + z * z);
  fScale = float(dScale);
  // Nearly unit rows are kept bit for bit so that a round trip is exact.
  float f = std::fabs(dScale - 1.0) < 0.00001 ? 1.0f : 1.0f / fScale;
  Vec3F* rows[3] = {&right, &up, &forward};
  for (int r = 0; r < 3; ++r)
    *rows[r] = Corvel::Vec3Scale({m.m[r][0], m.m[r][1], m.m[r][2]}, f);
  position = {m.m[3][0], m.m[3][1], m.m[3][2]};
}

Orientation3 Transform::GetOrientation(const Corvel::Mat4F& m)
{
  // Copies the rows with any scale still in them and drops the position; OrientationToMatrix gives
  // back a matrix with a zero position.
  Orientation3 o;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      o.m[r][c] = m.m[r][c];
  return o;
}

Corvel::Mat4F Transform::OrientationToMatrix(const Orientation3& o)
{
  Corvel::Mat4F out = Corvel::Mat4Identity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out.m[r][c] = o.m[r][c];
  return out;
}

Corvel::ErrorCategory Transform::Persist(Corvel::IPersistStream* pStream)
{
  // The order of the groups is the stored layout, so changing it would misread existing data.
  // Groups before a failing one have already been through the stream.
  Vec3F* groups[4] = {&right, &up, &forward, &position};
  for (Vec3F* g : groups) {
    Corvel::ErrorCategory pError = pStream->PersistFloat(g->x);
    pStream->PersistFloat(g->y);
    pStream->PersistFloat(g->z);
    if (pError)
      return pError;
  }
  return pStream->PersistFloat(fScale);
}

void Camera::Init()
{
  *this = Camera();
  // The NaN spreads through the dot products into the whole translation row of m_View, so the view
  // is unusable until a position is set and UpdateMatrices runs again. m_ViewRotation takes no
  // position and stays valid.
  m_Transform.position = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
  UpdateMatrices();
}

void Camera::UpdateMatrices()
{
  const Transform& t = m_Transform;
  // A NaN scale counts as not 1.
  float fInverseScale = t.fScale == 1.0f ? 1.0f : 1.0f / t.fScale;
  m_View = ViewFromRows(t.right, t.up, t.forward, t.position, fInverseScale);
  // Eye at the origin and scale 1: directions only, whatever the camera's place or scale.
  m_ViewRotation = ViewFromRows(t.right, t.up, t.forward, Vec3F{}, 1.0f);
  Corvel::Mat4F base;
  if (Pelgin::Var::vistra::Ortho == 0) {
    base = Corvel::Mat4PerspectiveFovLH(m_fFovY, m_fAspect, m_fNearZ, m_fFarZ);
  } else {
    float fWidth = float(Pelgin::Var::vistra::OrthoX) * 0.01f;
    base = Corvel::Mat4OrthoLH(fWidth, m_fAspect * fWidth, m_fNearZ, m_fFarZ);
  }
  // Multiplying after the projection adds offset times w, which the divide by w turns into the
  // same shift at every depth. An m_fOffsetX of 0.5 moves the picture by a quarter of the screen
  // width, as clip space is 2 wide.
  m_Projection = Corvel::Mat4Multiply(base, Corvel::Mat4Translation(m_fOffsetX, m_fOffsetY, 0.0f));
  m_ProjectionCopy = m_Projection;
}

void Camera::SetHorizontalFov(float fFovX)
{
  // Set the aspect first, as it is used here. A fovX of 90 degrees at aspect 2 gives 2 atan(1 /
  // 2), about 53 degrees. A later UpdateAspect keeps fovY and derives fovX anew.
  m_fFovX = fFovX;
  m_fFovY = 2.0f * std::atan(std::tan(fFovX * 0.5f) / m_fAspect);
}

void Camera::UpdateAspect(const Corvel::Box& viewport, const AspectTargets& t)
{
  // An inverted box is clamped to zero and so counts as empty.
  float fW = float(std::max(viewport.max.x - viewport.min.x, 0));
  float fH = float(std::max(viewport.max.y - viewport.min.y, 0));
  // Without a back buffer (or a scene target) there is nothing to correct
  // by; the aspect then stays as it is rather than becoming infinite.
  bool bBack = t.nBackWidth > 0 && t.nBackHeight > 0;
  bool bScene = t.nSceneWidth > 0 && t.nSceneHeight > 0;
  if (fW * fH == 0.0f) {
    if (bBack)
      m_fAspect = float(t.nBackWidth) / float(t.nBackHeight);
  } else if (bBack && bScene) {
    // The scene target is stretched over the back buffer, so the viewport's proportion is
    // multiplied by back aspect over scene aspect. A 1000 x 1000 scene on a 2000 x 1000 back
    // buffer gives 2, and a square viewport then gets aspect 2. The products are taken in float,
    // where they can't overflow an int32_t.
    float fCorrection = float(t.nSceneHeight) * float(t.nBackWidth) / (float(t.nSceneWidth) * float(t.nBackHeight));
    m_fAspect = fCorrection * (fW / fH);
  } else {
    m_fAspect = fW / fH;
  }
  m_fFovX = 2.0f * std::atan(std::tan(m_fFovY * 0.5f) * m_fAspect);
}

void Camera::UpdateAspect(const Corvel::Box& viewport)
{
  // Scripts fit their cameras on their own thread: the sizes are the copy
  // the render thread keeps for them, not its target table.
  AspectTargets t;
  // Without a device the sizes stay 0, so the viewport's own proportion is used, or the old aspect
  // for an empty box.
  if (RenderDevice* pDevice = RenderDevice::GetCurrent())
    pDevice->GetFitSizes(t.nBackWidth, t.nBackHeight, t.nSceneWidth, t.nSceneHeight);
  UpdateAspect(viewport, t);
}

Corvel::ViewportF Camera::Viewport(int32_t nWidth, int32_t nHeight) const
{
  // Depth runs from near to far instead of 0 to 1; ProjectWith's comparison with m_fNearZ and
  // Unproject's middle depth both rely on this.
  return {0.0f, 0.0f, float(nWidth), float(nHeight), m_fNearZ, m_fFarZ};
}

bool Camera::ProjectWith(const Vec3F& p, const Corvel::Mat4F& view, int32_t nWidth, int32_t nHeight, int32_t& nX,
                         int32_t& nY) const
{
  // nX and nY are written even when the answer is false for a point not beyond the near plane.
  // Truncation goes towards zero, so -0.5 becomes pixel 0.
  Vec3F screen = Corvel::Vec3Project(p, Viewport(nWidth, nHeight), m_Projection, view, Corvel::Mat4Identity());
  nX = Corvel::TruncToInt32(screen.x);
  nY = Corvel::TruncToInt32(screen.y);
  return screen.z > m_fNearZ;
}

bool Camera::GameToScreen(const Corvel::Point& pt, int32_t nWidth, int32_t nHeight, int32_t& nX, int32_t& nY) const
{
  Vec3F p = ToMetres(pt);
  // Must come before the projection: dividing by a negative depth would mirror a point behind the
  // eye onto the screen.
  if (Corvel::Vec3Dot(m_Transform.forward, Corvel::Vec3Sub(p, m_Transform.position)) < kBehindLimit)
    return false;
  return ProjectWith(p, m_View, nWidth, nHeight, nX, nY);
}

bool Camera::GameToScreen(const Corvel::Point& pt, int32_t& nX, int32_t& nY) const
{
  Corvel::OS::Window::Rect client;
  if (!Corvel::OS::Window::GetClientRect(client))
    client = {};
  return GameToScreen(pt, client.Width(), client.Height(), nX, nY);
}

bool Camera::GameToScreenFrom(const Corvel::Point& eye, const Corvel::Point& pt, int32_t nWidth, int32_t nHeight,
                              int32_t& nX, int32_t& nY) const
{
  Vec3F p = ToMetres(pt), e = ToMetres(eye);
  Vec3F forward = Corvel::Vec3Normalize(m_Transform.forward);
  if (Corvel::Vec3Dot(forward, Corvel::Vec3Sub(p, e)) < kBehindLimit)
    return false;
  // Horizontal and perpendicular to forward, which removes the roll: forward (1, 0, 0) gives right
  // (0, 1, 0) and up (0, 0, 1). Forward must not be vertical, or right has no length.
  Vec3F right = Corvel::Vec3Normalize({-forward.y, forward.x, 0.0f});
  Vec3F up = Corvel::Vec3Cross(forward, right);
  return ProjectWith(p, ViewFromRows(right, up, forward, e, 1.0f), nWidth, nHeight, nX, nY);
}

Vec3F Camera::Unproject(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight) const
{
  // Halfway in screen depth is not halfway in distance. In perspective with near 1 and far 2047
  // the depth is 1024, yet the point lies only about 2 m ahead, so the result serves best as a
  // direction from the eye.
  Vec3F screen{float(nX), float(nY), (m_fNearZ + m_fFarZ) * 0.5f};
  return Corvel::Vec3Unproject(screen, Viewport(nWidth, nHeight), m_Projection, m_View, Corvel::Mat4Identity());
}

Corvel::Point Camera::GetEyePoint() const
{
  return ToWorldPoint(m_Transform.position);
}

int32_t ToWorldUnits(float fMetres)
{
  // The 0.1 keeps float error from costing a unit on positive values: 28.99999 becomes 29, not 28.
  return Corvel::TruncToInt32(fMetres * 100.0f + 0.1f);
}

Corvel::Point ToWorldPoint(const Vec3F& metres)
{
  return {ToWorldUnits(metres.x), ToWorldUnits(metres.y), ToWorldUnits(metres.z)};
}

} // namespace Vistra
