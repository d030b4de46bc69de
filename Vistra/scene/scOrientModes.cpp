// Class orientation modes applied to a render object's transform block.
#include "Vistra/scene/scOrientModes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Vistra/queue/rqRenderObj.h"

namespace Vistra {

namespace {

using Corvel::Vec3F;

// Turns a mode into three orientation rows built from cross products, and writes them over the
// transform block's X, Y and Z while its position T stays. The terrain mode starts from the ground
// normal, the two facing modes from the camera.
Vec3F Cross(const Vec3F& a, const Vec3F& b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Nearly zero vectors become zero rather than blowing up.
Vec3F Normalised(const Vec3F& v)
{
  float f = v.x * v.x + v.y * v.y + v.z * v.z;
  // The limit is on the squared length, so vectors shorter than about 0.00003 count as zero.
  if (f <= 1e-9f)
    return {0, 0, 0};
  float r = 1.0f / std::sqrt(f);
  return {v.x * r, v.y * r, v.z * r};
}

void SetRows(ObjectTransform& block, const Vec3F& r0, const Vec3F& r1, const Vec3F& r2)
{
  const Vec3F* rows[3] = {&r0, &r1, &r2};
  float* out[3] = {block.X, block.Y, block.Z};
  for (int i = 0; i < 3; ++i)
    out[i][0] = rows[i]->x, out[i][1] = rows[i]->y, out[i][2] = rows[i]->z;
}

int32_t ToCell(float fMetres, int32_t nSize)
{
  // The 0.1 keeps rounding from losing a unit: 0.29 metres comes out just below 29 and would
  // truncate to 28.
  double d = double(fMetres) * 100.0 + 0.1;
  // Clamping comes before the cast because converting an out-of-range double to an integer is
  // undefined.
  int64_t n = std::isfinite(d) ? int64_t(std::clamp(d, -1e12, 1e12)) : 0;
  return int32_t(std::clamp<int64_t>(n, 0, std::max(nSize - 1, 0)));
}

void OnTerrain(ObjectTransform& block, const OrientInputs& in)
{
  if (!in.terrainNormal)
    return;
  Vec3F n = in.terrainNormal(ToCell(block.T[0], in.nTerrainWidth), ToCell(block.T[1], in.nTerrainHeight));
  Vec3F r2 = Normalised(n);
  // The old X row keeps the heading: crossing it with the normal gives the side row, and crossing
  // back gives X laid into the ground plane. On flat ground a level X is unchanged.
  Vec3F r1 = Normalised(Cross(r2, {block.X[0], block.X[1], block.X[2]}));
  Vec3F r0 = Normalised(Cross(r1, r2));
  SetRows(block, r0, r1, r2);
}

} // namespace

OrientMode OrientModeFromName(const char* pName)
{
  if (!pName)
    return OrientMode::kNone;
  if (std::strcmp(pName, "terrain") == 0)
    return OrientMode::kTerrain;
  if (std::strcmp(pName, "facing") == 0)
    return OrientMode::kFacing;
  if (std::strcmp(pName, "facing_vertical") == 0)
    return OrientMode::kFacingVertical;
  return OrientMode::kNone;
}

void ApplyOrientMode(OrientMode mode, ObjectTransform& block, const OrientInputs& in)
{
  const Vec3F up{0, 0, 1};
  const Vec3F back{-in.viewDir.x, -in.viewDir.y, -in.viewDir.z};
  if (mode == OrientMode::kTerrain) {
    OnTerrain(block, in);
  } else if (mode == OrientMode::kFacing) {
    Vec3F a = Normalised(Cross(up, back));
    // The first row is taken as it is, so viewDir must have unit length.
    SetRows(block, back, a, Normalised(Cross(back, a)));
  } else if (mode == OrientMode::kFacingVertical) {
    Vec3F d{in.eye.x - block.T[0], in.eye.y - block.T[1], in.eye.z - block.T[2]};
    // Straight below the camera the direction to it says nothing: use the view.
    if (d.x * d.x + d.y * d.y < 0.01f)
      d = back;
    d = Normalised(d);
    Vec3F a = Normalised(Cross(up, d));
    // Crossing back with up drops the height part: an eye 3 metres along x and 4 up gives the row
    // (1, 0, 0), and the object stays upright.
    SetRows(block, Normalised(Cross(a, up)), a, up);
  }
}

} // namespace Vistra
