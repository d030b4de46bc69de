// Building one state record from its description: values merged with the
// named mesh description, bounds completed, levels of detail ordered, spots
// merged, sorted and registered, surfaces and animation data stored.
#include <algorithm>
#include <cmath>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crIni_numbers.h"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/entity/entLoadInternal.h"
#include "Pelgin/entity/entRegistry.h"

namespace Pelgin {

using Corvel::Point;
using Corvel::StrID;
using State = Entity::State;

namespace {

// Fills one state record from its parsed description and, when the state refers to one, a shared
// mesh description. BuildState looks up that description and hands both to helpers that each fill
// one part of the record: shape, levels of detail, animation, spots and surfaces. For the sphere,
// box, shadow setting and base mesh, a flag in the state's description makes its own value win
// over the mesh description's. File names are tried as written or joined to the reader's folder.
const MeshDesc s_noMesh;

Point ToPoint(const int32_t v[3]) { return Point(v[0], v[1], v[2]); }

// Converting a double outside the int range is undefined in C++, so NaN becomes 0 and large values
// are clamped first.
int32_t TruncToInt(double d)
{
  if (!(d == d))
    return 0;
  return d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : int32_t(d);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
  std::string joined;
  Corvel::PathJoin(joined, folder.c_str(), name.c_str());
  return joined;
}

void SetMaterials(State::LOD& lod, const std::vector<MtlDesc>& materials)
{
  lod.m_Materials.clear();
  lod.m_Materials.reserve(materials.size());
  for (const MtlDesc& mtl : materials) {
    State::TMtlPair& pair = lod.m_Materials.emplace_back();
    pair.m_Id = StrID(mtl.id.c_str());
    pair.m_File = mtl.file;
  }
}

// Sphere and box, each from the state when it set them, else from the mesh
// description; then each completes the other where it is missing.
void SetShape(State& state, const StateDesc& desc, const MeshDesc* pMesh)
{
  const int32_t* pSphere = pMesh && !(desc.uFlags & sdfBSphere) ? pMesh->bsphere : desc.bsphere;
  bool bBoxFromMesh = pMesh && !(desc.uFlags & sdfBox);
  Point min = ToPoint(bBoxFromMesh ? pMesh->boxMin : desc.boxMin);
  Point max = ToPoint(bBoxFromMesh ? pMesh->boxMax : desc.boxMax);
  Point centre(pSphere[0], pSphere[1], pSphere[2]);
  int32_t nRadius = pSphere[3];
  // A centre outside the box in x discards the sphere: the centre moves to the middle of the box
  // and the radius becomes half its diagonal.
  if (centre.x < min.x || centre.x > max.x) {
    bool bZ = min.HasZ() && max.HasZ();
    // Halving before adding avoids overflow at the cost of rounding: 1 and 3 give 0 + 1 = 1. The
    // height is computed only when both corners have one.
    centre = Point(min.x / 2 + max.x / 2, min.y / 2 + max.y / 2, bZ ? min.z / 2 + max.z / 2 : Corvel::InvalidZ);
    nRadius = (max - min).Len() / 2;
  }
  state.m_nBoxWidth = Corvel::WrapSub(max.x, min.x);
  state.m_nBoxDepth = Corvel::WrapSub(max.y, min.y);
  state.m_bTerrainDecal = desc.bTerrainDecal;
  // A terrain decal takes its radius from the flat box alone, whatever was set before: 300 by 400
  // gives 500 * 0.5 = 250. The squares are summed in 64 bits because they soon exceed 32.
  if (desc.bTerrainDecal) {
    int64_t nSum = int64_t(state.m_nBoxWidth) * state.m_nBoxWidth + int64_t(state.m_nBoxDepth) * state.m_nBoxDepth;
    nRadius = TruncToInt(std::sqrt(float(nSum)) * 0.5f);
  }
  // The conditional operator binds last: the mesh description's value is used when there is one
  // and the state did not set its own.
  if (pMesh && !(desc.uFlags & sdfNoShadow) ? pMesh->bNoShadow : desc.bNoShadow)
    state.m_uFlags |= State::sfNoShadow;
  state.m_BSphereCentre = centre;
  state.m_nBSphereRadius = nRadius;
  // A box shrunk to one point is replaced by a cube around the sphere. Centre (0, 0, 100) with
  // radius 50 gives (-50, -50, 50) to (50, 50, 150).
  if (min == max && nRadius > 0) {
    min = centre - Point(nRadius, nRadius, nRadius);
    max = centre + Point(nRadius, nRadius, nRadius);
  }
  state.m_BoxMin = min;
  state.m_BoxMax = max;
}

// The base mesh as written when that file exists, else in the mesh folder.
std::string ResolveMesh(StateBuildContext& ctx, const std::string& mesh)
{
  if (mesh.empty() || ctx.entity.FileExistsCached(mesh))
    return mesh;
  std::string joined = JoinPath(ctx.reader.m_Path, mesh);
  // The answer is not used: the joined path is returned whether or not the file exists.
  ctx.entity.FileExistsCached(joined);
  return joined;
}

void SetLODs(StateBuildContext& ctx, State& state, const StateDesc& desc, const MeshDesc* pMesh)
{
  std::vector<LODDesc> lods = pMesh ? pMesh->lods : desc.lods;
  // Compares distances as unsigned, so a negative one sorts last; equal distances keep their
  // written order.
  std::stable_sort(lods.begin(), lods.end(),
                   [](const LODDesc& a, const LODDesc& b) { return uint32_t(a.nDistance) < uint32_t(b.nDistance); });
  if (pMesh) {
    state.m_uFadeMin = uint32_t(pMesh->nFadeMin);
    state.m_uFadeMax = uint32_t(pMesh->nFadeMax);
  }
  // Slot 0 is the base mesh, so description i goes to slot i + 1.
  state.m_LODs.resize(lods.size() + 1);
  State::LOD& base = state.m_LODs[0];
  // Materials and detail levels have no override flag: with a mesh description they come from it
  // alone.
  SetMaterials(base, pMesh ? pMesh->materials : desc.materials);
  base.m_MeshFile = ResolveMesh(ctx, pMesh && !(desc.uFlags & sdfMesh) ? pMesh->mesh : desc.mesh);
  for (size_t i = 0; i < lods.size(); ++i) {
    State::LOD& lod = state.m_LODs[i + 1];
    lod.m_MeshFile = JoinPath(ctx.reader.m_Path, lods[i].mesh);
    SetMaterials(lod, lods[i].materials);
    lod.m_uDistance = uint32_t(lods[i].nDistance);
    lod.m_uIndex = uint32_t(lods[i].nIdx);
  }
}

void SetAnimation(StateBuildContext& ctx, State& state, const StateDesc& desc)
{
  if (!desc.anim.empty()) {
    if (Corvel::FS::Exists(desc.anim.c_str())) {
      state.m_AnimFile = desc.anim;
    } else {
      state.m_AnimFile = JoinPath(desc.bMomentCopy ? desc.animDir : ctx.reader.m_Path, desc.anim);
      ctx.entity.FileExistsCached(state.m_AnimFile);
    }
  }
  state.m_nSortKey = desc.nSortKey;
  state.m_nStepLength = desc.nStepLength;
  state.m_StepVector = ToPoint(desc.stepVector);
  if (desc.nStepLength > 0)
    state.m_nCompensation = desc.compensate == "VDA" ? 2 : 1;
  state.m_nDuration = desc.nDuration;
  // A state without an animation file counts as looping whatever its description says.
  state.m_bLooping = desc.bLooping || desc.anim.empty();
  if (desc.moments.empty())
    state.m_nActionTime = 0;
  bool bAction = false;
  // Every moment is stored, but only the first "a" or "A" sets the action time: a at 200, b at 300
  // and A at 400 give 200. With moments but no such entry, m_nActionTime is left untouched.
  for (const MomentDesc& moment : desc.moments) {
    if (!bAction && (moment.id == "a" || moment.id == "A")) {
      state.m_nActionTime = moment.nTime;
      bAction = true;
    }
    state.m_Moments.push_back({StrID(moment.id.c_str()), moment.nTime});
  }
}

} // namespace

void BuildState(StateBuildContext& ctx, State& state, const StateDesc& desc, bool bDefault)
{
  const MeshDesc* pMesh = nullptr;
  if (!desc.meshRef.empty()) {
    pMesh = ctx.reader.FindMeshDesc(desc.meshRef);
    // An unknown reference falls back to an empty description, so pMesh is non-null from here on
    // and the helpers read MeshDesc defaults wherever the state has no flag of its own.
    if (!pMesh)
      pMesh = &s_noMesh;
    state.m_MeshDesc = StrID(pMesh->id.c_str());
  }
  // A default state gets no name here and takes no global state index. The name must be set before
  // BuildStateSpots, whose error message prints it.
  if (!bDefault) {
    state.m_Name = StrID(desc.id.c_str());
    RegisterStateName(state.m_Name);
  }
  SetShape(state, desc, pMesh);
  SetLODs(ctx, state, desc, pMesh);
  SetAnimation(ctx, state, desc);
  BuildStateSpots(ctx, state, desc, pMesh);
  BuildStateSurfaceRecord(ctx, state, desc, pMesh);
}

} // namespace Pelgin
