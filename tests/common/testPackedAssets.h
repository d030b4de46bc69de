// Shared test helpers: packed mesh and animation folders made in memory
// (records, padded vertex and index data) and small single model files in
// a plain vertex format.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/vmdl/vmdlWriter.h"
#include "testModels.h"  // beside this header

namespace Vistra::Test {

// Pools that count what they hand out; the ranges stay without a device buffer.
struct CountingVertexPool final : IVBManager
{
  int nAllocs = 0;
  void ReleaseRange(VertexBuffer&) override {}
  bool Allocate(VertexBuffer&, uint32_t, uint32_t) override { return ++nAllocs, true; }
};
struct CountingIndexPool final : IIBManager
{
  int nAllocs = 0;
  void ReleaseRange(IndexBuffer&) override {}
  bool Allocate(IndexBuffer&, uint32_t) override { return ++nAllocs, true; }
};

// The first vertex format that asks for neither wind nor instancing.
inline int PlainFormat()
{
  for (int i = 0; i < GrannyVF_GetCount(); ++i)
    if (GrannyVF_Get(i).m_uFlags == 0)
      return i;
  return 0;
}

inline std::vector<vmdl::Build::Member> FormatLayout(int nFormat)
{
  std::vector<vmdl::Build::Member> out;
  for (const vmdl::Member* p = GrannyVF_Get(nFormat).m_pSourceLayout; p->Name && p->Name[0]; ++p)
    out.push_back({p->Name, p->Type, p->Count, {}});
  return out;
}

inline vmdl::Build::Material MaterialOf(int32_t nIndex, int32_t nMaxBones = 0, int32_t nWind = 0)
{
  using vmdl::Build::IntMember;
  return {"Mat" + std::to_string(nIndex),
          {IntMember("Material index", {nIndex}), IntMember("Wind", {nWind}), IntMember("MaxBonesPerVertex", {nMaxBones})}};
}

// A model of nSubs meshes of nVerts vertices and nIndices indices in the plain
// format; bones > 0 gives it a skeleton (and skinned materials).
inline vmdl::Build::File SingleModelFile(const std::string& name, int nSubs, uint32_t nVerts = 3, uint32_t nIndices = 3,
                                         int nBones = 0)
{
  vmdl::Build::File f;
  f.SourceFileName = name;
  f.Skeletons.push_back(nBones ? ChainSkeleton(nBones) : vmdl::Build::Skeleton{"Empty", {}});
  int nFormat = PlainFormat();
  uint32_t uStride = GrannyVF_GetSourceStride(nFormat);
  vmdl::Build::Model model{"Model", 0, {}, {}};
  for (int i = 0; i < nSubs; ++i) {
    f.Materials.push_back(MaterialOf(i, nBones ? 4 : 0));
    vmdl::Build::Mesh m;
    m.Name = "Mesh" + std::to_string(i);
    m.Layout = FormatLayout(nFormat);
    m.VertexCount = nVerts;
    m.Vertices.assign(size_t(nVerts) * uStride, 0);
    for (uint32_t v = 0; v < nVerts; ++v) {  // positions along a diagonal
      float p[3] = {float(v), float(v) * 0.5f, float(i)};
      std::memcpy(&m.Vertices[size_t(v) * uStride], p, sizeof p);
    }
    for (uint32_t k = 0; k < nIndices; ++k)
      m.Indices.push_back(uint16_t(k % std::max(1u, nVerts)));
    m.Materials = {i};
    f.Meshes.push_back(m);
    model.Meshes.push_back(i);
  }
  f.Models.push_back(model);
  return f;
}

// A folder's four packed files, built record by record.
struct PackedFolder
{
  std::string meshes, vb, ib, anims;

  static void AppendRecord(std::string& out, const std::vector<uint8_t>& image)
  {
    uint32_t uLen = uint32_t(image.size());
    out.append(reinterpret_cast<const char*>(&uLen), 4);
    out.append(image.begin(), image.end());
  }
  static void AppendPadded(std::string& out, size_t uBytes, char fill)
  {
    out.append(uBytes, fill);
    out.resize((out.size() + 31) & ~size_t(31), '\0');
  }
  // A preprocessed mesh record: sub-mesh i has verts[i] vertices and indices[i] indices.
  void AddMesh(const std::string& name, const std::vector<uint32_t>& verts, const std::vector<uint32_t>& indices,
               int nBones = 0, char fill = 'v')
  {
    using vmdl::Build::IntMember;
    vmdl::Build::File f = SingleModelFile(name, int(verts.size()), 0, 0, nBones);
    int nFormat = PlainFormat();
    for (size_t i = 0; i < verts.size(); ++i) {
      vmdl::Build::Mesh& m = f.Meshes[i];
      m.Vertices.clear();
      m.VertexCount = 0;
      m.Indices.clear();
      m.Extended = {IntMember("Version", {1}), vmdl::Build::StringMember("Vertex format", GrannyVF_GetName(nFormat)),
                    vmdl::Build::RealMember("Box", {-1, -1, -1, 1, 1, 1}), IntMember("NumVertices", {int32_t(verts[i])}),
                    IntMember("NumIndices", {int32_t(indices[i])}), IntMember("Pad", std::vector<int32_t>(8, 0))};
      AppendPadded(vb, size_t(verts[i]) * GrannyVF_GetPackedStride(nFormat), fill);
      AppendPadded(ib, size_t(indices[i]) * 2, '\0');
    }
    AppendRecord(meshes, vmdl::Build::WriteImage(f, vmdl::kFlagStripped));
  }
  // An animation record registered under the comma-separated names.
  void AddAnim(const std::string& names, float fDuration = 0.8f, int nBones = 2)
  {
    vmdl::Build::File f = ChainFile(nBones);
    f.SourceFileName = names;
    f.Animations[0] = BendAnimation(f.Skeletons[0], "Chain", fDuration);
    AppendRecord(anims, vmdl::Build::WriteImage(f));
  }
};

} // namespace Vistra::Test
