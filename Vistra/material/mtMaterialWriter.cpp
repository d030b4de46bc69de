// Building material set files, and the mapping from XML descriptions to
// material records that the asset tools use.
#include "Vistra/material/mtMaterialWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "Corvel/core/crNameTable.h"
#include "Corvel/os/osFolder.h"
#include "Vistra/material/mtMaterialPersist.h"

namespace Vistra {

namespace {

void Append32(std::vector<uint8_t>& out, uint32_t u)
{
  size_t uAt = out.size();
  out.resize(uAt + 4);
  memcpy(out.data() + uAt, &u, 4);
}

// The string pool, one entry per distinct text.
struct PoolBuilder
{
  // Offsets count from the first text. The magic and version that BuildMaterialSet puts ahead of
  // the pool, eight bytes, are not included.
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> offsets;

  // Adding "ab", "c" and "ab" again returns 0, 3 and 0: each new text takes its length plus the
  // terminating zero, and a repeat adds nothing.
  uint32_t Add(const std::string& text)
  {
    auto it = offsets.find(text);
    if (it != offsets.end())
      return it->second;
    uint32_t uOffset = uint32_t(bytes.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    offsets[text] = uOffset;
    return uOffset;
  }
};

// Record slot, first-form and second-form ("mc" 1) material bits of each XML texture.
struct TextureMapping
{
  MaterialXmlTexture eXml;
  int nSlot; // -1: not kept in the record
  uint32_t uBits, uBits2;
};

// A normal map goes to slot 1 and sets 0x2, or 0x4 when its "mc" is 1. Where both columns are
// equal the channel makes no difference. The environment map has no slot, so it leaves its bit but
// not its path.
const TextureMapping kTextureMappings[] = {
  {kXmlDiffuseMap, 0, 0x1, 0x100000},      {kXmlNormalMap, 1, 0x2, 0x4},
  {kXmlCMaskMap, 2, 0x8, 0x10},            {kXmlColorizationMap, 3, 0x800, 0x800},
  {kXmlEnvMap, -1, 0x200, 0x200},          {kXmlEnvMaskMap, 4, 0x400, 0x80000},
  {kXmlAmbientOcclusionMap, 5, 0x20, 0x40}, {kXmlSIMap, 6, 0x80, 0x100},
  {kXmlMTMaskMap, 7, 0x1000000, 0x1000000}, {kXmlSSMaskMap, 8, 0x2000000, 0x2000000},
};

uint32_t PropertyFlags(const MaterialProperties& p)
{
  uint32_t u = 0;
  u |= p.TwoSided ? uint32_t(kMtlTwoSided) : 0u;
  u |= p.AlphaTest ? uint32_t(kMtlAlphaTest) : 0u;
  u |= p.DepthWrite ? uint32_t(kMtlDepthWrite) : 0u;
  u |= p.SelfIllum ? uint32_t(kMtlSelfIllum) : 0u;
  u |= p.EnvMapped ? uint32_t(kMtlEnvMapped) : 0u;
  // The second flag is what lets GetMaterialOptionBits answer draw flag 0x4 for this material.
  u |= p.CastShadow ? uint32_t(kMtlCastShadow | kMtlShadowOption) : 0u;
  u |= p.MaskedCM ? uint32_t(kMtlMaskedCM) : 0u;
  u |= p.TwoSidedShading ? uint32_t(kMtlTwoSidedShading) : 0u;
  // Requiring a positive range also keeps FillRecord from dividing by zero: it computes the fade
  // only when this flag is set.
  u |= p.FadeRangeMax > p.FadeRangeMin ? uint32_t(kMtlDistanceFade) : 0u;
  u |= p.DtmDisable ? uint32_t(kMtlNoStreaming) : 0u;
  u |= p.UnitLighting ? uint32_t(kMtlUnitLighting) : 0u;
  u |= p.SunFacingShading ? uint32_t(kMtlSunFacing) : 0u;
  u |= p.ShadowBlob ? uint32_t(kMtlShadowBlob) : 0u;
  return u;
}

uint32_t PropertyMaterialBits(const MaterialProperties& p)
{
  // Indexed by AlphaBlend. Modes 1 and 5 share their bits and are told apart only by the record's
  // BlendMode. Values outside 0 to 5 use the first entry.
  static const uint32_t kBlendBits[] = {0, 0x8000000, 0x10000000, 0x18000000, 0x20000000, 0x8000000};
  uint32_t u = kBlendBits[p.AlphaBlend >= 0 && p.AlphaBlend <= 5 ? p.AlphaBlend : 0];
  u |= p.SpecularPower ? 0x1000 : 0;
  u |= p.SpecularPowerRGB ? 0x20000 : 0;
  u |= p.GlossColor ? 0x200000 : 0;
  u |= p.EyeSpecular ? 0x2000 : 0;
  u |= p.RimLighting ? 0x4000 : 0;
  u |= p.SelfIllum ? 0x40000 : 0;
  u |= p.ViewDependentOpacity ? 0x8000 : 0;
  u |= p.TexScrollTime ? 0x800000 : 0;
  u |= p.TwoSidedShading ? 0x400000 : 0;
  u |= p.Distortion ? 0x4000000 : 0;
  return u;
}

// Gloss colour as 0xAARRGGBB, each channel over 255.
void SetGlossColor(MaterialFileRecord& r, uint32_t uColor)
{
  // For 0xFF804020 this gives about 0.502, 0.251 and 0.125, with an alpha of 1.
  r.GlossColor[0] = float((uColor >> 16) & 0xFF) / 255.0f;
  r.GlossColor[1] = float((uColor >> 8) & 0xFF) / 255.0f;
  r.GlossColor[2] = float(uColor & 0xFF) / 255.0f;
  r.GlossColor[3] = float(uColor >> 24) / 255.0f;
}

// Flags are replaced, defaults included, but MaterialBits are only added to, because the caller
// has already put the texture bits there.
void FillRecord(MaterialFileRecord& r, const MaterialProperties& p)
{
  r.Flags = PropertyFlags(p);
  r.MaterialBits |= PropertyMaterialBits(p);
  r.Opacity = p.Opacity;
  r.NumInstances = p.NumInstances;
  r.BlendMode = p.AlphaBlend;
  r.TexScrollTime = p.TexScrollTime;
  r.WindKind = p.Wind;
  r.SpecialKind = p.Special;
  if (r.Flags & kMtlDistanceFade) {
    // Opaque up to FadeRangeMin, gone from FadeRangeMax on.
    float fRange = float(p.FadeRangeMax - p.FadeRangeMin);
    // Opacity is distance times scale plus offset. A range of 100 to 300 gives -0.005 and 1.5,
    // hence 1 at 100, 0.5 at 200 and 0 at 300.
    r.FadeScale = -1.0f / fRange;
    r.FadeOffset = float(p.FadeRangeMax) / fRange;
  }
  r.UVTransform[0] = p.UOffset;
  r.UVTransform[1] = p.VOffset;
  r.UVTransform[2] = p.USize;
  r.UVTransform[3] = p.VSize;
  r.DepthSmoothRange = float(p.DepthSmooth);
  r.Factors[0] = p.StretchFactor1;
  r.Factors[1] = p.StretchFactor2;
  SetGlossColor(r, p.GlossColor);
}

// The old file stays in place until the new bytes are completely written, so a failed write does
// not damage it. A null pWhy drops the reason.
bool WriteReplacing(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string* pWhy)
{
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    // The stream lives in its own block so that it is closed before the rename; Windows may refuse
    // to rename a file that is still open.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing brings out errors of buffered writes, and a failed open shows up here as well.
    if (!out.flush()) {
      if (pWhy)
        *pWhy = "cannot write " + temp.string();
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  // Written past the engine's file system: its lookups must see it at once.
  Corvel::OS::WaitForOutsideChanges();
  if (ec && pWhy)
    *pWhy = "cannot replace " + path.string() + ": " + ec.message();
  return !ec;
}

} // namespace

MaterialSetFiles BuildMaterialSet(const std::vector<MaterialSetEntry>& entries, uint32_t uFirstId)
{
  MaterialSetFiles files;
  PoolBuilder pool;
  std::vector<std::pair<std::string, uint32_t>> names;
  Append32(files.Records, kMaterialRecordsMagic);
  Append32(files.Records, kMaterialRecordsVersion);
  for (size_t i = 0; i < entries.size(); ++i) {
    const MaterialSetEntry& e = entries[i];
    MaterialFileRecord r = e.Record;
    r.Name = pool.Add(e.Name);
    r.Kind = e.Kind.empty() ? -1 : int32_t(pool.Add(e.Kind));
    for (int t = 0; t < 9; ++t)
      r.Textures[t] = e.Textures[t].empty() ? -1 : int32_t(pool.Add(e.Textures[t]));
    // Neither value is taken from the entry: the defines are rebuilt from the flags when the
    // record is resolved, and the sub-material pointer is reset there.
    r.Defines = 0;
    r.SubMaterials = 0;
    // The index counts all entries, also those with an ID of their own: with uFirstId 1 the third
    // entry gets 3 whatever the first two carry.
    if (r.MaterialId == 0)
      r.MaterialId = uFirstId + uint32_t(i);
    // The struct's memory image is the file format, so changing a member's size or order changes
    // the files. Record i starts at 8 + i * sizeof(r).
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    files.Records.insert(files.Records.end(), p, p + sizeof(r));
    // Names map to record indices, so the records must stay in entry order.
    names.emplace_back(e.Name, uint32_t(i));
  }
  files.Names = Corvel::SSVTable::Build(names);
  Append32(files.Strings, kMaterialStringsMagic);
  Append32(files.Strings, kMaterialStringsVersion);
  files.Strings.insert(files.Strings.end(), pool.bytes.begin(), pool.bytes.end());
  return files;
}

std::vector<MaterialSetEntry> MaterialEntriesFromXml(const MaterialPersist& reader, const std::string& fallbackName)
{
  std::vector<MaterialSetEntry> entries;
  std::vector<const MaterialDescription*> all = reader.GetAll();
  for (size_t i = 0; i < all.size(); ++i) {
    const MaterialDescription& d = *all[i];
    MaterialSetEntry& e = entries.emplace_back();
    // The number is the position in the document, not a count of unnamed descriptions: with
    // fallback "rock" and only the second of three named "moss", the names are "rock", "moss",
    // "rock#2".
    e.Name = !d.Name.empty() ? d.Name : i == 0 ? fallbackName : fallbackName + "#" + std::to_string(i);
    e.Kind = d.ShaderName.empty() ? "mesh-phong" : d.ShaderName;
    e.Record.MaterialBits = 0;
    for (const TextureMapping& m : kTextureMappings) {
      if (d.Textures[m.eXml].empty())
        continue;
      e.Record.MaterialBits |= d.MapChannel[m.eXml] ? m.uBits2 : m.uBits;
      if (m.nSlot >= 0)
        e.Textures[m.nSlot] = d.Textures[m.eXml];
    }
    FillRecord(e.Record, d.Properties);
  }
  // "name#1", "name#2" ... right after "name" are its sub-materials: the
  // material "name" becomes a multi-material over the records that follow.
  for (size_t uParent = 0, i = 1; i < entries.size(); ++i) {
    MaterialFileRecord& parent = entries[uParent].Record;
    if (entries[i].Name == entries[uParent].Name + "#" + std::to_string(parent.SubMaterialCount + 1))
      ++parent.SubMaterialCount;
    else
      uParent = i;
  }
  return entries;
}

bool WriteMaterialSet(const std::string& path, const MaterialSetFiles& files, std::string* pWhy)
{
  std::error_code ec;
  // The error is not looked at here: if the folder is really unusable, opening the temporary file
  // fails and gives the reason.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // The first failure stops the chain, so pWhy describes the file that failed.
  return WriteReplacing(path, files.Names, pWhy) && WriteReplacing(path + ".materials", files.Records, pWhy) &&
         WriteReplacing(path + ".strings", files.Strings, pWhy);
}

} // namespace Vistra
