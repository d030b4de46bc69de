// The text form of a model image: every record and value, floats with six
// significant digits, so that tests can compare with committed text.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Vistra/vmdl/vmdlFile.h"
#include "tools/vmdl/convert/vmdlConvert.h"

namespace vmdl::Convert {

namespace {

// Gathers the dump in m_Out, one finished line at a time. Floats ends in Line as well, so
// indentation (two spaces a level) and the newline are decided in one place.
class Text
{
public:
  // The format attribute counts the hidden this as argument 1, so the format string is 3 and its
  // values start at 4.
  void Line(int nIndent, const char* pFormat, ...) __attribute__((format(printf, 3, 4)))
  {
    char buf[1024];
    va_list args;
    va_start(args, pFormat);
    std::vsnprintf(buf, sizeof buf, pFormat, args);
    va_end(args);
    m_Out.append(size_t(nIndent) * 2, ' ');
    m_Out += buf;
    m_Out += '\n';
  }
  void Floats(int nIndent, const char* pLabel, const float* p, size_t n)
  {
    std::string s = pLabel;
    char buf[32];
    for (size_t i = 0; i < n; ++i) {
      // Negative zero compares equal to 0 and is printed as plain 0; otherwise "-0" and "0" would
      // make equal values differ in the text.
      std::snprintf(buf, sizeof buf, " %.6g", double(p[i]) == 0 ? 0.0 : double(p[i]));
      s += buf;
    }
    // The finished text goes through "%s" because a label may hold a percent sign that must not be
    // read as a format.
    Line(nIndent, "%s", s.c_str());
  }
  std::string m_Out;
};

// Indexed by the enum's value, so the names must stay in the order of MemberType.
const char* TypeName(vmdl::MemberType t)
{
  static const char* const kNames[] = {"Real32", "NormalUInt8", "UInt8", "Int32", "String"};
  return kNames[int(t)];
}

void DumpMembers(Text& t, int nIndent, const std::vector<vmdl::Member>& members)
{
  for (const vmdl::Member& m : members) {
    if (m.Type == vmdl::MemberType::String) {
      t.Line(nIndent, "%s String \"%s\"", m.Name, static_cast<const char*>(m.pData));
    } else if (m.Type == vmdl::MemberType::Real32 && m.pData) {
      // Copied out bytewise, so the data need not be aligned for float.
      std::vector<float> v(m.Count);
      std::memcpy(v.data(), m.pData, m.Count * 4);
      t.Floats(nIndent, (std::string(m.Name) + " Real32").c_str(), v.data(), v.size());
    } else if (m.Type == vmdl::MemberType::Int32 && m.pData) {
      std::string s = std::string(m.Name) + " Int32";
      for (uint32_t i = 0; i < m.Count; ++i) {
        int32_t n;
        std::memcpy(&n, static_cast<const uint8_t*>(m.pData) + 4 * i, 4);
        s.append(" ").append(std::to_string(n));
      }
      t.Line(nIndent, "%s", s.c_str());
    } else {
      // Byte types, and numeric members that carry no data, show only type and count, such as
      // "Position Real32 x3".
      t.Line(nIndent, "%s %s x%u", m.Name, TypeName(m.Type), m.Count);
    }
  }
}

// Prints all three parts whatever the flags say; the flags value on the first line tells which of
// them are set.
void DumpTransform(Text& t, int nIndent, const char* pLabel, const vmdl::Transform& x)
{
  t.Line(nIndent, "%s flags %u", pLabel, x.Flags);
  t.Floats(nIndent + 1, "position", x.Position, 3);
  t.Floats(nIndent + 1, "orientation", x.Orientation, 4);
  t.Floats(nIndent + 1, "scale-shear", &x.ScaleShear[0][0], 9);
}

void DumpMesh(Text& t, const vmdl::Mesh& m)
{
  t.Line(1, "mesh \"%s\": %u vertices, %u indices", m.Name, m.VertexCount, m.IndexCount);
  DumpMembers(t, 2, m.VertexLayout);
  for (uint32_t i = 0; i < m.VertexCount && m.pVertices; ++i) {
    // p starts at vertex i and then walks the members in layout order. With Real32 x3 followed by
    // UInt8 x4, the floats are read at offsets 0, 4 and 8 and the bytes at 12 to 15.
    const uint8_t* p = m.pVertices + size_t(i) * vmdl::LayoutSize(m.VertexLayout);
    std::string s = std::string("v").append(std::to_string(i));
    char buf[32];
    for (const vmdl::Member& e : m.VertexLayout)
      for (uint32_t k = 0; k < e.Count; ++k) {
        if (e.Type == vmdl::MemberType::Real32) {
          float f;
          std::memcpy(&f, p, 4);
          std::snprintf(buf, sizeof buf, " %.6g", f == 0 ? 0.0 : double(f));
          p += 4;
        } else {
          // A component that is not Real32 is read as one unsigned byte, and NormalUInt8 is shown
          // as stored, 0 to 255, not as a fraction.
          std::snprintf(buf, sizeof buf, " %u", *p++);
        }
        s += buf;
      }
    t.Line(2, "%s", s.c_str());
  }
  std::string idx = "indices";
  for (uint32_t i = 0; i < m.IndexCount && m.pIndices; ++i)
    idx.append(" ").append(std::to_string(m.pIndices[i]));
  t.Line(2, "%s", idx.c_str());
  for (const vmdl::Material* pMat : m.MaterialBindings) {
    t.Line(2, "material \"%s\"", pMat->Name);
    DumpMembers(t, 3, pMat->Extended);
  }
  std::string bones = "bones";
  for (const char* p : m.BoneBindings)
    bones += std::string(" ") + p;
  t.Line(2, "%s", bones.c_str());
  DumpMembers(t, 2, m.Extended);
}

void DumpCurve(Text& t, const char* pLabel, const vmdl::Curve& c)
{
  // Indexed by CurveKind's value, so a change to that enum's order must be repeated here.
  static const char* const kKinds[] = {"identity", "constant", "keyframed", "linear"};
  t.Line(3, "%s %s dim %u knots %u", pLabel, kKinds[int(c.Kind)], c.Dim, c.KnotCount);
  for (uint32_t k = 0; k < c.KnotCount; ++k) {
    // Knot k owns Dim floats from k * Dim: with Dim 3, knot 2 is floats 6 to 8. Its time becomes
    // the label of the line.
    char label[32];
    std::snprintf(label, sizeof label, "t %.6g:", double(c.pTimes[k]));
    t.Floats(4, label, c.pValues + size_t(k) * c.Dim, c.Dim);
  }
}

} // namespace

// Returns an empty string only on failure, since a good image gives at least the "file" line.
// Models name their skeleton and count their meshes; the full records follow once each in the
// later sections.
std::string Dump(const std::vector<uint8_t>& image, std::string& error)
{
  // Rebase gets a writable, 4-byte aligned copy, and the caller's image stays as it was. The extra
  // word covers a size that is no multiple of 4 (10 bytes take 3 words) and keeps data() usable
  // for an empty image.
  std::vector<uint32_t> words(image.size() / 4 + 1, 0);
  if (!image.empty())
    std::memcpy(words.data(), image.data(), image.size());
  vmdl::File* pFile = vmdl::Rebase(words.data(), uint32_t(image.size()), &error);
  if (!pFile)
    return "";
  const vmdl::FileInfo& info = *vmdl::GetFileInfo(pFile);
  Text t;
  t.Line(0, "file \"%s\" flags %u", info.SourceFileName, vmdl::GetFlags(pFile));
  for (const vmdl::Model& m : info.Models) {
    t.Line(0, "model \"%s\" skeleton \"%s\", %zu meshes", m.Name, m.pSkeleton->Name, m.MeshBindings.size());
    DumpTransform(t, 1, "placement", m.InitialPlacement);
  }
  for (const vmdl::Skeleton& s : info.Skeletons) {
    t.Line(0, "skeleton \"%s\": %zu bones", s.Name, s.Bones.size());
    for (const vmdl::Bone& b : s.Bones) {
      t.Line(1, "bone \"%s\" parent %d lod-error %.6g", b.Name, b.Parent, double(b.LODError));
      DumpTransform(t, 2, "local", b.Local);
      t.Floats(2, "inverse-world", &b.InverseWorld.m[0][0], 16);
    }
  }
  t.Line(0, "meshes %zu", info.Meshes.size());
  for (const vmdl::Mesh& m : info.Meshes)
    DumpMesh(t, m);
  for (const vmdl::Animation& a : info.Animations) {
    t.Line(0, "animation \"%s\" duration %.6g step %.6g", a.Name, double(a.Duration), double(a.TimeStep));
    for (const vmdl::TrackGroup& g : a.TrackGroups) {
      t.Line(1, "group \"%s\": %zu tracks", g.Name, g.Tracks.size());
      for (const vmdl::TransformTrack& tr : g.Tracks) {
        t.Line(2, "track \"%s\"", tr.Name);
        DumpCurve(t, "position", tr.Position);
        DumpCurve(t, "orientation", tr.Orientation);
        DumpCurve(t, "scale-shear", tr.ScaleShear);
      }
    }
  }
  // Freed only after the last read through info, which refers into pFile; the text in t is a copy
  // of its own.
  vmdl::FreeFile(pFile);
  return t.m_Out;
}

} // namespace vmdl::Convert
