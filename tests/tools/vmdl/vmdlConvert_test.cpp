// The model converter: deterministic output, the committed dump of a small
// fixture, vertex details, refusals, the culling rule of the axis change and
// the Worker's walk against a double-precision evaluation of its source.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Vistra/granny/grnPackedList.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"
#include "common/testModels.h"
#include "tools/mkcontent/mkGltf.h"
#include "tools/mkcontent/mkModels.h"
#include "tools/vmdl/convert/vmdlConvert.h"
#include "tools/vmdl/convert/vmdlGltfRead.h"

namespace {

using namespace vmdl::Convert;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string FixturePath(const char* pName) { return std::string(VERDANO_SOURCE_DIR "/tests/tools/vmdl/fixtures/") + pName; }

std::vector<uint8_t> ConvertModelOk(const std::string& gltf, const std::string& name, bool bDepth = false)
{
  vmdl::Build::File f;
  std::string error;
  EXPECT_TRUE(ConvertModel(Bytes(gltf), name + ".gltf", {name, bDepth}, f, error)) << error;
  return vmdl::Build::WriteImage(f);
}

std::vector<uint8_t> ConvertAnimOk(const std::string& gltf, const std::string& model)
{
  vmdl::Build::File f;
  std::string error;
  EXPECT_TRUE(ConvertAnimation(Bytes(gltf), "anim.gltf", {model, ""}, f, error)) << error;
  return vmdl::Build::WriteImage(f);
}

// A loaded image that frees itself.
struct Loaded
{
  explicit Loaded(const std::vector<uint8_t>& bytes) : image(bytes)
  {
    std::string error;
    pFile = vmdl::Rebase(image.Data(), image.Size, &error);
    EXPECT_NE(pFile, nullptr) << error;
  }
  ~Loaded() { vmdl::FreeFile(pFile); }
  const vmdl::FileInfo& Info() const { return *vmdl::GetFileInfo(pFile); }
  Vistra::Test::Image image;
  vmdl::File* pFile = nullptr;
};

TEST(VmdlConvert, SameSourceGivesSameBytes)
{
  for (const char* pSource : {"worker.gltf", "tree.gltf", "house.gltf"}) {
    std::string text = Mk::DemoModelText(pSource);
    ASSERT_FALSE(text.empty()) << pSource;
    EXPECT_EQ(text, Mk::DemoModelText(pSource));
    EXPECT_EQ(ConvertModelOk(text, "M"), ConvertModelOk(text, "M")) << pSource;
  }
  std::string walk = Mk::DemoModelText("worker_walk.gltf");
  EXPECT_EQ(ConvertAnimOk(walk, "Worker"), ConvertAnimOk(walk, "Worker"));
}

TEST(VmdlConvert, DumpOfTheFixtureEqualsItsCommittedText)
{
  std::vector<uint8_t> source;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(FixturePath("tri.gltf"), source, error)) << error;
  for (bool bAnim : {false, true}) {
    vmdl::Build::File f;
    ASSERT_TRUE(bAnim ? ConvertAnimation(source, "fixtures/tri.gltf", {"Tri", ""}, f, error)
                      : ConvertModel(source, "fixtures/tri.gltf", {"Tri", false}, f, error))
      << error;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ReadWholeFile(FixturePath(bAnim ? "tri.a.dump.txt" : "tri.m.dump.txt"), expected, error));
    EXPECT_EQ(Dump(vmdl::Build::WriteImage(f), error), std::string(expected.begin(), expected.end()));
  }
}

// The Binormal member of every vertex of the first mesh.
std::vector<std::array<float, 3>> Binormals(const vmdl::Mesh& m)
{
  std::vector<std::array<float, 3>> out;
  uint32_t uAt = 0;
  for (const vmdl::Member& e : m.VertexLayout) {
    if (std::strcmp(e.Name, "Binormal") == 0)
      break;
    uAt += e.Type == vmdl::MemberType::Real32 ? 4 * e.Count : e.Count;
  }
  for (uint32_t i = 0; i < m.VertexCount; ++i) {
    std::array<float, 3> b;
    std::memcpy(b.data(), m.pVertices + i * vmdl::LayoutSize(m.VertexLayout) + uAt, 12);
    out.push_back(b);
  }
  return out;
}

TEST(VmdlConvert, TangentSignFlipsTheBinormal)
{
  std::vector<std::vector<std::array<float, 3>>> results;
  for (float w : {1.0f, -1.0f}) {
    Mk::Primitive p;
    Mk::AddBox(p, {0, 0, 0}, {1, 1, 1});
    for (Mk::Vertex& v : p.vertices)
      v.tangent[3] = w;
    Mk::GltfWriter g;
    g.AddMaterial("M");
    Mk::Node n;
    n.name = "Box";
    n.mesh = g.AddMesh("Box", {p}, false, true);
    g.SetRoots({g.AddNode(n)});
    Loaded l(ConvertModelOk(g.Text(), "Box"));
    ASSERT_EQ(l.Info().Meshes.size(), 1u);
    EXPECT_STREQ(Vistra::GrannyVF_GetName(Vistra::GrannyVF_FindFormat(l.Info().Meshes[0].VertexLayout, 0, true, true)),
                 "TSUVS");
    results.push_back(Binormals(l.Info().Meshes[0]));
  }
  ASSERT_EQ(results[0].size(), 24u);
  for (size_t i = 0; i < results[0].size(); ++i)
    for (int a = 0; a < 3; ++a)
      EXPECT_EQ(results[0][i][size_t(a)], -results[1][i][size_t(a)]);
}

TEST(VmdlConvert, WorkerIsSkinnedWithWeightsSummingTo255)
{
  Loaded l(ConvertModelOk(Mk::DemoModelText("worker.gltf"), "Worker"));
  const vmdl::Model& model = l.Info().Models[0];
  const vmdl::Skeleton& skel = *model.pSkeleton;
  EXPECT_EQ(skel.Bones.size(), 13u);
  EXPECT_STREQ(skel.Bones[0].Name, "GrannyRootBone");
  ASSERT_EQ(model.MeshBindings.size(), 1u);
  const vmdl::Mesh& mesh = *model.MeshBindings[0];
  EXPECT_STREQ(Vistra::GrannyVF_GetName(Vistra::GrannyVF_FindFormat(mesh.VertexLayout, 0, true, true)), "SKINNUVS");
  vmdl::MeshBinding* pBinding = vmdl::NewMeshBinding(mesh, skel, skel);
  ASSERT_NE(pBinding, nullptr);
  vmdl::FreeMeshBinding(pBinding);
  uint32_t uStride = vmdl::LayoutSize(mesh.VertexLayout);
  bool bBlended = false;
  for (uint32_t i = 0; i < mesh.VertexCount; ++i) {
    const uint8_t* w = mesh.pVertices + size_t(i) * uStride + 12;  // after the position
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 255) << i;
    bBlended |= w[1] != 0;
  }
  EXPECT_TRUE(bBlended);
  // Every bone carries vertices or has children that do.
  for (const vmdl::Bone& b : skel.Bones)
    EXPECT_GT(b.LODError, 0) << b.Name;
}

// Glues the text of every case's change into the crate's glTF and expects a
// refusal that names the file and the reason.
TEST(VmdlConvert, RefusesWhatTheRuntimeCannotHold)
{
  std::string crate = Mk::DemoModelText("crate.gltf");
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = crate;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  auto chain = [](int nBones, int nNameLength) {
    Mk::GltfWriter g;
    g.AddMaterial("M");
    std::vector<int> joints;
    std::vector<std::array<float, 16>> ibm;
    for (int i = 0; i < nBones; ++i) {
      Mk::Node n;
      if (i == 1) {
        n.name.assign(size_t(nNameLength), 'b');
      } else {
        n.name = "B";
        n.name += std::to_string(i);
      }
      joints.push_back(g.AddNode(n));
      if (i)
        g.GetNode(joints[size_t(i - 1)]).children.push_back(joints.back());
      ibm.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
    g.SetSkin(joints, ibm);
    Mk::Primitive p;
    Mk::AddBox(p, {0, 0, 0}, {1, 1, 1});
    Mk::Node m;
    m.name = "Skinned";
    m.mesh = g.AddMesh("Skinned", {p}, true, false);
    m.skin = 0;
    g.SetRoots({joints[0], g.AddNode(m)});
    return g.Text();
  };
  auto manyPrims = [] {
    Mk::GltfWriter g;
    g.AddMaterial("M");
    std::vector<Mk::Primitive> prims(65);
    for (Mk::Primitive& p : prims)
      Mk::AddBox(p, {0, 0, 0}, {1, 1, 1});
    Mk::Node n;
    n.name = "Many";
    n.mesh = g.AddMesh("Many", prims, false, false);
    g.SetRoots({g.AddNode(n)});
    return g.Text();
  };
  auto bigPrim = [] {
    Mk::GltfWriter g;
    g.AddMaterial("M");
    Mk::Primitive p;
    while (p.vertices.size() <= 65535)
      Mk::AddCrossQuad(p, 0, 1, 1);
    Mk::Node n;
    n.name = "Big";
    n.mesh = g.AddMesh("Big", {p}, false, false);
    g.SetRoots({g.AddNode(n)});
    return g.Text();
  };
  struct Case
  {
    std::string text, reason;
  };
  const Case cases[] = {
    {replaced("\"mode\":4", "\"mode\":1"), "other than triangles"},
    {replaced("\"mode\":4", "\"mode\":4,\"targets\":[{\"POSITION\":1}]"), "morph targets"},
    {replaced("\"primitives\"", "\"weights\":[0.5],\"primitives\""), "morph targets"},
    {manyPrims(), "more than 64 primitives"},
    {bigPrim(), "more than 65535 vertices"},
    {chain(513, 2), "more than 512 bones"},
    {chain(87, 2), "more than 86 bones"},
    {chain(3, 128), "128 characters"},
    {"{ not json", "not a glTF"},
  };
  for (const Case& c : cases) {
    vmdl::Build::File f;
    std::string error;
    EXPECT_FALSE(ConvertModel(Bytes(c.text), "bad.gltf", {"Bad", false}, f, error)) << c.reason;
    EXPECT_NE(error.find("bad.gltf"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // Just inside: 512 bones but 86 of them bound would pass the limits; 127 characters load.
  vmdl::Build::File f;
  std::string error;
  EXPECT_TRUE(ConvertModel(Bytes(chain(3, 127)), "ok.gltf", {"Ok", false}, f, error)) << error;
}

// A glTF front face projects clockwise through the engine's left-handed
// camera, so the device's default culling keeps it.
TEST(VmdlConvert, FrontFacesProjectClockwise)
{
  Loaded l(ConvertModelOk(Mk::DemoModelText("crate.gltf"), "Crate"));
  const vmdl::Mesh& m = l.Info().Meshes[0];
  uint32_t uStride = vmdl::LayoutSize(m.VertexLayout);
  auto pos = [&](uint16_t i) {
    std::array<float, 3> p;
    std::memcpy(p.data(), m.pVertices + size_t(i) * uStride, 12);
    return p;
  };
  auto normal = [&](uint16_t i) {
    std::array<float, 3> n;
    std::memcpy(n.data(), m.pVertices + size_t(i) * uStride + 12, 12);
    return n;
  };
  int nChecked = 0;
  for (uint32_t t = 0; t + 2 < m.IndexCount; t += 3) {
    std::array<float, 3> n = normal(m.pIndices[t]);
    // A left-handed camera 5 m out along the face's normal, looking back at the crate.
    double eye[3], fwd[3], up[3] = {0, 0, 1};
    for (int a = 0; a < 3; ++a) {
      eye[a] = 5 * n[size_t(a)] + (a == 2 ? 0.4 : 0);
      fwd[a] = -n[size_t(a)];
    }
    if (std::fabs(fwd[2]) > 0.5)
      up[2] = 0, up[1] = 1;
    double right[3] = {up[1] * fwd[2] - up[2] * fwd[1], up[2] * fwd[0] - up[0] * fwd[2], up[0] * fwd[1] - up[1] * fwd[0]};
    double upv[3] = {fwd[1] * right[2] - fwd[2] * right[1], fwd[2] * right[0] - fwd[0] * right[2],
                     fwd[0] * right[1] - fwd[1] * right[0]};
    double sx[3], sy[3];
    for (int k = 0; k < 3; ++k) {
      std::array<float, 3> p = pos(m.pIndices[t + uint32_t(k)]);
      double d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
      double z = d[0] * fwd[0] + d[1] * fwd[1] + d[2] * fwd[2];
      sx[k] = (d[0] * right[0] + d[1] * right[1] + d[2] * right[2]) / z;
      sy[k] = -(d[0] * upv[0] + d[1] * upv[1] + d[2] * upv[2]) / z;  // screen y grows downwards
    }
    double cross = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
    EXPECT_GT(cross, 0) << "triangle " << t / 3;  // clockwise on screen
    ++nChecked;
  }
  EXPECT_EQ(nChecked, 12);
}

// Double-precision world matrices of the source's joints at time t, moved
// into the engine's axes: the reference the runtime must meet.
struct Reference
{
  tinygltf::Model model, anim;
  std::vector<int> parents;

  void Load(const std::string& modelText, const std::string& animText)
  {
    std::string error;
    ASSERT_TRUE(LoadGltf(Bytes(modelText), "worker.gltf", model, error)) << error;
    ASSERT_TRUE(LoadGltf(Bytes(animText), "walk.gltf", anim, error)) << error;
    parents = NodeParents(anim);
  }

  // A channel's value at t: linear, rotations by the shorter great arc.
  static void Sample(const tinygltf::Model& g, const tinygltf::AnimationSampler& s, bool bRotation, double t, double* out)
  {
    std::vector<double> times, vals;
    int nc = 0, nd = 0;
    std::string error;
    ReadAccessor(g, s.input, times, nc, error);
    ReadAccessor(g, s.output, vals, nd, error);
    size_t k = 0;
    while (k + 2 < times.size() && times[k + 1] <= t)
      ++k;
    double f = times.size() < 2 ? 0 : std::clamp((t - times[k]) / (times[k + 1] - times[k]), 0.0, 1.0);
    const double* a = &vals[k * size_t(nd)];
    const double* b = times.size() < 2 ? a : &vals[(k + 1) * size_t(nd)];
    if (!bRotation) {
      for (int i = 0; i < nd; ++i)
        out[i] = a[i] + (b[i] - a[i]) * f;
      return;
    }
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3], sign = dot < 0 ? -1 : 1;
    double th = std::acos(std::min(1.0, std::fabs(dot)));
    double wa = th < 1e-9 ? 1 - f : std::sin((1 - f) * th) / std::sin(th), wb = th < 1e-9 ? f : std::sin(f * th) / std::sin(th);
    for (int i = 0; i < 4; ++i)
      out[i] = wa * a[i] + wb * sign * b[i];
  }

  Mat4d Local(int nNode, double t) const
  {
    tinygltf::Node n = anim.nodes[size_t(nNode)];
    for (const tinygltf::Animation& a : anim.animations)
      for (const tinygltf::AnimationChannel& c : a.channels) {
        if (c.target_node != nNode)
          continue;
        double v[4];
        bool bRot = c.target_path == "rotation";
        Sample(anim, a.samplers[size_t(c.sampler)], bRot, t, v);
        (bRot ? n.rotation : n.translation).assign(v, v + (bRot ? 4 : 3));
      }
    return NodeLocal(n);
  }

  vmdl::Matrix4 World(int nNode, double t) const
  {
    Mat4d m = IdentityD();
    for (int n = nNode; n >= 0; n = parents[size_t(n)])
      m = MulD(m, Local(n, t));
    return AxisMatrix(m);
  }
};

TEST(VmdlConvert, WorkerWalkMatchesItsSourceInDoublePrecision)
{
  Reference ref;
  ref.Load(Mk::DemoModelText("worker.gltf"), Mk::DemoModelText("worker_walk.gltf"));
  Loaded model(ConvertModelOk(Mk::DemoModelText("worker.gltf"), "Worker"));
  Loaded anim(ConvertAnimOk(Mk::DemoModelText("worker_walk.gltf"), "Worker"));
  const vmdl::Model& m = model.Info().Models[0];
  uint32_t nBones = uint32_t(m.pSkeleton->Bones.size());
  vmdl::Instance* pInst = vmdl::Instantiate(m);
  uint32_t uGroup = 0;
  ASSERT_TRUE(vmdl::FindTrackGroup(anim.Info().Animations[0], "worker", uGroup));
  vmdl::ControlBuilder* b = vmdl::BeginControl(0, anim.Info().Animations[0]);
  vmdl::SetTarget(*b, uGroup, *pInst);
  vmdl::Control* c = vmdl::EndControl(b);
  vmdl::SetLoopCount(*c, 0);
  vmdl::LocalPose scratch;
  scratch.Bones.resize(nBones);
  vmdl::WorldPose world;
  world.Bones.resize(nBones);
  const std::vector<int>& joints = ref.anim.skins[0].joints;
  for (double t : {0.0, 0.1, 0.2375, 0.4, 0.61, 0.79}) {
    vmdl::SetModelClock(*pInst, float(t));
    vmdl::SampleAccelerated(*pInst, nBones, nullptr, scratch, world);
    for (uint32_t bone = 0; bone < nBones; ++bone) {
      // Bones keep the joints' order here: parents come first in the source.
      vmdl::Matrix4 expected = ref.World(joints[bone], t);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          EXPECT_NEAR(world.Bones[bone].m[i][j], expected.m[i][j], 1e-5) << m.pSkeleton->Bones[bone].Name << " t " << t;
    }
  }
  // The root walks 1.6 m along the engine's y per cycle.
  vmdl::SetModelClock(*pInst, 0.4f);
  vmdl::SampleAccelerated(*pInst, nBones, nullptr, scratch, world);
  EXPECT_NEAR(world.Bones[0].m[3][1], 0.8f, 1e-5);
  vmdl::FreeInstance(pInst);
}

} // namespace

namespace {

// Packing the demo's converted files: four files, records in order under
// their lower-cased paths, ranges padded to 32 bytes, and the start-up
// listing reads every record back.
TEST(VmdlConvert, PackedFilesHoldEveryRecord)
{
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("vmdl-pack-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(dir);
  fs::create_directories(dir / "in" / "Models");
  fs::create_directories(dir / "out");
  std::string error;
  struct Item
  {
    const char *pSource, *pTarget, *pName;
    bool bAnim;
  };
  const Item items[] = {{"tree.gltf", "Models/Tree.m.gr2", "Tree", false},
                        {"worker.gltf", "Models/Worker.m.gr2", "Worker", false},
                        {"worker_walk.gltf", "Models/Worker_Walk.a.gr2", "Worker", true}};
  std::vector<std::string> files;
  for (const Item& it : items) {
    std::string text = Mk::DemoModelText(it.pSource);
    ASSERT_TRUE(WriteFileReplacing((dir / "in" / it.pTarget).string(),
                                   it.bAnim ? ConvertAnimOk(text, it.pName) : ConvertModelOk(text, it.pName), error));
    files.push_back((dir / "in" / it.pTarget).string());
  }
  std::string report;
  ASSERT_TRUE(Pack((dir / "out").string(), files, error, &report)) << error;
  std::vector<uint8_t> meshes, anims, vb, ib;
  ASSERT_TRUE(ReadWholeFile((dir / "out" / "meshes.gr2.bin").string(), meshes, error));
  ASSERT_TRUE(ReadWholeFile((dir / "out" / "animations.bin").string(), anims, error));
  ASSERT_TRUE(ReadWholeFile((dir / "out" / "meshes.vb.bin").string(), vb, error));
  ASSERT_TRUE(ReadWholeFile((dir / "out" / "meshes.ib.bin").string(), ib, error));
  std::vector<std::string> lines = Vistra::DescribePackedRecords(meshes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("models/tree.m.gr2: mesh, 0 bones, 2 sub-meshes"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("/models/worker.m.gr2: mesh, 13 bones, 1 sub-meshes"), std::string::npos) << lines[1];
  lines = Vistra::DescribePackedRecords(anims);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("worker_walk.a.gr2: animation, 13 bones, 0.800 s"), std::string::npos) << lines[0];
  // Tree: 24 + 48 vertices of 16 and 24 bytes (NUV, NUVS for the leaves in the wind);
  // worker: 288 of 28 bytes; each range padded to 32.
  EXPECT_EQ(vb.size(), size_t(384 + 1152 + 8064));
  EXPECT_EQ(ib.size(), size_t(96 + 160 + 864));
  // A cut stream is reported, not read past its end.
  meshes.resize(meshes.size() - 3);
  lines = Vistra::DescribePackedRecords(meshes);
  EXPECT_NE(lines.back().find("damaged"), std::string::npos);
  fs::remove_all(dir);
}

} // namespace
