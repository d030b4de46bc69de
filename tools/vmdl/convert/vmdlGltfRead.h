// Reading glTF sources for the converter: loading, accessors with their
// bounds checked, node transforms and the axis change into the engine's.
#pragma once

#include <array>
#include <string>
#include <vector>

// Every file that sees the loader sees it alike (its inline members name the
// image callbacks): the converter reads no images and builds no image library.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include "Vistra/vmdl/vmdlData.h"

namespace vmdl::Convert {

using Mat4d = std::array<double, 16>;  // row-vector form, translation in 12..14

bool LoadGltf(const std::vector<uint8_t>& source, const std::string& fileName, tinygltf::Model& model,
              std::string& error);

// The accessor's elements as doubles (normalised integers scaled to 0..1),
// nComponents per element; false with a reason for a damaged accessor.
bool ReadAccessor(const tinygltf::Model& model, int nAccessor, std::vector<double>& out, int& nComponents,
                  std::string& error);
// Integer elements (indices, joints) without normalisation.
bool ReadIntegers(const tinygltf::Model& model, int nAccessor, std::vector<uint32_t>& out, int& nComponents,
                  std::string& error);

// Parent node of each node, -1 for roots.
std::vector<int> NodeParents(const tinygltf::Model& model);
// A node's local matrix in glTF axes (row-vector form).
Mat4d NodeLocal(const tinygltf::Node& node);
Mat4d NodeWorld(const tinygltf::Model& model, const std::vector<int>& parents, int nNode);
Mat4d MulD(const Mat4d& a, const Mat4d& b);
Mat4d IdentityD();

// Axis change: glTF (x, y, z) to engine (x, z, y).
void AxisVector(const double* v, float* out);
void AxisQuaternion(const double* q, float* out);
void AxisScale(const double* s, float (&out)[3][3]);
vmdl::Matrix4 AxisMatrix(const Mat4d& m);

// The node's rest transform in engine axes; false when it holds a matrix.
bool NodeTransform(const tinygltf::Node& node, vmdl::Transform& out);

// Nodes with meshes, in node order.
std::vector<int> MeshNodes(const tinygltf::Model& model);
// The skin a model is built from: that of the first skinned mesh node, -1 for none.
int ModelSkin(const tinygltf::Model& model);
// Each joint's parent joint (the nearest ancestor that is a joint, -1 for
// none); false when a joint lies under a node that moves it without being
// a joint, which the skeleton could not hold.
bool JointParents(const tinygltf::Model& model, const std::vector<int>& parents, const std::vector<int>& joints,
                  std::vector<int>& jointParent, std::string& error);

std::string NodeName(const tinygltf::Model& model, int nNode);

} // namespace vmdl::Convert
