// Validating decoder of model images: walks the records once, checking every
// offset, count, string and parent before it is followed.
#include "Vistra/vmdl/vmdlFile.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "Vistra/vmdl/vmdlFormat.h"
#include "Vistra/vmdl/vmdlStats.h"

namespace vmdl {

// Turns a model image into linked records and keeps them together with the bytes they refer to.
// ReadFile gathers the bytes from a reader and Rebase takes an image in place; both end in
// Validate, which runs a Decoder over the image and hands out a File if nothing failed. The
// decoder keeps its first error, and the reading functions test it at their loops, so a bad field
// stops the work without exceptions. Names, vertices and knots stay in the image, while the lookup
// functions at the end work on the decoded records.
class File
{
public:
  std::unique_ptr<uint8_t[]> m_pOwned;  // ReadFile's bytes; null for in-place images
  // Zero for in-place images, whose bytes are not counted in the statistics.
  uint32_t m_uOwnedSize = 0;
  uint16_t m_uFlags = 0;
  // Its records point at one another, meshes at materials and models at skeletons and meshes, so
  // these vectors must not be resized after decoding.
  FileInfo m_Info;
};

void Animation::SetDuration(float fSeconds)
{
  Duration = fSeconds;
  // The image is written as well, so it must still exist and be writable. The pointer is null for
  // an animation that was not decoded from an image.
  if (pImageDuration)
    std::memcpy(pImageDuration, &fSeconds, 4);
}

namespace {

using namespace Format;

// Reads fields by their offset in the image. An error is sticky: reads after it return harmless
// values, so callers may finish a record and check Failed later.
class Decoder
{
public:
  Decoder(uint8_t* pBase, uint32_t uSize) : m_pBase(pBase), m_uSize(uSize) {}

  bool Failed() const { return !m_Error.empty(); }
  const std::string& Error() const { return m_Error; }

  void Fail(const char* pWhat, uint32_t uAt)
  {
    // Later errors are often consequences of the first, so the first one is kept.
    if (m_Error.empty()) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s at offset %u", pWhat, uAt);
      m_Error = buf;
    }
  }

  uint32_t U32(uint32_t uAt)
  {
    // The sum is taken in 64 bits; in 32 bits, offset 0xFFFFFFFE plus 4 would wrap to 2 and pass.
    if (uint64_t(uAt) + 4 > m_uSize) {
      Fail("field past the end of the image", uAt);
      return 0;
    }
    uint32_t v;
    std::memcpy(&v, m_pBase + uAt, 4);
    return v;
  }
  float F32(uint32_t uAt)
  {
    uint32_t v = U32(uAt);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }

  // True when [uOff, uOff + uBytes) is a 4-aligned range inside the image.
  bool Range(uint32_t uOff, uint64_t uBytes, const char* pWhat)
  {
    // Offsets into the header are refused too. In an image of 100 bytes, offset 96 passes with 4
    // bytes and fails with 8, as 104 is past the end.
    if (uOff < kHeaderSize + 0u || (uOff & 3) != 0 || uOff + uBytes > m_uSize) {
      Fail(pWhat, uOff);
      return false;
    }
    return true;
  }

  // A string's text; with bName its length is limited as for record names.
  const char* String(uint32_t uOff, bool bName)
  {
    // Offset 0 stands for an empty string. Failures also return an empty string, so the result is
    // not null in either case.
    if (uOff == 0)
      return "";
    if (uOff < kHeaderSize + 0u || uOff >= m_uSize) {
      Fail("string outside the image", uOff);
      return "";
    }
    // The search stops at the end of the image, so text without a terminator is not followed
    // beyond it.
    const void* pEnd = std::memchr(m_pBase + uOff, 0, m_uSize - uOff);
    if (!pEnd) {
      Fail("string without an end", uOff);
      return "";
    }
    size_t uLen = static_cast<const uint8_t*>(pEnd) - (m_pBase + uOff);
    if (bName && uLen > kMaxNameLength) {
      Fail("name of 128 characters or more", uOff);
      return "";
    }
    return reinterpret_cast<const char*>(m_pBase + uOff);
  }
  const char* Name(uint32_t uFieldAt) { return String(U32(uFieldAt), true); }

  // The record offsets of a record array whose count and table lie at uAt.
  std::vector<uint32_t> Records(uint32_t uAt, uint32_t uRecordSize, uint32_t uMax, const char* pWhat)
  {
    uint32_t uCount = U32(uAt), uTable = U32(uAt + 4);
    std::vector<uint32_t> out;
    if (Failed() || uCount == 0)
      return out;
    // The limit is tested before the vector is sized, so a wild count cannot ask for a huge
    // allocation.
    if (uCount > uMax) {
      Fail(pWhat, uAt);
      return out;
    }
    if (!Range(uTable, uint64_t(uCount) * 4, "record table outside the image"))
      return out;
    out.resize(uCount);
    for (uint32_t i = 0; i < uCount && !Failed(); ++i) {
      out[i] = U32(uTable + 4 * i);
      // Once the whole record is known to lie inside the image, callers can read its fields at
      // fixed offsets.
      Range(out[i], uRecordSize, "record outside the image");
    }
    return out;
  }

  // The data of a data array at uAt, of elements of uElemSize bytes.
  const uint8_t* Data(uint32_t uAt, uint32_t uElemSize, uint32_t& uCount)
  {
    uCount = U32(uAt);
    uint32_t uOff = U32(uAt + 4);
    if (Failed() || uCount == 0)
      return nullptr;
    if (!Range(uOff, uint64_t(uCount) * uElemSize, "data outside the image"))
      return nullptr;
    // Points into the image without copying. An empty array gives null, and its offset is not
    // checked.
    return m_pBase + uOff;
  }

  uint8_t* Base() const { return m_pBase; }
  uint32_t Size() const { return m_uSize; }

private:
  uint8_t* m_pBase;
  uint32_t m_uSize;
  std::string m_Error;
};

Transform ReadTransform(Decoder& d, uint32_t uAt)
{
  // The fields lie back to back: flags at 0, position at 4, orientation at 16 and scale-shear at
  // 32, ending at 68.
  Transform t;
  t.Flags = d.U32(uAt);
  for (int i = 0; i < 3; ++i)
    t.Position[i] = d.F32(uAt + 4 + 4 * i);
  for (int i = 0; i < 4; ++i)
    t.Orientation[i] = d.F32(uAt + 16 + 4 * i);
  for (int i = 0; i < 9; ++i)
    t.ScaleShear[i / 3][i % 3] = d.F32(uAt + 32 + 4 * i);
  return t;
}

uint32_t ElementSize(MemberType type)
{
  switch (type) {
  case MemberType::Real32:
  case MemberType::Int32: return 4;
  case MemberType::NormalUInt8:
  case MemberType::UInt8: return 1;
  // A string has no inline size; callers that lay out members count a pointer for it instead.
  case MemberType::String: return 0;
  }
  return 0;
}

std::vector<Member> ReadMembers(Decoder& d, uint32_t uAt, bool bLayout)
{
  std::vector<Member> out;
  for (uint32_t uRec : d.Records(uAt, kMemberSize, 1024, "too many members")) {
    Member m;
    m.Name = d.Name(uRec);
    uint32_t uType = d.U32(uRec + 4);
    m.Count = d.U32(uRec + 8);
    // Vertex layouts admit just the first three types, while extended data may also hold integers
    // and strings.
    if (uType > uint32_t(MemberType::String) || (bLayout && uType > uint32_t(MemberType::UInt8)) ||
        m.Count > 1024) {
      d.Fail("bad member type or count", uRec);
      return out;
    }
    m.Type = MemberType(uType);
    if (!bLayout) {
      uint32_t uData = d.U32(uRec + 12);
      if (m.Type == MemberType::String)
        m.pData = d.String(uData, false);
      else if (m.Count && d.Range(uData, uint64_t(m.Count) * ElementSize(m.Type), "member data outside the image"))
        m.pData = d.Base() + uData;
    }
    out.push_back(m);
  }
  return out;
}

Curve ReadCurve(Decoder& d, uint32_t uAt)
{
  Curve c;
  uint32_t uHead = d.U32(uAt);
  // The low byte is the kind and the next one the dimension: 0x0402 is kind 2, Keyframed, with 4
  // values per knot.
  uint32_t uKind = uHead & 0xFF;
  c.Dim = (uHead >> 8) & 0xFF;
  c.KnotCount = d.U32(uAt + 4);
  // A knot needs at least 4 bytes for its time, so more knots than a quarter of the image size
  // cannot be real.
  if (uKind > uint32_t(CurveKind::Linear) || c.Dim > 9 || c.KnotCount > d.Size() / 4) {
    d.Fail("bad curve", uAt);
    return c;
  }
  c.Kind = CurveKind(uKind);
  if (c.Kind == CurveKind::Identity) {
    c.KnotCount = 0;
    return c;
  }
  // Evaluators may count on a non-identity curve having at least one knot and one value, and on a
  // constant curve having exactly one knot.
  if (c.KnotCount == 0 || c.Dim == 0 || (c.Kind == CurveKind::Constant && c.KnotCount != 1)) {
    d.Fail("curve without knots", uAt);
    return c;
  }
  uint32_t uTimes = d.U32(uAt + 8), uValues = d.U32(uAt + 12);
  if (d.Range(uTimes, uint64_t(c.KnotCount) * 4, "knot times outside the image") &&
      d.Range(uValues, uint64_t(c.KnotCount) * c.Dim * 4, "knot values outside the image")) {
    c.pTimes = reinterpret_cast<const float*>(d.Base() + uTimes);
    c.pValues = reinterpret_cast<const float*>(d.Base() + uValues);
  }
  return c;
}

void ReadSkeleton(Decoder& d, uint32_t uRec, Skeleton& s)
{
  s.Name = d.Name(uRec);
  std::vector<uint32_t> bones = d.Records(uRec + 4, kBoneSize, kMaxBones, "more than 512 bones");
  s.Bones.resize(bones.size());
  for (size_t i = 0; i < bones.size() && !d.Failed(); ++i) {
    Bone& b = s.Bones[i];
    uint32_t uAt = bones[i];
    b.Name = d.Name(uAt);
    b.Parent = int32_t(d.U32(uAt + 4));
    // Parents come before their children, which also rules out cycles.
    if (b.Parent < -1 || b.Parent >= int32_t(i))
      d.Fail("bone parent out of order", uAt + 4);
    b.Local = ReadTransform(d, uAt + 8);
    for (int k = 0; k < 16; ++k)
      b.InverseWorld.m[k / 4][k % 4] = d.F32(uAt + 8 + kTransformSize + 4 * k);
    b.LODError = d.F32(uAt + 8 + kTransformSize + 64);
  }
}

using IndexMap = std::map<uint32_t, size_t>;

void ReadMesh(Decoder& d, uint32_t uRec, Mesh& m, const IndexMap& materials, const FileInfo& info)
{
  m.Name = d.Name(uRec);
  m.VertexLayout = ReadMembers(d, uRec + 4, true);
  uint32_t uStride = LayoutSize(m.VertexLayout);
  // Without a layout the stride is 0 and the size check would pass for whatever count, so vertices
  // are then refused. The stride of 1 below merely serves an empty array.
  if (uStride == 0 && d.U32(uRec + 12) != 0)
    d.Fail("vertex data without a layout", uRec);
  if (d.Failed())
    return;
  m.pVertices = d.Data(uRec + 12, uStride ? uStride : 1, m.VertexCount);
  m.pIndices = reinterpret_cast<const uint16_t*>(d.Data(uRec + 20, 2, m.IndexCount));
  // ReadMaterials has walked the same tables before, so at() finds the record.
  for (uint32_t uMat : d.Records(uRec + 28, kMaterialSize, 256, "too many materials"))
    m.MaterialBindings.push_back(&info.Materials[materials.at(uMat)]);
  uint32_t uNames = d.U32(uRec + 36), uTable = d.U32(uRec + 40);
  if (uNames > kMaxBoneBindings)
    d.Fail("more than 86 bone bindings", uRec + 36);
  else if (uNames && d.Range(uTable, uint64_t(uNames) * 4, "bone names outside the image"))
    for (uint32_t i = 0; i < uNames && !d.Failed(); ++i)
      m.BoneBindings.push_back(d.Name(uTable + 4 * i));
  m.Extended = ReadMembers(d, uRec + 44, false);
}

// Materials are shared between meshes: each distinct record is read once.
void ReadMaterials(Decoder& d, const std::vector<uint32_t>& meshes, FileInfo& info, IndexMap& index)
{
  // The size is read before the insertion, so new records get slots 0, 1, 2 and so on, while a
  // repeated offset changes nothing. The vector is then sized once, which keeps the addresses that
  // meshes take of its elements valid.
  for (uint32_t uMesh : meshes)
    for (uint32_t uMat : d.Records(uMesh + 28, kMaterialSize, 256, "too many materials"))
      index.emplace(uMat, index.size());
  info.Materials.resize(index.size());
  for (auto& [uRec, i] : index) {
    info.Materials[i].Name = d.Name(uRec);
    info.Materials[i].Extended = ReadMembers(d, uRec + 4, false);
  }
}

void ReadAnimation(Decoder& d, uint32_t uRec, Animation& a)
{
  a.Name = d.Name(uRec);
  a.Duration = d.F32(uRec + 4);
  a.TimeStep = d.F32(uRec + 8);
  a.pImageDuration = reinterpret_cast<float*>(d.Base() + uRec + 4);
  // The negated form also rejects NaN, for which both comparisons are false.
  if (!(a.Duration >= 0 && a.Duration < 1e6f))
    d.Fail("bad animation duration", uRec + 4);
  for (uint32_t uGroup : d.Records(uRec + 12, kTrackGroupSize, 64, "too many track groups")) {
    TrackGroup& g = a.TrackGroups.emplace_back();
    g.Name = d.Name(uGroup);
    g.InitialPlacement = ReadTransform(d, uGroup + 4);
    for (uint32_t uTrack : d.Records(uGroup + 4 + kTransformSize, kTrackSize, kMaxBones, "more than 512 tracks")) {
      TransformTrack& t = g.Tracks.emplace_back();
      t.Name = d.Name(uTrack);
      t.Position = ReadCurve(d, uTrack + 4);
      t.Orientation = ReadCurve(d, uTrack + 4 + kCurveSize);
      t.ScaleShear = ReadCurve(d, uTrack + 4 + 2 * kCurveSize);
      // A dimension of 0 passes, since identity curves may leave it unset.
      if ((t.Position.Dim && t.Position.Dim != 3) || (t.Orientation.Dim && t.Orientation.Dim != 4) ||
          (t.ScaleShear.Dim && t.ScaleShear.Dim != 9))
        d.Fail("curve of the wrong dimension", uTrack);
    }
  }
}

IndexMap IndexOf(const std::vector<uint32_t>& recs)
{
  IndexMap m;
  // If an offset is listed twice, the first position is kept.
  for (size_t i = 0; i < recs.size(); ++i)
    m.emplace(recs[i], i);
  return m;
}

void ReadModel(Decoder& d, uint32_t uRec, Model& m, const IndexMap& skels, const IndexMap& meshes, const FileInfo& info)
{
  m.Name = d.Name(uRec);
  auto it = skels.find(d.U32(uRec + 4));
  if (it == skels.end()) {
    d.Fail("model without a listed skeleton", uRec + 4);
    return;
  }
  // Models link to listed records by their offset, so several models can share one skeleton. A
  // decoded model has a skeleton for certain, since a missing one is an error.
  m.pSkeleton = &info.Skeletons[it->second];
  m.InitialPlacement = ReadTransform(d, uRec + 8);
  for (uint32_t uMesh : d.Records(uRec + 8 + kTransformSize, kMeshSize, kMaxMeshBindings, "more than 64 meshes")) {
    auto itMesh = meshes.find(uMesh);
    if (itMesh == meshes.end()) {
      d.Fail("model binds a mesh the file does not list", uRec);
      return;
    }
    m.MeshBindings.push_back(&info.Meshes[itMesh->second]);
  }
}

bool CheckHeader(Decoder& d, uint16_t& uFlags)
{
  // The size is tested first, because the comparison and the copies below read the header
  // directly.
  if (d.Size() < kHeaderSize + kFileInfoSize || std::memcmp(d.Base(), kMagic, 4) != 0) {
    d.Fail("not a model file", 0);
    return false;
  }
  uint16_t uVersion;
  std::memcpy(&uVersion, d.Base() + kHeaderVersion, 2);
  std::memcpy(&uFlags, d.Base() + kHeaderFlags, 2);
  if (uVersion != kVersion) {
    d.Fail("unknown model file version", kHeaderVersion);
    return false;
  }
  if (d.U32(kHeaderImageSize) > d.Size()) {
    d.Fail("image longer than its data", kHeaderImageSize);
    return false;
  }
  return true;
}

bool Decode(Decoder& d, FileInfo& info, uint16_t& uFlags)
{
  if (!CheckHeader(d, uFlags))
    return false;
  uint32_t uInfo = d.U32(kHeaderInfo);
  if (!d.Range(uInfo, kFileInfoSize, "file info outside the image"))
    return false;
  info.SourceFileName = d.String(d.U32(uInfo), false);
  std::vector<uint32_t> models = d.Records(uInfo + 4, kModelSize, 1024, "too many models");
  std::vector<uint32_t> meshes = d.Records(uInfo + 12, kMeshSize, 4096, "too many meshes");
  std::vector<uint32_t> skels = d.Records(uInfo + 20, kSkeletonSize, 1024, "too many skeletons");
  std::vector<uint32_t> anims = d.Records(uInfo + 28, kAnimationSize, 1024, "too many animations");
  IndexMap matIndex;
  ReadMaterials(d, meshes, info, matIndex);
  // The vectors get their final size before records are read, because meshes and models store
  // addresses of elements. Models come last, when the skeletons and meshes they link to are
  // filled.
  info.Skeletons.resize(skels.size());
  info.Meshes.resize(meshes.size());
  info.Animations.resize(anims.size());
  info.Models.resize(models.size());
  for (size_t i = 0; i < skels.size() && !d.Failed(); ++i)
    ReadSkeleton(d, skels[i], info.Skeletons[i]);
  for (size_t i = 0; i < meshes.size() && !d.Failed(); ++i)
    ReadMesh(d, meshes[i], info.Meshes[i], matIndex, info);
  for (size_t i = 0; i < anims.size() && !d.Failed(); ++i)
    ReadAnimation(d, anims[i], info.Animations[i]);
  IndexMap skelIndex = IndexOf(skels), meshIndex = IndexOf(meshes);
  for (size_t i = 0; i < models.size() && !d.Failed(); ++i)
    ReadModel(d, models[i], info.Models[i], skelIndex, meshIndex, info);
  return !d.Failed();
}

// Takes ownership of pOwned: on failure the bytes are freed on return, on success they move into
// the File. pError may be null.
File* Validate(uint8_t* pImage, uint32_t uLength, std::string* pError, std::unique_ptr<uint8_t[]> pOwned)
{
  if (!pImage || (reinterpret_cast<uintptr_t>(pImage) & 3) != 0) {
    if (pError)
      *pError = "model image missing or not 4-byte aligned";
    return nullptr;
  }
  auto pFile = std::make_unique<File>();
  Decoder d(pImage, uLength);
  if (!Decode(d, pFile->m_Info, pFile->m_uFlags)) {
    if (pError)
      *pError = d.Error();
    return nullptr;
  }
  pFile->m_pOwned = std::move(pOwned);
  pFile->m_uOwnedSize = pFile->m_pOwned ? uLength : 0;
  Stats::Allocated(int64_t(sizeof(File)) + pFile->m_uOwnedSize);
  return pFile.release();
}

} // namespace

// The caller keeps ownership of the image and must hold it until the File is freed, as the records
// point into it.
File* Rebase(void* pImage, uint32_t uLength, std::string* pError)
{
  return Validate(static_cast<uint8_t*>(pImage), uLength, pError, nullptr);
}

File* ReadFile(IReader& reader, std::string* pError)
{
  // Reads in growing chunks until a short read; the bytes are bounded before
  // any buffer grows past them.
  std::vector<uint8_t> bytes;
  uint32_t uChunk = 64 << 10;
  for (;;) {
    size_t uAt = bytes.size();
    if (uAt + uChunk > kMaxImageSize) {
      if (pError)
        *pError = "model file larger than 256 MB";
      return nullptr;
    }
    bytes.resize(uAt + uChunk);
    uint32_t uGot = reader.ReadAtMost(uint32_t(uAt), uChunk, bytes.data() + uAt);
    // The count is capped in case a reader reports more than was asked for.
    bytes.resize(uAt + std::min(uGot, uChunk));
    // A file of exactly 65536 bytes takes two reads, the second of which returns 0 and ends the
    // loop.
    if (uGot < uChunk)
      break;
  }
  // The four extra bytes are zero and lie beyond the length given to Validate, so they do not
  // count as image.
  auto pOwned = std::make_unique<uint8_t[]>(bytes.size() + 4);
  if (!bytes.empty())
    std::memcpy(pOwned.get(), bytes.data(), bytes.size());
  // Fetched beforehand, because the order in which arguments are evaluated is not fixed and the
  // move could empty pOwned first.
  uint8_t* pImage = pOwned.get();
  return Validate(pImage, uint32_t(bytes.size()), pError, std::move(pOwned));
}

const FileInfo* GetFileInfo(const File* pFile) { return pFile ? &pFile->m_Info : nullptr; }
FileInfo* GetFileInfo(File* pFile) { return pFile ? &pFile->m_Info : nullptr; }
uint16_t GetFlags(const File* pFile) { return pFile ? pFile->m_uFlags : 0; }

void FreeFile(File* pFile)
{
  if (!pFile)
    return;
  // Must match the sum added in Validate. Models, animations and names from this file die with it,
  // so free instances and controls first.
  Stats::Allocated(-(int64_t(sizeof(File)) + pFile->m_uOwnedSize));
  delete pFile;
}

uint32_t LayoutSize(const Layout& layout)
{
  uint32_t uSize = 0;
  // Members are packed without padding: three Real32 and four NormalUInt8 make 12 + 4 = 16 bytes.
  for (const Member& m : layout)
    uSize += m.Type == MemberType::String ? uint32_t(sizeof(const char*)) : ElementSize(m.Type) * m.Count;
  return uSize;
}

bool NamesEqual(const char* pA, const char* pB)
{
  // Folds ASCII letters alone, so "Head" equals "head" while other bytes must match exactly. The
  // loop stops at the first difference or at a shared end.
  for (;; ++pA, ++pB) {
    unsigned char a = static_cast<unsigned char>(*pA), b = static_cast<unsigned char>(*pB);
    if (a >= 'A' && a <= 'Z')
      a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z')
      b = static_cast<unsigned char>(b + 32);
    if (a != b)
      return false;
    if (a == 0)
      return true;
  }
}

const Member* FindMember(const std::vector<Member>& ext, const char* pName)
{
  // Unlike NamesEqual this compares case, and the first of several equal names is returned.
  for (const Member& m : ext)
    if (std::strcmp(m.Name, pName) == 0)
      return &m;
  return nullptr;
}

void ReadExtended(const std::vector<Member>& ext, const Layout& wanted, void* pOut)
{
  uint8_t* pDest = static_cast<uint8_t*>(pOut);
  // pOut must hold LayoutSize(wanted) bytes. Zeroing them first gives missing members, and values
  // short of the wanted count, a value of 0: three stored Real32 for four wanted fill 12 bytes and
  // leave the fourth at 0.
  std::memset(pDest, 0, LayoutSize(wanted));
  for (const Member& w : wanted) {
    uint32_t uSize = w.Type == MemberType::String ? uint32_t(sizeof(const char*)) : ElementSize(w.Type) * w.Count;
    for (const Member& m : ext) {
      if (m.Type != w.Type || std::strcmp(m.Name, w.Name) != 0)
        continue;
      // A string is handed over as a pointer into the image, copied bytewise because packing can
      // leave pDest unaligned.
      if (m.Type == MemberType::String)
        std::memcpy(pDest, &m.pData, sizeof(const char*));
      else if (m.pData)
        std::memcpy(pDest, m.pData, ElementSize(m.Type) * std::min(m.Count, w.Count));
      break;
    }
    // Advances whether or not a match was found, so a member's place depends on the wanted layout
    // alone.
    pDest += uSize;
  }
}

} // namespace vmdl
