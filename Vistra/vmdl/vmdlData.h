// The model runtime's loaded data: files, models, skeletons, meshes and
// animations as read from one validated image. Names, vertex bytes, indices
// and curve knots point into the image, which must outlive the file; the
// records around them are decoded once at load. Everything here is read-only
// after load except an animation's duration (see Animation::SetDuration).
#pragma once

#include <cstdint>
#include <vector>

namespace vmdl {

constexpr uint32_t kMaxBones = 512;
constexpr uint32_t kMaxBoneBindings = 86;  // the palette holds 128 bones; a packed index byte reaches 85 * 3
constexpr uint32_t kMaxMeshBindings = 64;
constexpr uint32_t kMaxNameLength = 127;   // characters, the terminating 0 not counted

enum TransformFlags : uint32_t { kHasPosition = 1, kHasOrientation = 2, kHasScaleShear = 4 };

struct Transform
{
  uint32_t Flags = 0;
  float Position[3] = {0, 0, 0};
  float Orientation[4] = {0, 0, 0, 1};  // x, y, z, w
  float ScaleShear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Row-vector 4x4 matrix, translation in row 3.
struct Matrix4
{
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct Bone
{
  const char* Name = "";
  int32_t Parent = -1;  // index of a bone before this one, -1 for a root
  Transform Local;
  Matrix4 InverseWorld;
  float LODError = 0;  // model units
};

struct Skeleton
{
  const char* Name = "";
  std::vector<Bone> Bones;
};

// Element types of vertex layouts and extended data.
enum class MemberType : uint32_t { Real32 = 0, NormalUInt8 = 1, UInt8 = 2, Int32 = 3, String = 4 };

struct Member
{
  const char* Name = "";
  MemberType Type = MemberType::Real32;
  uint32_t Count = 0;
  const void* pData = nullptr;  // extended data only: Count values, or the text of a String
};
using Layout = std::vector<Member>;

struct Material
{
  const char* Name = "";
  std::vector<Member> Extended;
};

struct Mesh
{
  const char* Name = "";
  Layout VertexLayout;
  uint32_t VertexCount = 0;
  const uint8_t* pVertices = nullptr;  // VertexCount * LayoutSize(VertexLayout) bytes
  uint32_t IndexCount = 0;
  const uint16_t* pIndices = nullptr;
  std::vector<const Material*> MaterialBindings;
  std::vector<const char*> BoneBindings;
  std::vector<Member> Extended;
};

struct Model
{
  const char* Name = "";
  const Skeleton* pSkeleton = nullptr;  // 0 bones for an unskinned model
  Transform InitialPlacement;
  std::vector<const Mesh*> MeshBindings;
};

enum class CurveKind : uint8_t { Identity = 0, Constant = 1, Keyframed = 2, Linear = 3 };

struct Curve
{
  CurveKind Kind = CurveKind::Identity;
  uint32_t Dim = 0;
  uint32_t KnotCount = 0;
  const float* pTimes = nullptr;   // seconds, KnotCount values
  const float* pValues = nullptr;  // KnotCount * Dim values
};

struct TransformTrack
{
  const char* Name = "";  // the bone's name
  Curve Position, Orientation, ScaleShear;
};

struct TrackGroup
{
  const char* Name = "";  // the model's name
  Transform InitialPlacement;
  std::vector<TransformTrack> Tracks;
};

struct Animation
{
  const char* Name = "";
  float Duration = 0;  // seconds
  float TimeStep = 0;
  std::vector<TrackGroup> TrackGroups;
  // Writes the duration here and into the image it was read from.
  void SetDuration(float fSeconds);
  float* pImageDuration = nullptr;
};

struct FileInfo
{
  const char* SourceFileName = "";
  std::vector<Model> Models;
  std::vector<Mesh> Meshes;
  std::vector<Skeleton> Skeletons;
  std::vector<Animation> Animations;
  std::vector<Material> Materials;  // every material the meshes bind
};

} // namespace vmdl
