// Packing converted model files into the packed mesh and animation files,
// the text dump of images and the converter's file helpers.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "tools/vmdl/convert/vmdlConvert.h"

namespace vmdl::Convert {

namespace {

// A validated file over an aligned copy of the bytes.
struct Loaded
{
  // Held as 32-bit words because the image needs an aligned start, which a byte vector does not
  // promise. Rebase works on this storage, so it must not be resized while pFile is in use.
  std::vector<uint32_t> words;
  vmdl::File* pFile = nullptr;
  // Releases the file on the early returns of Pack as well. A Loaded must not be copied, since
  // both objects would then release the same pFile.
  ~Loaded() { vmdl::FreeFile(pFile); }
  bool Load(const std::vector<uint8_t>& bytes, std::string& error)
  {
    // The extra word covers a tail shorter than four bytes and stays zero beyond it: 10 bytes take
    // 3 words, and so do 8. Empty input still gets one word, so data() points at real storage.
    words.assign(bytes.size() / 4 + 1, 0);
    if (!bytes.empty())
      std::memcpy(words.data(), bytes.data(), bytes.size());
    pFile = vmdl::Rebase(words.data(), uint32_t(bytes.size()), &error);
    return pFile != nullptr;
  }
  // Valid only after Load has returned true, because the result is dereferenced unchecked.
  const vmdl::FileInfo& Info() const { return *vmdl::GetFileInfo(pFile); }
};

// Copies a member's value out of the loaded image. A string is measured by its terminator, which
// is not copied, while Real32 and Int32 take four bytes per element and other types one: three
// Real32 values give 12 bytes. A non-string member without data keeps its name, type and count
// with empty Data.
Build::Member MemberFrom(const vmdl::Member& m)
{
  Build::Member b{m.Name, m.Type, m.Count, {}};
  if (m.Type == vmdl::MemberType::String)
    b.Data.assign(static_cast<const char*>(m.pData), static_cast<const char*>(m.pData) + std::strlen(static_cast<const char*>(m.pData)));
  else if (m.pData)
    b.Data.assign(static_cast<const uint8_t*>(m.pData), static_cast<const uint8_t*>(m.pData) + m.Count * (m.Type == vmdl::MemberType::Real32 || m.Type == vmdl::MemberType::Int32 ? 4 : 1));
  return b;
}

Build::Curve CurveFrom(const vmdl::Curve& c)
{
  Build::Curve b{c.Kind, c.Dim, {}, {}};
  // A curve without knots keeps its kind and dimension with both arrays empty. Otherwise there are
  // Dim values per knot, so 5 knots of dimension 3 copy 5 times and 15 values.
  if (c.KnotCount) {
    b.Times.assign(c.pTimes, c.pTimes + c.KnotCount);
    b.Values.assign(c.pValues, c.pValues + size_t(c.KnotCount) * c.Dim);
  }
  return b;
}

template <class T>
int IndexIn(const std::vector<T>& v, const T* p)
{
  // Turns a pointer between parts of a loaded file into the index the Build description uses. This
  // is plain pointer subtraction, so p must point at an element of v itself and not at a copy of
  // one.
  return int(p - v.data());
}

// The loaded file as a description that writes it again.
Build::File FromInfo(const vmdl::FileInfo& info)
{
  Build::File f;
  f.SourceFileName = info.SourceFileName;
  for (const vmdl::Skeleton& s : info.Skeletons) {
    Build::Skeleton& b = f.Skeletons.emplace_back();
    b.Name = s.Name;
    for (const vmdl::Bone& bone : s.Bones)
      b.Bones.push_back({bone.Name, bone.Parent, bone.Local, bone.InverseWorld, bone.LODError});
  }
  for (const vmdl::Material& m : info.Materials) {
    Build::Material& b = f.Materials.emplace_back();
    b.Name = m.Name;
    for (const vmdl::Member& e : m.Extended)
      b.Extended.push_back(MemberFrom(e));
  }
  for (const vmdl::Mesh& m : info.Meshes) {
    Build::Mesh& b = f.Meshes.emplace_back();
    b.Name = m.Name;
    // The layout only describes the vertex members, so their Data stays empty.
    for (const vmdl::Member& e : m.VertexLayout)
      b.Layout.push_back({e.Name, e.Type, e.Count, {}});
    // Set apart from the vertex bytes, so the count survives when the mesh carries no vertices.
    b.VertexCount = m.VertexCount;
    if (m.pVertices)
      b.Vertices.assign(m.pVertices, m.pVertices + size_t(m.VertexCount) * vmdl::LayoutSize(m.VertexLayout));
    if (m.pIndices)
      b.Indices.assign(m.pIndices, m.pIndices + m.IndexCount);
    for (const vmdl::Material* p : m.MaterialBindings)
      b.Materials.push_back(IndexIn(info.Materials, p));
    b.BoneBindings.assign(m.BoneBindings.begin(), m.BoneBindings.end());
    for (const vmdl::Member& e : m.Extended)
      b.Extended.push_back(MemberFrom(e));
  }
  for (const vmdl::Model& m : info.Models) {
    Build::Model& b = f.Models.emplace_back();
    b.Name = m.Name;
    // Skeletons, meshes and materials are linked by position, which works because the loops here
    // append them in the order of info.
    b.Skeleton = IndexIn(info.Skeletons, m.pSkeleton);
    b.InitialPlacement = m.InitialPlacement;
    for (const vmdl::Mesh* p : m.MeshBindings)
      b.Meshes.push_back(IndexIn(info.Meshes, p));
  }
  for (const vmdl::Animation& a : info.Animations) {
    Build::Animation& b = f.Animations.emplace_back();
    b.Name = a.Name;
    b.Duration = a.Duration;
    b.TimeStep = a.TimeStep;
    for (const vmdl::TrackGroup& g : a.TrackGroups) {
      Build::TrackGroup& bg = b.TrackGroups.emplace_back();
      bg.Name = g.Name;
      bg.InitialPlacement = g.InitialPlacement;
      for (const vmdl::TransformTrack& t : g.Tracks)
        bg.Tracks.push_back({t.Name, CurveFrom(t.Position), CurveFrom(t.Orientation), CurveFrom(t.ScaleShear)});
    }
  }
  return f;
}

// Rounds the whole buffer up to a multiple of 32, not just the new block. As the buffer starts
// empty and grows only through this function, each block begins on a 32-byte boundary: 100 bytes
// are padded to 128 and the next block starts there. An empty block adds nothing.
void AppendPadded(std::vector<uint8_t>& out, const void* p, size_t uBytes)
{
  const uint8_t* pb = static_cast<const uint8_t*>(p);
  out.insert(out.end(), pb, pb + uBytes);
  out.resize((out.size() + 31) & ~size_t(31), 0);
}

// Writes a four-byte length in the machine's byte order and then the image, without padding. A
// reader moves to the next record by skipping 4 bytes plus that length.
void AppendRecord(std::vector<uint8_t>& out, const std::vector<uint8_t>& image)
{
  uint32_t uLen = uint32_t(image.size());
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&uLen);
  out.insert(out.end(), p, p + 4);
  out.insert(out.end(), image.begin(), image.end());
}

// Only the first bound material decides. No material, no "Wind" member, another type or missing
// data all give 0, which PackMesh takes as no wind.
int32_t MaterialWind(const vmdl::Mesh& m)
{
  if (m.MaterialBindings.empty())
    return 0;
  const vmdl::Member* p = vmdl::FindMember(m.MaterialBindings[0]->Extended, "Wind");
  int32_t n = 0;
  if (p && p->Type == vmdl::MemberType::Int32 && p->pData)
    std::memcpy(&n, p->pData, 4);
  return n;
}

// One mesh record: packed vertices and indices go to the shared files, the
// image keeps the rest with the data that finds them again.
bool PackMesh(const Loaded& in, const std::string& name, std::vector<uint8_t>& records, std::vector<uint8_t>& vb,
              std::vector<uint8_t>& ib, std::string& error)
{
  const vmdl::FileInfo& info = in.Info();
  Build::File f = FromInfo(info);
  f.SourceFileName = name;
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  // The first mesh with vertices replaces the zeros in lo and hi instead of being merged with
  // them. Otherwise the origin would be pulled into the box: a mesh spanning 5 to 7 would give 0
  // to 7.
  bool bAny = false;
  for (const vmdl::Mesh& m : info.Meshes) {
    if (!m.VertexCount)
      continue;
    float a[3], b[3];
    Vistra::GrannyVF_ComputeBounds(m.VertexLayout, m.VertexCount, m.pVertices, a, b);
    for (int k = 0; k < 3; ++k) {
      lo[k] = bAny ? std::min(lo[k], a[k]) : a[k];
      hi[k] = bAny ? std::max(hi[k], b[k]) : b[k];
    }
    bAny = true;
  }
  float offset[3], scale[3], matrix[16], cs[4];
  // One scale and offset, from the joint box, serve all sub-meshes of the file, so their positions
  // are quantized on the same grid. This has to follow the loop above, which completes the box.
  Vistra::GrannyVF_ComputeQuantization(lo, hi, offset, scale, matrix, cs);
  for (size_t i = 0; i < info.Meshes.size(); ++i) {
    const vmdl::Mesh& m = info.Meshes[i];
    int32_t nWind = MaterialWind(m);
    int nFormat = Vistra::GrannyVF_FindFormat(m.VertexLayout, nWind ? uint32_t(Vistra::evfWind) : 0u, true, false);
    if (nFormat < 0 && nWind)  // depth-only layouts carry no wind
      nFormat = Vistra::GrannyVF_FindFormat(m.VertexLayout, 0, true, false);
    // A matching format is not enough: the source stride must also equal the layout's size, or the
    // packer would step through the vertices at the wrong distance.
    if (nFormat < 0 || vmdl::LayoutSize(m.VertexLayout) != Vistra::GrannyVF_GetSourceStride(nFormat)) {
      error = name + ": no vertex format holds mesh " + m.Name;
      return false;
    }
    std::vector<uint8_t> packed(size_t(m.VertexCount) * Vistra::GrannyVF_GetPackedStride(nFormat));
    if (m.VertexCount)
      Vistra::GrannyVF_PackVertices(nFormat, m.VertexCount, m.pVertices, scale, offset, packed.data(), nWind);
    // Blocks go out in the order of the sub-meshes, and no offset is stored. A reader finds a
    // block by adding up the padded sizes of those before it, so this order must stay that of the
    // records.
    AppendPadded(vb, packed.data(), packed.size());
    AppendPadded(ib, m.pIndices, size_t(m.IndexCount) * 2);
    // Replaces whatever extended data the mesh had. The format name and counts give the sizes of
    // the blocks in the shared files, and the box, the same for each sub-mesh here, is the one the
    // quantization came from.
    f.Meshes[i].Extended = {Build::IntMember("Version", {1}),
                            Build::StringMember("Vertex format", Vistra::GrannyVF_GetName(nFormat)),
                            Build::RealMember("Box", {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}),
                            Build::IntMember("NumVertices", {int32_t(m.VertexCount)}),
                            Build::IntMember("NumIndices", {int32_t(m.IndexCount)}),
                            Build::IntMember("Pad", std::vector<int32_t>(8, 0))};
  }
  // Appended only once all sub-meshes are packed, so a failure leaves no record. Vertex and index
  // blocks may already have been added by then, but Pack gives up without writing them.
  AppendRecord(records, Build::WriteImage(f, vmdl::kFlagStripped));
  return true;
}

// The cast matters because tolower is undefined for negative values, which a plain char above 127
// can become.
std::string Lower(std::string s)
{
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The size test comes first, since the subtraction would wrap for a string shorter than the
// ending. The comparison is case-sensitive.
bool EndsWith(const std::string& s, const std::string& end)
{
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// An empty file succeeds and leaves out empty; earlier contents of out are replaced.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Writes beside the target and renames over it, so a failed write leaves the old file in place.
// Sharing the directory keeps the rename within one file system.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) {
      error = temp + ": cannot be written";
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    // The message is taken before the temporary file is removed, because remove reuses ec.
    error = path + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

// Gathers everything in memory and writes only after the last input was packed, so a bad input
// leaves the existing files alone. An empty list writes four empty files.
bool Pack(const std::string& dir, const std::vector<std::string>& files, std::string& error, std::string* pReport)
{
  std::vector<uint8_t> meshes, vb, ib, anims;
  for (const std::string& path : files) {
    std::vector<uint8_t> bytes;
    Loaded in;
    if (!ReadWholeFile(path, bytes, error))
      return false;
    if (!in.Load(bytes, error)) {
      error = path + ": " + error;
      return false;
    }
    std::string name = Lower(path);
    // The lowered file name alone tells an animation from a model; the contents are not consulted.
    if (EndsWith(name, ".a.gr2")) {
      Build::File f = FromInfo(in.Info());
      std::string src = f.SourceFileName;
      // A source name already stored in the animation is kept. Only an empty one, or one naming
      // the glTF it was converted from, gives way to the lowered path.
      if (src.empty() || EndsWith(src, ".gltf") || EndsWith(src, ".glb"))
        f.SourceFileName = name;
      name = f.SourceFileName;
      AppendRecord(anims, Build::WriteImage(f));
    } else if (!PackMesh(in, name, meshes, vb, ib, error)) {
      return false;
    }
    if (pReport)
      *pReport += "packed " + name + ": " + Summary(FromInfo(in.Info())) + "\n";
  }
  // An empty dir stays empty and means the current directory, while "out" becomes "out/". The four
  // writes stop at the first failure, so files written before it are already new.
  std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  return WriteFileReplacing(base + "meshes.gr2.bin", meshes, error) && WriteFileReplacing(base + "meshes.vb.bin", vb, error) &&
         WriteFileReplacing(base + "meshes.ib.bin", ib, error) && WriteFileReplacing(base + "animations.bin", anims, error);
}

// Any animation makes this an animation line, built from the first animation and its first track
// group. Otherwise it counts the first skeleton's bones and the vertices of all meshes. Lines
// longer than 255 characters are cut by snprintf.
std::string Summary(const Build::File& f)
{
  char line[256];
  if (!f.Animations.empty()) {
    std::snprintf(line, sizeof line, "animation %s: %s, %zu tracks, duration %.3f s", f.SourceFileName.c_str(),
                  f.Animations[0].Name.c_str(),
                  f.Animations[0].TrackGroups.empty() ? size_t(0) : f.Animations[0].TrackGroups[0].Tracks.size(),
                  double(f.Animations[0].Duration));
    return line;
  }
  size_t uVerts = 0;
  for (const Build::Mesh& m : f.Meshes)
    uVerts += m.VertexCount;
  std::snprintf(line, sizeof line, "model %s: %zu bones, %zu sub-meshes, %zu vertices",
                f.Models.empty() ? "?" : f.Models[0].Name.c_str(), f.Skeletons.empty() ? size_t(0) : f.Skeletons[0].Bones.size(),
                f.Meshes.size(), uVerts);
  return line;
}

} // namespace vmdl::Convert
