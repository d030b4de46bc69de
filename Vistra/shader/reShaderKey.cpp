// Shader keys: the define tables, parsing and formatting of the text form,
// the macro form, the pass reductions and the source digest.
#include "Vistra/shader/reShaderKey.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crError.h"
#include "Corvel/core/crMD5.h"
#include "Corvel/fs/fsFacade.h"
#include "Vistra/device/vdEffect.h"

namespace Vistra {

namespace {

// Converts shader keys between bit fields, "|NAME VALUE" text and compiler macros, with the tables
// below driving both directions. Parsing looks each token up by name and ORs in its value; tokens
// that no table or valued define knows are kept as text in Defines. KeyItems and FreeTokens turn a
// key back into an ordered list, which the text and macro writers share, so both forms name the
// same defines. The pass reductions clear bits that a pass does not use, and ComputeShaderHash
// digests the effect file together with the key.
struct KeyDefine
{
  const char* pName;
  uint32_t uValue, uMask;
  const char* pDef; // null: "1" in macro form, nothing in text form
};

// Entries whose name holds a blank are read back only: the entry before
// them with the same value already consumes the bits when formatting.
const KeyDefine kTargetDefines[] = {
  {"SHADOWNV", 0x10, 0x38, nullptr},  {"SHADOWFP", 0x18, 0x38, nullptr},   {"SHADOWXBOX", 0x20, 0x38, nullptr},
  {"SHADOWATI", 0x08, 0x38, nullptr}, {"USE_FXL", 0x40, 0x40, nullptr},     {"DEPTH_INTZ", 0x80, 0x380, nullptr},
  {"DEPTH_RAWZ", 0x100, 0x380, nullptr},
};

// For a repeated name the plain entry must stand first, because MatchTable stops at the first
// match: "DIFFUSEMAP" parses to 0x1, and "DIFFUSEMAP 2" reaches 0x100000 through the entry whose
// name holds the blank.
const KeyDefine kMaterialDefines[] = {
  {"DIFFUSEMAP", 0x1, 0x1, nullptr},
  {"DIFFUSEMAP", 0x100000, 0x100000, "2"},
  {"DIFFUSEMAP 2", 0x100000, 0x100000, nullptr},
  {"NORMALMAP", 0x2, 0x2, nullptr},
  {"GLOSSMAP", 0x8, 0x8, nullptr},
  {"SIMAP", 0x80, 0x80, nullptr},
  {"SPECPOWER", 0x1000, 0x1000, nullptr},
  {"SPECPOWERRGB", 0x20000, 0x20000, nullptr},
  {"GLOSSCOLOR", 0x200000, 0x200000, nullptr},
  {"EYESPECULAR", 0x2000, 0x2000, nullptr},
  {"RIM", 0x4000, 0x4000, nullptr},
  {"AO", 0x20, 0x20, nullptr},
  {"AO", 0x40, 0x40, "2"},
  {"AO 2", 0x40, 0x40, nullptr},
  {"NORMALMAP", 0x4, 0x4, "2"},
  {"NORMALMAP 2", 0x4, 0x4, nullptr},
  {"GLOSSMAP", 0x10, 0x10, "2"},
  {"GLOSSMAP 2", 0x10, 0x10, nullptr},
  {"SIMAP", 0x100, 0x100, "2"},
  {"SIMAP 2", 0x100, 0x100, nullptr},
  {"ENVMAP", 0x200, 0x200, nullptr},
  {"ENVMASKMAP", 0x400, 0x400, nullptr},
  {"ENVMASKMAP", 0x80000, 0x80000, "2"},
  {"ENVMASKMAP 2", 0x80000, 0x80000, nullptr},
  {"COLORIZATION", 0x800, 0x800, nullptr},
  {"MTMASKMAP", 0x1000000, 0x1000000, nullptr},
  {"SSMASKMAP", 0x2000000, 0x2000000, nullptr},
  {"SELFILLUM", 0x40000, 0x40000, nullptr},
  {"VIEWDEPENDENTOPACITY", 0x8000, 0x8000, nullptr},
  {"TEXANIM", 0x800000, 0x800000, nullptr},
  {"BBLEND", 0x8000000, 0x38000000, nullptr},
  {"BADD", 0x10000000, 0x38000000, nullptr},
  {"BADDLIGHT", 0x18000000, 0x38000000, nullptr},
  {"BPREMUL", 0x20000000, 0x38000000, nullptr},
  {"ALPHATEST", 0x10000, 0x10000, nullptr},
  {"TWOSIDEDSHADING", 0x400000, 0x400000, nullptr},
  {"DISTORTION", 0x4000000, 0x4000000, nullptr},
};

const KeyDefine kPassDefines[] = {
  {"ESM", 0x20, 0x20, nullptr},        {"PASS_SHADOW", 0x1, 0x1, nullptr}, {"PASS_DEFER", 0x2, 0x2, nullptr},
  {"PASS_SHADE", 0x4, 0x4, nullptr},   {"DL", 0x8, 0x8, nullptr},          {"DS", 0x10, 0x10, nullptr},
  {"EXPLIGHT", 0x40, 0x40, nullptr},
};

// The BONES entries share the three-bit field 0x7000, so a key holds one of them at a time; bits
// 7-11, left free here, hold the vertex format.
const KeyDefine kGeometryDefines[] = {
  {"WIND", 0x40, 0x40, nullptr},        {"VFSKIN", 0x10, 0x10, nullptr},      {"VFSTAT", 0x20, 0x20, nullptr},
  {"BONES1", 0x1000, 0x7000, nullptr},  {"BONES2", 0x2000, 0x7000, nullptr},  {"BONES3", 0x3000, 0x7000, nullptr},
  {"BONES4", 0x4000, 0x7000, nullptr},
};

const KeyDefine kOptionDefines[] = {
  {"SHADOW", 0x2, 0x2, nullptr},        {"STIPPLE", 0x4, 0x4, nullptr},       {"RED", 0x8, 0x8, nullptr},
  {"DITHERED", 0x1, 0x1, nullptr},      {"HIGHLIGHT", 0x20, 0x20, nullptr},   {"TWEAK_MAPS", 0x40, 0x40, nullptr},
  {"GOLDEN_STATUE", 0x80, 0x80, nullptr},
};

// Vertex-format define names; "V" precedes each.
const char* const kVertexFormats[] = {"NUV",     "NUVS",      "NUV2S",     "TSUVS", "TSUV2", "TSUV2S", "TSUV3S",
                                      "SKINNUVS", "SKINNUV2", "SKINTSUVS", "SKINTSUV2", "DPOS", "DPOSUV", "DSKIN"};
// Formats are stored as index + 1, so 1 to 14 name an entry and 0 means no format.
constexpr uint32_t kVertexFormatCount = sizeof(kVertexFormats) / sizeof(kVertexFormats[0]);

const char* const kNumbers[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
                                "20", "21", "22", "23", "24", "25", "26", "27", "28", "29",
                                "30", "31", "32", "33", "34", "35", "36", "37", "38", "39"};

// Free-form define text a parse keeps; longer text is cut at a token.
constexpr size_t kMaxFreeText = 4000;

// Relaxed access is enough because the number stands alone: no other data is published through it.
std::atomic<int> g_nActiveDeferredType{0};

template <size_t N> bool MatchTable(const KeyDefine (&table)[N], const char* pTok, size_t uLen, uint32_t& uBits)
{
  // The token is not terminated at uLen, so the length is compared before the bytes; this also
  // keeps "AO" from matching "AO 2".
  for (const KeyDefine& d : table)
    if (std::strlen(d.pName) == uLen && std::memcmp(d.pName, pTok, uLen) == 0)
    {
      uBits |= d.uValue;
      return true;
    }
  return false;
}

template <size_t N> bool MatchTable16(const KeyDefine (&table)[N], const char* pTok, size_t uLen, uint16_t& uBits)
{
  // A 16-bit field cannot bind to the 32-bit reference, so the bits go through a copy; the tables
  // used here have values that fit 16 bits.
  uint32_t u = uBits;
  bool bFound = MatchTable(table, pTok, uLen, u);
  uBits = uint16_t(u);
  return bFound;
}

bool MatchVertexFormat(const char* pTok, size_t uLen, ShaderKey& key)
{
  // The comparison covers just the token's length, so a name must stand before longer names that
  // begin with it, as "NUV" does before "NUVS". "VNUVS" matches index 1 and stores 2 << 7, which
  // is 0x100.
  for (uint32_t i = 0; i < kVertexFormatCount; ++i)
    if (std::strncmp(kVertexFormats[i], pTok + 1, uLen - 1) == 0)
    {
      key.GeometryBits |= (i + 1) << 7;
      return true;
    }
  return false;
}

// Tables first, then the valued defines; false: a free-form token.
bool ParseToken(const char* pTok, size_t uLen, ShaderKey& key)
{
  if (MatchTable16(kTargetDefines, pTok, uLen, key.TargetBits) ||
      MatchTable(kMaterialDefines, pTok, uLen, key.MaterialBits) ||
      MatchTable(kPassDefines, pTok, uLen, key.PassBits) ||
      MatchTable(kGeometryDefines, pTok, uLen, key.GeometryBits) ||
      MatchTable16(kOptionDefines, pTok, uLen, key.OptionBits))
    return true;
  std::string tok(pTok, uLen);
  if (uLen >= 9 && tok.compare(0, 9, "MAX_INST ") == 0)
  {
    // The field holds the count minus one: "MAX_INST 16" stores 15 << 24, and a key without the
    // token means one instance.
    key.GeometryBits |= uint32_t(std::atoi(tok.c_str() + 9) - 1) << 24;
    return true;
  }
  if (uLen >= 12 && tok.compare(0, 12, "POINTLIGHTS ") == 0)
  {
    // "POINTLIGHTS 3" stores 0x300; KeyItems reads four bits back, so the count has to stay within
    // 0 to 15.
    key.OptionBits |= uint16_t(std::atoi(tok.c_str() + 12) << 8);
    return true;
  }
  return uLen > 0 && pTok[0] == 'V' && MatchVertexFormat(pTok, uLen, key);
}

// One item of the text or macro form: a name and an optional definition.
struct Item
{
  std::string name;
  const char* pDef;
};

template <size_t N> void TableItems(const KeyDefine (&table)[N], uint32_t uBits, std::vector<Item>& out)
{
  // Comparing under the whole mask tells values of one field apart: 0x18 is SHADOWFP, though it
  // contains the bit of SHADOWNV. Clearing the mask after a match keeps the read-back entry with
  // the blank from being written as well: material bits 0x5 give DIFFUSEMAP and NORMALMAP with
  // "2", then the loop stops at zero.
  for (const KeyDefine& d : table)
  {
    if (uBits == 0)
      break;
    if ((uBits & d.uMask) == d.uValue)
    {
      out.push_back({d.pName, d.pDef});
      uBits &= ~d.uMask;
    }
  }
}

// Every define of the key, in the order the text and macro forms write them.
std::vector<Item> KeyItems(const ShaderKey& key)
{
  std::vector<Item> items;
  TableItems(kTargetDefines, key.TargetBits, items);
  TableItems(kMaterialDefines, key.MaterialBits, items);
  TableItems(kPassDefines, key.PassBits, items);
  TableItems(kGeometryDefines, key.GeometryBits, items);
  TableItems(kOptionDefines, key.OptionBits & 0xFFu, items);
  uint32_t uFormat = (key.GeometryBits >> 7) & 0x1F;
  if (uFormat != 0 && uFormat <= kVertexFormatCount)
    items.push_back({std::string("V") + kVertexFormats[uFormat - 1], nullptr});
  // One instance is the default and writes nothing; the upper bound keeps the index inside the 40
  // entries of kNumbers.
  uint32_t uInstances = (key.GeometryBits >> 24) + 1;
  if (uInstances > 1 && uInstances < 40)
    items.push_back({"MAX_INST", kNumbers[uInstances]});
  if (uint32_t uLights = (key.OptionBits >> 8) & 0xF)
    items.push_back({"POINTLIGHTS", kNumbers[uLights]});
  return items;
}

// The free-form tokens of Defines as (name, value) pairs; value empty when none.
std::vector<std::pair<std::string, std::string>> FreeTokens(const ShaderKey& key)
{
  // "|FOO 3|BAR" gives (FOO, 3) and (BAR, empty); a token splits at its first blank, so later
  // blanks stay in the value.
  std::vector<std::pair<std::string, std::string>> out;
  if (key.Defines.IsEmpty())
    return out;
  const char* p = key.Defines.c_str();
  if (*p == '|')
    ++p;
  for (;;)
  {
    const char* pEnd = std::strchr(p, '|');
    std::string tok = pEnd ? std::string(p, pEnd) : std::string(p);
    size_t uBlank = tok.find(' ');
    if (uBlank == std::string::npos)
      out.emplace_back(tok, std::string());
    else
      out.emplace_back(tok.substr(0, uBlank), tok.substr(uBlank + 1));
    if (!pEnd)
      break;
    p = pEnd + 1;
  }
  return out;
}

bool Append(std::string& out, const std::string& name, const char* pDef, size_t uSize)
{
  // Counts the bar, the blank and the terminating zero: "AO" with "2" needs 6 bytes in an empty
  // text. Testing before writing leaves whole tokens in out when the space runs out.
  size_t uNeed = out.size() + 1 + name.size() + (pDef ? 1 + std::strlen(pDef) : 0) + 1;
  if (uNeed > uSize)
    return false;
  out += '|';
  out += name;
  if (pDef)
  {
    out += ' ';
    out += pDef;
  }
  return true;
}

bool FormatInto(const ShaderKey& key, std::string& out, size_t uSize)
{
  for (const Item& item : KeyItems(key))
    if (!Append(out, item.name, item.pDef, uSize))
      return false;
  for (const auto& [name, value] : FreeTokens(key))
    if (!Append(out, name, value.empty() ? nullptr : value.c_str(), uSize))
      return false;
  return true;
}

} // namespace

bool ParseShaderDefines(const char* pText, ShaderKey& key)
{
  // The key is reset before the text is looked at, so a false return leaves a plain key and no old
  // bits survive.
  key = ShaderKey();
  const char* p = pText ? std::strchr(pText, '|') : nullptr;
  if (!p)
    return false;
  std::string freeText;
  while (p)
  {
    const char* pTok = p + 1;
    p = std::strchr(pTok, '|');
    size_t uLen = p ? size_t(p - pTok) : std::strlen(pTok);
    if (ParseToken(pTok, uLen, key))
      continue;
    // A token that would pass the limit is dropped whole; a shorter one after it may still be
    // kept.
    if (freeText.size() + 1 + uLen > kMaxFreeText)
      continue;
    freeText += '|';
    freeText.append(pTok, uLen);
  }
  if (!freeText.empty())
    key.Defines = Corvel::StrID(freeText.c_str());
  return true;
}

bool FormatShaderDefines(const ShaderKey& key, char* pBuffer, size_t uSize)
{
  if (uSize == 0)
    return false;
  std::string out;
  bool bOk = FormatInto(key, out, uSize);
  // Fits even after a failure, since Append leaves room for the zero and uSize is at least 1 here.
  std::memcpy(pBuffer, out.c_str(), out.size() + 1);
  return bOk;
}

std::string FormatShaderDefines(const ShaderKey& key)
{
  std::string out;
  FormatInto(key, out, SIZE_MAX);
  return out;
}

int BuildShaderMacros(const ShaderKey& key, vd3d::D3DXMACRO* pMacros)
{
  int n = 0;
  auto add = [&](const std::string& name, const char* pDef) {
    // Holds the last slot back for the terminator, so 31 defines fit into 32 slots.
    if (n + 1 >= kShaderMacroSlots)
      return false;
    // Interned, so the pointers outlive the call.
    pMacros[n].Name = Corvel::StrID(name.c_str()).c_str();
    pMacros[n].Definition = pDef ? Corvel::StrID(pDef).c_str() : "1";
    ++n;
    return true;
  };
  bool bOk = true;
  for (const Item& item : KeyItems(key))
    bOk = bOk && add(item.name, item.pDef);
  for (const auto& [name, value] : FreeTokens(key))
    bOk = bOk && add(name, value.empty() ? nullptr : value.c_str());
  // The list is terminated on failure too. A key without defines returns 1 for the terminator,
  // which keeps 0 free to mean too many.
  pMacros[n].Name = pMacros[n].Definition = nullptr;
  return bOk ? n + 1 : 0;
}

void ShaderKey::ForShadowPass()
{
  // The material matters here only with a diffuse map (0x1 or 0x100000) and ALPHATEST together.
  // The mask then keeps those bits, the blend field, TEXANIM and VIEWDEPENDENTOPACITY; otherwise
  // shadow variants share material bits of zero.
  if ((MaterialBits & 0x100001) && (MaterialBits & 0x10000))
    MaterialBits &= 0x38918001;
  else
    MaterialBits = 0;
  // Keeps DITHERED and TWEAK_MAPS; the point light count in bits 8-11 goes too.
  OptionBits &= 0x41;
  PassBits = 1;
}

void ShaderKey::ForDeferredPass()
{
  if (GetActiveDeferredType() == 1)
  {
    // Clears AO, SIMAP, ENVMAP, ENVMASKMAP 0x400, COLORIZATION, RIM and SSMASKMAP, so materials
    // that differ in these alone share one variant.
    MaterialBits &= ~0x02004FE0u;
    // With neither a blend mode nor ALPHATEST the diffuse map bits are dropped as well.
    if ((MaterialBits & 0x38010000) == 0)
      MaterialBits &= ~0x100001u;
  }
  OptionBits &= 0xE1;
  PassBits = 2;
}

void ShaderKey::ForShadingPass()
{
  if (GetActiveDeferredType() == 1)
    MaterialBits &= ~0x6u;
  OptionBits &= 0x41;
  PassBits = 4;
}

int GetActiveDeferredType() { return g_nActiveDeferredType.load(std::memory_order_relaxed); }
void SetActiveDeferredType(int nType) { g_nActiveDeferredType.store(nType, std::memory_order_relaxed); }

std::string ComputeShaderHash(Corvel::IHash& hash, const char* pFileName, const ShaderKey& key)
{
  std::string path(pFileName);
  // Cuts off key text after a bar and then lowers the case, so spellings that differ in case alone
  // give one digest.
  path = path.substr(0, path.find('|'));
  for (char& c : path)
    c = char(std::tolower(uint8_t(c)));
  hash.Init();
  Corvel::RCPtr<Corvel::IBlock> file;
  Corvel::ErrorCategory err = Corvel::FS::Open(file, path.c_str(), Corvel::FS::OPEN_READ);
  std::vector<uint8_t> bytes;
  if (!err)
  {
    bytes.resize(file->GetSize());
    err = bytes.empty() ? nullptr : file->Read(0, bytes.data(), uint32_t(bytes.size()));
  }
  if (err)
  {
    CR_PRINT_ERROR(Corvel::g_chDebug, "could not calculate hash for shader %s : %s", path.c_str(), err);
    return std::string();
  }
  hash.Update(bytes.data(), uint32_t(bytes.size()));
  hash.Update(path.data(), uint32_t(path.size()));
  uint8_t words[20];
  const uint32_t uWords[5] = {key.TargetBits, key.PassBits, key.MaterialBits, key.GeometryBits, key.OptionBits};
  // Bytes are written highest first, so the digest does not depend on the machine's byte order:
  // 0x00100001 becomes 00 10 00 01. Changing the order of the words would change the digests.
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b)
      words[i * 4 + b] = uint8_t(uWords[i] >> (24 - 8 * b));
  hash.Update(words, 20);
  if (!key.Defines.IsEmpty())
    hash.Update(key.Defines.c_str(), uint32_t(std::strlen(key.Defines.c_str())));
  hash.Final();
  return hash.GetHexDigest();
}

} // namespace Vistra
