// The demo's models and animations as glTF text, with a manifest that says
// how each is converted and where it goes in the asset folder.
#include "mkModels.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "mkGltf.h"

namespace Mk {

namespace {

constexpr float kPiF = 3.14159265358979f;

std::array<float, 4> AxisAngle(float x, float y, float z, float fAngle)
{
  float s = std::sin(fAngle / 2);
  return {x * s, y * s, z * s, std::cos(fAngle / 2)};
}

// A static model: one node per mesh, the meshes given as primitives.
std::string StaticModel(const std::string& name, const std::vector<Primitive>& prims,
                        const std::vector<std::pair<std::string, int>>& materials, bool bTangents = false)
{
  GltfWriter w;
  for (auto& [mat, wind] : materials)
    w.AddMaterial(mat, wind);
  int nMesh = w.AddMesh(name, prims, false, bTangents);
  Node n;
  n.name = name;
  n.mesh = nMesh;
  w.SetRoots({w.AddNode(n)});
  return w.Text();
}

// A box given in the object's frame, the frame its entity description
// uses (x ahead, z up, metres). Models are made facing their +y, and the
// engine turns a model's +y onto its object's +x and its +x onto the
// object's -y; in glTF's axes (y up, z read as the engine's y) that is this
// centre and these halves.
void AddObjectBox(Primitive& prim, std::array<float, 3> centre, std::array<float, 3> half)
{
  AddBox(prim, {-centre[1], centre[2], centre[0]}, {half[1], half[2], half[0]});
}

std::string House(bool bLow)
{
  Primitive walls, roof;
  roof.material = 1;
  AddObjectBox(walls, {0, 0, 1.5f}, {4, 3, 1.5f});
  if (bLow) {
    AddObjectBox(roof, {0, 0, 3.5f}, {4.2f, 3.2f, 0.5f});
  } else {
    AddObjectBox(walls, {2.5f, 0, 3.6f}, {0.4f, 0.4f, 0.8f});  // chimney
    AddObjectBox(roof, {0, 0, 3.3f}, {4.3f, 3.3f, 0.3f});
    AddObjectBox(roof, {0, 0, 3.9f}, {3.3f, 2.3f, 0.3f});
    AddObjectBox(roof, {0, 0, 4.4f}, {2.0f, 1.2f, 0.2f});
  }
  return StaticModel("House", {walls, roof}, {{"HouseWalls", -1}, {"HouseRoof", -1}}, true);
}

std::string Barn()
{
  Primitive body, roof;
  roof.material = 1;
  AddObjectBox(body, {0, 0, 2}, {5, 4, 2});
  AddObjectBox(roof, {0, 0, 4.5f}, {5.3f, 4.3f, 0.5f});
  return StaticModel("Barn", {body, roof}, {{"BarnWood", -1}, {"BarnRoof", -1}});
}

std::string Crate()
{
  Primitive p;
  AddBox(p, {0, 0.4f, 0}, {0.4f, 0.4f, 0.4f});
  return StaticModel("Crate", {p}, {{"CrateWood", -1}});
}

std::string Tree()
{
  Primitive trunk, crown;
  crown.material = 1;
  AddBox(trunk, {0, 1.5f, 0}, {0.2f, 1.5f, 0.2f});
  AddBox(crown, {0, 3.8f, 0}, {1.5f, 1.0f, 1.5f});
  AddBox(crown, {0, 5.0f, 0}, {0.9f, 0.6f, 0.9f});
  return StaticModel("Tree", {trunk, crown}, {{"TreeBark", 0}, {"TreeLeaves", 1}});
}

std::string Lamp()
{
  Primitive post, light;
  light.material = 1;
  AddBox(post, {0, 1.5f, 0}, {0.08f, 1.5f, 0.08f});
  AddBox(light, {0, 3.15f, 0}, {0.25f, 0.15f, 0.25f});
  return StaticModel("Lamp", {post, light}, {{"LampMetal", -1}, {"LampGlass", -1}});
}

// One metre of fence along x, the editor's snap step: a post in the middle
// and two rails that meet the next section's.
std::string Fence()
{
  Primitive wood;
  AddObjectBox(wood, {0, 0, 0.55f}, {0.06f, 0.06f, 0.55f});
  AddObjectBox(wood, {0, 0, 0.45f}, {0.5f, 0.025f, 0.04f});
  AddObjectBox(wood, {0, 0, 0.85f}, {0.5f, 0.025f, 0.04f});
  return StaticModel("Fence", {wood}, {{"FenceWood", -1}});
}

// A deck along x, 130 m long and 3 m wide, whose top stands 4.6 m above the
// bridge's foot, on piers down to the foot, with a parapet and a hand rail
// along each side over the strips its entity blocks. The long parts are
// made of 10 m sections: a software rasterizer pays for every screen tile a
// triangle's bounds cross, and a whole 130 m side seen along its length
// crosses the screen.
std::string Bridge()
{
  Primitive deck, rail;
  rail.material = 1;
  for (int i = 0; i < 13; ++i) {
    const float x = 10.0f * float(i) - 60.0f;
    AddObjectBox(deck, {x, 0, 4.45f}, {5, 1.5f, 0.15f});
    for (float side : {-1.9f, 1.9f}) {
      AddObjectBox(rail, {x, side, 4.75f}, {5, 0.4f, 0.15f});
      AddObjectBox(rail, {x, side, 5.55f}, {5, 0.06f, 0.05f});
    }
  }
  for (int i = -4; i <= 4; ++i)
    AddObjectBox(deck, {13.0f * float(i), 0, 2.15f}, {0.5f, 1.2f, 2.15f});
  for (float side : {-1.9f, 1.9f})
    for (int i = -13; i <= 13; ++i)
      AddObjectBox(rail, {5.0f * float(i), side, 5.2f}, {0.06f, 0.06f, 0.35f});
  return StaticModel("Bridge", {deck, rail}, {{"BridgeDeck", -1}, {"BridgeRail", -1}});
}

std::string GrassTuft()
{
  Primitive p;
  for (int i = 0; i < 3; ++i)
    AddCrossQuad(p, float(i) * kPiF / 3, 0.6f, 0.5f);
  return StaticModel("GrassTuft", {p}, {{"Grass", 1}});
}

std::string ErrorStatic()
{
  Primitive p;
  AddBox(p, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
  AddBox(p, {0, 1.4f, 0}, {0.15f, 0.4f, 0.15f});
  return StaticModel("ErrorStaticMesh", {p}, {{"Error", -1}});
}

// Skeletons: name, parent, translation from the parent (glTF axes, metres),
// and the box each bone carries (centre and half size in the bone's frame).
struct BoneDef
{
  const char* name;
  int parent;
  std::array<float, 3> t, boxCentre, boxHalf;
};

const std::vector<BoneDef>& WorkerBones()
{
  static const std::vector<BoneDef> kBones = {
    {"GrannyRootBone", -1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {"Pelvis", 0, {0, 0.95f, 0}, {0, 0, 0}, {0.18f, 0.1f, 0.1f}},
    {"Spine", 1, {0, 0.12f, 0}, {0, 0.25f, 0}, {0.2f, 0.25f, 0.12f}},
    {"Head", 2, {0, 0.55f, 0}, {0, 0.12f, 0}, {0.1f, 0.12f, 0.1f}},
    {"UpperArm_L", 2, {0.26f, 0.45f, 0}, {0, -0.15f, 0}, {0.05f, 0.15f, 0.05f}},
    {"LowerArm_L", 4, {0, -0.3f, 0}, {0, -0.13f, 0}, {0.045f, 0.13f, 0.045f}},
    {"UpperArm_R", 2, {-0.26f, 0.45f, 0}, {0, -0.15f, 0}, {0.05f, 0.15f, 0.05f}},
    {"LowerArm_R", 6, {0, -0.3f, 0}, {0, -0.13f, 0}, {0.045f, 0.13f, 0.045f}},
    {"Hand_R", 7, {0, -0.27f, 0}, {0, -0.04f, 0}, {0.04f, 0.04f, 0.04f}},
    {"Thigh_L", 1, {0.1f, -0.05f, 0}, {0, -0.22f, 0}, {0.07f, 0.22f, 0.07f}},
    {"Shin_L", 9, {0, -0.45f, 0}, {0, -0.22f, 0.02f}, {0.06f, 0.22f, 0.06f}},
    {"Thigh_R", 1, {-0.1f, -0.05f, 0}, {0, -0.22f, 0}, {0.07f, 0.22f, 0.07f}},
    {"Shin_R", 11, {0, -0.45f, 0}, {0, -0.22f, 0.02f}, {0.06f, 0.22f, 0.06f}},
  };
  return kBones;
}

const std::vector<BoneDef>& ErrorBones()
{
  static const std::vector<BoneDef> kBones = {
    {"GrannyRootBone", -1, {0, 0, 0}, {0, 0.3f, 0}, {0.4f, 0.3f, 0.4f}},
    {"Spinner", 0, {0, 0.6f, 0}, {0, 0.3f, 0}, {0.15f, 0.3f, 0.15f}},
  };
  return kBones;
}

// Nodes and skin of a skeleton; the mesh (when wanted) hangs on its own node.
void AddSkeleton(GltfWriter& w, const std::vector<BoneDef>& bones, const std::string& meshName, bool bMesh)
{
  std::vector<int> joints;
  std::vector<std::array<float, 3>> world;
  std::vector<std::array<float, 16>> ibm;
  Primitive prim;
  for (size_t i = 0; i < bones.size(); ++i) {
    const BoneDef& b = bones[i];
    Node n;
    n.name = b.name;
    n.t = b.t;
    int nNode = w.AddNode(n);
    joints.push_back(nNode);
    if (b.parent >= 0)
      w.GetNode(joints[size_t(b.parent)]).children.push_back(nNode);
    std::array<float, 3> p = b.t;
    if (b.parent >= 0)
      for (size_t a = 0; a < 3; ++a)
        p[a] += world[size_t(b.parent)][a];
    world.push_back(p);
    ibm.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p[0], -p[1], -p[2], 1});
    if (b.boxHalf[0] > 0) {
      std::array<float, 3> c{p[0] + b.boxCentre[0], p[1] + b.boxCentre[1], p[2] + b.boxCentre[2]};
      // The spine blends with the pelvis; every other box follows one bone.
      if (std::string(b.name) == "Spine")
        AddBox(prim, c, b.boxHalf, uint8_t(i), {0.7f, 0.3f, 0, 0}, uint8_t(b.parent));
      else
        AddBox(prim, c, b.boxHalf, uint8_t(i));
    }
  }
  w.SetSkin(joints, ibm);
  std::vector<int> roots = {joints[0]};
  if (bMesh) {
    w.AddMaterial(meshName + "Skin", -1);
    Node n;
    n.name = meshName;
    n.mesh = w.AddMesh(meshName, {prim}, true, false);
    n.skin = 0;
    roots.push_back(w.AddNode(n));
  }
  w.SetRoots(roots);
}

// A rotation channel about one axis: angle(t) sampled every 0.05 s.
template <class F>
Channel Swing(int nNode, float fDuration, std::array<float, 3> axis, F angle)
{
  Channel c{nNode, "rotation", "LINEAR", {}, {}};
  int nKnots = int(std::lround(fDuration / 0.05f));
  for (int k = 0; k <= nKnots; ++k) {
    float t = fDuration * float(k) / float(nKnots);
    c.times.push_back(t);
    auto q = AxisAngle(axis[0], axis[1], axis[2], angle(t));
    c.values.insert(c.values.end(), q.begin(), q.end());
  }
  return c;
}

std::string WorkerAnimation(const std::string& which)
{
  GltfWriter w;
  AddSkeleton(w, WorkerBones(), "", false);
  std::vector<Channel> ch;
  auto node = [&](const char* pName) {
    const auto& bones = WorkerBones();
    for (size_t i = 0; i < bones.size(); ++i)
      if (std::string(bones[i].name) == pName)
        return int(i);
    return 0;
  };
  const std::array<float, 3> X{1, 0, 0}, Z{0, 0, 1}, Y{0, 1, 0};
  if (which == "walk") {
    const float d = 0.8f, w0 = 2 * kPiF / d;
    // The root moves 1.6 m forward per cycle: the step of the worker's entity.
    ch.push_back({node("GrannyRootBone"), "translation", "LINEAR", {0, d}, {0, 0, 0, 0, 0, 1.6f}});
    ch.push_back(Swing(node("Thigh_L"), d, X, [&](float t) { return 0.5f * std::sin(w0 * t); }));
    ch.push_back(Swing(node("Thigh_R"), d, X, [&](float t) { return -0.5f * std::sin(w0 * t); }));
    ch.push_back(Swing(node("Shin_L"), d, X, [&](float t) { return 0.4f * std::max(0.0f, std::sin(w0 * t + 1)); }));
    ch.push_back(Swing(node("Shin_R"), d, X, [&](float t) { return 0.4f * std::max(0.0f, -std::sin(w0 * t + 1)); }));
    ch.push_back(Swing(node("UpperArm_L"), d, X, [&](float t) { return -0.4f * std::sin(w0 * t); }));
    ch.push_back(Swing(node("UpperArm_R"), d, X, [&](float t) { return 0.4f * std::sin(w0 * t); }));
    ch.push_back(Swing(node("Spine"), d, Y, [&](float t) { return 0.08f * std::sin(w0 * t); }));
  } else if (which == "work") {
    const float d = 1.2f, w0 = 2 * kPiF / d;
    ch.push_back(Swing(node("UpperArm_R"), d, X, [&](float t) { return -1.2f - 0.8f * std::sin(w0 * t); }));
    ch.push_back(Swing(node("LowerArm_R"), d, X, [&](float t) { return -0.5f + 0.4f * std::sin(w0 * t); }));
    ch.push_back(Swing(node("UpperArm_L"), d, X, [&](float t) { return -0.9f - 0.5f * std::sin(w0 * t); }));
    ch.push_back(Swing(node("Spine"), d, X, [&](float t) { return 0.25f + 0.15f * std::sin(w0 * t); }));
  } else {
    const float d = 2.0f, w0 = 2 * kPiF / d;
    ch.push_back(Swing(node("Spine"), d, Z, [&](float t) { return 0.04f * std::sin(w0 * t); }));
    ch.push_back(Swing(node("Head"), d, Y, [&](float t) { return 0.2f * std::sin(w0 * t); }));
  }
  w.AddAnimation(which, ch);
  return w.Text();
}

std::string Worker()
{
  GltfWriter w;
  AddSkeleton(w, WorkerBones(), "Worker", true);
  return w.Text();
}

std::string ErrorAnimated(bool bAnimation)
{
  GltfWriter w;
  AddSkeleton(w, ErrorBones(), "ErrorAnimatedMesh", !bAnimation);
  if (bAnimation)
    w.AddAnimation("spin", {Swing(1, 2.0f, {0, 1, 0}, [](float t) { return kPiF * t; })});
  return w.Text();
}

struct Item
{
  const char* kind;  // model, anim or single (a file kept out of the packed files)
  const char* source;
  const char* target;  // path in the asset folder
  const char* name;    // the model's name (the animated model's for animations)
  const char* depth;   // depth companion's path, or ""
  std::string (*make)();
};

const Item kItems[] = {
  {"model", "house.gltf", "models/house.m.gr2", "House", "", [] { return House(false); }},
  {"model", "house_lod1.gltf", "models/house_lod1.m.gr2", "House", "", [] { return House(true); }},
  {"model", "barn.gltf", "models/barn.m.gr2", "Barn", "", Barn},
  {"model", "worker.gltf", "models/worker.m.gr2", "Worker", "", Worker},
  {"anim", "worker_idle.gltf", "models/worker_idle.a.gr2", "Worker", "", [] { return WorkerAnimation("idle"); }},
  {"anim", "worker_walk.gltf", "models/worker_walk.a.gr2", "Worker", "", [] { return WorkerAnimation("walk"); }},
  {"anim", "worker_work.gltf", "models/worker_work.a.gr2", "Worker", "", [] { return WorkerAnimation("work"); }},
  {"model", "crate.gltf", "models/crate.m.gr2", "Crate", "", Crate},
  {"model", "tree.gltf", "models/tree.m.gr2", "Tree", "models/tree.depth.m.gr2", Tree},
  {"model", "lamp.gltf", "models/lamp.m.gr2", "Lamp", "", Lamp},
  {"model", "fence.gltf", "models/fence.m.gr2", "Fence", "", Fence},
  {"model", "bridge.gltf", "entities/bridge.gr2", "Bridge", "", Bridge},
  {"single", "grasstuft.gltf", "models/grasstuft.m.gr2", "GrassTuft", "", GrassTuft},
  {"model", "error_static.gltf", "Common/ui/system/ErrorStaticMesh/mesh.m.gr2", "ErrorStaticMesh", "", ErrorStatic},
  {"model", "error_animated.gltf", "Common/ui/system/erroranimatedmesh/mesh.m.gr2", "ErrorAnimatedMesh", "",
   [] { return ErrorAnimated(false); }},
  {"anim", "error_anim.gltf", "Common/ui/system/erroranimatedmesh/anim.a.gr2", "ErrorAnimatedMesh", "",
   [] { return ErrorAnimated(true); }},
};

bool WriteText(const std::filesystem::path& path, const std::string& text)
{
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::fprintf(stderr, "mkcontent: cannot write %s\n", temp.string().c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

} // namespace

std::string DemoModelText(const std::string& source)
{
  for (const Item& item : kItems)
    if (source == item.source)
      return item.make();
  return "";
}

bool WriteDemoModels(const char* pFolder)
{
  std::error_code ec;
  std::filesystem::create_directories(pFolder, ec);
  std::string manifest;
  for (const Item& item : kItems) {
    if (!WriteText(std::filesystem::path(pFolder) / item.source, item.make()))
      return false;
    manifest += std::string(item.kind) + " " + item.source + " " + item.target + " " + item.name +
                (item.depth[0] ? std::string(" ") + item.depth : "") + "\n";
  }
  return WriteText(std::filesystem::path(pFolder) / "models.txt", manifest);
}

} // namespace Mk
