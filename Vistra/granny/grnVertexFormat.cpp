// The packed vertex format table, its matching, quantisation and packers.
#include "Vistra/granny/grnVertexFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/vmdl/vmdlFile.h"

namespace Vistra {

using namespace vd3d;

namespace {

using vmdl::MemberType;

// Components of source and packed vertices.
enum Comp : uint8_t { P, N, T, B, UV0, UV1, UV2, BW, BI, Noise, End };

// Gives the member that describes component c in a source layout. The sizes here must agree with
// SourceSize, because SourceLayout publishes these members while SourceOffset adds up those sizes.
constexpr vmdl::Member SourceMember(Comp c)
{
  switch (c) {
  case P: return {"Position", MemberType::Real32, 3, nullptr};
  case N: return {"Normal", MemberType::Real32, 3, nullptr};
  case T: return {"Tangent", MemberType::Real32, 3, nullptr};
  case B: return {"Binormal", MemberType::Real32, 3, nullptr};
  case UV0: return {"TextureCoordinates0", MemberType::Real32, 2, nullptr};
  case UV1: return {"TextureCoordinates1", MemberType::Real32, 2, nullptr};
  case UV2: return {"TextureCoordinates2", MemberType::Real32, 2, nullptr};
  case BW: return {"BoneWeights", MemberType::NormalUInt8, 4, nullptr};
  case BI: return {"BoneIndices", MemberType::UInt8, 4, nullptr};
  // End, and Noise, which has no source data of its own, give a null name. That is what
  // LayoutLength stops at.
  default: return {nullptr, MemberType::Real32, 0, nullptr};
  }
}

// The range test needs UV0, UV1 and UV2 to stay neighbours in Comp. The sums must match the source
// strides in s_Formats: P, N, UV0 is 12 + 12 + 8 = 32, as NUV says.
constexpr uint32_t SourceSize(Comp c) { return c == BW || c == BI ? 4 : (c >= UV0 && c <= UV2 ? 8 : 12); }

struct Slot
{
  Comp c;
  uint8_t uOffset;
};

// How a format is made: its source components in order and where each packed
// component goes.
struct Recipe
{
  // The longest list has eight components, so nine entries leave room for the closing End that the
  // loops look for.
  Comp source[9];
  // At most seven components and End. An offset here must equal the one the format's vertex
  // declaration reads from.
  Slot packed[8];
  bool bTSUV2;  // the one format with its own unit-vector scale
};

// The row number is the format index, so rows must keep the order of s_Formats. Formats with T and
// B read the normal without packing it: it survives only as the handedness byte beside the
// tangent.
constexpr Recipe s_Recipes[kGrannyVFCount] = {
  {{P, N, UV0, End}, {{P, 0}, {UV0, 8}, {N, 12}, {End, 0}}, false},
  {{P, N, UV0, End}, {{P, 0}, {UV0, 8}, {Noise, 12}, {N, 16}, {End, 0}}, false},
  {{P, N, UV0, UV1, End}, {{P, 0}, {UV0, 8}, {UV1, 12}, {Noise, 16}, {N, 20}, {End, 0}}, false},
  {{P, N, T, B, UV0, End}, {{P, 0}, {UV0, 8}, {Noise, 12}, {T, 16}, {B, 20}, {End, 0}}, false},
  {{P, N, T, B, UV0, UV1, End}, {{P, 0}, {UV0, 8}, {UV1, 12}, {T, 16}, {B, 20}, {End, 0}}, true},
  {{P, N, T, B, UV0, UV1, End}, {{P, 0}, {UV0, 8}, {UV1, 12}, {Noise, 16}, {T, 20}, {B, 24}, {End, 0}}, false},
  {{P, N, T, B, UV0, UV1, UV2, End},
   {{P, 0}, {UV0, 8}, {UV1, 12}, {UV2, 16}, {Noise, 20}, {T, 24}, {B, 28}, {End, 0}},
   false},
  {{P, BW, BI, N, UV0, End}, {{P, 0}, {UV0, 8}, {Noise, 12}, {N, 16}, {BI, 20}, {BW, 24}, {End, 0}}, false},
  {{P, BW, BI, N, UV0, UV1, End}, {{P, 0}, {UV0, 8}, {UV1, 12}, {N, 16}, {BI, 20}, {BW, 24}, {End, 0}}, false},
  {{P, BW, BI, N, T, B, UV0, End},
   {{P, 0}, {UV0, 8}, {Noise, 12}, {T, 16}, {B, 20}, {BI, 24}, {BW, 28}, {End, 0}},
   false},
  {{P, BW, BI, N, T, B, UV0, UV1, End},
   {{P, 0}, {UV0, 8}, {UV1, 12}, {T, 16}, {B, 20}, {BI, 24}, {BW, 28}, {End, 0}},
   false},
  {{P, End}, {{P, 0}, {End, 0}}, false},
  {{P, UV0, End}, {{P, 0}, {UV0, 8}, {End, 0}}, false},
  {{P, BW, BI, End}, {{P, 0}, {BI, 8}, {BW, 12}, {End, 0}}, false},
};

// Byte offset of a component in the format's source vertex, or -1.
constexpr int SourceOffset(const Recipe& r, Comp c)
{
  // Adds the sizes of the components in front of c. In row 7 (P, BW, BI, N, UV0) the bone indices
  // come after 12 + 4 bytes, so BI gives 16. A negative result doubles as the test for a component
  // the format lacks.
  int nAt = 0;
  for (int i = 0; r.source[i] != End; ++i) {
    if (r.source[i] == c)
      return nAt;
    nAt += int(SourceSize(r.source[i]));
  }
  return -1;
}

inline float F(const uint8_t* p, int i)
{
  // Copied rather than read through a float pointer, since source bytes carry no promise of
  // alignment.
  float f;
  std::memcpy(&f, p + 4 * i, 4);
  return f;
}

// Truncation to a 32-bit integer; values from damaged files that don't fit
// saturate instead of being undefined.
inline int32_t ToI32(float v)
{
  // The test is negated so that NaN lands here too and becomes 0, while values at or below the
  // lowest integer become INT32_MIN.
  if (!(v > -2147483648.0f))
    return v != v ? 0 : INT32_MIN;
  return v < 2147483648.0f ? int32_t(v) : INT32_MAX;
}

// floor(v), saturated like ToI32.
inline int32_t FloorI32(float v)
{
  int32_t i = ToI32(v);
  // Truncation goes toward zero, so a negative fraction needs one less: -1.5 truncates to -1 and
  // -1.5 < -1 makes it -2. INT32_MIN is left alone because subtracting from it would overflow.
  return i - (v < float(i) && i != INT32_MIN ? 1 : 0);
}

// Keeps the low 16 bits, so values out of range wrap instead of saturating: 40000 becomes -25536.
inline int16_t Low16(int32_t n) { return int16_t(uint16_t(uint32_t(n))); }

inline void Put16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }

// The low three bytes of u, in memory order.
inline void Put24(uint8_t* p, uint32_t u)
{
  // Leaves the fourth byte alone. The tangent packer fills it afterwards, and for normals and
  // binormals it keeps what the buffer held.
  p[0] = uint8_t(u);
  p[1] = uint8_t(u >> 8);
  p[2] = uint8_t(u >> 16);
}

inline int16_t QuantizeAxis(float v, float fScale, float fOffset)
{
  // Adding one half before the floor rounds to the nearest step. With the scale and offset of a
  // box from 0 to 10 (6553.4 and -32767), 0 gives -32767, 5 gives 0 and 10 gives 32767.
  return Low16(FloorI32(v * fScale + fOffset + 0.5f));
}

// Low bytes of floor(v * scale + bias + 0.5), bytes 0 and 2 exchanged.
inline uint32_t UnitVectorBits(const float* v, float fScale, float fBias)
{
  // With scale and bias 127, -1, 0 and 1 become 0, 127 and 254. Each result is cut to a byte, so
  // an overlong vector wraps: 1.02 gives 257, stored as 1.
  uint32_t b[3];
  for (int a = 0; a < 3; ++a)
    b[a] = uint8_t(FloorI32(v[a] * fScale + fBias + 0.5f));
  // x ends up in the third byte in memory, which a D3DCOLOR element delivers as the first
  // component, so a shader reads x, y, z in order.
  return b[2] | b[1] << 8 | b[0] << 16;
}

inline void Vector3(const uint8_t* p, float* v)
{
  std::memcpy(v, p, 12);
}

// The wind noise of a point, with the cosine taken from cos.
template <class Cosine>
inline void WindNoiseWith(const float* q, uint8_t* pOut, Cosine& cos)
{
  // Truncated toward zero, not floored, then cut to 16 bits. With q[2] = 20 the values stay within
  // 10240 either way; from a q[2] of 64 the product can reach 32768 and wrap.
  Put16(pOut, Low16(ToI32(cos(0.4f * q[0]) * 512 * q[2])));
  Put16(pOut + 2, Low16(ToI32(cos(0.4f * q[1]) * 512 * q[2])));
}

struct PlainCosine
{
  float operator()(float a) const { return std::cos(a); }
};

// Cosines of the wind noise kept by their argument's bits while a run of
// vertices is packed: a mesh's vertices share coordinates (faces meet at
// corners, seams split them, rows line up), and a cosine costs more than all
// the rest of a vertex. An entry answers only its own argument, so every
// value is the one std::cos gives.
class CosineCache
{
public:
  float operator()(float a)
  {
    uint32_t uBits;
    // Keys are compared as bits, not as floats, so +0 and -0 have separate keys and a NaN can
    // still find its own entry.
    std::memcpy(&uBits, &a, 4);
    // The multiplication spreads the argument's bits and the top eight pick one of 256 entries.
    // Two arguments that share an entry simply replace each other, which costs time but never
    // changes a result.
    Entry& e = m_Entries[(uBits * 0x9E3779B1u) >> (32 - kBits)];
    if (e.uBits != uBits) {
      e.uBits = uBits;
      e.fCos = std::cos(a);
    }
    return e.fCos;
  }

private:
  static constexpr int kBits = 8;
  struct Entry
  {
    uint32_t uBits = 0; // +0.0f, whose cosine is exactly 1
    float fCos = 1.0f;
  };
  Entry m_Entries[1 << kBits];
};

// One packed component; everything about the format is known when compiled.
template <int I, Comp C, int kOffset, class Cosine>
inline void PackSlot(const uint8_t* pSrc, uint8_t* pOut, uint8_t uFourth, const float* pScale, const float* pOffset,
                     bool bRaw, Cosine& cos)
{
  constexpr const Recipe& r = s_Recipes[I];
  // Is -1 for Noise, which has no source component; that branch reads the position instead and
  // must not use kSrc.
  constexpr int kSrc = SourceOffset(r, C);
  constexpr bool bSkinned = SourceOffset(r, BI) >= 0;
  // The TSUV2 format maps -1, 0 and 1 to 18, 128 and 238, the others to 0, 127 and 254. Whatever
  // decodes the vectors has to know which pair was used.
  constexpr float fScale = r.bTSUV2 ? 110.0f : 127.0f, fBias = r.bTSUV2 ? 128.0f : 127.0f;
  uint8_t* pDst = pOut + kOffset;
  if constexpr (C == P) {
    // Each value goes straight to its place: bytes gathered in a small
    // array and copied on would be read back before their stores retire.
    float p[3];
    Vector3(pSrc + kSrc, p);
    for (int a = 0; a < 3; ++a)
      Put16(pDst + 2 * a, QuantizeAxis(p[a], pScale[a], pOffset[a]));
    // Only formats without bones store uFourth in the fourth short of the position. In skinned
    // formats that short isn't written here at all.
    if constexpr (!bSkinned)
      Put16(pDst + 6, int16_t(uFourth));
  } else if constexpr (C == UV0 || C == UV1 || C == UV2) {
    Put16(pDst, GrannyVF_PackTexCoord(F(pSrc + kSrc, 0)));
    Put16(pDst + 2, GrannyVF_PackTexCoord(F(pSrc + kSrc, 1)));
  } else if constexpr (C == Noise) {
    // Noise is made from the vertex position, so it needs P in the source list, as every recipe
    // has. Unless bRaw is set, x and y are stretched by 3 and 5 and z gives way to a constant 20,
    // which makes the strength the same at any height.
    float q[3];
    Vector3(pSrc + SourceOffset(r, P), q);
    if (!bRaw)
      q[0] *= 3, q[1] *= 5, q[2] = 20;
    WindNoiseWith(q, pDst, cos);
  } else if constexpr (C == N || C == B) {
    float v[3];
    Vector3(pSrc + kSrc, v);
    Put24(pDst, UnitVectorBits(v, fScale, fBias));
  } else if constexpr (C == T) {
    // The tangent also needs the normal and binormal of the source vertex. Each recipe that packs
    // T lists all three; without them SourceOffset would give -1 and the reads would start before
    // the right place.
    float v[3], n[3], b[3];
    Vector3(pSrc + kSrc, v);
    Vector3(pSrc + SourceOffset(r, N), n);
    Vector3(pSrc + SourceOffset(r, B), b);
    Put24(pDst, UnitVectorBits(v, fScale, fBias));
    // Written after Put24, which covers only the first three bytes. A mirrored frame stores 0, any
    // other 254, or 255 in TSUV2.
    pDst[3] = GrannyVF_Handedness(n, v, b) > 0 ? (r.bTSUV2 ? 255 : 254) : 0;
  } else if constexpr (C == BI) {
    // Indices are stored times 3 in one byte, so 85 (stored as 255) is the highest that fits.
    pDst[0] = uint8_t(pSrc[kSrc + 2] * 3);  // colour order: bytes 0 and 2 exchanged
    pDst[1] = uint8_t(pSrc[kSrc + 1] * 3);
    pDst[2] = uint8_t(pSrc[kSrc + 0] * 3);
    pDst[3] = uint8_t(pSrc[kSrc + 3] * 3);
  } else if constexpr (C == BW) {
    // Weights get the same exchange of bytes as the indices, which keeps each weight paired with
    // its bone.
    pDst[0] = pSrc[kSrc + 2];
    pDst[1] = pSrc[kSrc + 1];
    pDst[2] = pSrc[kSrc + 0];
    pDst[3] = pSrc[kSrc + 3];
  }
}

template <int I, int S = 0, class Cosine>
inline void PackSlots(const uint8_t* pSrc, uint8_t* pOut, uint8_t uFourth, const float* pScale, const float* pOffset,
                      bool bRaw, Cosine& cos)
{
  // Each instantiation packs one slot and passes on to the next until End, so the loop over slots
  // is gone by run time and a format's packer has no tests for components it lacks.
  if constexpr (S < 8 && s_Recipes[I].packed[S].c != End) {
    PackSlot<I, s_Recipes[I].packed[S].c, s_Recipes[I].packed[S].uOffset>(pSrc, pOut, uFourth, pScale, pOffset, bRaw,
                                                                           cos);
    PackSlots<I, S + 1>(pSrc, pOut, uFourth, pScale, pOffset, bRaw, cos);
  }
}

// The packer of one vertex, as the format table hands it out.
template <int I>
void PackFormat(const uint8_t* pSrc, uint8_t* pOut, uint8_t uFourth, const float* pScale, const float* pOffset,
                bool bRaw)
{
  // A single vertex has no repeated coordinates worth a cache. Bytes outside the slots keep their
  // old contents, so a caller who wants them defined must clear the vertex first.
  PlainCosine cos;
  PackSlots<I>(pSrc, pOut, uFourth, pScale, pOffset, bRaw, cos);
}

// A run of vertices, what a mesh's buffer is filled with: the same bytes
// vertex by vertex as PackFormat writes.
using RunPacker = void (*)(const uint8_t* pSrc, uint32_t uSrcStride, uint8_t* pOut, uint32_t uOutStride,
                           uint32_t uCount, const float* pScale, const float* pOffset, bool bRaw);

template <int I>
void PackRun(const uint8_t* pSrc, uint32_t uSrcStride, uint8_t* pOut, uint32_t uOutStride, uint32_t uCount,
             const float* pScale, const float* pOffset, bool bRaw)
{
  // The cache lives on this call's stack, so packers on several threads share nothing.
  CosineCache cos;
  // The index is widened before the multiplication, so large meshes don't overflow 32 bits. The
  // fourth position value is 0 for a whole run.
  for (uint32_t i = 0; i < uCount; ++i)
    PackSlots<I>(pSrc + size_t(i) * uSrcStride, pOut + size_t(i) * uOutStride, 0, pScale, pOffset, bRaw, cos);
}

template <int... I>
constexpr std::array<RunPacker, sizeof...(I)> MakeRunPackers(std::integer_sequence<int, I...>)
{
  // Expands to one PackRun per format in index order, so entry i belongs to row i of s_Recipes and
  // s_Formats.
  return {&PackRun<I>...};
}

constexpr std::array<RunPacker, kGrannyVFCount> s_RunPackers =
  MakeRunPackers(std::make_integer_sequence<int, kGrannyVFCount>());

// Source layouts, each ended by a member without a name.
template <int I>
struct SourceLayout
{
  static constexpr auto Make()
  {
    // Eight components at most plus the nameless end fit in ten entries.
    std::array<vmdl::Member, 10> a{};
    int n = 0;
    for (; s_Recipes[I].source[n] != End; ++n)
      a[n] = SourceMember(s_Recipes[I].source[n]);
    a[n] = SourceMember(End);
    return a;
  }
  // Has static storage, so the pointer that s_Formats takes from it stays valid for the whole
  // program.
  static constexpr std::array<vmdl::Member, 10> kMembers = Make();
};

constexpr D3DVERTEXELEMENT9 E(uint16_t uOffset, D3DDECLTYPE type, D3DDECLUSAGE usage, uint8_t uIndex = 0)
{
  return {0, uOffset, uint8_t(type), 0, uint8_t(usage), uIndex};
}
// Unit vectors, bone indices and weights all use D3DCOLOR, which swaps bytes 0 and 2 on reading
// and so undoes the packers' exchange.
constexpr auto S4 = D3DDECLTYPE_SHORT4, S2 = D3DDECLTYPE_SHORT2, C = D3DDECLTYPE_D3DCOLOR;
constexpr auto POS = D3DDECLUSAGE_POSITION, TEX = D3DDECLUSAGE_TEXCOORD, COL = D3DDECLUSAGE_COLOR,
               IDX = D3DDECLUSAGE_BLENDINDICES, WGT = D3DDECLUSAGE_BLENDWEIGHT;

const D3DVERTEXELEMENT9 s_eNUV[] = {E(0, S4, POS), E(8, S2, TEX), E(12, C, COL), D3DDECL_END()};
// The four shorts at offset 8 are the texture coordinate pair followed by the two noise values.
const D3DVERTEXELEMENT9 s_eNUVS[] = {E(0, S4, POS), E(8, S4, TEX), E(16, C, COL), D3DDECL_END()};
const D3DVERTEXELEMENT9 s_eNUV2S[] = {E(0, S4, POS), E(8, S4, TEX), E(16, S2, TEX, 1), E(20, C, COL), D3DDECL_END()};
// Serves two formats: the second half of the SHORT4 at offset 8 is noise in TSUVS and the second
// texture coordinate pair in TSUV2.
const D3DVERTEXELEMENT9 s_eTSUV[] = {E(0, S4, POS), E(8, S4, TEX), E(16, C, COL), E(20, C, COL, 1), D3DDECL_END()};
// The elements end at byte 28 while the packed stride is 32; the last four bytes are padding that
// stays zero from PackVertices.
const D3DVERTEXELEMENT9 s_eTSUV2S[] = {E(0, S4, POS),    E(8, S4, TEX),     E(16, S2, TEX, 1),
                                       E(20, C, COL), E(24, C, COL, 1), D3DDECL_END()};
const D3DVERTEXELEMENT9 s_eTSUV3S[] = {E(0, S4, POS),    E(8, S4, TEX),     E(16, S4, TEX, 1),
                                       E(24, C, COL), E(28, C, COL, 1), D3DDECL_END()};
const D3DVERTEXELEMENT9 s_eSKINN[] = {E(0, S4, POS), E(8, S4, TEX), E(16, C, COL), E(20, C, IDX), E(24, C, WGT),
                                      D3DDECL_END()};
const D3DVERTEXELEMENT9 s_eSKINTS[] = {E(0, S4, POS),    E(8, S4, TEX), E(16, C, COL), E(20, C, COL, 1),
                                       E(24, C, IDX), E(28, C, WGT), D3DDECL_END()};
const D3DVERTEXELEMENT9 s_eDPOS[] = {E(0, S4, POS), D3DDECL_END()};
const D3DVERTEXELEMENT9 s_eDPOSUV[] = {E(0, S4, POS), E(8, S2, TEX), D3DDECL_END()};
const D3DVERTEXELEMENT9 s_eDSKIN[] = {E(0, S4, POS), E(8, C, IDX), E(12, C, WGT), D3DDECL_END()};

#define VF_ROW(i, name, flags, src, packed, elems)                                                              \
  {name, flags, src, packed, SourceLayout<i>::kMembers.data(), elems, nullptr, &PackFormat<i>}

// Not const, because GrannyVF_InitWith fills in the declarations. Strides and elements are written
// by hand and must follow the recipe of the same row; the order can't change, as the index is
// stored with meshes.
GrannyVertexFormat s_Formats[kGrannyVFCount] = {
  VF_ROW(0, "NUV", evfInstancing, 32, 16, s_eNUV),
  VF_ROW(1, "NUVS", evfInstancing | evfWind, 32, 24, s_eNUVS),
  VF_ROW(2, "NUV2S", evfInstancing | evfWind, 40, 24, s_eNUV2S),
  VF_ROW(3, "TSUVS", evfInstancing | evfWind, 56, 24, s_eTSUV),
  VF_ROW(4, "TSUV2", evfInstancing, 64, 24, s_eTSUV),
  VF_ROW(5, "TSUV2S", evfInstancing | evfWind, 64, 32, s_eTSUV2S),
  VF_ROW(6, "TSUV3S", evfInstancing | evfWind, 72, 32, s_eTSUV3S),
  VF_ROW(7, "SKINNUVS", evfWind, 40, 28, s_eSKINN),
  VF_ROW(8, "SKINNUV2", 0, 48, 28, s_eSKINN),
  VF_ROW(9, "SKINTSUVS", evfWind, 64, 32, s_eSKINTS),
  VF_ROW(10, "SKINTSUV2", 0, 72, 32, s_eSKINTS),
  VF_ROW(11, "DPOS", evfInstancing, 12, 8, s_eDPOS),
  VF_ROW(12, "DPOSUV", evfInstancing, 20, 12, s_eDPOSUV),
  VF_ROW(13, "DSKIN", 0, 20, 16, s_eDSKIN),
};
#undef VF_ROW

bool SameMember(const vmdl::Member& a, const vmdl::Member& b)
{
  return a.Type == b.Type && a.Count == b.Count && vmdl::NamesEqual(a.Name, b.Name);
}

int LayoutLength(const vmdl::Member* p)
{
  int n = 0;
  while (p[n].Name)
    ++n;
  return n;
}

} // namespace

// Overwrites the declaration pointers without releasing them, so GrannyVF_Done has to come before
// a second initialisation.
void GrannyVF_InitWith(const GrannyVFCreate& create)
{
  for (int i = 0; i < kGrannyVFCount; ++i) {
    GrannyVertexFormat& f = s_Formats[i];
    std::vector<D3DVERTEXELEMENT9> elems;
    // Stream 0xFF marks the end of an element list. The end is left out of the copy so that one
    // more element can go in before it.
    for (const D3DVERTEXELEMENT9* p = f.m_pElements; p->Stream != 0xFF; ++p)
      elems.push_back(*p);
    // Every declaration gets this element on stream 1, also in formats without evfInstancing. The
    // static lists stay without it, so GrannyVF_GetElements describes stream 0 alone.
    elems.push_back({1, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 7});  // per-instance data
    elems.push_back(D3DDECL_END());
    f.m_pDeclaration = nullptr;
    // A creator that reports success but gives no declaration counts as failed too. The loop goes
    // on, so one bad format doesn't cost the others theirs.
    if (create(elems.data(), &f.m_pDeclaration) != S_OK || !f.m_pDeclaration) {
      f.m_pDeclaration = nullptr;
      Corvel::Debug::Print(Corvel::g_chGrVF, "GrannyVF_Init(): unable to create a vertex declaration for vertex format %d ('%s')!\n",
                           i, f.m_szName);
    }
  }
}

void GrannyVF_Init(IDirect3DDevice9* pDevice)
{
  GrannyVF_InitWith([pDevice](const D3DVERTEXELEMENT9* pElems, IDirect3DVertexDeclaration9** ppDecl) {
    // Without a device each format fails in the ordinary way: it is reported and its declaration
    // stays null.
    return pDevice ? pDevice->CreateVertexDeclaration(pElems, ppDecl) : D3DERR_INVALIDCALL;
  });
}

void GrannyVF_Done()
{
  for (GrannyVertexFormat& f : s_Formats) {
    // Null entries are skipped and each pointer is cleared after its release, so a second call
    // does nothing.
    if (f.m_pDeclaration)
      f.m_pDeclaration->Release();
    f.m_pDeclaration = nullptr;
  }
}

bool GrannyVF_MatchLayout(const vmdl::Layout& layout, const vmdl::Member* pFormatLayout, bool bPrefix, int& nExtra)
{
  // Every member of the layout must be in the format, never the other way round: nExtra counts how
  // many more the format has, and is set only on success.
  int nFormat = LayoutLength(pFormatLayout);
  if (int(layout.size()) > nFormat)
    return false;
  for (size_t i = 0; i < layout.size(); ++i) {
    bool bFound = false;
    // With bPrefix the members must agree position by position; without it their order is free.
    // The packers read at the format's own offsets, so vertices matched out of order must be
    // rearranged to its source layout before packing.
    if (bPrefix)
      bFound = SameMember(layout[i], pFormatLayout[i]);
    else
      for (int k = 0; k < nFormat && !bFound; ++k)
        bFound = SameMember(layout[i], pFormatLayout[k]);
    if (!bFound)
      return false;
  }
  nExtra = nFormat - int(layout.size());
  return true;
}

int GrannyVF_FindFormat(const vmdl::Layout& layout, uint32_t uRequiredFlags, bool bPrefix, bool bExactOnly)
{
  // The fewest extra members win, and the strict comparison keeps the first of equals. Position,
  // normal and one texture coordinate fit NUV and NUVS with 0 extra, so NUV is chosen; only
  // requiring evfWind rules it out and gives NUVS.
  int nBest = 1000, nResult = -1;
  for (int i = 0; i < kGrannyVFCount; ++i) {
    int nExtra = 0;
    if ((s_Formats[i].m_uFlags & uRequiredFlags) == uRequiredFlags &&
        GrannyVF_MatchLayout(layout, s_Formats[i].m_pSourceLayout, bPrefix, nExtra) && nExtra < nBest) {
      nBest = nExtra;
      nResult = i;
    }
  }
  // An exact match has no extra members. When nothing matched, nBest is still 1000 and nResult -1,
  // so both ways give -1.
  return bExactOnly && nBest != 0 ? -1 : nResult;
}

int GrannyVF_FindByName(const char* pName)
{
  // A null name matches no format and gives -1.
  for (int i = 0; i < kGrannyVFCount; ++i)
    if (pName && vmdl::NamesEqual(s_Formats[i].m_szName, pName))
      return i;
  return -1;
}

void GrannyVF_ComputeBounds(const vmdl::Layout& layout, uint32_t uCount, const void* pVertices, float* pMin,
                            float* pMax)
{
  uint32_t uStride = vmdl::LayoutSize(layout);
  const uint8_t* p = static_cast<const uint8_t*>(pVertices);
  // Starts from the first vertex, so no artificial limits can leak into the box. With no vertices
  // the box is all zeros and the data isn't read.
  for (int a = 0; a < 3; ++a)
    pMin[a] = pMax[a] = uCount ? F(p, a) : 0;
  for (uint32_t i = 1; i < uCount; ++i)
    for (int a = 0; a < 3; ++a) {
      // A NaN in a later vertex loses both comparisons and leaves the box as it was.
      float v = F(p + size_t(i) * uStride, a);
      pMin[a] = std::min(pMin[a], v);
      pMax[a] = std::max(pMax[a], v);
    }
}

void GrannyVF_ComputeQuantization(const float* pMin, const float* pMax, float* pOffset, float* pScale,
                                  float* pMatrix16, float* pCentreAndStep)
{
  // Measures each axis from its own centre but keeps one lowest and one highest distance for all
  // three, so the scale is uniform and set by the longest side.
  float c[3], fLo = 0, fHi = 0;
  for (int a = 0; a < 3; ++a) {
    c[a] = (pMin[a] + pMax[a]) / 2;
    fLo = a ? std::min(fLo, pMin[a] - c[a]) : pMin[a] - c[a];
    fHi = a ? std::max(fHi, pMax[a] - c[a]) : pMax[a] - c[a];
  }
  // Half the size, rounded up to a whole unit: a largest half extent of 2.3 gives (3 - -3) / 2 =
  // 3. Rounding outwards keeps the scaled positions within 32767. The negated test below also
  // turns a NaN size into 1.
  float h = (std::ceil(fHi) - std::floor(fLo)) / 2;
  // A box of one point would give an infinite scale: any unit size does.
  if (!(h > 0))
    h = 1;
  // fStep is the inverse of fScale, the constant being 1 / 32767. For h = 3 a step is about
  // 0.00009 units.
  float fScale = 32767.0f / h, fStep = h * 3.0518509e-05f;
  for (int a = 0; a < 3; ++a) {
    pScale[a] = fScale;
    // Moves the centre to 0, so the box uses negative and positive shorts alike.
    pOffset[a] = -fScale * c[a];
    pCentreAndStep[a] = c[a];
  }
  pCentreAndStep[3] = fStep;
  // Undoes the quantisation: with row vectors a packed position is multiplied by fStep and moved
  // by the centre in the last row.
  const float m[16] = {fStep, 0, 0, 0, 0, fStep, 0, 0, 0, 0, fStep, 0, c[0], c[1], c[2], 1};
  std::memcpy(pMatrix16, m, sizeof m);
}

void GrannyVF_PackVertices(int nFormat, uint32_t uCount, const void* pSource, const float* pScale,
                           const float* pOffset, void* pPacked, int32_t nWind)
{
  // The index isn't checked, so a -1 from GrannyVF_FindFormat must be caught by the caller.
  // pSource must have the format's exact source stride, and pPacked room for uCount packed
  // vertices.
  const GrannyVertexFormat& f = s_Formats[nFormat];
  const uint8_t* pSrc = static_cast<const uint8_t*>(pSource);
  uint8_t* pOut = static_cast<uint8_t*>(pPacked);
  // Bytes no packer writes are cleared, so that equal sources pack to equal bytes.
  std::memset(pOut, 0, size_t(uCount) * f.m_uPackedStride);
  // Only nWind 3 takes the stretched position with the constant 20 for the noise; any other value
  // uses the position as it is.
  s_RunPackers[size_t(nFormat)](pSrc, f.m_uSourceStride, pOut, f.m_uPackedStride, uCount, pScale, pOffset,
                                nWind != 3);
}

void GrannyVF_QuantizePosition(const float* p, const float* pScale, const float* pOffset, int16_t* pOut)
{
  // Uses the same rounding as the vertex packers, so a point quantised here with a mesh's scale
  // and offset lands on the same shorts as its vertices.
  for (int a = 0; a < 3; ++a)
    pOut[a] = QuantizeAxis(p[a], pScale[a], pOffset[a]);
}

uint32_t GrannyVF_PackUnitVector(const float* v, float fScale, float fBias)
{
  return UnitVectorBits(v, fScale, fBias);
}

int GrannyVF_Handedness(const float* n, const float* t, const float* b)
{
  float c[3] = {t[1] * b[2] - t[2] * b[1], t[2] * b[0] - t[0] * b[2], t[0] * b[1] - t[1] * b[0]};
  // The sign of n · (t × b). For t = x, b = y and n = z the cross product is z and s is 1. The
  // small tolerance below lets zero vectors and rounding noise count as right-handed.
  float s = n[0] * c[0] + n[1] * c[1] + n[2] * c[2];
  return s > -1e-5f ? 1 : -1;
}

void GrannyVF_WindNoise(const float* q, int16_t* pOut)
{
  PlainCosine cos;
  // The shared code writes bytes, so they are gathered here and copied into the two shorts. The
  // point is used as given, without the stretching that PackSlot may apply.
  uint8_t bytes[4];
  WindNoiseWith(q, bytes, cos);
  std::memcpy(pOut, bytes, 4);
}

// A step is 1/4000, so 0.25 becomes 1000. Coordinates beyond about 8.19 either way don't fit and
// wrap: 9 gives 36000, stored as -29536.
int16_t GrannyVF_PackTexCoord(float c) { return Low16(FloorI32(c * 4000 + 0.5f)); }

int GrannyVF_GetCount() { return kGrannyVFCount; }
// This and the getters below index the table without a check, so nFormat must be from 0 to
// kGrannyVFCount - 1.
const GrannyVertexFormat& GrannyVF_Get(int nFormat) { return s_Formats[nFormat]; }
const char* GrannyVF_GetName(int nFormat) { return s_Formats[nFormat].m_szName; }
uint32_t GrannyVF_GetSourceStride(int nFormat) { return s_Formats[nFormat].m_uSourceStride; }
uint32_t GrannyVF_GetPackedStride(int nFormat) { return s_Formats[nFormat].m_uPackedStride; }
const D3DVERTEXELEMENT9* GrannyVF_GetElements(int nFormat) { return s_Formats[nFormat].m_pElements; }
// Adds no reference: the table keeps ownership until GrannyVF_Done. The result is null before
// initialisation and for a format whose declaration failed.
IDirect3DVertexDeclaration9* GrannyVF_GetDeclaration(int nFormat) { return s_Formats[nFormat].m_pDeclaration; }

} // namespace Vistra
