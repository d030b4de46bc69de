// Shared test helpers: small model files made in memory, a chain of bones
// with a walking animation, and a reader over a byte vector.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlWriter.h"

namespace Vistra::Test {

inline vmdl::Transform Rotation(float ax, float ay, float az, float fAngle, float px = 0, float py = 0, float pz = 0)
{
  vmdl::Transform t;
  t.Flags = vmdl::kHasPosition | vmdl::kHasOrientation;
  float l = std::sqrt(ax * ax + ay * ay + az * az), s = std::sin(fAngle / 2);
  t.Orientation[0] = ax / l * s;
  t.Orientation[1] = ay / l * s;
  t.Orientation[2] = az / l * s;
  t.Orientation[3] = std::cos(fAngle / 2);
  t.Position[0] = px, t.Position[1] = py, t.Position[2] = pz;
  return t;
}

inline vmdl::Build::Curve LinearCurve(uint32_t uDim, std::vector<float> times, std::vector<float> values)
{
  return vmdl::Build::Curve{vmdl::CurveKind::Linear, uDim, std::move(times), std::move(values)};
}

// A chain of nBones bones ("Root", "B1", "B2", ...), each 0.5 above its
// parent; each bone has a LOD error of 1 / (index + 1) (children move less).
inline vmdl::Build::Skeleton ChainSkeleton(int nBones, const std::string& rootName = "GrannyRootBone")
{
  vmdl::Build::Skeleton s{"Chain", {}};
  for (int i = 0; i < nBones; ++i) {
    vmdl::Build::Bone b;
    if (i == 0) {
      b.Name = rootName;
    } else {
      b.Name = "B";
      b.Name += std::to_string(i);
    }
    b.Parent = i - 1;
    b.Local = Rotation(0, 0, 1, 0, 0, i ? 0.5f : 0, 0);
    b.LODError = 1.0f / float(i + 1);
    s.Bones.push_back(b);
  }
  return s;
}

// Tracks that bend every bone about a different axis and move the root
// forward; knots every 0.1 s over the duration.
inline vmdl::Build::Animation BendAnimation(const vmdl::Build::Skeleton& skel, const std::string& model,
                                            float fDuration = 0.8f, float fPhase = 0)
{
  vmdl::Build::Animation a;
  a.Name = "bend";
  a.Duration = fDuration;
  vmdl::Build::TrackGroup g;
  g.Name = model;
  for (size_t i = 0; i < skel.Bones.size(); ++i) {
    vmdl::Build::Track t;
    t.Name = skel.Bones[i].Name;
    std::vector<float> times, pos, rot;
    for (float time = 0; time <= fDuration + 1e-6f; time += 0.1f) {
      times.push_back(time);
      float ang = std::sin(time * 7 + float(i) + fPhase) * 0.8f;
      vmdl::Transform r = Rotation(float(i % 3 == 0), float(i % 3 == 1), float(i % 3 == 2), ang);
      rot.insert(rot.end(), r.Orientation, r.Orientation + 4);
      pos.insert(pos.end(), {i == 0 ? time * 2 : 0.0f, i ? 0.5f : 0.0f, 0});
    }
    t.Position = LinearCurve(3, times, pos);
    t.Orientation = LinearCurve(4, times, rot);
    g.Tracks.push_back(t);
  }
  a.TrackGroups.push_back(g);
  return a;
}

// A skinned model "Chain" of nBones bones, one mesh and its bend animation.
inline vmdl::Build::File ChainFile(int nBones)
{
  vmdl::Build::File f;
  f.SourceFileName = "chain.gltf";
  f.Skeletons.push_back(ChainSkeleton(nBones));
  f.Materials.push_back({"Skin", {vmdl::Build::IntMember("Wind", {0}), vmdl::Build::RealMember("Gloss", {0.5f})}});
  vmdl::Build::Mesh m;
  m.Name = "ChainMesh";
  m.Layout = {{"Position", vmdl::MemberType::Real32, 3, {}}};
  m.VertexCount = 3;
  m.Vertices.resize(36);
  m.Indices = {0, 1, 2};
  m.Materials = {0};
  for (int i = 0; i < nBones; ++i)
    m.BoneBindings.push_back(f.Skeletons[0].Bones[size_t(i)].Name);
  f.Meshes.push_back(m);
  f.Models.push_back({"Chain", 0, {}, {0}});
  f.Animations.push_back(BendAnimation(f.Skeletons[0], "Chain"));
  return f;
}

// An image copied into 4-aligned storage that lives as long as the holder.
struct Image
{
  explicit Image(const std::vector<uint8_t>& bytes) : Words((bytes.size() + 3) / 4 + 1)
  {
    if (!bytes.empty())
      std::memcpy(Words.data(), bytes.data(), bytes.size());
    Size = uint32_t(bytes.size());
  }
  void* Data() { return Words.data(); }
  std::vector<uint32_t> Words;
  uint32_t Size = 0;
};

class VectorReader : public vmdl::IReader
{
public:
  explicit VectorReader(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
  uint32_t ReadAtMost(uint32_t uPos, uint32_t uCount, void* pDest) override
  {
    if (uPos >= m_Bytes.size())
      return 0;
    uint32_t n = std::min<uint32_t>(uCount, uint32_t(m_Bytes.size() - uPos));
    std::memcpy(pDest, m_Bytes.data() + uPos, n);
    return n;
  }

private:
  std::vector<uint8_t> m_Bytes;
};

} // namespace Vistra::Test
