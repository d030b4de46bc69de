// Building model images: the converter and tests describe a file with these
// owning structures and get its bytes. The same description always gives the
// same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/vmdl/vmdlData.h"

namespace vmdl::Build {

struct Member
{
  std::string Name;
  MemberType Type = MemberType::Real32;
  uint32_t Count = 0;
  std::vector<uint8_t> Data;  // Count values (4 bytes each for Int32 and Real32), or the text of a String
};

Member IntMember(const std::string& name, std::vector<int32_t> values);
Member RealMember(const std::string& name, std::vector<float> values);
Member StringMember(const std::string& name, const std::string& text);

struct Bone
{
  std::string Name;
  int32_t Parent = -1;
  Transform Local;
  Matrix4 InverseWorld;
  float LODError = 0;
};

struct Skeleton
{
  std::string Name;
  std::vector<Bone> Bones;
};

struct Material
{
  std::string Name;
  std::vector<Member> Extended;
};

struct Mesh
{
  std::string Name;
  std::vector<Member> Layout;  // Name, Type and Count only
  uint32_t VertexCount = 0;
  std::vector<uint8_t> Vertices;
  std::vector<uint16_t> Indices;
  std::vector<int32_t> Materials;  // indices into File::Materials
  std::vector<std::string> BoneBindings;
  std::vector<Member> Extended;
};

struct Model
{
  std::string Name;
  int32_t Skeleton = 0;  // index into File::Skeletons
  Transform InitialPlacement;
  std::vector<int32_t> Meshes;  // indices into File::Meshes
};

struct Curve
{
  CurveKind Kind = CurveKind::Identity;
  uint32_t Dim = 0;
  std::vector<float> Times;
  std::vector<float> Values;
};

struct Track
{
  std::string Name;
  Curve Position, Orientation, ScaleShear;
};

struct TrackGroup
{
  std::string Name;
  Transform InitialPlacement;
  std::vector<Track> Tracks;
};

struct Animation
{
  std::string Name;
  float Duration = 0;
  float TimeStep = 1.0f / 30;
  std::vector<TrackGroup> TrackGroups;
};

struct File
{
  std::string SourceFileName;
  std::vector<Model> Models;
  std::vector<Mesh> Meshes;
  std::vector<Skeleton> Skeletons;
  std::vector<Material> Materials;
  std::vector<Animation> Animations;
};

// The image of the file; flags as in the header (kFlagStripped).
std::vector<uint8_t> WriteImage(const File& file, uint16_t uFlags = 0);

} // namespace vmdl::Build
