// Shadow cascade spheres, snapped light projections and caster volumes.
#include "Vistra/frame/frShadowProjection.h"

#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frClipVolume.h"

namespace Vistra {

using Corvel::Mat4F;
using Corvel::PlaneF;
using Corvel::Vec3F;

namespace {

// Box space back to the world; a singular matrix is taken as the identity
// rather than scattering garbage through the cascade.
Mat4F BoxToWorld(const Mat4F& toBox)
{
  Mat4F inv;
  return Corvel::Mat4Inverse(toBox, inv) ? inv : Corvel::Mat4Identity();
}

Vec3F Lerp3(const BoxF& box, float tx, float ty, float tz)
{
  return {box.min.x * (1.0f - tx) + box.max.x * tx, box.min.y * (1.0f - ty) + box.max.y * ty,
          box.min.z * (1.0f - tz) + box.max.z * tz};
}

// Moves the projection by less than a texel so that the world origin, and
// with it every world point, lands on the same texel grid in every frame;
// depths land on multiples of 1/255.
void SnapToTexels(const Mat4F& view, Mat4F& projection, int32_t nMapSize)
{
  Mat4F vp = Corvel::Mat4Multiply(view, projection);
  Corvel::Vec4F o = Corvel::Vec4Transform({0.0f, 0.0f, 0.0f, 1.0f}, vp);
  float h = float(nMapSize) * 0.5f;
  float px = o.x * h, py = o.y * h, pz = o.z * 255.0f;
  projection.m[3][0] -= (px - std::floor(px)) / h;
  projection.m[3][1] -= (py - std::floor(py)) / h;
  projection.m[3][2] -= (pz - std::floor(pz)) * 0.00392156862745098f;
}

// The unit-cube corners in the order the edge table names them, then the centre.
constexpr float kCubePoints[9][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 1},
                                     {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0.5f, 0.5f, 0.5f}};

// Each edge by the bits of its two faces and its two points.
struct CubeEdge
{
  uint32_t uFaces;
  int nFirst, nSecond;
};
constexpr CubeEdge kCubeEdges[12] = {{5, 2, 6},  {9, 3, 7},   {17, 6, 7}, {33, 2, 3}, {6, 1, 5},  {10, 0, 4},
                                     {18, 4, 5}, {34, 0, 1},  {20, 5, 6}, {36, 1, 2}, {24, 4, 7}, {40, 0, 3}};

// Appends the faces whose inward normals look towards the light; answers their bits.
uint32_t AddLitFaces(const Mat4F& toBox, const BoxF& box, const Vec3F& lightDir, ClipVolume& volume)
{
  const PlaneF faces[6] = {{-1, 0, 0, box.max.x}, {1, 0, 0, -box.min.x}, {0, -1, 0, box.max.y},
                           {0, 1, 0, -box.min.y}, {0, 0, -1, box.max.z}, {0, 0, 1, -box.min.z}};
  Mat4F toWorld = Corvel::Mat4Transpose(toBox);
  uint32_t uFacing = 0;
  for (int f = 0; f < 6; ++f) {
    PlaneF p = Corvel::PlaneNormalize(Corvel::PlaneTransform(faces[f], toWorld));
    if (p.a * lightDir.x + p.b * lightDir.y + p.c * lightDir.z > 0.0001f) {
      volume.AddPlane(p);
      uFacing |= 1u << f;
    }
  }
  return uFacing;
}

} // namespace

float ComputeCascadeSphere(const Mat4F& toBox, const BoxF& box, float* pFactors)
{
  float k = float(Pelgin::Var::vistra::ShadowCascadeCenterZ) * 0.01f;
  pFactors[0] = pFactors[1] = 0.5f;
  pFactors[2] = k;
  Mat4F toWorld = BoxToWorld(toBox);
  Vec3F centre = Corvel::Vec3TransformCoord(Lerp3(box, 0.5f, 0.5f, k), toWorld);
  float fRadius = 0.0f;
  for (int i = 0; i < 8; ++i) {
    Vec3F corner{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z};
    float fDist = Corvel::Vec3Length(Corvel::Vec3Sub(Corvel::Vec3TransformCoord(corner, toWorld), centre));
    if (fDist > fRadius)
      fRadius = fDist;
  }
  return fRadius;
}

void ComputeShadowProjection(const BoxF& box, float tx, float ty, float tz, const Mat4F& toBox, float fRadius,
                             float fExtra, int32_t nMapSize, const Vec3F& lightDir, Mat4F& view, Mat4F& projection)
{
  Vec3F focus = Corvel::Vec3TransformCoord(Lerp3(box, tx, ty, tz), BoxToWorld(toBox));
  // Straight down the up hint would be parallel to the view direction.
  Vec3F up = lightDir.x * lightDir.x + lightDir.y * lightDir.y < 0.01f ? Vec3F{1.0f, 0.0f, 0.0f}
                                                                        : Vec3F{0.0f, 0.0f, 1.0f};
  Vec3F eye = Corvel::Vec3Add(focus, Corvel::Vec3Scale(lightDir, fRadius + fExtra));
  view = Corvel::Mat4LookAtLH(eye, focus, up);
  projection = Corvel::Mat4OrthoLH(2.0f * fRadius, 2.0f * fRadius, 1.0f, 2.0f * fRadius + fExtra);
  SnapToTexels(view, projection, nMapSize);
}

void BuildShadowCasterVolume(const Mat4F& a, const Mat4F& b, const BoxF& box, const Vec3F& lightDir,
                             ClipVolume& volume)
{
  volume.Clear();
  Mat4F toBox = Corvel::Mat4Multiply(b, a);
  Mat4F toWorld = BoxToWorld(toBox);
  Vec3F size = Corvel::Vec3Sub(box.max, box.min);
  Vec3F points[9];
  for (int i = 0; i < 9; ++i) {
    Vec3F local{box.min.x + kCubePoints[i][0] * size.x, box.min.y + kCubePoints[i][1] * size.y,
                box.min.z + kCubePoints[i][2] * size.z};
    points[i] = Corvel::Vec3TransformCoord(local, toWorld);
  }
  uint32_t uFacing = AddLitFaces(toBox, box, lightDir, volume);
  for (const CubeEdge& e : kCubeEdges) {
    if (__builtin_popcount(uFacing & e.uFaces) != 1)
      continue;
    Vec3F d = Corvel::Vec3Sub(points[e.nSecond], points[e.nFirst]);
    if (Corvel::Vec3Dot(d, d) < 1.0f || std::fabs(Corvel::Vec3Dot(Corvel::Vec3Normalize(d), lightDir)) > 0.999f)
      continue;
    Vec3F n = Corvel::Vec3Normalize(Corvel::Vec3Cross(lightDir, d));
    PlaneF p{n.x, n.y, n.z, -Corvel::Vec3Dot(n, points[e.nFirst])};
    if (Corvel::PlaneDotCoord(p, points[8]) < 0.0f)
      p = {-p.a, -p.b, -p.c, -p.d};
    volume.AddPlane(p);
  }
}

} // namespace Vistra
