// glTF loading and accessor reading for the converter.
#include "tools/vmdl/convert/vmdlGltfRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace vmdl::Convert {

namespace {

// Images are not needed: every image is accepted unread.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
  // Reporting success lets the load go on; a failure here would reject the source over pixels that
  // no step uses.
  return true;
}

// Bytes per component; 0 marks a type the reader does not take, which AccessorBytes turns into an
// error.
int ComponentSize(int nType)
{
  switch (nType) {
  case TINYGLTF_COMPONENT_TYPE_BYTE:
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
  case TINYGLTF_COMPONENT_TYPE_SHORT:
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
  case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
  default: return 0;
  }
}

// The bytes of the accessor's elements, checked against its buffer.
bool AccessorBytes(const tinygltf::Model& model, int nAccessor, const uint8_t*& pData, size_t& uStride,
                   int& nComponents, std::string& error)
{
  if (nAccessor < 0 || size_t(nAccessor) >= model.accessors.size()) {
    error = "accessor index out of range";
    return false;
  }
  const tinygltf::Accessor& a = model.accessors[size_t(nAccessor)];
  nComponents = tinygltf::GetNumComponentsInType(uint32_t(a.type));
  int nSize = ComponentSize(a.componentType);
  if (a.sparse.isSparse) {
    error = "sparse accessors are not supported";
    return false;
  }
  if (nComponents <= 0 || nSize == 0 || a.bufferView < 0 ||
      size_t(a.bufferView) >= model.bufferViews.size()) {
    error = "unsupported or damaged accessor";
    return false;
  }
  const tinygltf::BufferView& v = model.bufferViews[size_t(a.bufferView)];
  if (v.buffer < 0 || size_t(v.buffer) >= model.buffers.size()) {
    error = "buffer view without a buffer";
    return false;
  }
  const std::vector<unsigned char>& buf = model.buffers[size_t(v.buffer)].data;
  size_t uElem = size_t(nComponents) * size_t(nSize);
  // A stride of 0 means the elements are packed, so the stride is the size of one element.
  uStride = v.byteStride ? v.byteStride : uElem;
  size_t uStart = v.byteOffset + a.byteOffset;
  // The last element needs only its own bytes, not a full stride: three elements of 12 bytes at
  // stride 16 end at 16 * 2 + 12 = 44, not 48. An empty accessor needs nothing past its start.
  size_t uNeed = a.count ? uStart + uStride * (a.count - 1) + uElem : uStart;
  if (uStride < uElem || v.byteOffset + v.byteLength > buf.size() || uNeed > v.byteOffset + v.byteLength) {
    error = "accessor outside its buffer";
    return false;
  }
  pData = buf.data() + uStart;
  return true;
}

// Reads one component as a double, which holds each of these types exactly. Values are copied out
// bytewise because p need not be aligned.
double Component(const uint8_t* p, int nType, bool bNormalized)
{
  switch (nType) {
  case TINYGLTF_COMPONENT_TYPE_FLOAT: {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return bNormalized ? p[0] / 255.0 : p[0];
  // Signed types have one more negative value than positive ones: -128 / 127 falls below -1 and is
  // raised to -1. The 16-bit case does the same for -32768.
  case TINYGLTF_COMPONENT_TYPE_BYTE: return bNormalized ? std::max(int8_t(p[0]) / 127.0, -1.0) : int8_t(p[0]);
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
    uint16_t u;
    std::memcpy(&u, p, 2);
    return bNormalized ? u / 65535.0 : u;
  }
  case TINYGLTF_COMPONENT_TYPE_SHORT: {
    int16_t s;
    std::memcpy(&s, p, 2);
    return bNormalized ? std::max(s / 32767.0, -1.0) : s;
  }
  // Only unsigned 32-bit integers get here, as AccessorBytes has refused the types without a size.
  default: {
    uint32_t u;
    std::memcpy(&u, p, 4);
    return bNormalized ? u / 4294967295.0 : u;
  }
  }
}

// Extensions whose data the reader handles: quantized attributes are read
// through their component types like any other.
const char* const kKnownExtensions[] = {"KHR_mesh_quantization"};
// Named apart from the known extensions so that messages can explain why such a mesh cannot be
// read.
const char kDraco[] = "KHR_draco_mesh_compression";
constexpr size_t kDataUriShown = 32;
constexpr uintmax_t kMaxExternalFile = uintmax_t(1) << 30;

// The folder of the source: external files are read from it and below it,
// never through an absolute path, a ".." step or another folder the reader
// would try after it.
struct SourceFolder
{
  // Must not be empty: FolderFileExists looks at its last character. LoadGltf puts "." for a
  // source named without a folder.
  std::string base;
  std::string refused;  // the first relative name refused
};

// A name relative to the source's folder that stays inside it.
bool InsideFolder(const std::string& rel)
{
  // A leading slash or backslash makes the path absolute, and a colon covers drive letters and URL
  // schemes.
  if (rel.empty() || rel[0] == '/' || rel[0] == '\\' || rel.find(':') != std::string::npos)
    return false;
  size_t uStart = 0;
  // Checks the name one step at a time, with both kinds of slash as separators. "a/../b" is
  // refused at its second step, while "a..b" passes because only a whole step of ".." counts.
  while (uStart <= rel.size()) {
    size_t uEnd = std::min(rel.find_first_of("/\\", uStart), rel.size());
    if (rel.compare(uStart, uEnd - uStart, "..") == 0)
      return false;
    uStart = uEnd + 1;
  }
  return true;
}

bool FolderFileExists(const std::string& path, void* pUser)
{
  SourceFolder& folder = *static_cast<SourceFolder*>(pUser);
  // The slash at the end keeps a sibling such as "models2" from matching the folder "models".
  std::string prefix = folder.base.back() == '/' ? folder.base : folder.base + "/";
  if (path.compare(0, prefix.size(), prefix) != 0)
    return false;
  std::string rel = path.substr(prefix.size());
  if (!InsideFolder(rel)) {
    // Only the first refusal is kept; LoadGltf puts it in the error message in place of the
    // reader's own text.
    if (folder.refused.empty())
      folder.refused = rel;
    return false;
  }
  std::error_code ec;
  // The overload with an error code returns false on a failed query instead of throwing.
  return std::filesystem::is_regular_file(path, ec);
}

// Paths are used as written, with no expansion of a home folder or variables.
std::string FolderExpandPath(const std::string& path, void*) { return path; }

bool FolderReadFile(std::vector<unsigned char>* pOut, std::string* pErr, const std::string& path, void*)
{
  std::error_code ec;
  // The size is known before anything is allocated, so a file over the limit is refused without
  // reserving memory for it.
  uintmax_t uSize = std::filesystem::file_size(path, ec);
  if (ec || uSize > kMaxExternalFile) {
    *pErr = ec ? ec.message() : "larger than 1 GiB";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  pOut->resize(size_t(uSize));
  // A file that cannot be opened or is shorter than the size just taken fails here as well.
  if (!in.read(reinterpret_cast<char*>(pOut->data()), std::streamsize(uSize))) {
    *pErr = "cannot be read";
    return false;
  }
  return true;
}

// The reader's callback set has a slot for writing; loading does not need it, so it only reports
// an error.
bool FolderWriteRefused(std::string* pErr, const std::string&, const std::vector<unsigned char>&, void*)
{
  *pErr = "the converter writes no glTF files";
  return false;
}

// Image files are not read, but a name that leaves the source's folder is
// refused as for buffers, so a source is accepted the same way wherever it lies.
bool ImagesInFolder(const tinygltf::Model& model, std::string& err)
{
  // Images held in a buffer view have no URI and data URIs name no file, so neither is tested.
  for (const tinygltf::Image& image : model.images)
    if (!image.uri.empty() && !tinygltf::IsDataURI(image.uri) && !InsideFolder(image.uri)) {
      err = "image \"" + image.uri + "\" lies outside the folder of the source";
      return false;
    }
  return true;
}

// Stops at the first required extension that is not known. Extensions that are merely used do not
// fail the load.
bool RequiredExtensionsKnown(const tinygltf::Model& model, const std::string& fileName, std::string& error)
{
  for (const std::string& name : model.extensionsRequired) {
    if (std::find(std::begin(kKnownExtensions), std::end(kKnownExtensions), name) != std::end(kKnownExtensions))
      continue;
    error = fileName + ": requires the extension " + name +
            (name == kDraco ? " (Draco mesh compression)" : "") + ", which the converter does not implement";
    return false;
  }
  return true;
}

// Data URIs in the reader's messages cut to a short prefix.
std::string ShortenDataUris(const std::string& text)
{
  std::string out;
  size_t uAt = 0;
  // The matched "data:" contains none of the end characters, so each round moves at least five
  // characters on and the loop ends. A URI of 100 characters leaves its first 32 and "...", one of
  // 32 or fewer stays whole.
  for (size_t uUri; (uUri = text.find("data:", uAt)) != std::string::npos;) {
    size_t uEnd = std::min(text.find_first_of(" \n\"'", uUri), text.size());
    out.append(text, uAt, uUri - uAt);
    out.append(text, uUri, std::min(uEnd - uUri, kDataUriShown));
    if (uEnd - uUri > kDataUriShown)
      out += "...";
    uAt = uEnd;
  }
  out.append(text, uAt, std::string::npos);
  return out;
}

} // namespace

// Loads a binary or text source held in memory, with external buffers looked for in the folder of
// fileName. On failure error names the file and the cause.
bool LoadGltf(const std::vector<uint8_t>& source, const std::string& fileName, tinygltf::Model& model,
              std::string& error)
{
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(&SkipImage, nullptr);
  SourceFolder folder;
  folder.base = std::filesystem::path(fileName).parent_path().string();
  if (folder.base.empty())
    folder.base = ".";
  // The callbacks reach folder through this pointer, so it has to live until the load calls below
  // have returned.
  loader.SetFsCallbacks({&FolderFileExists, &FolderExpandPath, &FolderReadFile, &FolderWriteRefused, &folder});
  std::string err, warn;
  bool bOk;
  // Binary glTF starts with the four characters "glTF"; anything else is parsed as JSON text.
  if (source.size() >= 4 && std::memcmp(source.data(), "glTF", 4) == 0)
    bOk = loader.LoadBinaryFromMemory(&model, &err, &warn, source.data(), unsigned(source.size()), folder.base);
  else
    bOk = loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(source.data()),
                                     unsigned(source.size()), folder.base);
  // The reader fills the extension lists before anything that can fail on a
  // compressed mesh, so an unknown required extension is named even then.
  if (!RequiredExtensionsKnown(model, fileName, error))
    return false;
  // Set before the image test, whose own message may replace it. It only shows up if the load
  // failed.
  if (!folder.refused.empty())
    err = "\"" + folder.refused + "\" lies outside the folder of the source";
  if (bOk && !ImagesInFolder(model, err))
    bOk = false;
  if (!bOk) {
    error = fileName + ": not a glTF 2.0 source: " + ShortenDataUris(err);
    if (std::find(model.extensionsUsed.begin(), model.extensionsUsed.end(), kDraco) != model.extensionsUsed.end())
      error += " (its meshes are Draco-compressed, " + std::string(kDraco) + ", which the converter cannot read)";
  }
  return bOk;
}

// Gives all elements one after another, without the gaps of the stride: element i starts at i *
// nComponents. nComponents is set from the accessor's type, and the caller has to compare it with
// what it expects.
bool ReadAccessor(const tinygltf::Model& model, int nAccessor, std::vector<double>& out, int& nComponents,
                  std::string& error)
{
  const uint8_t* p;
  size_t uStride;
  if (!AccessorBytes(model, nAccessor, p, uStride, nComponents, error))
    return false;
  const tinygltf::Accessor& a = model.accessors[size_t(nAccessor)];
  int nSize = ComponentSize(a.componentType);
  out.resize(a.count * size_t(nComponents));
  for (size_t i = 0; i < a.count; ++i)
    for (int c = 0; c < nComponents; ++c)
      out[i * size_t(nComponents) + size_t(c)] = Component(p + i * uStride + size_t(c * nSize), a.componentType, a.normalized);
  return true;
}

// Goes through ReadAccessor, since a double holds each 32-bit integer exactly. Float accessors are
// refused first, as their fractions would be cut off silently.
bool ReadIntegers(const tinygltf::Model& model, int nAccessor, std::vector<uint32_t>& out, int& nComponents,
                  std::string& error)
{
  std::vector<double> v;
  // An index out of range passes this test on purpose: ReadAccessor then reports it.
  if (nAccessor >= 0 && size_t(nAccessor) < model.accessors.size() &&
      model.accessors[size_t(nAccessor)].componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
    error = "integer accessor holds floats";
    return false;
  }
  if (!ReadAccessor(model, nAccessor, v, nComponents, error))
    return false;
  out.assign(v.begin(), v.end());
  return true;
}

// Inverts the child lists. A node listed by two parents keeps the first, and a node listed as its
// own child is ignored. Longer cycles remain possible, which is why the walks up this list are
// bounded.
std::vector<int> NodeParents(const tinygltf::Model& model)
{
  std::vector<int> parents(model.nodes.size(), -1);
  for (size_t i = 0; i < model.nodes.size(); ++i)
    for (int c : model.nodes[i].children)
      if (c >= 0 && size_t(c) < parents.size() && parents[size_t(c)] < 0 && size_t(c) != i)
        parents[size_t(c)] = int(i);
  return parents;
}

Mat4d IdentityD() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Matrices act on row vectors, so the product applies a first and then b.
Mat4d MulD(const Mat4d& a, const Mat4d& b)
{
  Mat4d r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        r[size_t(i * 4 + j)] += a[size_t(i * 4 + k)] * b[size_t(k * 4 + j)];
  return r;
}

namespace {

// The node's translation, rotation and scale, each its identity where the
// node leaves it out (a rotation only when it has all four values).
void NodeTRS(const tinygltf::Node& node, double (&t)[3], double (&q)[4], double (&s)[3])
{
  for (size_t i = 0; i < 3; ++i) {
    t[i] = i < node.translation.size() ? node.translation[i] : 0;
    s[i] = i < node.scale.size() ? node.scale[i] : 1;
  }
  for (size_t i = 0; i < 4; ++i)
    q[i] = node.rotation.size() == 4 ? node.rotation[i] : (i == 3 ? 1 : 0);
}

} // namespace

Mat4d NodeLocal(const tinygltf::Node& node)
{
  // A matrix takes precedence over separate translation, rotation and scale.
  if (node.matrix.size() == 16) {
    // Column-major column-vector data read row by row is the row-vector form.
    Mat4d m;
    for (size_t i = 0; i < 16; ++i)
      m[i] = node.matrix[i];
    return m;
  }
  double t[3], q[4], s[3];
  NodeTRS(node, t, q, s);
  double x = q[0], y = q[1], z = q[2], w = q[3];
  // Rotation matrix of the unit quaternion, transposed for row vectors. A quarter turn about z has
  // z = w = 0.7071, so r[0][1] is 1 and the x axis goes to the y axis.
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                          {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                          {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
  Mat4d m = IdentityD();
  // Scaling whole rows applies the scale before the rotation; the translation sits in the last
  // row.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      m[size_t(i * 4 + j)] = s[i] * r[i][j];
    m[size_t(12 + i)] = t[i];
  }
  return m;
}

// Multiplies from the node up to its root, each parent's matrix on the right, so that a point
// passes through the node's own transform first.
Mat4d NodeWorld(const tinygltf::Model& model, const std::vector<int>& parents, int nNode)
{
  Mat4d m = IdentityD();
  // Parents are followed at most once per node, so a damaged tree still ends.
  for (size_t n = 0; nNode >= 0 && n <= model.nodes.size(); ++n, nNode = parents[size_t(nNode)])
    m = MulD(m, NodeLocal(model.nodes[size_t(nNode)]));
  return m;
}

// Swaps y and z, turning glTF's y-up axes into z-up ones: (1, 2, 3) becomes (1, 3, 2). This is a
// reflection, so handedness changes, and ConvertPrimitive has to account for that in the winding.
void AxisVector(const double* v, float* out)
{
  out[0] = float(v[0]);
  out[1] = float(v[2]);
  out[2] = float(v[1]);
}

// The rotation axis is swapped like any vector, but a reflection also reverses the sense of
// turning, so the vector part is negated while w stays.
void AxisQuaternion(const double* q, float* out)
{
  out[0] = float(-q[0]);
  out[1] = float(-q[2]);
  out[2] = float(-q[1]);
  out[3] = float(q[3]);
}

// Scale factors follow their axes, so the second and third trade places on the diagonal.
void AxisScale(const double* s, float (&out)[3][3])
{
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = 0;
  out[0][0] = float(s[0]);
  out[1][1] = float(s[2]);
  out[2][2] = float(s[1]);
}

// Swaps y and z in both rows and columns, which expresses the same transform in the new axes. The
// translation in row 3 ends up as AxisVector would give it.
vmdl::Matrix4 AxisMatrix(const Mat4d& m)
{
  static const int kSwap[4] = {0, 2, 1, 3};
  vmdl::Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = float(m[size_t(kSwap[i] * 4 + kSwap[j])]);
  return r;
}

// Refuses a node given by a matrix, as the output needs position, rotation and scale separately
// and no decomposition is done here.
bool NodeTransform(const tinygltf::Node& node, vmdl::Transform& out)
{
  if (node.matrix.size() == 16)
    return false;
  out = vmdl::Transform();
  double t[3], q[4], s[3];
  NodeTRS(node, t, q, s);
  AxisVector(t, out.Position);
  AxisQuaternion(q, out.Orientation);
  AxisScale(s, out.ScaleShear);
  // Each flag is set only when its part differs from the identity; a unit quaternion with w = 1
  // has no rotation.
  out.Flags = (t[0] || t[1] || t[2] ? uint32_t(vmdl::kHasPosition) : 0u) | (q[3] != 1 ? uint32_t(vmdl::kHasOrientation) : 0u) |
              (s[0] != 1 || s[1] != 1 || s[2] != 1 ? uint32_t(vmdl::kHasScaleShear) : 0u);
  return true;
}

// Nodes whose mesh index is out of range are left out, so callers can index the meshes directly.
// Whether a node belongs to a scene is not looked at.
std::vector<int> MeshNodes(const tinygltf::Model& model)
{
  std::vector<int> nodes;
  for (size_t i = 0; i < model.nodes.size(); ++i)
    if (model.nodes[i].mesh >= 0 && size_t(model.nodes[i].mesh) < model.meshes.size())
      nodes.push_back(int(i));
  return nodes;
}

// The first valid skin found on a mesh node, in node order, stands for the whole model.
int ModelSkin(const tinygltf::Model& model)
{
  for (int n : MeshNodes(model)) {
    int nSkin = model.nodes[size_t(n)].skin;
    if (nSkin >= 0 && size_t(nSkin) < model.skins.size())
      return nSkin;
  }
  return -1;
}

bool JointParents(const tinygltf::Model& model, const std::vector<int>& parents, const std::vector<int>& joints,
                  std::vector<int>& jointParent, std::string& error)
{
  // Maps a node to its place in the joint list; emplace fails on a second entry for the same node,
  // which is how repeated joints are found.
  std::map<int, int> jointIndex;
  for (size_t j = 0; j < joints.size(); ++j)
    if (joints[j] < 0 || size_t(joints[j]) >= model.nodes.size() || !jointIndex.emplace(joints[j], int(j)).second) {
      error = "skin joint out of range or repeated";
      return false;
    }
  jointParent.assign(joints.size(), -1);
  // Example: with joints {4, 7} and node 7 under 5 under 4, the walk from 7 passes node 5 and
  // stops at 4, so jointParent becomes {-1, 0}.
  for (size_t j = 0; j < joints.size(); ++j) {
    int n = parents[size_t(joints[j])];
    // The guard ends the walk when non-joint nodes form a cycle. Cycles among the joints
    // themselves are left for BuildSkeleton to detect.
    for (size_t guard = 0; n >= 0 && guard <= model.nodes.size(); ++guard, n = parents[size_t(n)]) {
      if (auto it = jointIndex.find(n); it != jointIndex.end()) {
        jointParent[j] = it->second;
        break;
      }
      // A passed-over node has no bone to hold its transform, so it may not carry one. The test is
      // for presence, not value: even a translation of zero written in the source is refused, also
      // above the root joint.
      const tinygltf::Node& node = model.nodes[size_t(n)];
      if (node.matrix.size() == 16 || !node.translation.empty() || !node.rotation.empty() || !node.scale.empty()) {
        error = "skeleton under a moved node that is not a joint";
        return false;
      }
    }
  }
  return true;
}

// Bones and mesh bindings both take their names from here, so a joint without a name gets the same
// substitute, such as "node12", in both places.
std::string NodeName(const tinygltf::Model& model, int nNode)
{
  const std::string& name = model.nodes[size_t(nNode)].name;
  return name.empty() ? "node" + std::to_string(nNode) : name;
}

} // namespace vmdl::Convert
