// Drawing from memory on GL: strips, fans, lists, lines and points of
// pre-transformed vertices against a golden, points on exact pixels, indexed
// draws, and the alpha test in both the fixed-function and the effect path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/device/vdImage.h"
#include "../vdFxShared.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// Position with rhw plus one texture coordinate set, and no diffuse colour, so an untextured draw
// comes out white.
constexpr DWORD kImmediateFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr uint32_t kImmediateClear = 0xFF000000u;

// Gives each test its own device and a cleared 64x64 target. The fixture holds one reference each
// to the device, the target and the texture, while effects, declarations and buffers belong to the
// test that made them and must be released before its body ends.
class GLImmediateTest : public ::testing::Test
{
protected:
  // Without a GL device this returns early with m_pDevice null and the reason in m_Why, so each
  // test has to check the pointer before it touches the device.
  void SetUp() override
  {
    std::string why;
    m_pDevice = GLDevice::Create(TestConfig(), TestParams(64, 64), &why);
    m_Why = why;
    if (!m_pDevice)
      return;
    ASSERT_EQ(m_pDevice->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &m_pTarget, nullptr),
              S_OK);
    m_pDevice->SetRenderTarget(0, m_pTarget);
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kImmediateClear, 1.0f, 0);
    // The shapes are wound in either direction, so culling would drop some of their triangles.
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pDevice->SetFVF(kImmediateFVF);
  }
  // Children go before the device. The null checks cover a SetUp that stopped early, tests that
  // bind no texture, and the test that gives up the target itself.
  void TearDown() override
  {
    if (m_pTexture)
      m_pTexture->Release();
    if (m_pTarget)
      m_pTarget->Release();
    if (m_pDevice)
      m_pDevice->Release();
  }

  // A managed A8R8G8B8 texture of uSide² texels, texel (x, y) = texel(x, y), point-sampled on stage 0.
  template <typename F>
  void BindTexture(UINT uSide, F texel)
  {
    // The fixture takes over this reference and TearDown releases it. There is one slot, so a test
    // calls this at most once.
    m_pTexture = FilledTexture(*m_pDevice, uSide, texel);
    ASSERT_NE(m_pTexture, nullptr);
    m_pDevice->SetTexture(0, m_pTexture);
  }

  // Reads the target back as 4096 A8R8G8B8 values in row order, so pixel (x, y) is at y * 64 + x.
  // Each call is a fresh readback and needs m_pTarget to be set.
  std::vector<uint32_t> Texels() { return ReadTexels(*m_pDevice, m_pTarget); }
  // How many texels of the 64x64 target differ from expected(x, y).
  template <typename F>
  static int WrongTexels(const std::vector<uint32_t>& texels, F expected)
  {
    int nWrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x)
        nWrong += texels[size_t(y) * 64 + size_t(x)] != expected(x, y);
    }
    return nWrong;
  }

  // The post-processing effect, and a position + texcoord declaration set on the device.
  void OpenPostEffect(ID3DXEffect*& fx, IDirect3DVertexDeclaration9*& pDecl)
  {
    // A failed ASSERT leaves only this helper, which is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE. On success the caller owns both fx and pDecl.
    std::string errors;
    ASSERT_EQ(CreateEffectFromText(m_pDevice, PostProcCommonText(), &fx, &errors), S_OK) << errors;
    // Three position floats and two texture floats make 20 bytes, the stride of the float[5]
    // vertices the tests pass in.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(elements, &pDecl), S_OK);
    m_pDevice->SetVertexDeclaration(pDecl);
  }

  GLDevice* m_pDevice = nullptr;
  IDirect3DSurface9* m_pTarget = nullptr;
  IDirect3DTexture9* m_pTexture = nullptr;
  std::string m_Why;
};

// Expands to a bare if, so it must be a statement of its own inside a test of this fixture, ahead
// of the first use of the device.
#define REQUIRE_GL_IMMEDIATE()                                                                                    \
  if (!m_pDevice)                                                                                           \
  VERDANO_SKIP_WITHOUT_GL(m_Why)

// A vertex at pixel (x, y) reading texel (u, v) of the 2x2 colour texture.
QuadVertex ColouredAt(float x, float y, int nColour)
{
  // Aims at texel centres: colour 3 gives u = 1 * 0.5 + 0.25 = 0.75 and v = 0.75, the middle of
  // texel (1, 1). Vertices that share a colour share these coordinates, so the whole shape is
  // flat.
  return {x, y, 0.5f, 1.0f, (nColour % 2) * 0.5f + 0.25f, (nColour / 2) * 0.5f + 0.25f};
}

} // namespace

TEST_F(GLImmediateTest, StripFanListLinesAndPointsMatchTheirGolden)
{
  REQUIRE_GL_IMMEDIATE();
  // Red, green, blue, yellow.
  static const D3DCOLOR kColours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  // y * 2 + x undoes the split that ColouredAt makes with % 2 and / 2, so colour 2 (blue) sits at
  // texel (0, 1).
  BindTexture(2, [](UINT x, UINT y) { return kColours[y * 2 + x]; });
  const QuadVertex strip[5] = {ColouredAt(2, 2, 0), ColouredAt(28, 4, 0), ColouredAt(4, 20, 0), ColouredAt(30, 26, 0), ColouredAt(10, 30, 0)};
  EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 3, strip, sizeof(QuadVertex)), S_OK);
  // The centre and seven rim points make six triangles. The rim runs from 0 to 6 * 0.9 = 5.4
  // radians, short of a full turn, so a wedge stays open.
  QuadVertex fan[8] = {ColouredAt(48, 16, 1)};
  for (int i = 0; i < 7; ++i) {
    float a = float(i) * 0.9f;
    fan[i + 1] = ColouredAt(48 + 13 * std::cos(a), 16 + 13 * std::sin(a), 1);
  }
  EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 6, fan, sizeof(QuadVertex)), S_OK);
  // An indexed list: a quad from two triangles sharing two vertices, past an unused first vertex.
  const QuadVertex corners[5] = {ColouredAt(0, 0, 2), ColouredAt(36, 36, 2), ColouredAt(60, 36, 2), ColouredAt(36, 60, 2), ColouredAt(60, 60, 2)};
  // Indices count from the start of corners, not from the minimum index 1. Read one too low, they
  // would pull in vertex 0 and stretch a triangle to the top left corner.
  const uint16_t quad[6] = {1, 2, 3, 3, 2, 4};
  EXPECT_EQ(m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 4, 2, quad, D3DFMT_INDEX16, corners,
                                              sizeof(QuadVertex)),
            S_OK);
  const QuadVertex lines[4] = {ColouredAt(2, 40, 3), ColouredAt(30, 62, 3), ColouredAt(2, 62, 3), ColouredAt(30, 40, 3)};
  EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(QuadVertex)), S_OK);
  // The first two points are drawn at the default size; the third waits for the point size set
  // below.
  const QuadVertex points[3] = {ColouredAt(40, 4, 3), ColouredAt(44, 4, 3), ColouredAt(60, 60, 1)};
  EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(QuadVertex)), S_OK);
  float fSize = 3.0f;
  DWORD uSize = 0;
  // D3DRS_POINTSIZE takes the bit pattern of a float, so 3.0f has to arrive as 0x40400000 and not
  // as the integer 3.
  std::memcpy(&uSize, &fSize, 4);
  m_pDevice->SetRenderState(D3DRS_POINTSIZE, uSize);
  EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 1, points + 2, sizeof(QuadVertex)), S_OK);

  std::vector<uint32_t> texels = Texels();
  ImageRGBA image;
  image.uWidth = image.uHeight = 64;
  for (uint32_t c : texels) {
    // Reorders A8R8G8B8 into R, G, B, A bytes: blue, 0xFF0000FF, becomes 00 00 FF FF.
    for (int shift : {16, 8, 0, 24})
      image.pixels.push_back(uint8_t(c >> shift));
  }
  EXPECT_TRUE(Verdano::Test::MatchesGolden("device", "immediate-shapes", image, "llvmpipe"));
  // Size 3 covers the 3x3 pixels around the point's pixel.
  EXPECT_EQ(texels[59 * 64 + 59], 0xFF00FF00u);
  // This pixel lies past the blue quad, which ends at 60, so only the point can have coloured it.
  // The clear pixel at (62, 62) then bounds the size from above.
  EXPECT_EQ(texels[61 * 64 + 61], 0xFF00FF00u);
  EXPECT_EQ(texels[62 * 64 + 62], kImmediateClear);
}

TEST_F(GLImmediateTest, PointsLandOnTheirExactPixels)
{
  REQUIRE_GL_IMMEDIATE();
  // The corners catch an offset of one pixel, which would push a point off the target. Lopsided
  // spots such as (17, 5) catch swapped axes or a flipped y.
  const float kSpots[][2] = {{0, 0}, {63, 0}, {0, 63}, {63, 63}, {17, 5}, {32, 32}, {5, 40}};
  std::vector<QuadVertex> points;
  for (const auto& p : kSpots)
    points.push_back({p[0], p[1], 0, 1, 0, 0});
  EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_POINTLIST, UINT(points.size()), points.data(), sizeof(QuadVertex)),
            S_OK);
  std::vector<uint32_t> texels = Texels();
  // The whole target is compared, so a stray or oversized point fails as surely as a missing one.
  std::vector<uint32_t> expected(64 * 64, kImmediateClear);
  for (const auto& p : kSpots)
    expected[size_t(p[1]) * 64 + size_t(p[0])] = 0xFFFFFFFFu;
  // Stops at the first wrong pixel, which keeps a shifted picture from printing thousands of
  // failures.
  for (size_t i = 0; i < texels.size(); ++i)
    ASSERT_EQ(texels[i], expected[i]) << "pixel (" << i % 64 << "," << i / 64 << ")";
}

TEST_F(GLImmediateTest, IndexedDrawsRefuseIndicesOutsideTheirRange)
{
  REQUIRE_GL_IMMEDIATE();
  const QuadVertex v[3] = {ColouredAt(0, 0, 0), ColouredAt(64, 0, 0), ColouredAt(0, 64, 0)};
  // Three vertices from index 0 allow 0 to 2, so 3 is one past the end.
  const uint16_t bad[3] = {0, 1, 3};
  EXPECT_EQ(m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, bad, D3DFMT_INDEX16, v, sizeof(QuadVertex)),
            D3DERR_INVALIDCALL);
  // The next call declares two vertices from index 1, allowing 1 and 2, so here index 0 falls
  // below the range.
  const uint16_t below[3] = {0, 1, 2};
  EXPECT_EQ(m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 2, 1, below, D3DFMT_INDEX16, v,
                                              sizeof(QuadVertex)),
            D3DERR_INVALIDCALL);
  // The same indices fit the range 0 to 2 given here, which leaves the index format as the only
  // reason to refuse.
  EXPECT_EQ(m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, below, D3DFORMAT(102), v,
                                              sizeof(QuadVertex)),
            D3DERR_INVALIDCALL);
  // The triangle would have covered pixel (0, 0), so the counter and the untouched pixel together
  // show that a refused call draws nothing.
  EXPECT_EQ(m_pDevice->Counters().uDraws, 0u);
  EXPECT_EQ(Texels()[0], kImmediateClear);
}

// Columns carry alpha 4x; each case keeps the columns whose alpha passes,
// also right after the same shaders drew without the alpha test.
TEST_F(GLImmediateTest, AlphaTestDropsFragmentsOnBothPaths)
{
  REQUIRE_GL_IMMEDIATE();
  // White throughout, with alpha from 0 in column 0 to 252 in column 63. The 64 texel wide texture
  // maps one to one onto the target, so pixel column x shows alpha 4x.
  BindTexture(64, [](UINT x, UINT) { return D3DCOLOR(x * 4) << 24 | 0x00FFFFFFu; });
  // Filtering between columns would mix their alphas, and the EQUAL case needs exactly one column
  // at 0x40.
  m_pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  m_pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // Passes P and Q use the same two programs and differ only in their alpha test state; P takes
  // its function and reference from parameters. The vertex program maps pixels to clip space with
  // y flipped: x = 0 goes to -1 and 64 to 1, y = 0 goes to 1 and 64 to -1.
  const char* const kEffect = R"(param int Func = 8;
param int Ref = 0;
param texture2D Tex;
sampler2D Src { Texture = Tex; MinFilter = Point; MagFilter = Point; };
glsl vertex {
  layout(location = SEM_POSITIONT0) in vec4 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  out vec2 vUV;
  void vs() { gl_Position = vec4(inPos.x / 32.0 - 1.0, 1.0 - inPos.y / 32.0, 0.0, 1.0); vUV = inUV; }
}
glsl fragment { in vec2 vUV; void ps() { fx_Color0 = texture(Src, vUV); } }
technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); AlphaTestEnable = true;
                       AlphaFunc = <Func>; AlphaRef = <Ref>; }
              pass Q { VertexProgram = vertex(vs); PixelProgram = fragment(ps); AlphaTestEnable = false; } }
)";
  ID3DXEffect* fx = nullptr;
  std::string errors;
  ASSERT_EQ(CreateEffectFromText(m_pDevice, kEffect, &fx, &errors), S_OK) << errors;
  fx->SetTexture("Tex", m_pTexture);
  // Matches QuadVertex, four position floats and then two texture floats, so one quad feeds both
  // paths.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  ASSERT_EQ(m_pDevice->CreateVertexDeclaration(elements, &pDecl), S_OK);
  // D3D9's half-pixel figures: pixel centres sit on whole coordinates.
  const QuadVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {63.5f, -0.5f, 0, 1, 1, 0},
                                {-0.5f, 63.5f, 0, 1, 0, 1}, {63.5f, 63.5f, 0, 1, 1, 1}};
  // keeps says which columns survive. 0x80 is 128, so GREATEREQUAL keeps columns 32 to 63 and LESS
  // keeps 0 to 31. 0x1FC has the low byte 0xFC, or 252, which is column 63 alone.
  struct Case
  {
    D3DCMPFUNC func;
    DWORD ref;
    bool (*keeps)(int x);
  } cases[] = {{D3DCMP_GREATEREQUAL, 0x80, [](int x) { return x * 4 >= 0x80; }},
               {D3DCMP_LESS, 0x80, [](int x) { return x * 4 < 0x80; }},
               {D3DCMP_EQUAL, 0x40, [](int x) { return x == 16; }},
               {D3DCMP_NOTEQUAL, 0x1FC, [](int x) { return x != 63; }}}; // only the low byte counts
  // Fixed function goes first, while the FVF from SetUp is still in force; the effect cases
  // replace it with pDecl.
  for (bool bEffect : {false, true}) {
    for (const Case& c : cases) {
      m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kImmediateClear, 1.0f, 0);
      if (bEffect) {
        // Set before BeginPass, which applies the pass states, so no CommitChanges is needed.
        fx->SetInt("Func", int(c.func));
        fx->SetInt("Ref", int(c.ref));
        UINT uPasses = 0;
        fx->Begin(&uPasses, 0);
        m_pDevice->SetVertexDeclaration(pDecl);
        // The same shaders without the alpha test first: it keeps every
        // column, and the test that follows must still drop its columns.
        fx->BeginPass(1);
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
        fx->EndPass();
        // Column 63 carries 63 * 4 = 0xFC. Column 0 has alpha 0 yet differs from the clear colour,
        // so it proves the draw wrote even fully transparent texels.
        EXPECT_EQ(Texels()[63], 0xFCFFFFFFu) << "pass without the alpha test";
        EXPECT_EQ(Texels()[0], 0x00FFFFFFu) << "pass without the alpha test";
        // Without this clear, columns dropped by pass P would still show what pass Q drew and look
        // as if they had been kept.
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kImmediateClear, 1.0f, 0);
        fx->BeginPass(0);
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
        fx->EndPass();
        fx->End();
      } else {
        m_pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        m_pDevice->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        m_pDevice->SetRenderState(D3DRS_ALPHAREF, c.ref);
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
        // Switched off again so that the effect cases start from a disabled test, the value the
        // check after the loops expects to find restored.
        m_pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
      }
      std::vector<uint32_t> texels = Texels();
      int nWrong = 0;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
          // For GREATEREQUAL 0x80, column 40 has alpha 160 and must read 0xA0FFFFFF, while column
          // 20 has alpha 80 and must still show the clear colour.
          uint32_t expected = c.keeps(x) ? (uint32_t(x * 4) << 24 | 0x00FFFFFFu) : kImmediateClear;
          nWrong += texels[size_t(y) * 64 + size_t(x)] != expected;
        }
      }
      EXPECT_EQ(nWrong, 0) << (bEffect ? "effect" : "fixed function") << " func " << c.func << " ref " << c.ref;
    }
  }
  // Starts at 1 so that a query that wrote nothing would fail the check.
  DWORD uEnable = 1;
  m_pDevice->GetRenderState(D3DRS_ALPHATESTENABLE, &uEnable);
  EXPECT_EQ(uEnable, 0u) << "End after Begin(0) restored the device's alpha test";
  m_pDevice->SetVertexDeclaration(nullptr);
  pDecl->Release();
  fx->Release();
}

// Stage 0 over a texture and the white diffuse colour the vertices imply.
TEST_F(GLImmediateTest, StageZeroSelectsOrModulates)
{
  REQUIRE_GL_IMMEDIATE();
  // All four channels differ from white, so each expected value shows whether colour and alpha
  // came from the texture or from the diffuse.
  BindTexture(2, [](UINT, UINT) { return D3DCOLOR(0x80102030u); });
  // Only these three states vary; the other arguments keep their defaults, texture first and
  // diffuse second. Modulating by white returns the texture, so the first case gives 0x80102030
  // unchanged.
  struct Case
  {
    DWORD colorOp, colorArg1, alphaOp;
    uint32_t expected;
  } cases[] = {{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, 0x80102030u},
               {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTOP_SELECTARG1, 0x80FFFFFFu},
               {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG2, 0xFF102030u},
               {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_MODULATE, 0x80FFFFFFu}};
  const QuadVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {63.5f, -0.5f, 0, 1, 1, 0},
                              {-0.5f, 63.5f, 0, 1, 0, 1}, {63.5f, 63.5f, 0, 1, 1, 1}};
  for (const Case& c : cases) {
    // All three states are set for each case, so none inherits a setting from the one before.
    m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
    m_pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    EXPECT_EQ(Texels()[64 * 10 + 10], c.expected) << std::hex << c.colorOp << " " << c.colorArg1 << " " << c.alphaOp;
  }
  D3DPRESENT_PARAMETERS params = TestParams(64, 64);
  m_pDevice->SetTexture(0, nullptr);
  // Direct3D 9 refuses a Reset while render targets are still held. Clearing the pointer
  // afterwards keeps TearDown from releasing the target twice.
  m_pTarget->Release();
  m_pTarget = nullptr;
  ASSERT_EQ(m_pDevice->Reset(&params), S_OK);
  // The last case left the colour operation at SELECTARG1, so reading MODULATE can only be the
  // work of the Reset.
  DWORD uOp = 0;
  EXPECT_EQ(m_pDevice->GetTextureStageState(0, D3DTSS_COLOROP, &uOp), S_OK);
  EXPECT_EQ(uOp, DWORD(D3DTOP_MODULATE)) << "a Reset restores the stage";
  // Stages run from 0 to 7, so 8 is the first one out of range.
  EXPECT_EQ(m_pDevice->GetTextureStageState(8, D3DTSS_COLOROP, &uOp), D3DERR_INVALIDCALL);
}

// 128 one-pixel columns, each with its own colour committed just before its
// draw: every draw reads its own register values, also after the register
// ring has gone round.
TEST_F(GLImmediateTest, EachDrawReadsTheRegistersSetForIt)
{
  REQUIRE_GL_IMMEDIATE();
  ID3DXEffect* fx = nullptr;
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPostEffect(fx, pDecl));
  // Distinct for each of the 128 draws, so a stale register shows up as a wrong colour: x = 5 in
  // the lower half gives 0xFF148011.
  auto colour = [](int x, int half) { return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(half * 0x80) << 8 | 0x11; };
  UINT uPasses = 0;
  fx->Begin(&uPasses, 0);
  fx->BeginPass(1); // fill_color
  for (int half = 0; half < 2; ++half) {
    for (int x = 0; x < 64; ++x) {
      uint32_t c = colour(x, half);
      const D3DXVECTOR4 v{float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255, 1};
      // Inside an open pass a new parameter value reaches the device only through CommitChanges,
      // so both calls must come before the draw.
      fx->SetVector("params", &v);
      fx->CommitChanges();
      // D3D9 pixel x covers [x - 0.5, x + 0.5); clip x = pixel / 32 - 1.
      float x0 = (float(x) - 0.5f) / 32 - 1, x1 = (float(x) + 0.5f) / 32 - 1;
      // The upper half ends at 1 - 31.5 / 32 = 0.015625, exactly where the lower half begins, so
      // the rows neither overlap nor leave a gap.
      float y0 = 1 - (float(half * 32) - 0.5f) / 32, y1 = 1 - (float(half * 32) + 31.5f) / 32;
      const float quad[4][5] = {{x0, y0, 0, 0, 0}, {x1, y0, 0, 0, 0}, {x0, y1, 0, 0, 0}, {x1, y1, 0, 0, 0}};
      m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    }
  }
  fx->EndPass();
  fx->End();
  std::vector<uint32_t> texels = Texels();
  int nWrong = WrongTexels(texels, [&](int x, int y) { return colour(x, y / 32); });
  EXPECT_EQ(nWrong, 0) << std::hex << "(0,0) 0x" << texels[0] << ", (63,63) 0x" << texels.back();
  m_pDevice->SetVertexDeclaration(nullptr);
  pDecl->Release();
  fx->Release();
}

// An indexed draw from memory between two draws from buffers: it leaves
// stream 0 and the indices empty, and the next buffer draw, with the same
// declaration set again, reads its own indices, not the streaming ring's.
TEST_F(GLImmediateTest, DrawsFromMemoryLeaveTheStreamsEmptyAndBufferDrawsIntact)
{
  REQUIRE_GL_IMMEDIATE();
  ID3DXEffect* fx = nullptr;
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPostEffect(fx, pDecl));
  // The left half from buffers, the right half from memory; D3D9 half-pixel figures.
  const float h = 1.0f / 64;
  const float left[4][5] = {{-1 - h, 1 + h, 0, 0, 0}, {-h, 1 + h, 0, 0, 0}, {-1 - h, -1 + h, 0, 0, 0}, {-h, -1 + h, 0, 0, 0}};
  const float right[4][5] = {{-h, 1 + h, 0, 0, 0}, {1 - h, 1 + h, 0, 0, 0}, {-h, -1 + h, 0, 0, 0}, {1 - h, -1 + h, 0, 0, 0}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  IDirect3DVertexBuffer9* pVB = nullptr;
  IDirect3DIndexBuffer9* pIB = nullptr;
  ASSERT_EQ(m_pDevice->CreateVertexBuffer(sizeof left, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pVB, nullptr), S_OK);
  ASSERT_EQ(m_pDevice->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIB, nullptr), S_OK);
  void* p = nullptr;
  ASSERT_EQ(pVB->Lock(0, sizeof left, &p, 0), S_OK);
  std::memcpy(p, left, sizeof left);
  pVB->Unlock();
  ASSERT_EQ(pIB->Lock(0, sizeof indices, &p, 0), S_OK);
  std::memcpy(p, indices, sizeof indices);
  pIB->Unlock();
  UINT uPasses = 0;
  fx->Begin(&uPasses, 0);
  fx->BeginPass(1); // fill_color
  auto fill = [&](float r, float g, float b) {
    const D3DXVECTOR4 v{r, g, b, 1};
    fx->SetVector("params", &v);
    fx->CommitChanges();
  };
  // Binds both buffers on every call, because the draw from memory in between clears them.
  auto drawLeft = [&] {
    m_pDevice->SetStreamSource(0, pVB, 0, sizeof left[0]);
    m_pDevice->SetIndices(pIB);
    ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  };
  fill(1, 0, 0);
  drawLeft();
  fill(0, 1, 0);
  const uint16_t reversed[6] = {3, 2, 1, 1, 2, 0}; // distinct from the buffer's indices
  ASSERT_EQ(m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, reversed, D3DFMT_INDEX16, right,
                                              sizeof right[0]),
            S_OK);
  // Filled with a non-null pointer first, so a null afterwards proves that the query wrote it. A
  // null result also carries no reference to release.
  IDirect3DVertexBuffer9* pStream = pVB;
  UINT uOffset = 1, uStride = 1;
  EXPECT_EQ(m_pDevice->GetStreamSource(0, &pStream, &uOffset, &uStride), S_OK);
  EXPECT_EQ(pStream, nullptr);
  IDirect3DIndexBuffer9* pIndices = pIB;
  EXPECT_EQ(m_pDevice->GetIndices(&pIndices), S_OK);
  EXPECT_EQ(pIndices, nullptr);
  // Blue replaces the red of the first buffer draw, so a second draw that went missing or read
  // wrong data leaves red behind.
  fill(0, 0, 1);
  drawLeft();
  fx->EndPass();
  fx->End();
  std::vector<uint32_t> texels = Texels();
  int nWrong = WrongTexels(texels, [](int x, int) { return x < 32 ? 0xFF0000FFu : 0xFF00FF00u; });
  EXPECT_EQ(nWrong, 0) << std::hex << "(0,0) 0x" << texels[0] << ", (63,0) 0x" << texels[63];
  // Bindings are cleared before the objects behind them are released.
  m_pDevice->SetStreamSource(0, nullptr, 0, 0);
  m_pDevice->SetIndices(nullptr);
  m_pDevice->SetVertexDeclaration(nullptr);
  for (IUnknown* pObject : std::initializer_list<IUnknown*>{pVB, pIB, pDecl, fx})
    pObject->Release();
}

// GL's own compile log names the file a faulty line came from: an included
// file as its #include wrote it, the top file as "memory".
TEST_F(GLImmediateTest, GLErrorsNameTheIncludedFileAndLine)
{
  REQUIRE_GL_IMMEDIATE();
  // Serves a single name from memory and fails for any other. The data handed out points into
  // m_Text, so Close has nothing to free and the object must outlive the compile.
  class OneFile : public ID3DXInclude
  {
  public:
    HRESULT Open(D3DXINCLUDE_TYPE, const char* pName, const void*, const void** ppData, UINT* pBytes) override
    {
      if (std::string(pName) != "lib/shade.fxh")
        return E_FAIL;
      *ppData = m_Text.data();
      *pBytes = UINT(m_Text.size());
      return S_OK;
    }
    HRESULT Close(const void*) override { return S_OK; }

  private:
    // The undeclared name stands on the third line of this text, the line number the error has to
    // report.
    std::string m_Text = "glsl fragment {\n  vec4 Shade() {\n    return vec4(notDeclared);\n  }\n}\n";
  } include;
  const std::string text = "#include \"lib/shade.fxh\"\n"
                           "glsl vertex { void vs() { gl_Position = vec4(0.0); } }\n"
                           "glsl fragment { void ps() { fx_Color0 = Shade(); } }\n"
                           "technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }\n";
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* pErrors = nullptr;
  EXPECT_TRUE(FAILED(D3DXCreateEffect(m_pDevice, text.data(), UINT(text.size()), nullptr, &include, 0, nullptr, &fx,
                                      &pErrors)));
  EXPECT_EQ(fx, nullptr);
  std::string errors = TakeText(pErrors);
  // rfind from position 0 matches only at the start, so the log must open with this file and line
  // rather than merely contain them.
  EXPECT_EQ(errors.rfind("lib/shade.fxh(3,", 0), 0u) << errors;
}
