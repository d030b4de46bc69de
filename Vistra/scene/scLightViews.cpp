// Light cameras: spot lights, point-light cube faces and box lights.
#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scLightGather.h"

namespace Vistra::Lights {

namespace {

namespace Var = Pelgin::Var::vistra;

const Corvel::Vec3F kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// The axes go into the columns and the turned eye into the last row, for row vectors: a world
// point comes out as its distances along right, up and forward from the eye. The axes must be
// orthonormal, since SetupBoxShadowView relies on this matrix to carry planes back to the world.
Corvel::Mat4F ViewFromAxes(const Corvel::Vec3F& eye, const Corvel::Vec3F& r, const Corvel::Vec3F& u,
                           const Corvel::Vec3F& f)
{
  Corvel::Mat4F m = Corvel::Mat4Identity();
  const Corvel::Vec3F* axes[3] = {&r, &u, &f};
  for (int c = 0; c < 3; ++c) {
    m.m[0][c] = axes[c]->x;
    m.m[1][c] = axes[c]->y;
    m.m[2][c] = axes[c]->z;
    m.m[3][c] = -Corvel::Vec3Dot(*axes[c], eye);
  }
  return m;
}

// A spot or box light looks down its turned -z axis.
void SpotAxes(const LightRecord& r, LightShadowView& v)
{
  Corvel::Mat4F turn = Corvel::Mat4RotationAxis(r.m_dir, r.m_dirW);
  v.right = Corvel::Vec3TransformNormal({1.0f, 0.0f, 0.0f}, turn);
  v.up = Corvel::Vec3TransformNormal({0.0f, -1.0f, 0.0f}, turn);
  v.forward = Corvel::Vec3TransformNormal({0.0f, 0.0f, -1.0f}, turn);
}

// Faces come in pairs per axis, the even one looking down the negative side. Face 0 looks along -x
// with right = y and up = -z; face 5 looks along +z with right = x and up = y. Faces 4 and 5 are
// thus the vertical ones, 0 to 3 the level ones.
void CubeFaceAxes(int32_t f, LightShadowView& v)
{
  const Corvel::Vec3F& e = kAxes[f / 2];
  v.forward = f % 2 == 0 ? Corvel::Vec3Scale(e, -1.0f) : e;
  v.right = kAxes[(f / 2 + 1) % 3];
  v.up = Corvel::Vec3Cross(v.forward, v.right);
}

// Depth runs linearly from 0 at the near plane to 1 at the far one.
Corvel::Mat4F LinearDepthProjection(float fFov, float fNear, float fFar)
{
  // Dividing the two depth terms by the far distance leaves clip z = (z - near) / (far - near)
  // before the division by w. With near 1 and far 5, a point at depth 3 gets 0.5. The x, y and w
  // terms stay those of the usual projection.
  Corvel::Mat4F p = Corvel::Mat4PerspectiveFovLH(fFov, 1.0f, fNear, fFar);
  p.m[2][2] /= fFar;
  p.m[3][2] /= fFar;
  return p;
}

// The main view's planes join when the light stands inside its frustum.
void ClipToMainView(const LightEye& eye, const LightRecord& r, ClipVolume& volume)
{
  if (!Var::LightShadowFrustumClip || !eye.pVolume)
    return;
  Corvel::Vec4F p = Corvel::Vec4Transform({r.m_pos.x, r.m_pos.y, r.m_pos.z, 1.0f}, eye.viewProj);
  // A light in the plane of the eye has no usable projection, and the divisions below would blow
  // up.
  if (std::fabs(p.w) <= 0.00001f)
    return;
  float x = p.x / p.w, y = p.y / p.w, z = p.z / p.w;
  // The planes join all together or not at all, so a volume that is nearly full keeps only its own
  // planes.
  if (x > -1.0f && x < 1.0f && y > -1.0f && y < 1.0f && z >= 0.0f && z < 1.0f &&
      volume.m_uCount + eye.pVolume->m_uCount <= ClipVolume::kMaxPlanes)
    volume.AppendPlanes(*eye.pVolume);
}

} // namespace

// Adds up to eight planes that touch the sphere of radius fFar around the light, facing back to
// it. They trim the frustum's edges and corners, which reach past the light's range: at 90 degrees
// a corner lies at about 1.73 times the far distance. The view's axes and camera position must be
// set before.
void AddLightFrustumPlanes(ClipVolume& volume, const LightShadowView& view, float fFar)
{
  static const float kDirs[8][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  int32_t nPlanes = std::min(std::max(int32_t(Var::LightAdditionalFrustumPlanes), 0), 8);
  const Corvel::Vec3F& eye = view.camera.m_Transform.position;
  for (int32_t k = 0; k < nPlanes && volume.m_uCount < ClipVolume::kMaxPlanes; ++k) {
    Corvel::Vec3F n = Corvel::Vec3Sub(
      Corvel::Vec3Add(Corvel::Vec3Scale(view.right, kDirs[k][0]), Corvel::Vec3Scale(view.up, kDirs[k][1])),
      view.forward);
    // The first four directions lean to one side and give a squared length of 2, the last four
    // lean to a corner and give 3.
    float fSq = Corvel::Vec3Dot(n, n);
    n = fSq > 1e-9f ? Corvel::Vec3Scale(n, 1.0f / std::sqrt(fSq)) : Corvel::Vec3F{};
    Corvel::Vec3F at = Corvel::Vec3Sub(eye, Corvel::Vec3Scale(n, fFar));
    volume.AddPlane({n.x, n.y, n.z, -Corvel::Vec3Dot(n, at)});
  }
}

// Fills one view of a point or spot light; nFace picks the cube face and does not turn a spot
// light. The axes come first, because the matrices and the extra planes are built from them, and
// the main view's planes come last, into whatever room is left.
void SetupPerspectiveShadowView(const LightEye& eye, LightShadowView& v, const VisibleLight& entry, int32_t nFace)
{
  const LightRecord& r = entry.light;
  bool bSpot = (r.m_flags & kTypeMask) == eLightTypeSpot;
  v.bUsed = true;
  v.nFace = nFace;
  if (bSpot)
    SpotAxes(r, v);
  else
    CubeFaceAxes(nFace, v);
  float fFov = bSpot ? r.m_coneAngle : 1.5707964f;
  // The far plane is kept at least 0.01 beyond the near one, since the projection divides by their
  // difference; a tiny radius would otherwise break it.
  float fNear = Var::LightShadowNearZ, fFar = std::max(r.m_radius, fNear + 0.01f);
  Camera& c = v.camera;
  c.m_Transform.position = r.m_pos;
  c.m_fFovY = c.m_fFovX = fFov;
  c.m_fAspect = 1.0f;
  c.m_fNearZ = fNear;
  c.m_fFarZ = fFar;
  c.m_View = ViewFromAxes(r.m_pos, v.right, v.up, v.forward);
  c.m_Projection = Corvel::Mat4PerspectiveFovLH(fFov, 1.0f, fNear, fFar);
  v.lightView = c.m_View;
  // The camera keeps the ordinary projection while lightProj has the linear depth, so the two must
  // not be swapped.
  v.lightProj = LinearDepthProjection(fFov, fNear, fFar);
  v.volume.BuildFrustum(c);
  AddLightFrustumPlanes(v.volume, v, fFar);
  v.volume.m_SphereCentre = r.m_pos;
  v.volume.m_fSphereRadius = r.m_radius;
  ClipToMainView(eye, r, v.volume);
}

void SetupBoxShadowView(LightShadowView& v, const VisibleLight& entry)
{
  const LightRecord& r = entry.light;
  v.bUsed = true;
  v.nFace = 0;
  SpotAxes(r, v);
  float w = r.m_boxSize.x, d = r.m_boxSize.y, h = r.m_boxSize.z;
  Camera& c = v.camera;
  c.m_Transform.position = r.m_pos;
  c.m_fFovY = c.m_fFovX = 0.1f;
  c.m_fAspect = 1.0f;
  c.m_fNearZ = 0.0f;
  c.m_fFarZ = h;
  c.m_View = v.lightView = ViewFromAxes(r.m_pos, v.right, v.up, v.forward);
  // The projection is a plain scale without perspective: width 4 maps x = 2 to 1, and height 10
  // maps z = 5 to 0.5. A size of zero or less scales by 1 and avoids a division by zero.
  c.m_Projection = v.lightProj = Corvel::Mat4Scaling(w > 0 ? 2.0f / w : 1.0f, d > 0 ? 2.0f / d : 1.0f,
                                                     h > 0 ? 1.0f / h : 1.0f);
  // The planes face inwards in light space, where the box runs from the light at z = 0 to z = h
  // and is centred on the axis in x and y.
  const Corvel::PlaneF local[6] = {{0, 0, 1, 0},         {0, 0, -1, h},        {1, 0, 0, w * 0.5f},
                                   {-1, 0, 0, w * 0.5f}, {0, -1, 0, d * 0.5f}, {0, 1, 0, d * 0.5f}};
  // Planes transform by the inverse transpose of the point matrix. Points go to the world by the
  // inverse of the view, so the two inverses cancel and the transposed view is left.
  Corvel::Mat4F toWorld = Corvel::Mat4Transpose(v.lightView);
  v.volume.Clear();
  for (const Corvel::PlaneF& p : local)
    v.volume.AddPlane(Corvel::PlaneTransform(Corvel::PlaneNormalize(p), toWorld));
}

} // namespace Vistra::Lights
