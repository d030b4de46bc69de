// A small writer of glTF 2.0 text: one buffer in a data URI, accessors,
// nodes, meshes, one skin, materials and animations. The same calls always
// give the same text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Mk {

struct Vertex
{
  std::array<float, 3> p, n;
  std::array<float, 2> uv;
  std::array<float, 4> tangent{1, 0, 0, 1};
  std::array<uint8_t, 4> joints{0, 0, 0, 0};
  std::array<float, 4> weights{1, 0, 0, 0};
};

struct Primitive
{
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
  int material = 0;
};

// An axis-aligned box of counter-clockwise outward faces (glTF's fronts).
void AddBox(Primitive& prim, std::array<float, 3> centre, std::array<float, 3> half, uint8_t joint = 0,
            std::array<float, 4> weights = {1, 0, 0, 0}, uint8_t joint2 = 0);
// A quad seen from both sides: two faces, standing on y = 0, turned by an angle about y.
void AddCrossQuad(Primitive& prim, float fAngle, float fWidth, float fHeight);

struct Node
{
  std::string name;
  std::array<float, 3> t{0, 0, 0};
  std::array<float, 4> r{0, 0, 0, 1};
  std::vector<int> children;
  int mesh = -1;
  int skin = -1;
};

struct Channel
{
  int node;
  std::string path;  // translation, rotation or scale
  std::string interpolation = "LINEAR";
  std::vector<float> times, values;
};

class GltfWriter
{
public:
  int AddMaterial(const std::string& name, int nWind = -1);  // -1: no Wind in the extras
  int AddMesh(const std::string& name, const std::vector<Primitive>& prims, bool bSkinned, bool bTangents);
  int AddNode(const Node& node);
  Node& GetNode(int n) { return m_Nodes[size_t(n)]; }
  void SetSkin(const std::vector<int>& joints, const std::vector<std::array<float, 16>>& inverseBinds);
  void AddAnimation(const std::string& name, const std::vector<Channel>& channels);
  void SetRoots(const std::vector<int>& roots) { m_Roots = roots; }
  std::string Text() const;

private:
  int Accessor(const void* pData, size_t uBytes, size_t uCount, int nComponentType, const char* pType,
               const std::string& extra = "");
  std::vector<uint8_t> m_Buffer;
  std::vector<std::string> m_Views, m_Accessors, m_Meshes, m_Materials, m_Animations;
  std::vector<Node> m_Nodes;
  std::vector<int> m_Roots;
  std::string m_Skin;
};

} // namespace Mk
