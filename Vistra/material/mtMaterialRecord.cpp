// One material record: from its file form to the resolved form, its defines,
// its draw options and the effects it is drawn with.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "Vistra/material/mtMaterialFile.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

namespace {

// Interning names from data files stops short of the store's last bytes.
constexpr uint32_t kKeepStrIDStoreFree = 65536;
// ResolveMaterialRecord adds this to the key whenever kMtlAlphaTest is set, so the file's
// MaterialBits need not carry it.
constexpr uint32_t kMaterialAlphaTestBit = 0x10000;
constexpr uint32_t kMaterialColorizationBit = 0x800;

// The zero-terminated pool text at uOffset, null when it does not lie wholly inside.
const char* PoolText(const char* pPool, size_t uPoolBytes, uint32_t uOffset)
{
  // The range test has to come first: the subtraction is unsigned and would wrap for an offset
  // past the end, sending memchr out of the pool.
  if (uOffset >= uPoolBytes || !memchr(pPool + uOffset, 0, uPoolBytes - uOffset))
    return nullptr;
  return pPool + uOffset;
}

// False covers both a bad offset and a refusal by TryCreate, so a nearly full ID store fails the
// record just as a damaged pool does.
bool PoolID(Corvel::StrID& out, const char* pPool, size_t uPoolBytes, uint32_t uOffset)
{
  const char* pText = PoolText(pPool, uPoolBytes, uOffset);
  return pText && out.TryCreate(pText, kKeepStrIDStoreFree);
}

// Copies what needs no string pool. Name, Kind, Textures and the defines are left for
// ResolveMaterialRecord to fill.
void CopyFileFields(MaterialRecord& out, const MaterialFileRecord& in)
{
  out.Key.MaterialBits = in.MaterialBits;
  out.Key.PassBits = in.PassBits;
  out.Key.GeometryBits = in.GeometryBits;
  out.Key.OptionBits = in.OptionBits;
  out.Key.TargetBits = in.TargetBits;
  std::copy_n(in.GlossColor, 4, out.GlossColor);
  out.Flags = in.Flags;
  out.Opacity = in.Opacity;
  out.NumInstances = in.NumInstances;
  out.BlendMode = in.BlendMode;
  out.TexScrollTime = in.TexScrollTime;
  out.WindKind = in.WindKind;
  out.SpecialKind = in.SpecialKind;
  out.FadeScale = in.FadeScale;
  out.FadeOffset = in.FadeOffset;
  std::copy_n(in.UVTransform, 4, out.UVTransform);
  out.SubMaterialCount = in.SubMaterialCount;
  // Only the count comes from the file. A record with a SubMaterialCount of 3 still leaves here
  // with a null pointer, so the count alone does not permit a dereference.
  out.SubMaterials = nullptr;
  out.TextureRequestFactor = in.TextureRequestFactor;
  out.MaterialId = in.MaterialId;
  out.DepthSmoothRange = in.DepthSmoothRange;
  std::copy_n(in.Factors, 2, out.Factors);
}

// Null until SetMaterialKindEffects is called; till then GetMaterialShaders finds no effect file
// and returns false.
std::atomic<MaterialKindEffectFn> g_KindEffects{nullptr};

} // namespace

MaterialFileRecord DefaultMaterialFileRecord()
{
  MaterialFileRecord r{};
  // None is -1 because 0 is a real offset, that of the first text in the pool.
  std::fill_n(r.Textures, 9, -1);
  r.Kind = -1;
  r.Flags = kMtlAlphaTest | kMtlDepthWrite;
  r.Opacity = 100;
  r.NumInstances = 1;
  r.UVTransform[2] = r.UVTransform[3] = 1.0f;
  r.TextureRequestFactor = 1.0f;
  r.Factors[0] = r.Factors[1] = 1.0f;
  return r;
}

// On false, out is already partly filled and must not be used. With a null pTextures the paths are
// still checked against the pool, but no handles are requested.
bool ResolveMaterialRecord(MaterialRecord& out, const MaterialFileRecord& in, const char* pPool, size_t uPoolBytes,
                           IMaterialTextures* pTextures, int32_t nInstanceCap)
{
  out = MaterialRecord();
  CopyFileFields(out, in);
  if (!PoolID(out.Name, pPool, uPoolBytes, in.Name))
    return false;
  if (in.Kind != -1 && !PoolID(out.Kind, pPool, uPoolBytes, uint32_t(in.Kind)))
    return false;
  for (int i = 0; i < 9; ++i) {
    if (in.Textures[i] == -1)
      continue;
    const char* pPath = PoolText(pPool, uPoolBytes, uint32_t(in.Textures[i]));
    if (!pPath)
      return false;
    if (*pPath && pTextures)
      out.Textures[i] = pTextures->GetTextureHandle(pPath, !(in.Flags & kMtlNoStreaming));
  }
  if (out.Flags & kMtlAlphaTest)
    out.Key.MaterialBits |= kMaterialAlphaTestBit;
  // The cap counts as at least 1. The key's top byte then takes the count less one: 8 instances
  // under a cap of 16 give 0x07000000, and a cap of 0 leaves one instance and adds nothing.
  out.NumInstances = std::min(out.NumInstances, std::max(nInstanceCap, 1));
  if (out.NumInstances > 1)
    out.Key.GeometryBits |= uint32_t(out.NumInstances - 1) << 24;
  BuildMaterialDefines(out);
  return true;
}

// Pieces are appended in a fixed order because the joined text becomes a single ID: the same
// options must always spell the same text. Sun facing with SpecialKind 2 gives
// "|SUNFACINGSHADING|DECAL".
void BuildMaterialDefines(MaterialRecord& record)
{
  std::string text;
  text.reserve(256);
  if (record.Flags & kMtlSunFacing)
    text += "|SUNFACINGSHADING";
  if (record.Flags & kMtlMaskedCM)
    text += "|MASKED_CM";
  if (record.DepthSmoothRange > 0.0f && record.BlendMode != 0)
    text += "|DEPTHSMOOTH";
  if (record.Flags & kMtlShadowBlob)
    text += "|SHADOWBLOB";
  if (record.SpecialKind == 2)
    text += "|DECAL";
  else if (record.SpecialKind == 3)
    text += "|ROAD";
  if (record.Flags & kMtlUnitLighting)
    text += "|UNITLIGHTING";
  record.Key.Defines = text.empty() ? Corvel::StrID() : Corvel::StrID(text.c_str());
}

uint16_t GetMaterialOptionBits(uint32_t uDrawFlags, const MaterialRecord& record)
{
  // Each draw flag tested below lies within this mask, so the early return only saves work. A
  // newly handled flag must be added here too, or it is ignored when it comes alone.
  if (!(uDrawFlags & 0x92797))
    return 0;
  uint16_t u = 0;
  if ((uDrawFlags & 0x4) && (record.Flags & kMtlShadowOption))
    u |= 0x2;
  if (uDrawFlags & 0x2)
    u |= 0x8;
  if (uDrawFlags & 0x2000)
    u |= 0x1;
  if (uDrawFlags & 0x10)
    u |= 0x20;
  if (uDrawFlags & 0x10000)
    u |= 0x40;
  if (uDrawFlags & 0x80000)
    u |= 0x80;
  return u;
}

void SetMaterialKindEffects(MaterialKindEffectFn fn) { g_KindEffects.store(fn); }

bool GetMaterialShaders(const MaterialRecord& record, int nPass, uint32_t uDrawFlags, Corvel::RCPtr<Shader>& shader,
                        Corvel::RCPtr<Shader>& instanced, bool bRenderThread)
{
  shader = nullptr;
  instanced = nullptr;
  Shader::SetMaterialName(record.Name.c_str());
  ShaderKey key = record.Key;
  // The top four bits stay the material's, the low twelve are rebuilt for the draw: record bits
  // 0x3005 with draw flag 0x2 become 0x3008. The key is a copy, so the record keeps its own bits.
  key.OptionBits = uint16_t((key.OptionBits & 0xF000) | GetMaterialOptionBits(uDrawFlags, record));
  MaterialKindEffectFn fnEffects = g_KindEffects.load();
  Corvel::StrID file = fnEffects ? fnEffects(record.Kind, nPass, key) : Corvel::StrID();
  IShaderCache* pCache = GetShaderCache();
  if (file.IsEmpty() || !pCache)
    return false;
  bool bFailed = false;
  if ((key.GeometryBits >> 24) && !(record.Key.MaterialBits & kMaterialColorizationBit) && !(uDrawFlags & 0x10013)) {
    pCache->GetShader(instanced, file, key, bRenderThread);
    // A missing instanced shader fails the call, while one that draws fewer than two instances is
    // merely dropped. True can therefore come with a null instanced.
    if (!instanced)
      bFailed = true;
    else if (instanced->GetInstancesPerDraw() < 2)
      instanced = nullptr;
  }
  // Clearing the instance count selects the plain variant, so this must follow the instanced
  // request, which needs the count.
  key.GeometryBits &= 0x00FFFFFF;
  pCache->GetShader(shader, file, key, bRenderThread);
  return shader && !bFailed;
}

} // namespace Vistra
