// Sources as exporters write them: nodes that scale unevenly or mirror,
// primitives without normals, buffers in files beside the source, a second
// influence set, and what the converter must refuse by name rather than
// convert wrongly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"
#include "common/testModels.h"
#include "tools/mkcontent/mkGltf.h"
#include "tools/vmdl/convert/vmdlConvert.h"

namespace {

using namespace vmdl::Convert;
namespace fs = std::filesystem;

constexpr int kUByte = 5121, kUShort = 5123, kFloat = 5126;

std::string Base64(const std::vector<uint8_t>& bytes)
{
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = uint32_t(bytes[i]) << 16 | (n > 1 ? uint32_t(bytes[i + 1]) << 8 : 0u) | (n > 2 ? bytes[i + 2] : 0u);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += n > 1 ? kDigits[v >> 6 & 63] : '=';
    out += n > 2 ? kDigits[v & 63] : '=';
  }
  return out;
}

// A glTF text source written by hand: one buffer, one mesh of one primitive.
struct Source
{
  std::vector<uint8_t> bin;
  std::vector<std::string> views, accessors;
  std::string attributes;          // the primitive's attribute members
  std::string indices;             // ",\"indices\":N" or empty
  std::string nodes = "[{\"mesh\":0}]";
  std::string roots = "[0]";
  std::string top;                 // further top-level members, each with a trailing comma
  std::string bufferUri;           // empty: the buffer as a data URI
  std::string bufferExtra;         // further members of the buffer

  int Add(const void* p, size_t uBytes, size_t uCount, int nComponentType, const char* pType)
  {
    views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) +
                    ",\"byteLength\":" + std::to_string(uBytes) + "}");
    bin.insert(bin.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + uBytes);
    bin.resize((bin.size() + 3) / 4 * 4);
    accessors.push_back("{\"bufferView\":" + std::to_string(views.size() - 1) + ",\"componentType\":" +
                        std::to_string(nComponentType) + ",\"count\":" + std::to_string(uCount) + ",\"type\":\"" +
                        pType + "\"}");
    return int(accessors.size() - 1);
  }
  void Attribute(const std::string& name, int nAccessor)
  {
    attributes += (attributes.empty() ? "\"" : ",\"") + name + "\":" + std::to_string(nAccessor);
  }
  std::string Uri() const
  {
    return bufferUri.empty() ? "data:application/octet-stream;base64," + Base64(bin) : bufferUri;
  }
  std::string Text() const
  {
    auto list = [](const std::vector<std::string>& v) {
      std::string s;
      for (const std::string& e : v)
        s += (s.empty() ? "" : ",") + e;
      return "[" + s + "]";
    };
    return "{\"asset\":{\"version\":\"2.0\"}," + top + "\"scene\":0,\"scenes\":[{\"nodes\":" + roots +
           "}],\"nodes\":" + nodes + ",\"meshes\":[{\"primitives\":[{\"attributes\":{" + attributes + "}" + indices +
           ",\"mode\":4}]}],\"accessors\":" + list(accessors) + ",\"bufferViews\":" + list(views) +
           ",\"buffers\":[{\"uri\":\"" + Uri() + "\",\"byteLength\":" + std::to_string(bin.size()) + bufferExtra +
           "}]}";
  }
};

// Positions, normals (unless left out), tangents (when asked) and indices of a primitive.
Source FromPrimitive(const Mk::Primitive& p, bool bNormals = true, bool bTangents = false)
{
  Source s;
  std::vector<float> pos, nrm, tan;
  for (const Mk::Vertex& v : p.vertices) {
    pos.insert(pos.end(), v.p.begin(), v.p.end());
    nrm.insert(nrm.end(), v.n.begin(), v.n.end());
    tan.insert(tan.end(), v.tangent.begin(), v.tangent.end());
  }
  s.Attribute("POSITION", s.Add(pos.data(), pos.size() * 4, p.vertices.size(), kFloat, "VEC3"));
  if (bNormals)
    s.Attribute("NORMAL", s.Add(nrm.data(), nrm.size() * 4, p.vertices.size(), kFloat, "VEC3"));
  if (bTangents)
    s.Attribute("TANGENT", s.Add(tan.data(), tan.size() * 4, p.vertices.size(), kFloat, "VEC4"));
  s.indices = ",\"indices\":" + std::to_string(s.Add(p.indices.data(), p.indices.size() * 2, p.indices.size(), kUShort, "SCALAR"));
  return s;
}

// A quad in the plane x + y = 0, its front (counter-clockwise) facing (1, 1, 0).
Mk::Primitive DiagonalQuad()
{
  Mk::Primitive p;
  const float n = float(1 / std::sqrt(2.0));
  for (auto v : {std::array<float, 3>{-0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}}) {
    Mk::Vertex x;
    x.p = v;
    x.n = {n, n, 0};
    p.vertices.push_back(x);
  }
  p.indices = {0, 2, 1, 0, 3, 2};
  return p;
}

// The quad under a parent scaled (1, 4, 1) and turned 45 degrees about z.
Source TiltedQuad()
{
  Source s = FromPrimitive(DiagonalQuad());
  s.nodes = "[{\"children\":[1],\"rotation\":[0,0,0.38268343236,0.92387953251],\"scale\":[1,4,1]},{\"mesh\":0}]";
  return s;
}

Source Cube(const std::string& node, bool bNormals)
{
  Mk::Primitive p;
  Mk::AddBox(p, {0, 0, 0}, {1, 1, 1});
  Source s = FromPrimitive(p, bNormals);
  s.nodes = "[" + node + "]";
  return s;
}

bool Convert(const std::string& text, const std::string& fileName, vmdl::Build::File& f, std::string& error,
             bool bAnim = false)
{
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return bAnim ? ConvertAnimation(bytes, fileName, {"M", ""}, f, error) : ConvertModel(bytes, fileName, {"M", false}, f, error);
}

// The named member of vertex i of a converted mesh.
template <size_t N, class T = float>
std::array<T, N> Member(const vmdl::Build::Mesh& m, const char* pName, size_t i)
{
  size_t uAt = 0, uStride = 0;
  for (const auto& e : m.Layout)
    uStride += e.Type == vmdl::MemberType::Real32 ? 4 * e.Count : e.Count;
  for (const auto& e : m.Layout) {
    if (e.Name == pName)
      break;
    uAt += e.Type == vmdl::MemberType::Real32 ? 4 * e.Count : e.Count;
  }
  std::array<T, N> v;
  std::memcpy(v.data(), &m.Vertices[i * uStride + uAt], sizeof v);
  return v;
}

double Dot(const std::array<double, 3>& a, const std::array<float, 3>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Every triangle's vertex normals along its face normal, the face taken
// with the engine's clockwise fronts; for a closed mesh round the origin,
// every face outward too.
void ExpectFacesAlongNormals(const vmdl::Build::Mesh& m, bool bClosed)
{
  ASSERT_FALSE(m.Indices.empty());
  for (size_t t = 0; t + 2 < m.Indices.size(); t += 3) {
    std::array<float, 3> p[3];
    for (size_t k = 0; k < 3; ++k)
      p[k] = Member<3>(m, "Position", m.Indices[t + k]);
    std::array<double, 3> e1, e2, face, centre;
    for (size_t a = 0; a < 3; ++a) {
      e1[a] = p[1][a] - p[0][a], e2[a] = p[2][a] - p[0][a];
      centre[a] = (p[0][a] + p[1][a] + p[2][a]) / 3.0;
    }
    face = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double l = std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
    for (double& v : face)
      v /= l;
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(Dot(face, Member<3>(m, "Normal", m.Indices[t + k])), 1, 1e-5) << "triangle " << t / 3;
    if (bClosed) {
      EXPECT_GT(face[0] * centre[0] + face[1] * centre[1] + face[2] * centre[2], 0) << "triangle " << t / 3;
    }
  }
}

TEST(VmdlGltfSources, NormalsAndWindingFollowTheNodeMatrix)
{
  // Normals by the inverse transpose: (1, 1, 0) scaled by (1, 1/4, 1), then
  // turned 45 degrees about z, in engine axes (x, z, y).
  const double k = 1 / std::sqrt(0.75 * 0.75 + 1.25 * 1.25);
  const std::array<double, 3> tilted = {0.75 * k, 0, 1.25 * k};
  struct Case
  {
    const char* pName;
    Source source;
    size_t uVertices;
    bool bClosed;
    std::array<double, 3> normal;  // every vertex's, when not zero
  };
  const Case cases[] = {
    {"quad under a tilted (1, 4, 1) parent", TiltedQuad(), 4, false, tilted},
    {"cube mirrored by scale (-1, 1, 1)", Cube("{\"mesh\":0,\"scale\":[-1,1,1]}", true), 24, true, {}},
    {"cube mirrored by a matrix", Cube("{\"mesh\":0,\"matrix\":[1,0,0,0,0,1,0,0,0,0,-1,0,0,0,0,1]}", true), 24, true, {}},
    {"cube without normals", Cube("{\"mesh\":0}", false), 36, true, {}},
    {"mirrored cube without normals", Cube("{\"mesh\":0,\"scale\":[1,-2,1]}", false), 36, true, {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.pName);
    vmdl::Build::File f;
    std::string error;
    ASSERT_TRUE(Convert(tc.source.Text(), "s.gltf", f, error)) << error;
    ASSERT_EQ(f.Meshes.size(), 1u);
    const vmdl::Build::Mesh& m = f.Meshes[0];
    EXPECT_EQ(m.VertexCount, tc.uVertices);
    ExpectFacesAlongNormals(m, tc.bClosed);
    for (size_t i = 0; tc.normal[0] != 0 && i < m.VertexCount; ++i)
      EXPECT_NEAR(Dot(tc.normal, Member<3>(m, "Normal", i)), 1, 1e-6) << "vertex " << i;
  }
}

// A mirror turns the whole tangent frame: each binormal is the source's
// w (N x T) with x negated, in engine axes, not the cross product of the
// mirrored normal and tangent.
TEST(VmdlGltfSources, MirroredTangentFrame)
{
  Mk::Primitive p;
  Mk::AddBox(p, {0, 0, 0}, {1, 1, 1});
  for (size_t i = 0; i < p.vertices.size(); ++i)
    p.vertices[i].tangent[3] = i % 2 ? 1.0f : -1.0f;
  Source s = FromPrimitive(p, true, true);
  s.nodes = "[{\"mesh\":0,\"scale\":[-1,1,1]}]";
  vmdl::Build::File f;
  std::string error;
  ASSERT_TRUE(Convert(s.Text(), "s.gltf", f, error)) << error;
  ASSERT_EQ(f.Meshes[0].VertexCount, p.vertices.size());
  for (size_t i = 0; i < p.vertices.size(); ++i) {
    const Mk::Vertex& v = p.vertices[i];
    const auto& n = v.n;
    const auto& t = v.tangent;
    std::array<double, 3> b = {t[3] * (n[1] * t[2] - n[2] * t[1]), t[3] * (n[2] * t[0] - n[0] * t[2]),
                               t[3] * (n[0] * t[1] - n[1] * t[0])};
    std::array<double, 3> expected = {-b[0], b[2], b[1]};
    EXPECT_NEAR(Dot(expected, Member<3>(f.Meshes[0], "Binormal", i)), 1, 1e-6) << "vertex " << i;
  }
}

// A scratch folder removed again; the working folder restored.
struct Scratch
{
  Scratch() : dir(fs::temp_directory_path() / ("vmdl-sources-" + std::to_string(getpid()))), old(fs::current_path())
  {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
  }
  ~Scratch()
  {
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Write(const fs::path& path, const std::string& text) const
  {
    std::ofstream(dir / path, std::ios::binary) << text;
  }
  fs::path dir, old;
};

TEST(VmdlGltfSources, BuffersAreReadBesideTheSourceOnly)
{
  Scratch s;
  Source embedded = TiltedQuad();
  vmdl::Build::File expected;
  std::string error;
  ASSERT_TRUE(Convert(embedded.Text(), "quad.gltf", expected, error)) << error;

  Source separate = embedded;
  separate.bufferUri = "quad.bin";
  s.Write("a/quad.gltf", separate.Text());
  s.Write("a/quad.bin", std::string(embedded.bin.begin(), embedded.bin.end()));
  // A file of the same name and size where the reader once looked first.
  s.Write("b/quad.bin", std::string(embedded.bin.size(), '\0'));
  fs::current_path(s.dir / "b");
  for (std::string path : {(s.dir / "a/quad.gltf").string(), std::string("../a/quad.gltf")}) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes, error)) << error;
    vmdl::Build::File f;
    ASSERT_TRUE(ConvertModel(bytes, path, {"M", false}, f, error)) << error;
    EXPECT_EQ(vmdl::Build::WriteImage(f), vmdl::Build::WriteImage(expected));
  }

  // Names that leave the source's folder, and one missing from it though the
  // working folder holds it.
  s.Write("b/stray.bin", std::string(embedded.bin.begin(), embedded.bin.end()));
  struct Refusal
  {
    std::string bufferUri, imageUri, reason;
  };
  const Refusal refused[] = {
    {"../a/quad.bin", "", "\"../a/quad.bin\" lies outside the folder"},
    {(s.dir / "a/quad.bin").string(), "", "lies outside the folder"},
    {"stray.bin", "", "stray.bin"},
    {"quad.bin", "../b/tex.png", "image \"../b/tex.png\" lies outside the folder"},
  };
  for (const Refusal& r : refused) {
    SCOPED_TRACE(r.bufferUri + " " + r.imageUri);
    Source bad = embedded;
    bad.bufferUri = r.bufferUri;
    if (!r.imageUri.empty())
      bad.top = "\"images\":[{\"uri\":\"" + r.imageUri + "\"}],";
    std::string text = bad.Text();
    vmdl::Build::File f;
    EXPECT_FALSE(ConvertModel({text.begin(), text.end()}, (s.dir / "a/bad.gltf").string(), {"M", false}, f, error));
    EXPECT_NE(error.find("bad.gltf"), std::string::npos) << error;
    EXPECT_NE(error.find(r.reason), std::string::npos) << error;
  }
}

// A quad skinned to seven joints under a root that is not a joint, moved or
// not; one translation channel so the animation converter takes it too.
// Each vertex: set 0 joints (0, 1, 2, 3) at 1/16 each, set 1 (when asked)
// joints (4, 1, 5, 6) at (1/2, 1/8, 1/16, 1/16).
Source SkinnedQuad(bool bMovedRoot, bool bSecondSet)
{
  Source s = FromPrimitive(DiagonalQuad());
  const uint8_t joints[2][4] = {{0, 1, 2, 3}, {4, 1, 5, 6}};
  const float weights[2][4] = {{0.0625f, 0.0625f, 0.0625f, 0.0625f}, {0.5f, 0.125f, 0.0625f, 0.0625f}};
  for (int k = 0; k < (bSecondSet ? 2 : 1); ++k) {
    std::vector<uint8_t> j;
    std::vector<float> w;
    for (int v = 0; v < 4; ++v) {
      j.insert(j.end(), joints[k], joints[k] + 4);
      w.insert(w.end(), weights[k], weights[k] + 4);
    }
    s.Attribute("JOINTS_" + std::to_string(k), s.Add(j.data(), j.size(), 4, kUByte, "VEC4"));
    s.Attribute("WEIGHTS_" + std::to_string(k), s.Add(w.data(), w.size() * 4, 4, kFloat, "VEC4"));
  }
  const float times[2] = {0, 1}, moves[6] = {0, 0, 0, 0, 1, 0};
  int nTimes = s.Add(times, sizeof times, 2, kFloat, "SCALAR"), nMoves = s.Add(moves, sizeof moves, 2, kFloat, "VEC3");
  s.nodes = std::string("[{\"children\":[1]") + (bMovedRoot ? ",\"translation\":[0,1,0]" : "") +
            "},{\"name\":\"J0\",\"children\":[2,3,4,5,6,7]},{\"name\":\"J1\"},{\"name\":\"J2\"},{\"name\":\"J3\"},"
            "{\"name\":\"J4\"},{\"name\":\"J5\"},{\"name\":\"J6\"},{\"mesh\":0,\"skin\":0}]";
  s.roots = "[0,8]";
  s.top = "\"skins\":[{\"joints\":[1,2,3,4,5,6,7]}],\"animations\":[{\"channels\":[{\"sampler\":0,\"target\":"
          "{\"node\":1,\"path\":\"translation\"}}],\"samplers\":[{\"input\":" +
          std::to_string(nTimes) + ",\"output\":" + std::to_string(nMoves) + "}]}],";
  return s;
}

TEST(VmdlGltfSources, SecondInfluenceSetMergesIntoTheFourStrongest)
{
  vmdl::Build::File f;
  std::string error;
  ASSERT_TRUE(Convert(SkinnedQuad(false, true).Text(), "s.gltf", f, error)) << error;
  ASSERT_EQ(f.Meshes.size(), 1u);
  // Joint 1 gathers 1/16 + 1/8; among the 1/16 ties the lower joints stay; the
  // four kept (13/16 of the whole) are scaled back to one, as bytes summing to 255.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((Member<4, uint8_t>(f.Meshes[0], "BoneIndices", i)), (std::array<uint8_t, 4>{4, 1, 0, 2}));
    EXPECT_EQ((Member<4, uint8_t>(f.Meshes[0], "BoneWeights", i)), (std::array<uint8_t, 4>{157, 59, 20, 19}));
  }
}

// Each case edits a convertible source and expects a refusal naming the file
// and the reason, from the model converter and, where marked, the animation one.
TEST(VmdlGltfSources, RefusesWhatItCannotReadFaithfully)
{
  auto required = [](const std::string& ext) {
    Source s = TiltedQuad();
    s.top = "\"extensionsUsed\":[\"" + ext + "\"],\"extensionsRequired\":[\"" + ext + "\"],";
    return s.Text();
  };
  // Draco leaves the fallback accessors without buffer views.
  auto draco = [](bool bRequired) {
    std::string t = TiltedQuad().Text(), ext = "\"KHR_draco_mesh_compression\"";
    t.replace(t.find("{\"bufferView\":2,"), 16, "{");
    t.replace(t.find("\"mode\":4"), 8, "\"mode\":4,\"extensions\":{" + ext + ":{\"bufferView\":0,\"attributes\":{}}}");
    return t.replace(1, 0, "\"extensionsUsed\":[" + ext + "]," + (bRequired ? "\"extensionsRequired\":[" + ext + "]," : ""));
  };
  auto sparse = [] {
    std::string t = TiltedQuad().Text();
    return t.replace(t.find("\"type\":\"VEC3\"}"), 14,
                     "\"type\":\"VEC3\",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":2,\"componentType\":5123},"
                     "\"values\":{\"bufferView\":1}}}");
  };
  Source longData = TiltedQuad();
  longData.bufferExtra = "0";  // byteLength ten times what the data URI holds
  struct Case
  {
    std::string text, reason;
    bool bAnim;
  };
  const Case cases[] = {
    {required("EXT_made_up"), "requires the extension EXT_made_up", false},
    {required("EXT_made_up"), "requires the extension EXT_made_up", true},
    {draco(true), "KHR_draco_mesh_compression (Draco", false},
    {draco(false), "Draco-compressed", false},
    {sparse(), "bad attribute POSITION: sparse accessors are not supported", false},
    {longData.Text(), "data:application/octet-stream;ba...", false},
    {SkinnedQuad(true, false).Text(), "skeleton under a moved node that is not a joint", false},
    {SkinnedQuad(true, false).Text(), "skeleton under a moved node that is not a joint", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    vmdl::Build::File f;
    std::string error;
    EXPECT_FALSE(Convert(c.text, "bad.gltf", f, error, c.bAnim));
    EXPECT_EQ(error.rfind("bad.gltf: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_LT(error.size(), 300u) << error;
  }
  // The same skeleton under a root that stays put converts both ways.
  for (bool bAnim : {false, true}) {
    vmdl::Build::File f;
    std::string error;
    EXPECT_TRUE(Convert(SkinnedQuad(false, false).Text(), "ok.gltf", f, error, bAnim)) << error;
  }
}

} // namespace
