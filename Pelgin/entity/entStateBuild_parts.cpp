// The spots and the surfaces record of a state being built.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crIni_numbers.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crText.h"
#include "Pelgin/entity/entLoadInternal.h"
#include "Pelgin/entity/entRegistry.h"

namespace Pelgin {

using Corvel::Point;
using Corvel::StrID;
using State = Entity::State;

namespace {

// Fills the two variable-length parts of a state. Spots from the state and its mesh description
// are merged, sorted by name and written into the entity's shared m_Spots array, of which the
// state keeps a range; ctx.uNextSpot carries the position from one state to the next. Surfaces
// from both sources are joined into one list and sorted by type into a record owned by the state,
// which also takes the collision spheres and boxes of the mesh description.
constexpr float kPi = 3.14159265358979f;

// Clamps before converting, since an out-of-range cast is undefined. As a float the upper limit
// rounds to 2147483648, so every value that passes the test fits.
int32_t PartsTruncToInt(float f)
{
  if (!(f == f))
    return 0;
  return f >= 2147483647.0f ? INT32_MAX : f <= -2147483648.0f ? INT32_MIN : int32_t(f);
}

// Changes only A to Z, independent of locale; bytes outside ASCII pass through.
std::string LowerAscii(const std::string& text)
{
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return out;
}

// The state's own spots, then those of the mesh description it lacks by name.
std::vector<const AttachDesc*> MergeSpots(const StateDesc& desc, const MeshDesc* pMesh)
{
  std::vector<const AttachDesc*> spots;
  for (const AttachDesc& own : desc.attaches)
    spots.push_back(&own);
  if (!pMesh)
    return spots;
  for (const AttachDesc& meshSpot : pMesh->attaches) {
    bool bOwned = std::any_of(desc.attaches.begin(), desc.attaches.end(),
                              [&](const AttachDesc& own) { return own.name == meshSpot.name; });
    if (!bOwned)
      spots.push_back(&meshSpot);
  }
  return spots;
}

// Axis of length 4096 pointing up (z >= 0) and the angle in 0..21599 arc-minutes.
void SetSpotRotation(Entity::Attach& spot, const float rot[4])
{
  Corvel::Vec3F axis = Corvel::Vec3Normalize({rot[0], rot[1], rot[2]});
  spot.m_Axis = Point(PartsTruncToInt(axis.x * 4096.0f), PartsTruncToInt(axis.y * 4096.0f), PartsTruncToInt(axis.z * 4096.0f));
  spot.m_nAngle = PartsTruncToInt(rot[3] * 60.0f);
  // Negating both axis and angle describes the same rotation. Axis (0, 0, -1) with 90 degrees
  // starts as (0, 0, -4096) and 5400, becomes (0, 0, 4096) and -5400, and a full turn of 21600
  // makes that 16200.
  if (spot.m_Axis.z < 0) {
    spot.m_Axis = Point(-spot.m_Axis.x, -spot.m_Axis.y, -spot.m_Axis.z);
    spot.m_nAngle = Corvel::WrapNeg(spot.m_nAngle);
  }
  if (spot.m_nAngle < 0)
    spot.m_nAngle = Corvel::WrapAdd(spot.m_nAngle, Corvel::AngleFullTurn);
}

void FillSpot(StateBuildContext& ctx, Entity::Attach& spot, const AttachDesc& desc, const State& state)
{
  spot.m_Name = StrID(desc.name.c_str());
  // A name that does not start with a capital letter is only reported; the spot is still filled
  // and registered.
  if (desc.name.empty() || desc.name[0] < 'A' || desc.name[0] > 'Z')
    CR_PRINT_ERROR(Corvel::g_chPelgin_Entity, "Invalid attach name \"%s\" in entity \"%s\" state \"%s\"",
                   desc.name.c_str(), ctx.entity.m_Path.c_str(), state.m_Name.c_str());
  spot.m_Note = StrID(desc.note.c_str());
  spot.m_Bone = StrID(LowerAscii(desc.bone).c_str());
  spot.m_nMatrix = g_SpotMatrices.Add(MakeSpotTransform(desc));
  // For a spot on a bone, position, rotation and scale are stored only through the shared matrix;
  // the separate fields are left alone.
  if (desc.bone.empty()) {
    spot.m_Pos = Point(desc.pos[0], desc.pos[1], desc.pos[2]);
    SetSpotRotation(spot, desc.rot);
    spot.m_nScale = desc.nScale;
  }
  RegisterSpotType(spot.m_Name);
}

// Terrain surfaces carry their terrain type, blockpass surfaces the number
// their name begins with.
uint8_t SurfaceKind(const SurfDesc& desc, const Entity& entity)
{
  if (desc.nType == stTerrain) {
    auto pfnLookup = GetEntityServices().pfnTerrainTypeIndex;
    // Without an installed lookup the kind is 0. The result is cut to its low byte.
    return pfnLookup ? uint8_t(pfnLookup(desc.name.c_str(), entity.m_Name.c_str())) : 0;
  }
  if (desc.nType == stBlockPass)
    return uint8_t(Corvel::TextNum::ReadLeadingInt(desc.name.c_str()));
  return 0;
}

// Fills the sixteen triangle lists, their box, extent, hashes and type mask.
void BuildStateSurfaces(const Entity& entity, State::Surfaces& record, const std::vector<SurfDesc>& surfaces)
{
  // Starts inside out so that the first corner replaces both limits in x and y.
  Point low(999999999, 999999999, 999999999), high(-999999999, -999999999, -999999999);
  bool bAny = false;
  for (const SurfDesc& desc : surfaces) {
    // The type indexes m_Lists, so it must be checked before use; anything but a triangle is
    // skipped too.
    if (desc.points.size() != 3 || desc.nType < 0 || desc.nType >= stCount)
      continue;
    Entity::Surface& surface = record.m_Lists[desc.nType].emplace_back();
    for (int i = 0; i < 3; ++i) {
      const Point& p = desc.points[size_t(i)];
      surface.m_Corners[i] = p;
      // A corner without a height widens the box in x and y only.
      low = Point(std::min(low.x, p.x), std::min(low.y, p.y), p.HasZ() ? std::min(low.z, p.z) : low.z);
      high = Point(std::max(high.x, p.x), std::max(high.y, p.y), p.HasZ() ? std::max(high.z, p.z) : high.z);
    }
    surface.m_uKind = SurfaceKind(desc, entity);
    bAny = true;
  }
  // Without a single triangle the box stays empty rather than inside out.
  record.m_Box = bAny ? Corvel::Box(low, high) : Corvel::Box();
  record.UpdateExtent();
  ComputeSurfaceHashes(surfaces, record.m_uHashes);
  record.UpdateTypeMask();
}

} // namespace

// Rotation in degrees, scale in percent and position in hundredths become one matrix: scale 150
// multiplies the upper 3x3 by 1.5 and position 250 is stored as 2.5. The translation is written to
// row 3 after scaling, so the scale does not affect it.
Corvel::Mat4F MakeSpotTransform(const AttachDesc& attach)
{
  Corvel::Mat4F m = Corvel::Mat4RotationAxis({attach.rot[0], attach.rot[1], attach.rot[2]}, attach.rot[3] * (kPi / 180.0f));
  float fScale = float(attach.nScale) * 0.01f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      m.m[r][c] *= fScale;
  for (int c = 0; c < 3; ++c)
    m.m[3][c] = float(attach.pos[c]) * 0.01f;
  return m;
}

void BuildStateSpots(StateBuildContext& ctx, State& state, const StateDesc& desc, const MeshDesc* pMesh)
{
  std::vector<const AttachDesc*> spots = MergeSpots(desc, pMesh);
  if (spots.empty())
    return;
  // Ignores letter case. The sort is stable and the state's own spots come first in the list, so
  // they stay ahead of equal names from the mesh description.
  std::stable_sort(spots.begin(), spots.end(), [](const AttachDesc* a, const AttachDesc* b) {
    return Corvel::CompareNoCase(a->name.c_str(), b->name.c_str()) < 0;
  });
  // The range is half open: three spots written from position 4 give first 4 and end 7. A state
  // without spots returns earlier and leaves both fields untouched.
  state.m_uFirstSpot = uint16_t(ctx.uNextSpot);
  for (const AttachDesc* pDesc : spots) {
    // m_Spots is not grown here, so it must be sized beforehand; spots beyond its end are dropped.
    if (ctx.uNextSpot >= ctx.entity.m_Spots.size())
      break;
    FillSpot(ctx, ctx.entity.m_Spots[ctx.uNextSpot++], *pDesc, state);
  }
  state.m_uEndSpot = uint16_t(ctx.uNextSpot);
}

void BuildStateSurfaceRecord(StateBuildContext& ctx, State& state, const StateDesc& desc, const MeshDesc* pMesh)
{
  std::vector<SurfDesc> surfaces = desc.surfaces;
  if (pMesh)
    surfaces.insert(surfaces.end(), pMesh->surfaces.begin(), pMesh->surfaces.end());
  // A state with a mesh reference gets a record even without surfaces, because collision shapes
  // may still be added below.
  if (surfaces.empty() && !pMesh)
    return;
  state.m_pSurfaces = std::make_unique<State::Surfaces>();
  State::Surfaces& record = *state.m_pSurfaces;
  if (!surfaces.empty()) {
    BuildStateSurfaces(ctx.entity, record, surfaces);
    // Adds to a mask shared by all states of the entity. The range test keeps the shift below the
    // width of the integer, beyond which it is undefined.
    for (const SurfDesc& surface : surfaces)
      if (surface.nType >= 0 && surface.nType < 32)
        ctx.entity.m_uSurfaceTypes |= 1u << surface.nType;
  }
  if (!pMesh)
    return;
  for (const CollisionSphereDesc& sphere : pMesh->collisionSpheres)
    record.m_Spheres.push_back({sphere.centre, sphere.nRadius});
  // Runs after the spheres are stored, as AddBoxBounds does after the boxes.
  record.AddSphereBounds();
  for (const CollisionBoxDesc& box : pMesh->collisionBoxes)
    record.m_Boxes.push_back({box.centre, box.edgeA, box.edgeB, box.edgeC});
  record.AddBoxBounds();
}

} // namespace Pelgin
