// Texture uploads on GL: DXT blocks written through a sub-rect lock, and a
// level whose locked memory another thread fills, each drawn and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdTextureLoad.h"
#include "common/testImageFiles.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// One DXT1 block of a single RGB565 colour: both end points equal, indices 0.
void PutSolidBlock(uint8_t* p, uint16_t uColor565)
{
  // Zeroing the block clears the 32 index bits in bytes 4 to 7, so each of the 16 texels picks the
  // first end point. Equal end points select DXT1's three-colour mode, but index 0 stays opaque
  // there.
  std::memset(p, 0, 8);
  std::memcpy(p, &uColor565, 2);
  std::memcpy(p + 2, &uColor565, 2);
}

// Owns one device per test. Creation may fail, which leaves m_pDevice null and the reason in
// m_Why, so a test body has to begin with REQUIRE_DEVICE before it touches the device.
struct GLTextureTest : public ::testing::Test
{
  void SetUp() override { Start(TestConfig()); }
  void Start(const DeviceConfig& config)
  {
    std::string why;
    m_pDevice = GLDevice::Create(config, TestParams(16, 16), &why);
    m_Why = why;
  }
  void TearDown() override
  {
    if (m_pDevice)
      m_pDevice->Release();
  }

  // Draws the texture over a 16x16 target texel for texel and reads it back.
  std::vector<uint32_t> DrawAndRead(IDirect3DTexture9* pTexture)
  {
    // Binds its own target and leaves the back buffer bound, so it can be called repeatedly in a
    // test. Sampler states are not touched here, which lets a caller set them before the call.
    IDirect3DSurface9* pTarget = nullptr;
    m_pDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
    m_pDevice->SetRenderTarget(0, pTarget);
    m_pDevice->SetTexture(0, pTexture);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // D3D9 puts pixel centres at whole coordinates for XYZRHW vertices, so the quad starts at
    // -0.5. Pixel x then samples u = (x + 0.5) / 16, the middle of texel x in a 16 wide texture.
    const QuadVertex quad[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0}, {15.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 15.5f, 0, 1, 0, 1}, {15.5f, 15.5f, 0, 1, 1, 1}};
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
    std::vector<uint32_t> texels;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x)
        texels.push_back(ReadTexel(*m_pDevice, pTarget, x, y));
    }
    // Unbinding here means the device no longer has the texture on stage 0 when the caller
    // releases it.
    m_pDevice->SetTexture(0, nullptr);
    IDirect3DSurface9* pBack = nullptr;
    // GetBackBuffer hands out a reference of its own, released below. The back buffer goes in
    // first so that pTarget is no longer the current target when it is released.
    m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
    m_pDevice->SetRenderTarget(0, pBack);
    pBack->Release();
    pTarget->Release();
    // Row by row from the top: texel (x, y) is at index y * 16 + x.
    return texels;
  }

  GLDevice* m_pDevice = nullptr;
  std::string m_Why;
};

// Expands to an unbraced if around the skip macro, so it belongs on a line of its own at the start
// of a test body, closed by the caller's semicolon.
#define REQUIRE_DEVICE()                                                                                    \
  if (!m_pDevice)                                                                                           \
  VERDANO_SKIP_WITHOUT_GL(m_Why)

// The DXT cases, with the blocks kept as they are and kept decoded: both
// must draw the same texels.
struct GLBlockTextureTest : GLTextureTest, ::testing::WithParamInterface<BlockStorage>
{
  void SetUp() override
  {
    // The base SetUp is replaced, not called: a second Start would overwrite m_pDevice and lose
    // the first device without a Release.
    DeviceConfig config = TestConfig();
    config.blockStorage = GetParam();
    Start(config);
  }
};

// Runs each TEST_P of the suite once per storage mode, with the mode's name as the suffix in the
// test output.
INSTANTIATE_TEST_SUITE_P(Storage, GLBlockTextureTest, ::testing::Values(BlockStorage::Blocks, BlockStorage::Decoded),
                         [](const ::testing::TestParamInfo<BlockStorage>& info) {
                           return info.param == BlockStorage::Blocks ? "Blocks" : "Decoded";
                         });

} // namespace

TEST_F(GLTextureTest, ASoftwareRasterizerKeepsTheBlocksDecoded)
{
  REQUIRE_DEVICE();
  // Mesa's software rasterizers name themselves in the renderer string. The expectation runs both
  // ways: decoded on those two, blocks kept on anything else.
  const std::string renderer = ProbeGLAdapter().renderer;
  const bool bSoftware = renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
  EXPECT_EQ(m_pDevice->KeepsBlocksDecoded(), bSoftware) << renderer;
}

// A managed texture, and a dynamic one of the default pool, whose lock reads
// the level back first.
TEST_P(GLBlockTextureTest, Dxt1SubRectLockReplacesOnlyItsBlocks)
{
  REQUIRE_DEVICE();
  for (const D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_DEFAULT}) {
    SCOPED_TRACE(pool == D3DPOOL_MANAGED ? "managed" : "default");
    IDirect3DTexture9* pTexture = nullptr;
    // D3D9 lets a DEFAULT pool texture be locked only when it is dynamic, so the usage has to
    // follow the pool.
    const DWORD uUsage = pool == D3DPOOL_DEFAULT ? D3DUSAGE_DYNAMIC : 0;
    ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, uUsage, D3DFMT_DXT1, pool, &pTexture, nullptr), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), S_OK);
    EXPECT_EQ(locked.Pitch, 4 * 8); // four blocks a row
    // Pitch steps over a row of blocks, which is four rows of texels. Block (bx, by) therefore
    // starts at by * 32 + bx * 8. The whole level turns red first, so later changes stand out.
    for (int by = 0; by < 4; ++by) {
      for (int bx = 0; bx < 4; ++bx)
        PutSolidBlock(static_cast<uint8_t*>(locked.pBits) + by * locked.Pitch + bx * 8, 0xF800);
    }
    pTexture->UnlockRect(0);
    // The right edge, 10, is neither a multiple of 4 nor the edge of the texture, so the rect
    // would cut through a block. The refused lock must leave the level unlocked, or the next
    // LockRect would fail.
    RECT offGrid = {4, 4, 10, 8};
    EXPECT_EQ(pTexture->LockRect(0, &locked, &offGrid, 0), D3DERR_INVALIDCALL);
    RECT rect = {4, 8, 12, 12}; // blocks (1, 2) and (2, 2)
    ASSERT_EQ(pTexture->LockRect(0, &locked, &rect, 0), S_OK);
    // pBits points at the rect's first block, not at the level's, so the second block is just 8
    // bytes further on.
    PutSolidBlock(static_cast<uint8_t*>(locked.pBits), 0x07E0);
    PutSolidBlock(static_cast<uint8_t*>(locked.pBits) + 8, 0x001F);
    pTexture->UnlockRect(0);
    // The probes are (1, 1) in an untouched block, (5, 9) and (11, 11) in the two replaced blocks,
    // then (13, 9) just right of the rect and (5, 13) just below it. The last two catch an upload
    // that is too large.
    std::vector<uint32_t> texels = DrawAndRead(pTexture);
    EXPECT_EQ(texels[1 * 16 + 1], 0xFFFF0000u);
    EXPECT_EQ(texels[9 * 16 + 5], 0xFF00FF00u);
    EXPECT_EQ(texels[11 * 16 + 11], 0xFF0000FFu);
    EXPECT_EQ(texels[9 * 16 + 13], 0xFFFF0000u);
    EXPECT_EQ(texels[13 * 16 + 5], 0xFFFF0000u);
    pTexture->Release();
  }
}

TEST_F(GLTextureTest, LevelFilledByAnotherThreadIsDrawnAfterUnlock)
{
  REQUIRE_DEVICE();
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), S_OK);
  // The thread only writes through the locked pointer and makes no device call, so it needs no GL
  // context. It captures locked by reference, which holds because the join comes before the end of
  // the scope.
  std::thread filler([&locked] {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Red carries the column and green the row, at most 15 * 16 = 240, so neither spills into
        // the next channel.
        uint32_t c = 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8;
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
      }
    }
  });
  // The join must come before UnlockRect: it makes the writes complete and visible to this thread
  // before the level is handed back.
  filler.join();
  pTexture->UnlockRect(0);
  std::vector<uint32_t> texels = DrawAndRead(pTexture);
  // Texel (7, 3) has red 7 * 16 = 0x70 and green 3 * 16 = 0x30. A swap of rows and columns would
  // give 0x30 and 0x70.
  EXPECT_EQ(texels[3 * 16 + 7], 0xFF703000u);
  EXPECT_EQ(texels[15 * 16 + 15], 0xFFF0F000u);
  pTexture->Release();
}

namespace {

// A DDS of solid blocks in a checker of two colours, every level.
std::vector<uint8_t> CheckerDds(uint32_t uFourCC, uint16_t uColorA, uint16_t uColorB)
{
  // The levels are 16, 8 and 4 texels wide, which makes 4, 2 and 1 blocks a row.
  TestImages::DdsSpec spec;
  spec.uWidth = spec.uHeight = 16;
  spec.uLevels = 3;
  spec.uFourCC = uFourCC;
  uint32_t uBlock = uFourCC == TestImages::kFourDxt1 ? 8 : 16;
  return TestImages::MakeDds(spec, [&](uint32_t uLevel, uint8_t* p, size_t uSize) {
    // Blocks a row at this level. The lower bound of 1 keeps the modulus and the division below
    // from a zero divisor if more levels are added.
    uint32_t uWide = std::max(1u, 4u >> uLevel);
    for (size_t i = 0; i < uSize / uBlock; ++i) {
      uint8_t* pBlock = p + i * uBlock;
      // In a DXT5 block the first 8 bytes hold alpha: two end points, then indices. Zero indices
      // pick the first end point, 0xFF, so the block is opaque.
      std::memset(pBlock, 0, uBlock);
      if (uBlock == 16)
        pBlock[0] = pBlock[1] = 0xFF; // opaque alpha end points
      // The colour half is the last 8 bytes of a block, which for DXT1 is the whole block. Block 0
      // has an even sum and gets uColorB; block 1, and block 4 at the start of the second row of
      // level 0, get uColorA.
      PutSolidBlock(pBlock + uBlock - 8, ((i % uWide) + (i / uWide)) % 2 ? uColorA : uColorB);
    }
  });
}

} // namespace

namespace {

// Cube sampling by direction: each vertex carries its clip-space position
// and the direction its pixels look along.
const char* const kCubeVertex = R"(#version 450 core
layout(location = 0) in vec4 inPos;
layout(location = 8) in vec3 inDir;
out vec3 vDir;
void main() { gl_Position = inPos; vDir = inDir; }
)";
// Binding 0 is the stage that DrawCubeQuad sets the cube on. The direction needs no normalising,
// as a cube lookup depends only on the ratios of its components.
const char* const kCubePixel = R"(#version 450 core
layout(binding = 0) uniform samplerCube cube;
in vec3 vDir;
layout(location = 0) out vec4 fx_Color0;
void main() { fx_Color0 = texture(cube, vDir); }
)";

// Seven packed floats, 28 bytes. The vertex declaration in DrawCubeQuad spells out these offsets,
// so the two must change together.
struct CubeVertex
{
  float x, y, z, w;
  float dx, dy, dz;
};

// The direction that shows a face texel (u, v) in [0, 1], by D3D's face table.
void FaceDirection(int nFace, float u, float v, float* pDir)
{
  // Moves [0, 1] to [-1, 1] with t pointing down the face. For face 0 the top left (0, 0) gives s
  // = t = -1 and so the direction (1, 1, 1). nFace indexes the table directly and must be 0 to 5.
  float s = 2 * u - 1, t = 2 * v - 1;
  const float table[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
  std::memcpy(pDir, table[nFace], sizeof table[0]);
}

// Draws the cube through the direction program into the target's pixel
// rect [x0, x1) x [y0, y1); each corner looks along its own direction.
void DrawCubeQuad(IDirect3DDevice9* pDevice, IDirect3DBaseTexture9* pCube, UINT uTargetW, UINT uTargetH,
                  const float rect[4], const float dirs[4][3])
{
  IDirect3DVertexShader9* pVs = nullptr;
  IDirect3DPixelShader9* pPs = nullptr;
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
  // The ASSERT_ macros return without a value, so this helper has to stay void.
  ASSERT_EQ(pDevice->CreateVertexShader(kCubeVertex, &pVs), S_OK);
  ASSERT_EQ(pDevice->CreatePixelShader(kCubePixel, &pPs), S_OK);
  ASSERT_EQ(pDevice->CreateVertexDeclaration(elements, &pDecl), S_OK);
  pDevice->SetVertexDeclaration(pDecl);
  pDevice->SetVertexShader(pVs);
  pDevice->SetPixelShader(pPs);
  pDevice->SetTexture(0, pCube);
  // Pixel edges to clip space, with y turned over because clip space points up. In a 96x64 target
  // the rect {64, 0, 96, 32} gives x from 1/3 to 1 and y from 1 down to 0.
  float cx[2] = {rect[0] / float(uTargetW) * 2 - 1, rect[2] / float(uTargetW) * 2 - 1};
  float cy[2] = {1 - rect[1] / float(uTargetH) * 2, 1 - rect[3] / float(uTargetH) * 2};
  CubeVertex quad[4];
  // The corners run top left, top right, bottom left, bottom right, the order a strip needs. The
  // caller's dirs must follow the same order.
  for (int i = 0; i < 4; ++i)
    quad[i] = {cx[i % 2], cy[i / 2], 0, 1, dirs[i][0], dirs[i][1], dirs[i][2]};
  EXPECT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CubeVertex)), S_OK);
  // The bindings are cleared so that later draws through SetFVF do not run with these shaders, and
  // before the local references go.
  pDevice->SetTexture(0, nullptr);
  pDevice->SetVertexShader(nullptr);
  pDevice->SetPixelShader(nullptr);
  pDevice->SetVertexDeclaration(nullptr);
  pDecl->Release();
  pVs->Release();
  pPs->Release();
}

// A face drawn whole over the rect: its top-left texel at the rect's top left.
void DrawCubeFace(IDirect3DDevice9* pDevice, IDirect3DBaseTexture9* pCube, UINT uTargetW, UINT uTargetH,
                  const float rect[4], int nFace)
{
  // Across a face one component stays at 1 or -1 and the other two are linear in u and v.
  // Interpolating the four corner directions therefore gives each pixel its exact direction.
  float dirs[4][3];
  for (int i = 0; i < 4; ++i)
    FaceDirection(nFace, float(i % 2), float(i / 2), dirs[i]);
  DrawCubeQuad(pDevice, pCube, uTargetW, uTargetH, rect, dirs);
}

// A 16x16 A8R8G8B8 cube file: each face a gradient in its own colour, darker
// to the right and down, so a turned or mirrored face shows.
std::vector<uint8_t> GradientCubeDds()
{
  TestImages::DdsSpec spec;
  spec.uWidth = spec.uHeight = 16;
  spec.bCube = true;
  std::vector<uint8_t> file = TestImages::MakeDds(spec);
  const uint32_t faceColour[6] = {0xFF0000, 0x00FFFF, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFFFF00};
  for (uint32_t f = 0; f < 6; ++f) {
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        // The darkest texel, (15, 15), is 255 - 120 - 60 = 75, so the unsigned value cannot wrap.
        // Different steps for x and y keep a transposed face from looking the same.
        uint32_t uShade = 255 - x * 8 - y * 4;
        uint32_t c = 0xFF000000u;
        // Scales each channel by itself. The product divided by 255 is at most 255, so it stays
        // inside its byte.
        for (int k = 0; k < 3; ++k)
          c |= ((faceColour[f] >> (8 * k) & 0xFF) * uShade / 255) << (8 * k);
        if (x < 2 && y < 2)
          c = 0xFFFFFFFFu; // a white corner marks texel (0, 0)
        // After the 128 byte header the faces follow one another, 16 * 16 * 4 = 1024 bytes each.
        // Texel (3, 2) of face 1 is at 128 + 1024 + 35 * 4 = 1292.
        std::memcpy(&file[128 + f * 1024 + (y * 16 + x) * 4], &c, 4);
      }
    }
  }
  return file;
}

} // namespace

TEST_P(GLBlockTextureTest, AQuadPerFileFormatMatchesItsGolden)
{
  REQUIRE_DEVICE();
  std::vector<std::vector<uint8_t>> files;
  files.push_back(CheckerDds(TestImages::kFourDxt1, 0xF800, 0x001F));
  files.push_back(CheckerDds(TestImages::kFourDxt5, 0x07E0, 0xFFFF));
  files.push_back(TestImages::MakeTga(16, 16, 24, [](uint32_t x, uint32_t y) { return 0xFF000000u | x * 16 << 16 | y * 16; }));
  ImageRGBA png;
  png.uWidth = png.uHeight = 16;
  // Pixels go in row by row, so i % 16 is the column. Red rises and green falls over the whole
  // image, while blue repeats on each row.
  for (uint32_t i = 0; i < 256; ++i)
    png.pixels.insert(png.pixels.end(), {uint8_t(i), uint8_t(255 - i), uint8_t((i % 16) * 16), 255});
  files.push_back(EncodePng(png));
  IDirect3DSurface9* pTarget = nullptr;
  // Three columns and two rows of 32x32 cells: the four flat files fill the first two columns, the
  // cube the third.
  m_pDevice->CreateRenderTarget(96, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  for (size_t i = 0; i < files.size(); ++i) {
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_pDevice, files[i].data(), UINT(files[i].size()), &pTexture), S_OK)
        << "file " << i;
    m_pDevice->SetTexture(0, pTexture);
    // File 3 lands at (31.5, 31.5), the cell at column 1, row 1. Each 16x16 image is drawn at
    // twice its size.
    float x = float(i % 2) * 32 - 0.5f, y = float(i / 2) * 32 - 0.5f;
    const QuadVertex quad[4] = {{x, y, 0, 1, 0, 0}, {x + 32, y, 0, 1, 1, 0}, {x, y + 32, 0, 1, 0, 1},
                                {x + 32, y + 32, 0, 1, 1, 1}};
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
    m_pDevice->SetTexture(0, nullptr);
    pTexture->Release();
  }
  // The third column: a cube file's +X face over its +Y face.
  std::vector<uint8_t> cubeFile = GradientCubeDds();
  IDirect3DCubeTexture9* pCube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_pDevice, cubeFile.data(), UINT(cubeFile.size()), 0, 0,
                                                    D3DPOOL_MANAGED, &pCube),
            S_OK);
  const float top[4] = {64, 0, 96, 32}, bottom[4] = {64, 32, 96, 64};
  DrawCubeFace(m_pDevice, pCube, 96, 64, top, D3DCUBEMAP_FACE_POSITIVE_X);
  DrawCubeFace(m_pDevice, pCube, 96, 64, bottom, D3DCUBEMAP_FACE_POSITIVE_Y);
  pCube->Release();
  // GetRenderTargetData copies into a system memory surface of the target's own size and format.
  IDirect3DSurface9* pCopy = nullptr;
  m_pDevice->CreateOffscreenPlainSurface(96, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
  ASSERT_EQ(m_pDevice->GetRenderTargetData(pTarget, pCopy), S_OK);
  ImageRGBA image;
  ASSERT_TRUE(SurfaceToImage(pCopy, image));
  EXPECT_TRUE(Verdano::Test::MatchesGolden("device", "texture-formats", image, "llvmpipe"));
  // The DXT1 checker's top-left block is its second colour, blue.
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 1, 1), 0xFF0000FFu);
  // Each face shows its white texel (0, 0) at the top left.
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 65, 1), 0xFFFFFFFFu);
  // Pixel (65, 33) is (1, 1) inside the lower cell, at 1.5 / 32 * 16 = 0.75 texels from its
  // corner, which is in texel (0, 0).
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 65, 33), 0xFFFFFFFFu);
  IDirect3DSurface9* pBack = nullptr;
  m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  m_pDevice->SetRenderTarget(0, pBack);
  pBack->Release();
  pCopy->Release();
  pTarget->Release();
}

TEST_P(GLBlockTextureTest, UpdateTextureUploadsTheDirtyBlocks)
{
  REQUIRE_DEVICE();
  IDirect3DTexture9 *pSource = nullptr, *pDest = nullptr;
  // UpdateTexture copies from a SYSTEMMEM texture to a DEFAULT one, so the pools are fixed by the
  // call under test.
  ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &pSource, nullptr), S_OK);
  ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &pDest, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pSource->LockRect(0, &locked, nullptr, 0), S_OK);
  for (int b = 0; b < 16; ++b)
    PutSolidBlock(static_cast<uint8_t*>(locked.pBits) + (b / 4) * locked.Pitch + (b % 4) * 8, 0xF800);
  pSource->UnlockRect(0);
  // The first update carries the whole red level and uses up the source's dirty region, so the
  // second starts with nothing marked.
  ASSERT_EQ(m_pDevice->UpdateTexture(pSource, pDest), S_OK);
  RECT block{8, 8, 12, 12};
  // With this flag the lock does not mark the rect as dirty. The AddDirtyRect after the unlock is
  // then the only thing that tells the next update about the green block.
  ASSERT_EQ(pSource->LockRect(0, &locked, &block, D3DLOCK_NO_DIRTY_UPDATE), S_OK);
  PutSolidBlock(static_cast<uint8_t*>(locked.pBits), 0x07E0);
  pSource->UnlockRect(0);
  pSource->AddDirtyRect(&block);
  ASSERT_EQ(m_pDevice->UpdateTexture(pSource, pDest), S_OK);
  std::vector<uint32_t> texels = DrawAndRead(pDest);
  // (9, 9) lies in the changed block. (2, 2) lies outside the dirty rect and must keep the red of
  // the first update.
  EXPECT_EQ(texels[9 * 16 + 9], 0xFF00FF00u);
  EXPECT_EQ(texels[2 * 16 + 2], 0xFFFF0000u);
  pSource->Release();
  pDest->Release();
}

TEST_P(GLBlockTextureTest, DxtTexelsDecodeFromSrgbOnlyWhenTheSamplerAsks)
{
  REQUIRE_DEVICE();
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), S_OK);
  PutSolidBlock(static_cast<uint8_t*>(locked.pBits), 0x8410); // about (132, 130, 132)
  pTexture->UnlockRect(0);
  // The 4x4 texture is stretched over 16 pixels, and as one solid block it gives the same colour
  // at any pixel.
  uint32_t uRaw = DrawAndRead(pTexture)[5 * 16 + 5];
  // The same texture is drawn again with just the sampler state changed, so the decoding has to
  // follow the sampler and not the way the texels were uploaded.
  m_pDevice->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1);
  uint32_t uDecoded = DrawAndRead(pTexture)[5 * 16 + 5];
  m_pDevice->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
  EXPECT_NEAR(int(uRaw >> 16 & 0xFF), 132, 2);
  EXPECT_NEAR(int(uDecoded >> 16 & 0xFF), 59, 3); // 132 / 255 from sRGB to linear
  pTexture->Release();
}

TEST_F(GLTextureTest, CubeDirectionsReadTheFaceAndQuadrantD3DWould)
{
  REQUIRE_DEVICE();
  IDirect3DCubeTexture9* pCube = nullptr;
  ASSERT_EQ(m_pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr), S_OK);
  // Face f, quadrant q (0 top left, 1 top right, 2 bottom left, 3 bottom right).
  auto colourOf = [](uint32_t f, uint32_t q) { return 0xFF000000u | (f * 40 + 20) << 16 | (q * 60 + 30) << 8 | 0x11; };
  for (uint32_t f = 0; f < 6; ++f) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pCube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0), S_OK);
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 4; ++x) {
        // Halving the coordinates gives the quadrant's column and row: texel (3, 1) has row 0 and
        // column 1, so quadrant 1.
        uint32_t c = colourOf(f, (y / 2) * 2 + x / 2);
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
      }
    }
    pCube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
  }
  struct Probe
  {
    float dir[3];
    uint32_t uFace, uQuadrant;
  };
  // The third column is the face, the fourth the quadrant. For (0.4, 1, -0.4) on face 2, s = 0.4
  // and t = -0.4, so u = 0.7 and v = 0.3: top right, quadrant 1.
  const Probe probes[] = {
      {{1, 0.4f, 0.4f}, 0, 0},   {{1, -0.4f, -0.4f}, 0, 3}, {{-1, 0.4f, -0.4f}, 1, 0}, {{0.4f, 1, -0.4f}, 2, 1},
      {{-0.4f, -1, -0.4f}, 3, 2}, {{0.4f, 0.4f, 1}, 4, 1},   {{0.4f, -0.4f, -1}, 5, 2},
  };
  IDirect3DSurface9* pTarget = nullptr;
  m_pDevice->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const float whole[4] = {0, 0, 4, 4};
  for (const Probe& p : probes) {
    float dirs[4][3];
    // All four corners get one direction, so the whole target shows a single lookup. d is a
    // reference to an array, so sizeof d is the full 12 bytes.
    for (auto& d : dirs)
      std::memcpy(d, p.dir, sizeof d);
    DrawCubeQuad(m_pDevice, pCube, 4, 4, whole, dirs);
    EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 2, 2), colourOf(p.uFace, p.uQuadrant))
        << "direction " << p.dir[0] << "," << p.dir[1] << "," << p.dir[2];
  }
  IDirect3DSurface9* pBack = nullptr;
  m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  m_pDevice->SetRenderTarget(0, pBack);
  pBack->Release();
  pTarget->Release();
  pCube->Release();
}

TEST_P(GLBlockTextureTest, CubeFaceTargetsAndDxtFacesReadBack)
{
  REQUIRE_DEVICE();
  IDirect3DCubeTexture9* pCube = nullptr;
  ASSERT_EQ(m_pDevice->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pCube,
                                         nullptr),
            S_OK);
  // All faces are cleared before one is read, so a clear that lands on the wrong face shows up.
  // Face 3 becomes 0xFF303030.
  for (uint32_t f = 0; f < 6; ++f) {
    IDirect3DSurface9* pFace = nullptr;
    ASSERT_EQ(pCube->GetCubeMapSurface(D3DCUBEMAP_FACES(f), 0, &pFace), S_OK);
    m_pDevice->SetRenderTarget(0, pFace);
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | f * 0x101010u, 1.0f, 0);
    pFace->Release();
  }
  // The last face is still the render target here. The back buffer replaces it before the faces
  // are read and the cube is released.
  IDirect3DSurface9* pBack = nullptr;
  m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  m_pDevice->SetRenderTarget(0, pBack);
  pBack->Release();
  for (uint32_t f = 0; f < 6; ++f) {
    IDirect3DSurface9* pFace = nullptr;
    pCube->GetCubeMapSurface(D3DCUBEMAP_FACES(f), 0, &pFace);
    EXPECT_EQ(ReadTexel(*m_pDevice, pFace, 3, 3), 0xFF000000u | f * 0x101010u) << "face " << f;
    pFace->Release();
  }
  pCube->Release();
  // DXT1 faces go up as blocks: one block per face, read back through a draw.
  ASSERT_EQ(m_pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pCube, nullptr), S_OK);
  // Each channel is either empty or full, so RGB565 expands to exact 8-bit values and the draws
  // can be compared for equality.
  const uint16_t colours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF};
  for (uint32_t f = 0; f < 6; ++f) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pCube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0), S_OK);
    PutSolidBlock(static_cast<uint8_t*>(locked.pBits), colours[f]);
    pCube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
  }
  IDirect3DSurface9* pTarget = nullptr;
  m_pDevice->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
  m_pDevice->SetRenderTarget(0, pTarget);
  const float whole[4] = {0, 0, 4, 4};
  // Face 3, filled with 0xFFE0, must read as yellow; face 5 below, with 0x07FF, as cyan.
  DrawCubeFace(m_pDevice, pCube, 4, 4, whole, D3DCUBEMAP_FACE_NEGATIVE_Y);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 1, 1), 0xFFFFFF00u);
  DrawCubeFace(m_pDevice, pCube, 4, 4, whole, D3DCUBEMAP_FACE_NEGATIVE_Z);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 1, 1), 0xFF00FFFFu);
  m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  m_pDevice->SetRenderTarget(0, pBack);
  pBack->Release();
  pTarget->Release();
  pCube->Release();
}
