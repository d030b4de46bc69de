// Writes model images: records are reserved, their children appended after
// them, and the children's offsets patched into the reserved fields.
#include "Vistra/vmdl/vmdlWriter.h"

#include <cstring>

#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlFormat.h"

namespace vmdl::Build {

namespace {

// A member holding the values as they lie in memory, four bytes each.
template <typename T>
Member ArrayMember(const std::string& name, MemberType type, const std::vector<T>& values)
{
  // The stored width is fixed at four bytes, so a wider or narrower element type must not compile.
  static_assert(sizeof(T) == 4);
  Member m{name, type, uint32_t(values.size()), {}};
  m.Data.resize(values.size() * 4);
  // data() of an empty vector may be null, which memcpy does not accept even for zero bytes.
  if (!values.empty())
    std::memcpy(m.Data.data(), values.data(), m.Data.size());
  return m;
}

} // namespace

Member IntMember(const std::string& name, std::vector<int32_t> values)
{
  return ArrayMember(name, MemberType::Int32, values);
}

Member RealMember(const std::string& name, std::vector<float> values)
{
  return ArrayMember(name, MemberType::Real32, values);
}

Member StringMember(const std::string& name, const std::string& text)
{
  // Count is 1 whatever the length of the text. Data holds no terminator; WriteMembers adds it
  // when the text is written.
  Member m{name, MemberType::String, 1, {}};
  m.Data.assign(text.begin(), text.end());
  return m;
}

namespace {

using namespace vmdl::Format;

// Grows one byte buffer and hands out offsets into it instead of pointers, because each append may
// move the buffer. An offset stays valid for the writer's whole life, which lets a parent record
// be patched after its children are appended.
class Writer
{
public:
  // Returns the old end of the buffer and grows it to the next multiple of four. The size is
  // therefore a multiple of four at each call, and so is each returned offset: with 36 bytes
  // present, reserving 5 returns 36 and leaves 44. New bytes and padding are zero, so fields left
  // unpatched read as 0 and equal input gives equal bytes.
  uint32_t Reserve(size_t uBytes)
  {
    uint32_t uAt = uint32_t(m_Bytes.size());
    m_Bytes.resize((m_Bytes.size() + uBytes + 3) & ~size_t(3), 0);
    return uAt;
  }
  // The arguments are evaluated before the body runs, so in calls such as U32(uAt, String(name))
  // the buffer has finished growing when the address of uAt is taken. The four bytes at uAt must
  // already be reserved.
  void U32(uint32_t uAt, uint32_t v) { std::memcpy(&m_Bytes[uAt], &v, 4); }
  void F32(uint32_t uAt, float f) { std::memcpy(&m_Bytes[uAt], &f, 4); }
  uint32_t Blob(const void* p, size_t uBytes)
  {
    // Offset 0 belongs to the header, so it can stand for no data.
    if (uBytes == 0)
      return 0;
    uint32_t uAt = Reserve(uBytes);
    std::memcpy(&m_Bytes[uAt], p, uBytes);
    return uAt;
  }
  // The terminator is included, so even an empty string takes a byte and gets an offset other than
  // 0.
  uint32_t String(const std::string& s) { return Blob(s.c_str(), s.size() + 1); }
  // A record array: count at uAt, then the table of the given offsets.
  void Records(uint32_t uAt, const std::vector<uint32_t>& offsets)
  {
    // Children append their own data between one record and the next, so records of one array do
    // not lie side by side and need a table of offsets. An empty array writes count 0 and offset
    // 0.
    U32(uAt, uint32_t(offsets.size()));
    U32(uAt + 4, Blob(offsets.data(), offsets.size() * 4));
  }
  void Data(uint32_t uAt, uint32_t uCount, const void* p, size_t uBytes)
  {
    U32(uAt, uCount);
    U32(uAt + 4, Blob(p, uBytes));
  }
  // Fills 68 bytes: flags at 0, position at 4, orientation at 16 and the 3 x 3 matrix at 32, row
  // by row. Element 5 is row 1, column 2 and lands at 32 + 20 = 52.
  void Transform(uint32_t uAt, const vmdl::Transform& t)
  {
    U32(uAt, t.Flags);
    for (int i = 0; i < 3; ++i)
      F32(uAt + 4 + 4 * i, t.Position[i]);
    for (int i = 0; i < 4; ++i)
      F32(uAt + 16 + 4 * i, t.Orientation[i]);
    for (int i = 0; i < 9; ++i)
      F32(uAt + 32 + 4 * i, t.ScaleShear[i / 3][i % 3]);
  }
  std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
  std::vector<uint8_t> m_Bytes;
};

// Returns the offsets of the records for the caller to pass to Records. With bLayout set, the data
// field at 12 keeps the zero from Reserve, as a layout describes values without holding them.
std::vector<uint32_t> WriteMembers(Writer& w, const std::vector<Member>& members, bool bLayout)
{
  std::vector<uint32_t> out;
  for (const Member& m : members) {
    uint32_t uAt = w.Reserve(kMemberSize);
    out.push_back(uAt);
    w.U32(uAt, w.String(m.Name));
    w.U32(uAt + 4, uint32_t(m.Type));
    w.U32(uAt + 8, m.Count);
    // Text goes through String to gain its terminator; number data is copied as it is, and an
    // empty array gets offset 0.
    if (!bLayout)
      w.U32(uAt + 12, m.Type == MemberType::String ? w.String(std::string(m.Data.begin(), m.Data.end()))
                                                   : w.Blob(m.Data.data(), m.Data.size()));
  }
  return out;
}

uint32_t WriteSkeleton(Writer& w, const Skeleton& s)
{
  uint32_t uAt = w.Reserve(kSkeletonSize);
  w.U32(uAt, w.String(s.Name));
  std::vector<uint32_t> bones;
  for (const Bone& b : s.Bones) {
    uint32_t uBone = w.Reserve(kBoneSize);
    bones.push_back(uBone);
    w.U32(uBone, w.String(b.Name));
    // A root's parent of -1 is stored as 0xFFFFFFFF and reads back as -1 when taken as signed.
    w.U32(uBone + 4, uint32_t(b.Parent));
    w.Transform(uBone + 8, b.Local);
    // The matrix follows the transform row by row, so k = 7 is row 1, column 3. Its 64 bytes end
    // where the LOD error starts.
    for (int k = 0; k < 16; ++k)
      w.F32(uBone + 8 + kTransformSize + 4 * k, b.InverseWorld.m[k / 4][k % 4]);
    w.F32(uBone + 8 + kTransformSize + 64, b.LODError);
  }
  // The table comes after the loop because it needs the offset of each bone.
  w.Records(uAt + 4, bones);
  return uAt;
}

uint32_t WriteMaterial(Writer& w, const Material& m)
{
  uint32_t uAt = w.Reserve(kMaterialSize);
  w.U32(uAt, w.String(m.Name));
  w.Records(uAt + 4, WriteMembers(w, m.Extended, false));
  return uAt;
}

// The materials argument holds image offsets in the order of File::Materials, so the materials
// must be written before any mesh.
uint32_t WriteMesh(Writer& w, const Mesh& m, const std::vector<uint32_t>& materials, bool bStripped)
{
  uint32_t uAt = w.Reserve(kMeshSize);
  w.U32(uAt, w.String(m.Name));
  w.Records(uAt + 4, WriteMembers(w, m.Layout, true));
  // A stripped mesh keeps zero counts and offsets in the fields from 12 to 27, while its name,
  // layout, materials and bindings are still written.
  if (!bStripped) {
    w.Data(uAt + 12, m.VertexCount, m.Vertices.data(), m.Vertices.size());
    w.Data(uAt + 20, uint32_t(m.Indices.size()), m.Indices.data(), m.Indices.size() * 2);
  }
  std::vector<uint32_t> mats;
  for (int32_t i : m.Materials)
    mats.push_back(materials.at(size_t(i)));
  w.Records(uAt + 28, mats);
  std::vector<uint32_t> names;
  for (const std::string& s : m.BoneBindings)
    names.push_back(w.String(s));
  w.Records(uAt + 36, names);
  w.Records(uAt + 44, WriteMembers(w, m.Extended, false));
  return uAt;
}

// Fills a curve that lies inside its track record, so the caller has already reserved the space at
// uAt. An identity curve is written with no knots even if Times is filled, and both its offsets
// stay 0.
void WriteCurve(Writer& w, uint32_t uAt, const Curve& c)
{
  uint32_t uKnots = c.Kind == CurveKind::Identity ? 0 : uint32_t(c.Times.size());
  // The kind takes the low byte and the dimension the bits above it: a dimension of 3 adds 0x300.
  w.U32(uAt, uint32_t(c.Kind) | (c.Dim << 8));
  w.U32(uAt + 4, uKnots);
  if (uKnots) {
    w.U32(uAt + 8, w.Blob(c.Times.data(), c.Times.size() * 4));
    w.U32(uAt + 12, w.Blob(c.Values.data(), c.Values.size() * 4));
  }
}

uint32_t WriteAnimation(Writer& w, const Animation& a)
{
  uint32_t uAt = w.Reserve(kAnimationSize);
  w.U32(uAt, w.String(a.Name));
  w.F32(uAt + 4, a.Duration);
  w.F32(uAt + 8, a.TimeStep);
  std::vector<uint32_t> groups;
  for (const TrackGroup& g : a.TrackGroups) {
    uint32_t uGroup = w.Reserve(kTrackGroupSize);
    groups.push_back(uGroup);
    w.U32(uGroup, w.String(g.Name));
    w.Transform(uGroup + 4, g.InitialPlacement);
    std::vector<uint32_t> tracks;
    for (const Track& t : g.Tracks) {
      uint32_t uTrack = w.Reserve(kTrackSize);
      tracks.push_back(uTrack);
      w.U32(uTrack, w.String(t.Name));
      // The three curves sit one after another behind the name offset, kCurveSize bytes apart.
      WriteCurve(w, uTrack + 4, t.Position);
      WriteCurve(w, uTrack + 4 + kCurveSize, t.Orientation);
      WriteCurve(w, uTrack + 4 + 2 * kCurveSize, t.ScaleShear);
    }
    w.Records(uGroup + 4 + kTransformSize, tracks);
  }
  w.Records(uAt + 12, groups);
  return uAt;
}

uint32_t WriteModel(Writer& w, const Model& m, const std::vector<uint32_t>& skels, const std::vector<uint32_t>& meshes)
{
  uint32_t uAt = w.Reserve(kModelSize);
  w.U32(uAt, w.String(m.Name));
  // The skeleton and mesh indices turn into image offsets here, so both kinds must have been
  // written first. As in WriteMesh, at() throws on a bad index.
  w.U32(uAt + 4, skels.at(size_t(m.Skeleton)));
  w.Transform(uAt + 8, m.InitialPlacement);
  std::vector<uint32_t> bound;
  for (int32_t i : m.Meshes)
    bound.push_back(meshes.at(size_t(i)));
  w.Records(uAt + 8 + kTransformSize, bound);
  return uAt;
}

} // namespace

std::vector<uint8_t> WriteImage(const File& file, uint16_t uFlags)
{
  Writer w;
  // Must be the first reservation, since the header fields are addressed from offset 0.
  w.Reserve(vmdl::kHeaderSize);
  std::memcpy(w.Bytes().data(), kMagic, 4);
  uint16_t uVersion = vmdl::kVersion;
  std::memcpy(w.Bytes().data() + kHeaderVersion, &uVersion, 2);
  std::memcpy(w.Bytes().data() + kHeaderFlags, &uFlags, 2);
  uint32_t uInfo = w.Reserve(kFileInfoSize);
  w.U32(kHeaderInfo, uInfo);
  w.U32(uInfo, w.String(file.SourceFileName));
  // Each list keeps the order of its vector in the description, so an index there also finds the
  // offset here. Skeletons and materials come first, then meshes, then models, because each step
  // looks up offsets of earlier ones.
  std::vector<uint32_t> skels, mats, meshes, models, anims;
  for (const Skeleton& s : file.Skeletons)
    skels.push_back(WriteSkeleton(w, s));
  for (const Material& m : file.Materials)
    mats.push_back(WriteMaterial(w, m));
  for (const Mesh& m : file.Meshes)
    meshes.push_back(WriteMesh(w, m, mats, (uFlags & vmdl::kFlagStripped) != 0));
  for (const Model& m : file.Models)
    models.push_back(WriteModel(w, m, skels, meshes));
  for (const Animation& a : file.Animations)
    anims.push_back(WriteAnimation(w, a));
  // Materials have no table in the file info; they are reached through the lists of the meshes.
  w.Records(uInfo + 4, models);
  w.Records(uInfo + 12, meshes);
  w.Records(uInfo + 20, skels);
  w.Records(uInfo + 28, anims);
  // Written last, when nothing more will be appended.
  w.U32(kHeaderImageSize, uint32_t(w.Bytes().size()));
  // Bytes() returns a reference, so without the move the whole image would be copied.
  return std::move(w.Bytes());
}

} // namespace vmdl::Build
