// The byte layout of model images, shared by the loader and the writer.
// Little-endian; offsets are u32 from the image start (0 = none), 4-aligned.
// A record array is a count and the offset of a table of record offsets; a
// data array is a count and the offset of the packed values.
#pragma once

#include <cstdint>

namespace vmdl::Format {

constexpr char kMagic[4] = {'V', 'M', 'D', 'L'};

// Header: magic, u16 version, u16 flags, u32 image size, u32 file info.
constexpr uint32_t kHeaderVersion = 4, kHeaderFlags = 6, kHeaderImageSize = 8, kHeaderInfo = 12;

constexpr uint32_t kTransformSize = 68;  // flags, position 3, orientation 4, scale-shear 9
constexpr uint32_t kCurveSize = 16;      // u8 kind, u8 dim, u16 0, knot count, times, values
constexpr uint32_t kMemberSize = 16;     // name, type, count, data

// Record sizes; the fields follow in the order of the loaded structures.
constexpr uint32_t kFileInfoSize = 4 + 4 * 8;            // source name; models, meshes, skeletons, animations
constexpr uint32_t kModelSize = 4 + 4 + kTransformSize + 8;  // name, skeleton, placement, mesh bindings
constexpr uint32_t kSkeletonSize = 4 + 8;                // name, bones
constexpr uint32_t kBoneSize = 4 + 4 + kTransformSize + 64 + 4;  // name, parent, local, inverse world, LOD error
constexpr uint32_t kMeshSize = 4 + 6 * 8;  // name; layout, vertices, indices, materials, bone names, extended
constexpr uint32_t kMaterialSize = 4 + 8;  // name, extended
constexpr uint32_t kAnimationSize = 4 + 4 + 4 + 8;  // name, duration, time step, track groups
constexpr uint32_t kTrackGroupSize = 4 + kTransformSize + 8;  // name, placement, tracks
constexpr uint32_t kTrackSize = 4 + 3 * kCurveSize;  // name; position, orientation, scale-shear

} // namespace vmdl::Format
