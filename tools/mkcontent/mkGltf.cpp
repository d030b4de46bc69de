// The glTF text writer of the content maker.
#include "mkGltf.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Mk {

namespace {

// Nine significant digits are enough to read any float back unchanged. The test against 0 also
// catches negative zero, which AddCrossQuad makes at angle 0 from -sin(0), and writes it as 0
// instead of -0. Values must be finite, as JSON has no form for infinity or NaN.
std::string Num(double v)
{
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v == 0 ? 0.0 : v);
  return buf;
}

template <size_t N>
std::string Array(const std::array<float, N>& a)
{
  std::string s = "[";
  for (size_t i = 0; i < N; ++i)
    s += (i ? "," : "") + Num(a[i]);
  return s + "]";
}

std::string IntArray(const std::vector<int>& v)
{
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i)
    s.append(i ? "," : "").append(std::to_string(v[i]));
  return s + "]";
}

// Packs three bytes into 24 bits and cuts them into four 6-bit letters. A short last group is
// filled with zero bits and padded with '='. The single byte 0x01 gives v = 0x010000, so the
// indices 0 and 16, and "AQ==".
std::string Base64(const std::vector<uint8_t>& in)
{
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = uint32_t(in[i]) << 16 | (i + 1 < in.size() ? uint32_t(in[i + 1]) << 8 : 0) |
                 (i + 2 < in.size() ? in[i + 2] : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < in.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts)
{
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i)
    s += (i ? ",\n    " : "\n    ") + parts[i];
  return s;
}

} // namespace

// Appends 24 vertices and 36 indices, so several boxes can share one primitive. Corners are not
// shared between faces because each face needs its own normal, tangent and uv.
void AddBox(Primitive& prim, std::array<float, 3> c, std::array<float, 3> h, uint8_t joint, std::array<float, 4> w,
            uint8_t joint2)
{
  // Each face: outward normal n, and u, v with u x v = n.
  static const float kFaces[6][3][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  for (const auto& f : kFaces) {
    // Taken before the face's vertices are pushed, as its indices count from here. Indices are 16
    // bits wide, so a primitive must not grow beyond 65536 vertices.
    uint16_t base = uint16_t(prim.vertices.size());
    const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
      Vertex v;
      for (int a = 0; a < 3; ++a) {
        // Each axis is non-zero in just one of n, u and v, so the bracket is always 1 or -1. On
        // the first face, corner 0 has su = sv = -1 and gives (1, -1, -1), which the half sizes
        // scale about the centre.
        v.p[size_t(a)] = c[size_t(a)] + (f[0][a] + f[1][a] * su[k] + f[2][a] * sv[k]) * h[size_t(a)];
        v.n[size_t(a)] = f[0][a];
        v.tangent[size_t(a)] = f[1][a];
      }
      // The second coordinate is flipped because glTF's uv starts at the image's top left: corner
      // 0 gets (0, 1) and corner 2 gets (1, 0).
      v.uv = {(su[k] + 1) / 2, (1 - sv[k]) / 2};
      // The order matches the weights: w[0] belongs to joint and w[1] to joint2. With the default
      // weights joint2 has no effect.
      v.joints = {joint, joint2, 0, 0};
      v.weights = w;
      prim.vertices.push_back(v);
    }
    // The corners go round counter-clockwise seen against the normal, and both triangles keep that
    // order.
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
      prim.indices.push_back(uint16_t(base + i));
  }
}

void AddCrossQuad(Primitive& prim, float fAngle, float fWidth, float fHeight)
{
  float cx = std::cos(fAngle) * fWidth / 2, cz = std::sin(fAngle) * fWidth / 2;
  for (float side : {1.0f, -1.0f}) {
    uint16_t base = uint16_t(prim.vertices.size());
    const float xs[4] = {-1, 1, 1, -1}, ys[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
      Vertex v;
      // Mirroring x for the second face reverses its winding, to agree with the flipped normal.
      // The uv follows s, so a point has the same uv on both faces and the image looks mirrored
      // from behind.
      float s = xs[k] * side;
      v.p = {cx * s, ys[k] * fHeight, cz * s};
      v.n = {-std::sin(fAngle) * side, 0, std::cos(fAngle) * side};
      v.uv = {(s + 1) / 2, 1 - ys[k]};
      prim.vertices.push_back(v);
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
      prim.indices.push_back(uint16_t(base + i));
  }
}

// Each call adds one view and one accessor, and the returned index is what the JSON of meshes,
// skins and animations refers to. uBytes is the size in bytes, uCount the number of whole
// elements. A non-empty extra must start with a comma, as it is put right behind the type. Values
// are copied in the host's byte order, which has to be little-endian for glTF.
int GltfWriter::Accessor(const void* pData, size_t uBytes, size_t uCount, int nComponentType, const char* pType,
                         const std::string& extra)
{
  // glTF wants aligned data, so the padding comes before the offset is taken. After three 16-bit
  // indices, 6 bytes, two zeros move the next data to offset 8.
  while (m_Buffer.size() % 4)
    m_Buffer.push_back(0);
  size_t uAt = m_Buffer.size();
  m_Buffer.insert(m_Buffer.end(), static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + uBytes);
  m_Views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(uAt) + ",\"byteLength\":" + std::to_string(uBytes) + "}");
  m_Accessors.push_back("{\"bufferView\":" + std::to_string(m_Views.size() - 1) + ",\"componentType\":" +
                        std::to_string(nComponentType) + ",\"count\":" + std::to_string(uCount) + ",\"type\":\"" + pType +
                        "\"" + extra + "}");
  return int(m_Accessors.size() - 1);
}

// The returned index is the one Primitive::material holds, so materials must be added in the order
// the primitives count them. Names are written without escaping here and elsewhere in the writer,
// so they must hold no quotes or backslashes.
int GltfWriter::AddMaterial(const std::string& name, int nWind)
{
  std::string extras = nWind >= 0 ? ",\"extras\":{\"Wind\":" + std::to_string(nWind) + "}" : "";
  m_Materials.push_back("{\"name\":\"" + name + "\"" + extras + "}");
  return int(m_Materials.size() - 1);
}

// Splits the vertices into one tightly packed array per attribute, with separate accessors for
// each primitive.
int GltfWriter::AddMesh(const std::string& name, const std::vector<Primitive>& prims, bool bSkinned, bool bTangents)
{
  std::vector<std::string> parts;
  for (const Primitive& p : prims) {
    std::vector<float> pos, nrm, uv, tan, wgt;
    std::vector<uint8_t> jnt;
    // glTF requires the bounds of POSITION. These start values lie outside any expected
    // coordinate, so the first vertex replaces them; a primitive therefore needs at least one
    // vertex.
    std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const Vertex& v : p.vertices) {
      pos.insert(pos.end(), v.p.begin(), v.p.end());
      nrm.insert(nrm.end(), v.n.begin(), v.n.end());
      uv.insert(uv.end(), v.uv.begin(), v.uv.end());
      tan.insert(tan.end(), v.tangent.begin(), v.tangent.end());
      wgt.insert(wgt.end(), v.weights.begin(), v.weights.end());
      jnt.insert(jnt.end(), v.joints.begin(), v.joints.end());
      for (size_t a = 0; a < 3; ++a)
        lo[a] = std::min(lo[a], v.p[a]), hi[a] = std::max(hi[a], v.p[a]);
    }
    size_t n = p.vertices.size();
    std::string attrs = "\"POSITION\":" + std::to_string(Accessor(pos.data(), pos.size() * 4, n, 5126, "VEC3",
                                                                   ",\"min\":" + Array(lo) + ",\"max\":" + Array(hi)));
    attrs += ",\"NORMAL\":" + std::to_string(Accessor(nrm.data(), nrm.size() * 4, n, 5126, "VEC3"));
    if (bTangents)
      attrs += ",\"TANGENT\":" + std::to_string(Accessor(tan.data(), tan.size() * 4, n, 5126, "VEC4"));
    attrs += ",\"TEXCOORD_0\":" + std::to_string(Accessor(uv.data(), uv.size() * 4, n, 5126, "VEC2"));
    if (bSkinned) {
      // Joints are single bytes, so the element count is already the byte count, unlike the
      // floats' size times 4.
      attrs += ",\"JOINTS_0\":" + std::to_string(Accessor(jnt.data(), jnt.size(), n, 5121, "VEC4"));
      attrs += ",\"WEIGHTS_0\":" + std::to_string(Accessor(wgt.data(), wgt.size() * 4, n, 5126, "VEC4"));
    }
    int nIdx = Accessor(p.indices.data(), p.indices.size() * 2, p.indices.size(), 5123, "SCALAR");
    parts.push_back("{\"attributes\":{" + attrs + "},\"indices\":" + std::to_string(nIdx) +
                    ",\"material\":" + std::to_string(p.material) + ",\"mode\":4}");
  }
  std::string s = "{\"name\":\"" + name + "\",\"primitives\":[";
  for (size_t i = 0; i < parts.size(); ++i)
    s += (i ? "," : "") + parts[i];
  m_Meshes.push_back(s + "]}");
  return int(m_Meshes.size() - 1);
}

// Stores a copy that stays editable through GetNode until Text is called, which lets a parent
// receive its children later. Adding another node may move the storage, so don't hold a GetNode
// reference across this call.
int GltfWriter::AddNode(const Node& node)
{
  m_Nodes.push_back(node);
  return int(m_Nodes.size() - 1);
}

// The matrices must be in the order of the joints, one for each, with the translation in the last
// four floats. There is room for one skin only, so a node's skin index can only be 0.
void GltfWriter::SetSkin(const std::vector<int>& joints, const std::vector<std::array<float, 16>>& inverseBinds)
{
  std::vector<float> data;
  for (const auto& m : inverseBinds)
    data.insert(data.end(), m.begin(), m.end());
  int nAcc = Accessor(data.data(), data.size() * 4, inverseBinds.size(), 5126, "MAT4");
  m_Skin = "{\"joints\":" + IntArray(joints) + ",\"inverseBindMatrices\":" + std::to_string(nAcc) + "}";
}

void GltfWriter::AddAnimation(const std::string& name, const std::vector<Channel>& channels)
{
  std::string samplers, chans;
  for (size_t i = 0; i < channels.size(); ++i) {
    const Channel& c = channels[i];
    // The first and last times serve as the bounds, so times must be non-empty and ascending.
    int nIn = Accessor(c.times.data(), c.times.size() * 4, c.times.size(), 5126, "SCALAR",
                       ",\"min\":[" + Num(c.times.front()) + "],\"max\":[" + Num(c.times.back()) + "]");
    // A rotation is a quaternion, the other paths are vectors. The walk's root translation has 6
    // values, which makes 2 keys for its 2 times.
    size_t nComp = c.path == "rotation" ? 4 : 3;
    int nOut = Accessor(c.values.data(), c.values.size() * 4, c.values.size() / nComp, 5126, nComp == 4 ? "VEC4" : "VEC3");
    samplers += (i ? "," : "") + std::string("{\"input\":") + std::to_string(nIn) + ",\"output\":" + std::to_string(nOut) +
                ",\"interpolation\":\"" + c.interpolation + "\"}";
    chans += (i ? "," : "") + std::string("{\"sampler\":") + std::to_string(i) + ",\"target\":{\"node\":" +
             std::to_string(c.node) + ",\"path\":\"" + c.path + "\"}}";
  }
  m_Animations.push_back("{\"name\":\"" + name + "\",\"samplers\":[" + samplers + "],\"channels\":[" + chans + "]}");
}

std::string GltfWriter::Text() const
{
  std::vector<std::string> nodes;
  // Parts equal to glTF's defaults are left out, as a reader fills in the same values.
  for (const Node& n : m_Nodes) {
    std::string s = "{\"name\":\"" + n.name + "\"";
    if (n.t != std::array<float, 3>{0, 0, 0})
      s += ",\"translation\":" + Array(n.t);
    if (n.r != std::array<float, 4>{0, 0, 0, 1})
      s += ",\"rotation\":" + Array(n.r);
    if (!n.children.empty())
      s += ",\"children\":" + IntArray(n.children);
    if (n.mesh >= 0)
      s += ",\"mesh\":" + std::to_string(n.mesh);
    if (n.skin >= 0)
      s += ",\"skin\":" + std::to_string(n.skin);
    nodes.push_back(s + "}");
  }
  std::string t = "{\n  \"asset\":{\"version\":\"2.0\",\"generator\":\"mkcontent\"},\n  \"scene\":0,\n";
  t += "  \"scenes\":[{\"nodes\":" + IntArray(m_Roots) + "}],\n";
  t += "  \"nodes\":[" + Join(nodes) + "],\n";
  // glTF forbids empty arrays, so absent sections are dropped; an animation file, for instance,
  // has no meshes. The sections below them are written unconditionally, so at least one accessor
  // is needed.
  if (!m_Meshes.empty())
    t += "  \"meshes\":[" + Join(m_Meshes) + "],\n";
  if (!m_Materials.empty())
    t += "  \"materials\":[" + Join(m_Materials) + "],\n";
  if (!m_Skin.empty())
    t += "  \"skins\":[" + m_Skin + "],\n";
  if (!m_Animations.empty())
    t += "  \"animations\":[" + Join(m_Animations) + "],\n";
  t += "  \"accessors\":[" + Join(m_Accessors) + "],\n";
  t += "  \"bufferViews\":[" + Join(m_Views) + "],\n";
  // The length is that of the raw bytes, not of the longer base64 text.
  t += "  \"buffers\":[{\"byteLength\":" + std::to_string(m_Buffer.size()) +
       ",\"uri\":\"data:application/octet-stream;base64," + Base64(m_Buffer) + "\"}]\n}\n";
  return t;
}

} // namespace Mk
