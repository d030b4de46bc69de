// The standard parameter block: lazy matrices and vectors, camera hand-over
// and the wind springs.
#include "Vistra/shader/reStandardParams.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frCamera.h"

namespace Vistra {

using Corvel::Mat4F;
using Corvel::Mat4Multiply;
using Corvel::Vec3F;
using Corvel::Vec4F;

namespace {

// Holds the matrices, scalars and vectors that shaders read, and computes derived ones late.
// SetMatrix and SetFloat store an input and mark what depends on it as stale; GetMatrix and
// GetVector rebuild a stale entry on its next read and then return it from storage. SetCamera
// feeds view, projection, planes and eye position in one call. The getters return references into
// the block, so a later change shows through them. Shaders reach the block through a single
// current pointer, set by SetCurrentStandardParams.
const char* const kMatrixNames[kStdMatrixCount] = {
  "World", "View", "ViewIT", "Projection", "WorldView", "ViewProjection", "ViewProjectionInverse",
  "WorldViewProjection", "LightView", "LightProjection", "LightViewProjection", "LightViewProjectionPersp",
  "LightWorldViewProjectionPersp"};
const char* const kScalarNames[kStdScalarCount] = {"NearZ",     "FarZ",  "FogStart",       "FogDensity",
                                                   "FogStart2", "FogEnd2", "Time", "ShadowmapRange",
                                                   "SunBeamsStrength"};
// Listed in index order. Each camera-space sun direction must directly follow its world-space one,
// because GetVector derives it from entry i - 1.
const char* const kVectorNames[kStdVectorCount] = {
  "SunDirWorld", "SunDirCamera", "SunBeamsDirWorld", "SunBeamsDirCamera", "SunColor", "SunBackColor", "SkyColor",
  "SkyColorUnits", "SkyFog", "SunRealColor", "SunRealBackColor", "FogColor", "FogColor2", "FogCoef", "EyePosWorld",
  "WaterFogColor", "WaterReflectionColor", "WaterSpecularColor", "PostProcBlurDesat", "PostProcBloom",
  "PostProcBloomScene", "PostProcBloomColor", "PostProcSSAOParams", "DiffuseDesat", "EyeAt", "GrassWind",
  "TreeWind", "WaterWind", "MatParams", "Lift", "Gain", "GainNoOverbright", "Gamma", "HfaoParams", "UnitModifier1",
  "UnitModifier2", "RecipWorldSize"};

// The inverse of a view whose 3x3 rows are mutually orthogonal.
Mat4F InvertOrthogonalRows(const Mat4F& v)
{
  Mat4F out;
  const float* t = v.m[3];
  for (int k = 0; k < 3; ++k)
  {
    const float* row = v.m[k];
    // Dividing by the squared length undoes scale as well as rotation: a row 2, 0, 0 becomes a
    // column 0.5, 0, 0. A zero row gives zeros instead of a division by zero.
    float fLen2 = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
    float fInv = fLen2 != 0.0f ? 1.0f / fLen2 : 0.0f;
    for (int j = 0; j < 3; ++j)
      out.m[j][k] = row[j] * fInv;
    // Carries the negated translation through the inverted rows. With that row and a translation
    // of 6, 0, 0 the result is -(6 * 2) / 4 = -3.
    out.m[3][k] = -(t[0] * row[0] + t[1] * row[1] + t[2] * row[2]) * fInv;
  }
  out.m[3][3] = 1.0f;
  return out;
}

// Row vector times the upper 3x3 only: a direction must not pick up the view's translation, and w
// becomes 0.
Vec4F RotateByView(const Vec4F& v, const Mat4F& m)
{
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

StandardParams* g_pCurrentBlock = nullptr;

} // namespace

void StandardParams::Reset()
{
  for (Mat4F& m : Matrices)
    m = Corvel::Mat4Identity();
  // Marking base matrices stale too is harmless: GetMatrix has no case for them, so the first read
  // just clears the bit and returns the identity.
  StaleMatrices = 0xFFFFFFFFu;
  std::memset(Scalars, 0, sizeof(Scalars));
  for (Vec4F& v : Vectors)
    v = Vec4F{};
  std::memset(StaleVectors, 1, sizeof(StaleVectors));
  ShadowMap = nullptr;
  ShadowMapExtra[0] = ShadowMapExtra[1] = 0;
  // Turns clip space into texture space by halving, flipping y and shifting by half: with w = 1,
  // clip -1, 1 maps to 0, 0, the top left corner.
  LightPerspMatrix = Mat4F{{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};
  LightProjectionKind = 1;
  // Right, up, forward, position and scale, in the layout SetCamera writes. The NaN is the
  // position's x, so an eye position read before SetCamera has a NaN x.
  const float kCamera[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, std::numeric_limits<float>::quiet_NaN(), 0, 0, 1};
  std::memcpy(CameraState, kCamera, sizeof(kCamera));
  RenderSize[0] = RenderSize[1] = 0;
  CullMode = 1;
}

// Returns the stored matrix unless its bit is set. Base matrices are only ever stored, so the
// products below can read them straight from the array.
const Mat4F& StandardParams::GetMatrix(int i)
{
  if (!(StaleMatrices & (1u << i)))
    return Matrices[i];
  StaleMatrices &= ~(1u << i); // before the recursive reads below
  const Mat4F* M = Matrices;
  switch (i)
  {
  case kMatViewIT: Matrices[i] = InvertOrthogonalRows(M[kMatView]); break;
  case kMatWorldView: Matrices[i] = Mat4Multiply(M[kMatWorld], M[kMatView]); break;
  case kMatViewProjection: Matrices[i] = Mat4Multiply(M[kMatView], M[kMatProjection]); break;
  case kMatViewProjectionInverse:
  {
    Mat4F inv;
    // A view-projection that cannot be inverted yields the identity.
    Matrices[i] = Corvel::Mat4Inverse(GetMatrix(kMatViewProjection), inv) ? inv : Corvel::Mat4Identity();
    break;
  }
  case kMatWorldViewProjection:
    // Multiplies the base matrices instead of reading the WorldView or ViewProjection slots, which
    // may be stale at this moment.
    Matrices[i] = Mat4Multiply(Mat4Multiply(M[kMatWorld], M[kMatView]), M[kMatProjection]);
    break;
  case kMatLightViewProjection: Matrices[i] = Mat4Multiply(M[kMatLightView], M[kMatLightProjection]); break;
  case kMatLightViewProjectionPersp:
    // The light view-projection is itself derived, so it goes through GetMatrix to be rebuilt
    // first if needed.
    Matrices[i] = Mat4Multiply(GetMatrix(kMatLightViewProjection), LightPerspMatrix);
    break;
  case kMatLightWorldViewProjectionPersp:
    Matrices[i] = Mat4Multiply(
      Mat4Multiply(Mat4Multiply(M[kMatWorld], M[kMatLightView]), M[kMatLightProjection]), LightPerspMatrix);
    break;
  default: break;
  }
  return Matrices[i];
}

// Setting a derived matrix directly also works: its bit is cleared, and the value stays until one
// of its inputs is set again.
void StandardParams::SetMatrix(int i, const Mat4F& m)
{
  Matrices[i] = m;
  StaleMatrices &= ~(1u << i);
  switch (i)
  {
  // The masks are bits by matrix index: 0x1090 is 4, 7 and 12, the three products that contain
  // World. A new derived matrix must be added to the mask of each of its inputs.
  case kMatWorld: StaleMatrices |= 0x1090; break;
  case kMatView:
    StaleMatrices |= 0xF4;
    // These two vectors are rotated by the view, so they age with it.
    StaleVectors[kVecSunDirCamera] = StaleVectors[kVecSunBeamsDirCamera] = 1;
    break;
  case kMatProjection: StaleMatrices |= 0xE0; break;
  case kMatLightView: StaleMatrices |= 0x1C00; break;
  case kMatLightProjection:
    StaleMatrices |= 0x1C00;
    // The determinant of the upper 2x2 picks the kind: scales of 0.1 and 0.1 give 0.01 and kind 2,
    // while 0.001 and 0.001 give 0.000001 and kind 3. A mirrored projection is negative and also
    // gives 3.
    LightProjectionKind = m.m[0][0] * m.m[1][1] - m.m[0][1] * m.m[1][0] < 0.00001f ? 3 : 2;
    break;
  default: break;
  }
}

void StandardParams::SetFloat(int i, float f)
{
  Scalars[i] = f;
  // Relies on the four fog scalars being consecutive, from FogStart to FogEnd2.
  if (i >= kScFogStart && i <= kScFogEnd2)
    StaleVectors[kVecFogCoef] = 1;
}

const Vec4F& StandardParams::GetVector(int i)
{
  if (!StaleVectors[i])
    return Vectors[i];
  StaleVectors[i] = 0;
  if (i == kVecSunDirCamera || i == kVecSunBeamsDirCamera)
    Vectors[i] = RotateByView(Vectors[i - 1], Matrices[kMatView]);
  else if (i == kVecFogCoef)
  {
    float d = Scalars[kScFogDensity], s = Scalars[kScFogStart];
    float a = float(Pelgin::Var::const_::FogDensityRange) * d * d;
    float s2 = Scalars[kScFogStart2], e2 = Scalars[kScFogEnd2];
    Vec4F& k = Vectors[i];
    k.x = -a;
    // Chosen so that x * q + y is zero at q = FogDistanceRange * s * s.
    k.y = float(Pelgin::Var::const_::FogDistanceRange) * s * s * a;
    // A linear ramp z * distance + w from 1 at FogStart2 to 0 at FogEnd2: 100 and 300 give -0.005
    // and 1.5. Equal ends would divide by zero, so the ramp becomes a constant 1.
    k.z = s2 == e2 ? 0.0f : 1.0f / (s2 - e2);
    k.w = s2 == e2 ? 1.0f : e2 / (e2 - s2);
  }
  else if (i == kVecEyePosWorld)
    Vectors[i] = {CameraState[9], CameraState[10], CameraState[11], 1.0f};
  return Vectors[i];
}

Vec3F StandardParams::GetVector3(int i)
{
  const Vec4F& v = GetVector(i);
  return {v.x, v.y, v.z};
}

// Clears the stale flag, so a value given for a derived vector is returned as it is until an input
// marks it again.
void StandardParams::SetVector(int i, const Vec4F& v)
{
  Vectors[i] = v;
  StaleVectors[i] = 0;
}

void StandardParams::SetVector3(int i, const Vec3F& v) { SetVector(i, Vec4F{v.x, v.y, v.z, 1.0f}); }

void StandardParams::SetCamera(const Camera& camera)
{
  // Written directly, not through SetFloat, as no derived vector depends on the planes.
  Scalars[kScNearZ] = camera.m_fNearZ;
  Scalars[kScFarZ] = camera.m_fFarZ;
  const Transform& t = camera.m_Transform;
  const Vec3F rows[4] = {t.right, t.up, t.forward, t.position};
  for (int r = 0; r < 4; ++r)
  {
    CameraState[r * 3] = rows[r].x;
    CameraState[r * 3 + 1] = rows[r].y;
    CameraState[r * 3 + 2] = rows[r].z;
  }
  CameraState[12] = t.fScale;
  SetMatrix(kMatView, camera.m_View);
  SetMatrix(kMatProjection, camera.m_Projection);
  // Needed here because a new view matrix does not mark the eye position stale.
  SetVector(kVecEyePosWorld, {CameraState[9], CameraState[10], CameraState[11], 1.0f});
  // Elements 6 to 8 are the forward row, so EyeAt is a direction and not a point, despite its w of
  // 1.
  SetVector(kVecEyeAt, {CameraState[6], CameraState[7], CameraState[8], 1.0f});
}

// Stores the bare pointer without taking a reference, so the texture must stay alive while it is
// set.
void StandardParams::SetShadowMap(vd3d::IDirect3DBaseTexture9* pTexture, uint32_t uParam)
{
  ShadowMap = pTexture;
  ShadowMapParam = uParam;
}

void StandardParams::ClearShadowMap()
{
  ShadowMap = nullptr;
  ShadowMapExtra[0] = ShadowMapExtra[1] = 0;
}

// The name getters do no range check; the index must be below the matching count.
const char* StandardParams::GetMatrixName(int i) { return kMatrixNames[i]; }
const char* StandardParams::GetScalarName(int i) { return kScalarNames[i]; }
const char* StandardParams::GetVectorName(int i) { return kVectorNames[i]; }

// The block is not copied or owned, so it must outlive its time as the current one. Null is
// allowed: the shader uploads that need a block then return early.
void SetCurrentStandardParams(StandardParams* pBlock) { g_pCurrentBlock = pBlock; }
StandardParams* GetCurrentStandardParams() { return g_pCurrentBlock; }

} // namespace Vistra
