// glTF models into model images: the skin's joints become the skeleton, each
// primitive one mesh in the full source layout of the vertex format that fits.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <map>
#include <set>

#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"
#include "tools/vmdl/convert/vmdlConvert.h"
#include "tools/vmdl/convert/vmdlGltfRead.h"

namespace vmdl::Convert {

namespace {

// Both limits are inclusive: the 64th primitive of the model and the 65535th vertex of a primitive
// still pass. FlatNormals tests the vertex limit a second time because it can raise the count.
constexpr size_t kMaxPrimitives = 64;
constexpr size_t kMaxVertices = 65535;

// State shared by the steps of one conversion. It holds references to ConvertModel's locals and
// arguments, so it must not outlive that call. The joint lists stay empty until BuildSkeleton
// fills them; the mesh steps read them afterwards.
struct Context
{
  const tinygltf::Model& gltf;
  std::string fileName;
  // Parent node of each glTF node, -1 where there is none.
  std::vector<int> parents;
  // The skin that gives the skeleton. With -1 the skeleton gets no bones and each mesh is
  // converted as static.
  int nSkin = -1;
  std::vector<int> joints;        // glTF node of each skin joint
  std::vector<int> boneOfJoint;   // skeleton bone of each skin joint
  Build::File& out;
  std::string& error;

  // Overwrites whatever a reader left in error and returns false, so a check can report and leave
  // in one statement.
  bool Fail(const std::string& why)
  {
    error = fileName + ": " + why;
    return false;
  }
};

// The skin's joints ordered parents first; joint parents are the nearest
// ancestors that are joints too.
bool BuildSkeleton(Context& c)
{
  // The skeleton is added even without a skin, so Skeletons[0] exists for the steps that follow.
  // Its name comes from the model that ConvertModel pushed beforehand.
  Build::Skeleton& skel = c.out.Skeletons.emplace_back();
  skel.Name = c.out.Models.empty() ? "" : c.out.Models[0].Name;
  if (c.nSkin < 0)
    return true;
  const tinygltf::Skin& skin = c.gltf.skins[size_t(c.nSkin)];
  c.joints = skin.joints;
  if (c.joints.size() > vmdl::kMaxBones)
    return c.Fail("more than 512 bones");
  std::vector<int> jointParent;
  std::string why;
  // This also checks that the joints are existing, distinct nodes, which the indexing of the node
  // list further down relies on.
  if (!JointParents(c.gltf, c.parents, c.joints, jointParent, why))
    return c.Fail(why);
  // Parents before children: repeatedly emit joints whose parent is out.
  c.boneOfJoint.assign(c.joints.size(), -1);
  // Skin joints in the order their bones are written. With jointParent {1, -1, 0} the first pass
  // emits only joint 1; the second emits joint 0 and then joint 2. The order is 1, 0, 2 and
  // boneOfJoint becomes {1, 0, 2}.
  std::vector<int> order;
  while (order.size() < c.joints.size()) {
    size_t uBefore = order.size();
    for (size_t j = 0; j < c.joints.size(); ++j)
      if (c.boneOfJoint[j] < 0 && (jointParent[j] < 0 || c.boneOfJoint[size_t(jointParent[j])] >= 0)) {
        c.boneOfJoint[j] = int(order.size());
        order.push_back(int(j));
      }
    // A pass that emits nothing means the joints left are waiting on each other; without this test
    // the loop would not end.
    if (order.size() == uBefore)
      return c.Fail("joint hierarchy with a cycle");
  }
  // The matrices are optional: without an accessor ibm stays empty and each bone gets the
  // identity. More matrices than joints are accepted, fewer are not.
  std::vector<double> ibm;
  int nComp = 16;
  if (skin.inverseBindMatrices >= 0 &&
      (!ReadAccessor(c.gltf, skin.inverseBindMatrices, ibm, nComp, c.error) || nComp != 16 ||
       ibm.size() < c.joints.size() * 16))
    return c.Fail("bad inverse bind matrices");
  // Bones are appended in emission order, so a bone's index equals its place in order and its
  // parent's index is always smaller.
  for (int j : order) {
    Build::Bone& b = skel.Bones.emplace_back();
    b.Name = NodeName(c.gltf, c.joints[size_t(j)]);
    if (b.Name.size() > vmdl::kMaxNameLength)
      return c.Fail("bone name of 128 characters or more");
    b.Parent = jointParent[size_t(j)] < 0 ? -1 : c.boneOfJoint[size_t(jointParent[size_t(j)])];
    // The node's own transform can serve as the bone's local one because JointParents refused
    // moved nodes between a joint and its nearest joint ancestor.
    if (!NodeTransform(c.gltf.nodes[size_t(c.joints[size_t(j)])], b.Local))
      return c.Fail("joint given by a matrix");
    // glTF stores a matrix column by column for column vectors. The same 16 numbers taken row by
    // row are the row-vector form used here, so they are copied without a transpose.
    Mat4d m = IdentityD();
    if (!ibm.empty())
      std::copy(ibm.begin() + j * 16, ibm.begin() + j * 16 + 16, m.begin());
    b.InverseWorld = AxisMatrix(m);
  }
  return true;
}

// One primitive as read, still in glTF axes, in flat arrays: 3 values per vertex in pos and nrm, 4
// in tan, wgt and jnt, 2 in each uv. An empty array means the attribute is absent. jnt holds skin
// joint numbers, not skeleton bones.
struct Source
{
  std::vector<double> pos, nrm, tan, uv[3], wgt;
  std::vector<uint32_t> jnt, idx;
  size_t n = 0;
};

// An absent attribute counts as success and leaves out empty, so a caller that needs the attribute
// has to test for it.
bool ReadAttribute(Context& c, const tinygltf::Primitive& p, const char* pName, int nWant, std::vector<double>& out)
{
  auto it = p.attributes.find(pName);
  if (it == p.attributes.end())
    return true;
  int nComp = 0;
  // This reason is reported when the read works but the component count is wrong; a failed read
  // replaces it.
  std::string why = "wrong number of components";
  if (!ReadAccessor(c.gltf, it->second, out, nComp, why) || nComp != nWant)
    return c.Fail(std::string("bad attribute ") + pName + ": " + why);
  return true;
}

// One set of joints and weights; false with the reason when it is damaged.
bool ReadInfluenceSet(Context& c, const tinygltf::Primitive& p, int nSet, std::vector<uint32_t>& jnt,
                      std::vector<double>& wgt, size_t uVertices)
{
  std::string joints = "JOINTS_" + std::to_string(nSet), weights = "WEIGHTS_" + std::to_string(nSet);
  auto it = p.attributes.find(joints);
  int nComp = 0;
  // ReadAttribute accepts missing weights, so it is the size test that catches a joint set without
  // its weights.
  if (it == p.attributes.end() || !ReadIntegers(c.gltf, it->second, jnt, nComp, c.error) || nComp != 4 ||
      !ReadAttribute(c, p, weights.c_str(), 4, wgt) || wgt.size() != uVertices * 4 || jnt.size() != uVertices * 4)
    return c.Fail("skinned primitive without matching " + joints + " and " + weights);
  // ComputeLODErrors looks these numbers up in boneOfJoint without another check.
  for (uint32_t j : jnt)
    if (j >= c.joints.size())
      return c.Fail("joint index out of range in " + joints);
  return true;
}

// The vertex's influences over every set, one per joint, cut to the four
// strongest and renormalised: the vertex formats hold four.
void MergeInfluences(const std::vector<std::vector<uint32_t>>& jnt, const std::vector<std::vector<double>>& wgt,
                     size_t i, uint32_t* pJoint, double* pWeight)
{
  // Example: joints 3, 5, 0, 0 with weights 0.5, 0.2, 0, 0 and a second set 3, 7, 8, 0 with 0.1,
  // 0.1, 0.05, 0.05 merge to 3: 0.6, 5: 0.2, 7: 0.1, 0: 0.05, 8: 0.05. Joint 8 loses the tie with
  // joint 0 and is cut, and the rest are divided by 0.95.
  std::vector<std::pair<double, uint32_t>> all;
  for (size_t k = 0; k < jnt.size(); ++k)
    for (size_t e = i * 4; e < i * 4 + 4; ++e) {
      auto it = std::find_if(all.begin(), all.end(), [&](const auto& a) { return a.second == jnt[k][e]; });
      if (it != all.end())
        it->first += std::max(0.0, wgt[k][e]);
      else
        all.push_back({std::max(0.0, wgt[k][e]), jnt[k][e]});
    }
  // Strongest first; among equals the lower joint, so the result is stable.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  double sum = 0;
  for (size_t k = 0; k < 4 && k < all.size(); ++k)
    sum += all[k].first;
  for (size_t k = 0; k < 4; ++k) {
    // Slots without an influence get joint 0 and weight 0. A sum of 0 gives four zero weights
    // instead of a division by zero; WeightBytes then puts the full weight on the first slot.
    pJoint[k] = k < all.size() ? all[k].second : 0;
    pWeight[k] = k < all.size() && sum > 0 ? all[k].first / sum : 0;
  }
}

// JOINTS_n and WEIGHTS_n of a skinned primitive; a second or later set is
// merged into the first four influences.
bool ReadInfluences(Context& c, const tinygltf::Primitive& p, Source& s)
{
  std::vector<std::vector<uint32_t>> jnt(1);
  std::vector<std::vector<double>> wgt(1);
  if (!ReadInfluenceSet(c, p, 0, jnt[0], wgt[0], s.n))
    return false;
  // The sets must be numbered without a gap, since the loop stops at the first JOINTS number that
  // is missing.
  for (int nSet = 1; p.attributes.count("JOINTS_" + std::to_string(nSet)); ++nSet)
    if (!ReadInfluenceSet(c, p, nSet, jnt.emplace_back(), wgt.emplace_back(), s.n))
      return false;
  // A single set is moved over as it is, without normalising; WeightBytes divides by the sum
  // later.
  if (jnt.size() == 1) {
    s.jnt = std::move(jnt[0]);
    s.wgt = std::move(wgt[0]);
    return true;
  }
  s.jnt.resize(s.n * 4);
  s.wgt.resize(s.n * 4);
  for (size_t i = 0; i < s.n; ++i)
    MergeInfluences(jnt, wgt, i, &s.jnt[i * 4], &s.wgt[i * 4]);
  return true;
}

// Fills s and checks it so that later steps can index without tests: each attribute present covers
// s.n vertices, the indices form whole triangles, and each index is below s.n. The positions set
// s.n, so it must be known before the influences and the other counts are checked against it.
bool ReadPrimitive(Context& c, const tinygltf::Primitive& p, bool bSkinned, Source& s)
{
  if (p.mode != TINYGLTF_MODE_TRIANGLES)
    return c.Fail("primitive of something other than triangles");
  if (!p.targets.empty())
    return c.Fail("morph targets are not supported");
  if (!p.attributes.count("POSITION"))
    return c.Fail("primitive without positions");
  if (!ReadAttribute(c, p, "POSITION", 3, s.pos) || !ReadAttribute(c, p, "NORMAL", 3, s.nrm) ||
      !ReadAttribute(c, p, "TANGENT", 4, s.tan) || !ReadAttribute(c, p, "TEXCOORD_0", 2, s.uv[0]) ||
      !ReadAttribute(c, p, "TEXCOORD_1", 2, s.uv[1]) || !ReadAttribute(c, p, "TEXCOORD_2", 2, s.uv[2]))
    return false;
  s.n = s.pos.size() / 3;
  if (s.n > kMaxVertices)
    return c.Fail("more than 65535 vertices in a primitive");
  if (bSkinned && !ReadInfluences(c, p, s))
    return false;
  for (auto* v : {&s.nrm, &s.uv[0], &s.uv[1], &s.uv[2]})
    if (!v->empty() && v->size() != s.n * (v == &s.nrm ? 3 : 2))
      return c.Fail("attribute count differs from the positions");
  if (!s.tan.empty() && s.tan.size() != s.n * 4)
    return c.Fail("attribute count differs from the positions");
  // Without normals the tangents mean nothing: glTF has them ignored.
  if (s.nrm.empty())
    s.tan.clear();
  int nComp = 0;
  // A primitive without indices uses its vertices in order, three to a triangle. Writing out 0, 1,
  // 2 and so on lets the later steps treat both kinds alike.
  if (p.indices >= 0) {
    if (!ReadIntegers(c.gltf, p.indices, s.idx, nComp, c.error) || nComp != 1)
      return c.Fail("bad indices");
  } else {
    for (uint32_t i = 0; i < s.n; ++i)
      s.idx.push_back(i);
  }
  if (s.idx.size() % 3 != 0)
    return c.Fail("index count not a multiple of three");
  for (uint32_t i : s.idx)
    if (i >= s.n)
      return c.Fail("index past the vertices");
  return true;
}

// Weights as bytes that sum to 255: rounded down, the rest handed to the
// largest remainders.
void WeightBytes(const double* w, uint8_t* out)
{
  double sum = w[0] + w[1] + w[2] + w[3];
  // Without any weight the vertex is bound wholly to its first joint, which keeps the sum at 255.
  // The negated comparison catches NaN as well.
  if (!(sum > 0)) {
    out[0] = 255, out[1] = out[2] = out[3] = 0;
    return;
  }
  // Example: weights 0.5, 0.25, 0.25, 0 scale to 127.5, 63.75, 63.75, 0. Rounding down gives 127,
  // 63, 63, 0, two short of 255, and the two remainders of 0.75 take one each: 127, 64, 64, 0.
  double frac[4];
  int nTotal = 0;
  for (int i = 0; i < 4; ++i) {
    double v = std::max(0.0, w[i]) / sum * 255;
    out[i] = uint8_t(std::floor(v));
    frac[i] = v - out[i];
    nTotal += out[i];
  }
  while (nTotal < 255) {
    int k = int(std::max_element(frac, frac + 4) - frac);
    ++out[k];
    // A used remainder drops below the others, so that no entry is raised twice while another
    // still waits.
    frac[k] = -1;
    ++nTotal;
  }
}

// The caller must have sized v for n floats from byte offset at. Copying bytes avoids any demand
// on the alignment of that offset.
void PutFloats(std::vector<uint8_t>& v, size_t at, const float* p, int n) { std::memcpy(&v[at], p, size_t(n) * 4); }

// The node's matrix as it applies to a mesh: points and directions (tangents)
// by the matrix, normals by its inverse transpose so they stay perpendicular
// to the surface under a non-uniform scale.
struct Bake
{
  Mat4d m;
  double normal[3][3];  // cofactors of the upper 3x3, signed so mirrors keep the normal's side
  // Determinant of the upper 3x3. A negative value means the node mirrors the mesh, which turns
  // the binormal round and decides the winding in ConvertPrimitive.
  double det;
};

Bake MakeBake(const Mat4d& m)
{
  Bake b{m, {}, 0};
  // Indices taken modulo 3 walk the rows and columns cyclically, which gives each cofactor its
  // sign without a separate factor. For r = 0, k = 1 the result is m12 m20 - m10 m22.
  auto at = [&](int r, int k) { return m[size_t(r % 3 * 4 + k % 3)]; };
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      b.normal[r][k] = at(r + 1, k + 1) * at(r + 2, k + 2) - at(r + 1, k + 2) * at(r + 2, k + 1);
  b.det = m[0] * b.normal[0][0] + m[1] * b.normal[0][1] + m[2] * b.normal[0][2];
  // Cofactors are the inverse transpose times the determinant. The size of that factor disappears
  // when the normal is normalised, but its sign would turn the normal over, so it is taken out
  // here. No division is needed, even for a singular matrix.
  if (b.det < 0)
    for (auto& row : b.normal)
      for (double& v : row)
        v = -v;
  return b;
}

// v (row vector) times a 3x3 matrix given by its element accessor, normalised.
template <class Element>
void TransformDirection(const double* v, Element e, double* o)
{
  for (int a = 0; a < 3; ++a)
    o[a] = v[0] * e(0, a) + v[1] * e(1, a) + v[2] * e(2, a);
  // A zero vector is left at zero rather than divided into NaN; the normal of a triangle without
  // area arrives here like that.
  double l = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
  for (int a = 0; a < 3 && l > 0; ++a)
    o[a] /= l;
}

// One vertex in the format's full source layout; members the source lacks stay 0.
void WriteVertex(const Source& s, size_t i, const Bake& bake, const vmdl::Member* pLayout, std::vector<uint8_t>& out,
                 size_t at)
{
  double p[3], n[3] = {0, 0, 0}, t[3] = {0, 0, 0}, b[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a)
    p[a] = s.pos[i * 3 + 0] * bake.m[size_t(a)] + s.pos[i * 3 + 1] * bake.m[size_t(4 + a)] +
           s.pos[i * 3 + 2] * bake.m[size_t(8 + a)] + bake.m[size_t(12 + a)];
  if (!s.nrm.empty())
    TransformDirection(&s.nrm[i * 3], [&](int r, int k) { return bake.normal[r][k]; }, n);
  if (!s.tan.empty()) {
    TransformDirection(&s.tan[i * 4], [&](int r, int k) { return bake.m[size_t(r * 4 + k)]; }, t);
    // Binormal = w (N x T) in the source's axes; a mirroring node mirrors it too.
    double w = (s.tan[i * 4 + 3] < 0 ? -1 : 1) * (bake.det < 0 ? -1 : 1);
    // The product is taken before the axis swap. Swapping two axes is a reflection, so a cross
    // product of swapped vectors would point the other way.
    b[0] = w * (n[1] * t[2] - n[2] * t[1]), b[1] = w * (n[2] * t[0] - n[0] * t[2]), b[2] = w * (n[0] * t[1] - n[1] * t[0]);
  }
  // The offset moves on past members the source lacks too; their bytes keep the zeros that
  // ConvertPrimitive filled in. The layout ends at an entry without a name.
  for (const vmdl::Member* m = pLayout; m->Name; ++m) {
    float f[3];
    std::string name = m->Name;
    if (name == "Position" || name == "Normal" || name == "Tangent" || name == "Binormal") {
      AxisVector(name == "Position" ? p : name == "Normal" ? n : name == "Tangent" ? t : b, f);
      PutFloats(out, at, f, 3);
    } else if (name.rfind("TextureCoordinates", 0) == 0) {
      // The digit that ends the name selects the set: TextureCoordinates1 reads uv[1].
      const std::vector<double>& uv = s.uv[name.back() - '0'];
      float u[2] = {uv.empty() ? 0.0f : float(uv[i * 2]), uv.empty() ? 0.0f : float(uv[i * 2 + 1])};
      PutFloats(out, at, u, 2);
    } else if (name == "BoneWeights" && !s.wgt.empty()) {
      WeightBytes(&s.wgt[i * 4], &out[at]);
    } else if (name == "BoneIndices" && !s.jnt.empty()) {
      // The skin joint number is stored, not the skeleton bone, because BoneBindings lists the
      // joints in that same order. It fits a byte since a skin with more joints than a mesh may
      // bind fails in ConvertPrimitive.
      for (int k = 0; k < 4; ++k)
        out[at + size_t(k)] = uint8_t(s.jnt[i * 4 + size_t(k)]);
    }
    // Real32 elements take four bytes, those of the other types are counted as one.
    at += m->Type == vmdl::MemberType::Real32 ? 4 * m->Count : m->Count;
  }
}

// Looks the format up by the members the primitive can fill; a negative result is reported by
// ConvertPrimitive as no fit. With bDepth the format is taken by name instead, and normals,
// tangents and wind play no part.
int ChooseFormat(const Source& s, bool bSkinned, bool bDepth, bool bWind)
{
  using vmdl::MemberType;
  vmdl::Layout layout = {{"Position", MemberType::Real32, 3, nullptr}};
  if (bDepth)
    return Vistra::GrannyVF_FindByName(bSkinned ? "DSKIN" : s.uv[0].empty() ? "DPOS" : "DPOSUV");
  if (bSkinned) {
    layout.push_back({"BoneWeights", MemberType::NormalUInt8, 4, nullptr});
    layout.push_back({"BoneIndices", MemberType::UInt8, 4, nullptr});
  }
  layout.push_back({"Normal", MemberType::Real32, 3, nullptr});
  if (!s.tan.empty()) {
    layout.push_back({"Tangent", MemberType::Real32, 3, nullptr});
    layout.push_back({"Binormal", MemberType::Real32, 3, nullptr});
  }
  const char* uvNames[3] = {"TextureCoordinates0", "TextureCoordinates1", "TextureCoordinates2"};
  // The first set of coordinates is asked for even if the source has none, and WriteVertex then
  // leaves it at zero. The other two are asked for only when present.
  for (int k = 0; k < 3; ++k)
    if (!s.uv[k].empty() || k == 0)
      layout.push_back({uvNames[k], MemberType::Real32, 2, nullptr});
  return Vistra::GrannyVF_FindFormat(layout, bWind ? uint32_t(Vistra::evfWind) : 0u, false, false);
}

// Extras that are not an object, a missing key and a value that is not a number all give the
// default.
int ExtraInt(const tinygltf::Value& extras, const char* pKey, int nDefault)
{
  if (extras.IsObject() && extras.Has(pKey) && extras.Get(pKey).IsNumber())
    return extras.Get(pKey).GetNumberAsInt();
  return nDefault;
}

// The material of a primitive, shared by primitives of the same glTF material.
int MaterialFor(Context& c, int nMaterial, bool bSkinned, std::map<std::pair<int, bool>, int>& made, int& nWind)
{
  const tinygltf::Value none;
  const tinygltf::Value& extras =
    nMaterial >= 0 && size_t(nMaterial) < c.gltf.materials.size() ? c.gltf.materials[size_t(nMaterial)].extras : none;
  // Read ahead of the lookup so that the caller also gets the value for a material made earlier.
  nWind = ExtraInt(extras, "Wind", 0);
  // bSkinned is part of the key because the default of MaxBonesPerVertex depends on it: a glTF
  // material used by both a static and a skinned primitive becomes two materials.
  auto it = made.find({nMaterial, bSkinned});
  if (it != made.end())
    return it->second;
  Build::Material m;
  m.Name = nMaterial >= 0 && size_t(nMaterial) < c.gltf.materials.size() && !c.gltf.materials[size_t(nMaterial)].name.empty()
             ? c.gltf.materials[size_t(nMaterial)].name
             : "Material" + std::to_string(nMaterial);
  // A primitive without a material arrives with -1, so it is named "Material-1" and gets material
  // index 0.
  m.Extended = {Build::IntMember("Material index", {ExtraInt(extras, "Material index", std::max(nMaterial, 0))}),
                Build::IntMember("Wind", {nWind}),
                Build::IntMember("MaxBonesPerVertex", {ExtraInt(extras, "MaxBonesPerVertex", bSkinned ? 4 : 0)})};
  c.out.Materials.push_back(m);
  made[{nMaterial, bSkinned}] = int(c.out.Materials.size() - 1);
  return made[{nMaterial, bSkinned}];
}

// Farthest distance from each bone to a vertex it or its children move.
void ComputeLODErrors(Build::Skeleton& skel, const std::vector<int>& boneOfJoint, const Source& s, const Mat4d& bake)
{
  if (skel.Bones.empty() || s.jnt.empty())
    return;
  // Inverting the inverse bind matrix gives the bone's place in model space; with row vectors the
  // position is row 3. These matrices are already in the output axes, so the vertices must go
  // through AxisVector before they are compared.
  std::vector<std::array<float, 3>> bonePos;
  for (const Build::Bone& b : skel.Bones) {
    vmdl::Matrix4 w = vmdl::Inverse(b.InverseWorld);
    bonePos.push_back({w.m[3][0], w.m[3][1], w.m[3][2]});
  }
  for (size_t i = 0; i < s.n; ++i) {
    double p[3];
    for (int a = 0; a < 3; ++a)
      p[a] = s.pos[i * 3] * bake[size_t(a)] + s.pos[i * 3 + 1] * bake[size_t(4 + a)] + s.pos[i * 3 + 2] * bake[size_t(8 + a)] +
             bake[size_t(12 + a)];
    float v[3];
    AxisVector(p, v);
    for (int k = 0; k < 4; ++k) {
      if (!(s.wgt[i * 4 + size_t(k)] > 0))
        continue;
      // Moving a bone moves what hangs on its children, so the distance counts for each ancestor
      // up to the root. The loop ends because BuildSkeleton gives each parent a smaller index than
      // its child.
      for (int b = boneOfJoint[s.jnt[i * 4 + size_t(k)]]; b >= 0; b = skel.Bones[size_t(b)].Parent) {
        float d = std::sqrt((v[0] - bonePos[size_t(b)][0]) * (v[0] - bonePos[size_t(b)][0]) +
                            (v[1] - bonePos[size_t(b)][1]) * (v[1] - bonePos[size_t(b)][1]) +
                            (v[2] - bonePos[size_t(b)][2]) * (v[2] - bonePos[size_t(b)][2]));
        skel.Bones[size_t(b)].LODError = std::max(skel.Bones[size_t(b)].LODError, d);
      }
    }
  }
}

// glTF's rule for a primitive without normals: flat ones, so every triangle
// gets vertices of its own carrying its face's normal.
bool FlatNormals(Context& c, Source& s)
{
  // The new vertex count equals the index count: a quad of 4 vertices and 6 indices becomes 6
  // vertices.
  if (s.idx.size() > kMaxVertices)
    return c.Fail("more than 65535 vertices in a primitive once given flat normals");
  Source f;
  f.n = s.idx.size();
  auto copy = [&](const std::vector<double>& from, std::vector<double>& to, size_t uDim) {
    for (size_t k = 0; k < f.n && !from.empty(); ++k)
      to.insert(to.end(), from.begin() + std::ptrdiff_t(s.idx[k] * uDim), from.begin() + std::ptrdiff_t(s.idx[k] * uDim + uDim));
  };
  // Tangents are not carried over, as ReadPrimitive has already cleared them for a primitive
  // without normals.
  copy(s.pos, f.pos, 3);
  copy(s.wgt, f.wgt, 4);
  for (int k = 0; k < 3; ++k)
    copy(s.uv[k], f.uv[k], 2);
  for (size_t k = 0; k < f.n && !s.jnt.empty(); ++k)
    f.jnt.insert(f.jnt.end(), s.jnt.begin() + std::ptrdiff_t(s.idx[k] * 4), s.jnt.begin() + std::ptrdiff_t(s.idx[k] * 4 + 4));
  for (size_t k = 0; k < f.n; k += 3) {
    const double* p = &f.pos[k * 3];
    double e1[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]}, e2[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
    // Cross product of two edges, pointing to the side from which the triangle runs
    // counter-clockwise: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). Its length is left alone because
    // WriteVertex normalises it.
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (int v = 0; v < 3; ++v)
      f.nrm.insert(f.nrm.end(), n, n + 3);
  }
  for (uint32_t k = 0; k < f.n; ++k)
    f.idx.push_back(k);
  s = std::move(f);
  return true;
}

// Turns one primitive into one mesh of c.out. Flat normals come first because they change the
// vertex count, and the material precedes the format because its Wind value takes part in the
// choice. After a failure c.out may hold a half-built mesh.
bool ConvertPrimitive(Context& c, const tinygltf::Primitive& p, const std::string& name, const Mat4d& bake,
                      bool bSkinned, bool bDepth, std::map<std::pair<int, bool>, int>& materials)
{
  Source s;
  if (!ReadPrimitive(c, p, bSkinned, s))
    return false;
  if (s.nrm.empty() && !bDepth && !FlatNormals(c, s))
    return false;
  int nWind = 0;
  int nMaterial = MaterialFor(c, p.material, bSkinned, materials, nWind);
  int nFormat = ChooseFormat(s, bSkinned, bDepth, nWind != 0);
  if (nFormat < 0)
    return c.Fail("no vertex format fits primitive " + name);
  const Vistra::GrannyVertexFormat& f = Vistra::GrannyVF_Get(nFormat);
  Build::Mesh& m = c.out.Meshes.emplace_back();
  m.Name = name;
  for (const vmdl::Member* pm = f.m_pSourceLayout; pm->Name; ++pm)
    m.Layout.push_back({pm->Name, pm->Type, pm->Count, {}});
  m.VertexCount = uint32_t(s.n);
  // The zero fill matters: WriteVertex skips members for which the source has no data.
  m.Vertices.assign(s.n * f.m_uSourceStride, 0);
  Bake b = MakeBake(bake);
  for (size_t i = 0; i < s.n; ++i)
    WriteVertex(s, i, b, f.m_pSourceLayout, m.Vertices, i * f.m_uSourceStride);
  // The axis change is a reflection, and the left-handed camera cancels it on
  // screen: glTF's counter-clockwise fronts would still project
  // counter-clockwise. Each triangle is turned round so that fronts are
  // clockwise, as the device's culling expects, unless the node mirrors the
  // mesh: glTF then has its fronts clockwise already.
  m.Indices.assign(s.idx.begin(), s.idx.end());
  // Triangle 0, 1, 2 becomes 0, 2, 1. A determinant of 0 counts as not mirrored.
  for (size_t i = 0; b.det >= 0 && i + 2 < m.Indices.size(); i += 3)
    std::swap(m.Indices[i + 1], m.Indices[i + 2]);
  m.Materials = {nMaterial};
  if (bSkinned) {
    if (c.joints.size() > vmdl::kMaxBoneBindings)
      return c.Fail("more than 86 bones bound to a mesh");
    // One binding per skin joint, in skin order, so that the vertices' bone indices point into
    // this list.
    for (int j : c.joints)
      m.BoneBindings.push_back(NodeName(c.gltf, j));
    // Each skinned primitive can only raise the distances left by those before it.
    ComputeLODErrors(c.out.Skeletons[0], c.boneOfJoint, s, bake);
  }
  return true;
}

// Visits each node that carries a mesh, so a mesh used by two nodes is converted twice, each time
// with that node's matrix. The material map and the primitive count span the whole model.
bool ConvertMeshes(Context& c, bool bDepth)
{
  std::map<std::pair<int, bool>, int> materials;
  size_t nPrims = 0;
  for (int n : MeshNodes(c.gltf)) {
    const tinygltf::Node& node = c.gltf.nodes[size_t(n)];
    const tinygltf::Mesh& mesh = c.gltf.meshes[size_t(node.mesh)];
    if (!mesh.weights.empty())
      return c.Fail("morph targets are not supported");
    bool bSkinned = node.skin >= 0 && node.skin == c.nSkin;
    // A skinned mesh lies in the skeleton's space; a static one takes its node's place.
    Mat4d bake = bSkinned ? IdentityD() : NodeWorld(c.gltf, c.parents, n);
    for (size_t k = 0; k < mesh.primitives.size(); ++k) {
      if (++nPrims > kMaxPrimitives)
        return c.Fail("more than 64 primitives");
      // An unnamed mesh 3 is called "mesh3"; with several primitives the names become "mesh3.0",
      // "mesh3.1" and so on. The length is tested after the suffix is added.
      std::string name = mesh.name.empty() ? std::string("mesh").append(std::to_string(node.mesh)) : mesh.name;
      if (mesh.primitives.size() > 1)
        name.append(".").append(std::to_string(k));
      if (name.size() > vmdl::kMaxNameLength)
        return c.Fail("mesh name of 128 characters or more");
      if (!ConvertPrimitive(c, mesh.primitives[k], name, bake, bSkinned, bDepth, materials))
        return false;
    }
  }
  return true;
}

} // namespace

// Loads the source, then builds model, skeleton and meshes in that order. On failure it returns
// false with the reason in error; out is untouched if loading failed, but may be partly filled
// after a later failure.
bool ConvertModel(const std::vector<uint8_t>& source, const std::string& fileName, const ModelOptions& options,
                  Build::File& out, std::string& error)
{
  tinygltf::Model gltf;
  if (!LoadGltf(source, fileName, gltf, error))
    return false;
  out = Build::File();
  out.SourceFileName = std::filesystem::path(fileName).filename().string();
  Context c{gltf, fileName, NodeParents(gltf), ModelSkin(gltf), {}, {}, out, error};
  if (options.Name.empty() || options.Name.size() > vmdl::kMaxNameLength)
    return c.Fail("model name missing or of 128 characters or more");
  // The model must exist before BuildSkeleton, which copies its name.
  out.Models.push_back({options.Name, 0, {}, {}});
  if (!BuildSkeleton(c) || !ConvertMeshes(c, options.bDepth))
    return false;
  // The one model refers to each mesh by its index, in the order of conversion.
  for (size_t i = 0; i < out.Meshes.size(); ++i)
    out.Models[0].Meshes.push_back(int(i));
  return true;
}

} // namespace vmdl::Convert
