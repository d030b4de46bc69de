// Packed vertex formats: matching, quantisation, packers and declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "common/testLogCapture.h"

namespace {

using namespace Vistra;
using vmdl::MemberType;

// Takes the packed vertex formats from choosing one, through quantising and packing vertices, to
// creating device declarations. A format is known by its table index, which a search by layout or
// by name returns, with -1 for no match, and which the packers and declaration calls take. The
// scale and offset computed from a bounding box are what the packers apply to positions.
// Declarations are process-wide state, filled by an init call and cleared by a done call, so the
// test that creates them also clears them.
vmdl::Member M(const char* pName, MemberType type, uint32_t n) { return {pName, type, n, nullptr}; }

TEST(GrannyVF, MatchingPicksTheClosestFormat)
{
  vmdl::Layout pnuv = {M("Position", MemberType::Real32, 3), M("Normal", MemberType::Real32, 3),
                       M("TextureCoordinates0", MemberType::Real32, 2)};
  // An equal layout wins over the formats that extend it (NUV2S, TSUV...).
  EXPECT_EQ(GrannyVF_FindFormat(pnuv, 0, true, false), GrannyVF_FindByName("NUV"));
  // The same layout gives another format once wind is asked for, so the flags take part in the
  // choice and not just the members.
  EXPECT_EQ(GrannyVF_FindFormat(pnuv, evfWind, true, false), GrannyVF_FindByName("nuvs"));
  // The last argument asks for an exact match; the one before it selects prefix mode over subset
  // mode. Index 0 is therefore the format with just these three members.
  EXPECT_EQ(GrannyVF_FindFormat(pnuv, 0, true, true), 0);
  // A lower-case name still finds the format, so member names are compared without case.
  vmdl::Layout lower = {M("position", MemberType::Real32, 3)};
  EXPECT_EQ(GrannyVF_FindFormat(lower, 0, true, false), GrannyVF_FindByName("DPOS"));
  // Prefix mode: a shorter layout matches with extras; exact only refuses it.
  vmdl::Layout pn = {pnuv[0], pnuv[1]};
  // Starts at a value no match can produce, which shows that the call really wrote the count.
  int nExtra = -1;
  EXPECT_TRUE(GrannyVF_MatchLayout(pn, GrannyVF_Get(0).m_pSourceLayout, true, nExtra));
  // Format 0 has three members and the layout supplies two, so one is left over.
  EXPECT_EQ(nExtra, 1);
  EXPECT_EQ(GrannyVF_FindFormat(pn, 0, true, true), -1);
  // Another order matches nothing in prefix mode, but does as a subset.
  vmdl::Layout reordered = {pnuv[2], pnuv[0], pnuv[1]};
  EXPECT_EQ(GrannyVF_FindFormat(reordered, 0, true, false), -1);
  EXPECT_EQ(GrannyVF_FindFormat(reordered, 0, false, false), 0);
  // Types and counts must agree.
  vmdl::Layout wrongType = {M("Position", MemberType::UInt8, 3)};
  EXPECT_EQ(GrannyVF_FindFormat(wrongType, 0, false, false), -1);
  EXPECT_EQ(GrannyVF_FindByName("nope"), -1);
}

TEST(GrannyVF, TableStridesAgreeWithLayoutsAndElements)
{
  for (int i = 0; i < GrannyVF_GetCount(); ++i) {
    const GrannyVertexFormat& f = GrannyVF_Get(i);
    vmdl::Layout layout;
    // The table's layouts have no count; an entry with a null name ends them.
    for (const vmdl::Member* p = f.m_pSourceLayout; p->Name; ++p)
      layout.push_back(*p);
    EXPECT_EQ(vmdl::LayoutSize(layout), f.m_uSourceStride) << f.m_szName;
    // A skinned format is recognised by bone weights as its second member. The size check comes
    // first because a layout may have a single member.
    bool bSkinned = layout.size() > 1 && std::strcmp(layout[1].Name, "BoneWeights") == 0;
    EXPECT_EQ((f.m_uFlags & evfInstancing) == 0, bSkinned) << f.m_szName;
    const vd3d::D3DVERTEXELEMENT9* e = f.m_pElements;
    // Looks one element ahead for the end marker, stream 0xFF, so e stops on the last real element
    // and not on the marker.
    while (e[1].Stream != 0xFF)
      ++e;
    // A SHORT4 takes 8 bytes and the other types used here 4. The last element must end within the
    // packed stride, or vertices would overlap.
    EXPECT_LE(e->Offset + (e->Type == vd3d::D3DDECLTYPE_SHORT4 ? 8 : 4), int(f.m_uPackedStride)) << f.m_szName;
  }
}

TEST(GrannyVF, QuantisationAndComponentEncodings)
{
  float lo[3] = {-0.3f, -0.1f, 0.0f}, hi[3] = {0.3f, 0.1f, 0.2f};
  float offset[3], scale[3], m[16], cs[4];
  // Fills the offset and scale for packing, plus a matrix and a centre-and-scale vector for
  // decoding. The z range 0 to 0.2 has its centre at 0.1, which appears in both cs[2] and m[14].
  GrannyVF_ComputeQuantization(lo, hi, offset, scale, m, cs);
  EXPECT_FLOAT_EQ(scale[0], 32767);  // h = 1
  EXPECT_FLOAT_EQ(cs[2], 0.1f);
  // This is 1 / 32767, the inverse of the packing scale.
  EXPECT_FLOAT_EQ(cs[3], 3.0518509e-05f);
  EXPECT_FLOAT_EQ(m[0], cs[3]);
  EXPECT_FLOAT_EQ(m[14], 0.1f);
  for (const float* p : {lo, hi}) {
    int16_t q[3];
    GrannyVF_QuantizePosition(p, scale, offset, q);
    for (int a = 0; a < 3; ++a) {
      // The range is symmetric: -32768 is not used, though it would fit the type.
      EXPECT_LE(std::abs(int(q[a])), 32767);
      // For x = 0.3 with centre 0: 0.3 * 32767 rounds to 9830, and 9830 / 32767 is about 0.29999,
      // well within the tolerance.
      EXPECT_NEAR(q[a] * cs[3] + cs[a], p[a], 1e-4);  // decodes back
    }
  }
  // A box of one point still gives a finite scale.
  float pt[3] = {2, 2, 2};
  GrannyVF_ComputeQuantization(pt, pt, offset, scale, m, cs);
  // Same scale as for the larger box above, so small boxes share a minimum size and a zero extent
  // never divides.
  EXPECT_FLOAT_EQ(scale[0], 32767);

  // Coordinates are multiplied by 4000 and wrap at 16 bits: 8.5 gives 34000, and 34000 - 65536 =
  // -31536.
  EXPECT_EQ(GrannyVF_PackTexCoord(8.5f), -31536);
  EXPECT_EQ(GrannyVF_PackTexCoord(-0.25f), -1000);
  float up[3] = {0, 0, 1};
  uint32_t u = GrannyVF_PackUnitVector(up, 127, 127);
  // Components map to 127 + 127 * v, with z in the low byte, then y, then x. The mask leaves out
  // the top byte, which is not part of the vector.
  EXPECT_EQ(u & 0xFFFFFF, 254u | 127u << 8 | 127u << 16);
  float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, negZ[3] = {0, 0, -1}, zero[3] = {0, 0, 0};
  // The sign of n . (t x b): x cross y is +z, so a normal along +z gives 1 and one along -z gives
  // -1.
  EXPECT_EQ(GrannyVF_Handedness(z, x, y), 1);
  EXPECT_EQ(GrannyVF_Handedness(negZ, x, y), -1);
  EXPECT_EQ(GrannyVF_Handedness(zero, x, y), 1);  // degenerate counts as right-handed
}

// One source vertex in a format's full source layout.
std::vector<uint8_t> Source(int nFormat, std::initializer_list<std::pair<const char*, std::vector<float>>> values,
                            const uint8_t* pBones = nullptr)
{
  const GrannyVertexFormat& f = GrannyVF_Get(nFormat);
  // Members that the caller does not name stay zero.
  std::vector<uint8_t> v(f.m_uSourceStride, 0);
  size_t at = 0;
  for (const vmdl::Member* p = f.m_pSourceLayout; p->Name; ++p) {
    // Names must match exactly here, and one the format lacks is skipped silently. A value list
    // longer than its member would run into the bytes that follow.
    for (auto& [pName, vals] : values)
      if (std::strcmp(pName, p->Name) == 0)
        std::memcpy(&v[at], vals.data(), vals.size() * 4);
    // Members that are not floats are the bone bytes: weights come from the first four of pBones,
    // indices from the next four.
    if (p->Type != MemberType::Real32 && pBones)
      std::memcpy(&v[at], pBones + (std::strcmp(p->Name, "BoneIndices") == 0 ? 4 : 0), 4);
    // Floats advance by 4 bytes per component, the byte types by 1.
    at += p->Type == MemberType::Real32 ? 4 * p->Count : p->Count;
  }
  return v;
}

TEST(GrannyVF, PackersWriteEachComponentInPlace)
{
  float scale[3] = {32767, 32767, 32767}, offset[3] = {0, 0, 0};
  // Tangent frame, wind: TSUVS.
  int nTS = GrannyVF_FindByName("TSUVS");
  auto src = Source(nTS, {{"Position", {0.5f, 0, 0}},
                          {"Normal", {0, 0, -1}},
                          {"Tangent", {1, 0, 0}},
                          {"Binormal", {0, 1, 0}},
                          {"TextureCoordinates0", {8.5f, 0.25f}}});
  std::vector<uint8_t> out(GrannyVF_GetPackedStride(nTS));
  GrannyVF_PackVertices(nTS, 1, src.data(), scale, offset, out.data(), 3);
  int16_t s[4];
  std::memcpy(s, out.data(), 8);
  EXPECT_EQ(s[0], 16384);  // floor(0.5 * 32767 + 0.5)
  EXPECT_EQ(s[3], 0);
  // The second 8 bytes hold the texture coordinates, then the two wind values.
  std::memcpy(s, out.data() + 8, 8);
  EXPECT_EQ(s[0], -31536);
  EXPECT_EQ(s[1], 1000);
  // With x = 0.5 the argument is 0.4 * 1.5 = 0.6, and its cosine times 10240 is about 8451 after
  // truncation.
  EXPECT_EQ(s[2], int16_t(std::cos(0.4f * 1.5f) * 10240));  // Wind 3: q = (3x, 5y, 20)
  EXPECT_EQ(s[3], 10240);
  EXPECT_EQ(out[16 + 2], 254);  // tangent x in byte 2
  EXPECT_EQ(out[16 + 3], 0);    // n . (t x b) = -1: left-handed
  EXPECT_EQ(out[20 + 1], 254);  // binormal y
  // Any other wind value takes the raw position: height 0 gives no wind.
  GrannyVF_PackVertices(nTS, 1, src.data(), scale, offset, out.data(), 1);
  std::memcpy(s, out.data() + 8, 8);
  EXPECT_EQ(s[2], 0);
  EXPECT_EQ(s[3], 0);

  // Skinned: indices times three and both bone words in colour order.
  int nSkin = GrannyVF_FindByName("SKINNUVS");
  // The weights sum to 255. Index 85 is the largest that still fits a byte once tripled: 85 * 3 =
  // 255.
  const uint8_t bones[8] = {200, 55, 0, 0, 1, 2, 3, 85};  // weights, then indices
  src = Source(nSkin, {{"Normal", {0, 0, 1}}}, bones);
  out.assign(GrannyVF_GetPackedStride(nSkin), 0);
  GrannyVF_PackVertices(nSkin, 1, src.data(), scale, offset, out.data(), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.begin() + 19), (std::vector<uint8_t>{254, 127, 127}));
  // Colour order swaps bytes 0 and 2 of a word: indices 1, 2, 3, 85 become 3, 6, 9, 255 and are
  // stored as 9, 6, 3, 255. The weights 200, 55, 0, 0 turn into 0, 55, 200, 0 in the same way.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 20, out.end()),
            (std::vector<uint8_t>{9, 6, 3, 255, 0, 55, 200, 0}));
  // TSUV2 has its own scale and handedness byte.
  int nTS2 = GrannyVF_FindByName("TSUV2");
  src = Source(nTS2, {{"Normal", {0, 0, 1}}, {"Tangent", {1, 0, 0}}, {"Binormal", {0, 1, 0}}});
  out.assign(GrannyVF_GetPackedStride(nTS2), 0);
  GrannyVF_PackVertices(nTS2, 1, src.data(), scale, offset, out.data(), 0);
  EXPECT_EQ(out[16 + 2], 238);  // floor(110 + 128 + 0.5)
  // This frame is right-handed, so the byte is 255, where the left-handed frame above gave 0.
  EXPECT_EQ(out[16 + 3], 255);
}

// A mesh's run of vertices is packed as each vertex alone would be, for every
// format and both wind sources: coordinates repeat (as a mesh's corners do)
// beside values from damaged files (NaN, infinities, huge, negative zero).
TEST(GrannyVF, ARunPacksAsEachVertexAlone)
{
  // A fixed seed keeps a failure repeatable.
  std::mt19937 rng(20261215);
  const float kEdges[] = {std::nanf(""), INFINITY, -INFINITY, 3e38f, -3e38f, -0.0f, 0.0f, 1e-30f};
  // The axes differ in scale and offset, so mixing two of them up changes the result.
  const float scale[3] = {8000, 300, 12345.5f}, offset[3] = {1, -2, 0.25f};
  for (int nFormat = 0; nFormat < GrannyVF_GetCount(); ++nFormat) {
    const GrannyVertexFormat& f = GrannyVF_Get(nFormat);
    const uint32_t uCount = 3000;
    std::vector<uint8_t> src(size_t(uCount) * f.m_uSourceStride);
    for (size_t i = 0; i + 4 <= src.size(); i += 4) {
      uint32_t r = rng();
      // About one value in four is an edge case. The rest come from just 64 steps between -11 and
      // 12.31, so repeats are frequent.
      float v = r % 4 == 0 ? kEdges[r / 4 % 8] : float(int32_t(r >> 4) % 64) * 0.37f - 11.0f;
      std::memcpy(&src[i], &v, 4);
    }
    for (int32_t nWind : {0, 3}) {
      // The two buffers start with different fill bytes, so a packed byte that neither path writes
      // also fails the comparison.
      std::vector<uint8_t> run(size_t(uCount) * f.m_uPackedStride, 0xCD), one(run.size(), 0);
      GrannyVF_PackVertices(nFormat, uCount, src.data(), scale, offset, run.data(), nWind);
      // The single packer takes a flag for using the raw position as its wind source, which is set
      // for any wind value but 3.
      for (uint32_t i = 0; i < uCount; ++i)
        f.m_pfnPack(&src[size_t(i) * f.m_uSourceStride], &one[size_t(i) * f.m_uPackedStride], 0, scale, offset,
                    nWind != 3);
      ASSERT_EQ(run, one) << f.m_szName << " wind " << nWind;
    }
  }
}

TEST(GrannyVF, DeclarationsEndWithTheInstanceElementAndFailuresAreReported)
{
  Corvel::Test::ScopedLogCapture log;
  vd3d::D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = params.BackBufferHeight = 16;
  vd3d::DeviceConfig config;
  config.name = "test";
  auto* pDevice = new vd3d::NullDevice(config, params);
  // Creation goes through a callback, so one format can be refused while the others reach the
  // device. The refusal must leave that format without a declaration and not stop the rest.
  GrannyVF_InitWith([&](const vd3d::D3DVERTEXELEMENT9* pElems, vd3d::IDirect3DVertexDeclaration9** ppDecl) {
    if (pElems[0].Stream == 0 && pElems[1].Stream == 1)  // DPOS, the one with a single element
      return vd3d::D3DERR_INVALIDCALL;
    return pDevice->CreateVertexDeclaration(pElems, ppDecl);
  });
  EXPECT_NE(log.Text().find("GrannyVF_Init(): unable to create a vertex declaration for vertex format 11 ('DPOS')!"),
            std::string::npos);
  for (int i = 0; i < GrannyVF_GetCount(); ++i) {
    vd3d::IDirect3DVertexDeclaration9* pDecl = GrannyVF_GetDeclaration(i);
    if (i == 11) {
      EXPECT_EQ(pDecl, nullptr);
      continue;
    }
    ASSERT_NE(pDecl, nullptr) << i;
    vd3d::D3DVERTEXELEMENT9 elems[16];
    vd3d::UINT n = 0;
    pDecl->GetDeclaration(elems, &n);
    // The count includes the end marker, so the smallest declaration has one vertex element, the
    // instance element and the marker. That puts the instance element at n - 2.
    ASSERT_GE(n, 3u);
    const vd3d::D3DVERTEXELEMENT9& inst = elems[n - 2];
    EXPECT_EQ(inst.Stream, 1);
    EXPECT_EQ(inst.Offset, 0);
    EXPECT_EQ(inst.Type, vd3d::D3DDECLTYPE_SHORT2);
    EXPECT_EQ(inst.Usage, vd3d::D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(inst.UsageIndex, 7);
  }
  // Clears the declarations while the device that created them still exists; the device is
  // released after that.
  GrannyVF_Done();
  EXPECT_EQ(GrannyVF_GetDeclaration(0), nullptr);
  pDevice->Release();
}

} // namespace
