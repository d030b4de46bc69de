// Far trees as billboards on GL (Mesa's llvmpipe), 64 x 64: a row of trees
// in two billboard patches drawn from a small atlas whose eight sprites of
// the slot differ by colour, so the pitch the effect picks shows in the
// picture. Seen from the side the level sprite is drawn, from overhead the
// last; a view that is neither deferred nor a shadow view draws nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/gl/testBillboardAtlas.h"
#include "common/gl/testGLDevice.h"
#include "common/testBootShaders.h"
#include "common/testGolden.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBillboardDraw.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr uint32_t kBbSide = 64;
constexpr uint32_t kBbClear = 0xFF304060;
// A 256 x 64 atlas of 32 x 32 sprites: one slot a row, two rows.
constexpr int32_t kBbAtlasW = Verdano::Test::kTreeAtlasWidth, kBbAtlasH = Verdano::Test::kTreeAtlasHeight;
constexpr int32_t kBbSpriteW = Verdano::Test::kTreeSprite;
using Verdano::Test::TreeSpriteColour;

IDirect3DTexture9* MakeAtlas() { return Verdano::Test::MakeTreeAtlas(); }

IDirect3DTexture9* MakeFlatNormals()
{
  IDirect3DTexture9* p = nullptr;
  EXPECT_EQ(RenderDevice::GetDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &p, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  if (p && p->LockRect(0, &locked, nullptr, 0) == S_OK) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF8080FF;
    p->UnlockRect(0);
  }
  return p;
}

struct GLBillboards : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  TestShaders::BootPackShaders shaders;
  BillboardBuffers buffers;
  BillboardLayout layout{kBbAtlasW, kBbAtlasH, kBbSpriteW, kBbSpriteW};
  std::vector<TerrainPatchEntry> visible;
  IDirect3DTexture9* pAtlas = nullptr;
  IDirect3DTexture9* pNormals = nullptr;
  Corvel::RCPtr<Vistra::Shader> shader;
  int32_t nDepth = -1;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kBbSide, kBbSide))
      return;
    SetShaderCache(&shaders);
    ShaderKey key;
    ParseShaderDefines("|BILLBOARDS_ATLAS_WIDTH 256|BILLBOARDS_SPRITE_WIDTH 32", key);
    shaders.GetShader(shader, Corvel::StrID("shaders/vistra/DL_bbobjectPitch.fx"), key, true);
    pAtlas = MakeAtlas();
    pNormals = MakeFlatNormals();
    // A 384 m map of 8 x 8 terrain patches: 2 x 2 billboard patches of 192 m.
    ASSERT_TRUE(buffers.Create(*RenderDevice::GetDevice(), MakeBillboardGrid(38400, 8, 8, 4)));
    for (int32_t r = 0; r < 8; ++r)
      for (int32_t c = 0; c < 8; ++c) {
        TerrainPatchEntry e;
        e.nColumn = c;
        e.nRow = r;
        e.uFlags = TerrainPatchEntry::kVisible;
        visible.push_back(e);
      }
  }
  void TearDown() override
  {
    buffers.Release();
    if (pAtlas)
      pAtlas->Release();
    if (pNormals)
      pNormals->Release();
    shader = nullptr;
    shaders.m_Shaders.clear();
    SetShaderCache(nullptr);
    Verdano::Test::StopGLDevice(pDevice);
  }

  // Eleven trees along y = 150 m, x from 100 to 300 m (across the patch
  // border at 192 m), 16 m tall, shown from 50 m on.
  static void Trees(int32_t nMinX, int32_t nMinY, int32_t nMaxX, int32_t nMaxY, std::vector<BillboardSource>& out)
  {
    for (int32_t i = 0; i <= 10; ++i) {
      BillboardSource o;
      o.m_enumFlags = kBbEnumVisible | kBbEnumHasBillboard;
      o.m_billboardValue = EncodeBillboardValue(0, 0);
      o.m_fadeWord = uint16_t((52 << 5) | 1); // start 50 m, band 2 m
      o.m_pos[0] = 10000 + i * 2000;
      o.m_pos[1] = 15000;
      o.m_pos[2] = 0;
      o.m_centre[2] = 800.0f;
      o.m_halfExtent = 800;
      o.m_colour = 0x646464;
      if (o.m_pos[0] >= nMinX && o.m_pos[0] < nMaxX && o.m_pos[1] >= nMinY && o.m_pos[1] < nMaxY)
        out.push_back(o);
    }
  }

  ImageRGBA Draw(const Corvel::Vec3F& eye, const Corvel::Vec3F& at, const BillboardDrawInputs& base, int32_t* pDraws)
  {
    SceneView v;
    v.camera.m_fAspect = 1.0f;
    v.camera.m_fFarZ = 2000.0f;
    v.camera.m_Transform.LookAt(at, eye, {0.0f, 0.0f, 1.0f});
    v.camera.UpdateMatrices();
    v.view = v.camera.m_View;
    v.proj = v.camera.m_Projection;
    v.cameraPos = eye;
    SetCurrentView(block, v);
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    pDevice->BindRenderTarget(0, 0x1);
    pDevice->SetRenderTargetViewport(0);
    nDepth = EnsureSceneDepth(*pDevice, nDepth, kBbSide, kBbSide);
    BindSceneDepth(*pDevice, nDepth);
    BillboardDrawInputs in = base;
    in.pDiffuse = pAtlas;
    in.pNormals = pNormals;
    pDevice->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBbClear, 1.0f, 0);
    *pDraws = RenderBillboardObjects(buffers, *shader, visible, in);
    pDevice->EndScene();
    return Verdano::Test::ReadBackBuffer(*pDevice, kBbSide, kBbSide);
  }
};

size_t CountColour(const ImageRGBA& image, uint32_t argb)
{
  size_t n = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    n += std::abs(int(image.pixels[i]) - int((argb >> 16) & 0xFF)) <= 3 &&
         std::abs(int(image.pixels[i + 1]) - int((argb >> 8) & 0xFF)) <= 3 &&
         std::abs(int(image.pixels[i + 2]) - int(argb & 0xFF)) <= 3;
  return n;
}

TEST_F(GLBillboards, FarTreesShowTheSpriteOfTheirPitch)
{
  const int32_t changedMin[2] = {0, 0}, changedMax[2] = {38400, 38400};
  ASSERT_EQ(buffers.UpdatePatches(changedMin, changedMax, Trees, layout), 4);
  ASSERT_EQ(buffers.GetTable()->GetCount(0, 0), 5); // x 100 .. 180 m
  ASSERT_EQ(buffers.GetTable()->GetCount(1, 0), 6); // x 200 .. 300 m

  BillboardDrawInputs colourOnly;
  colourOnly.bDeferred = true; // pass 1: the atlas colour times the tint
  int32_t nDraws = 0;
  // Level, 90 m south of the row: the level sprite's colour.
  ImageRGBA side = Draw({200.0f, 60.0f, 8.0f}, {200.0f, 150.0f, 8.0f}, colourOnly, &nDraws);
  EXPECT_EQ(nDraws, 2) << "one draw per billboard patch with quads";
  EXPECT_GT(CountColour(side, TreeSpriteColour(0)), 20u);
  EXPECT_EQ(CountColour(side, TreeSpriteColour(7)), 0u);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "billboards-far-trees", side, renderer));

  // From straight above: the overhead sprite for the tree under the eye,
  // steep ones for its neighbours, none of the level ones.
  ImageRGBA top = Draw({200.0f, 149.0f, 110.0f}, {200.0f, 150.0f, 0.0f}, colourOnly, &nDraws);
  EXPECT_GT(CountColour(top, TreeSpriteColour(7)), 5u);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(CountColour(top, TreeSpriteColour(i)), 0u) << "sprite " << i;

  // Closer than the fade start, the trees are not billboards.
  ImageRGBA near = Draw({200.0f, 140.0f, 8.0f}, {200.0f, 150.0f, 8.0f}, colourOnly, &nDraws);
  EXPECT_EQ(CountColour(near, TreeSpriteColour(0)), 0u);

  // A view that is neither deferred nor a shadow view draws nothing.
  BillboardDrawInputs other;
  ImageRGBA none = Draw({200.0f, 60.0f, 8.0f}, {200.0f, 150.0f, 8.0f}, other, &nDraws);
  EXPECT_EQ(nDraws, 0);
  EXPECT_EQ(CountColour(none, kBbClear), size_t(kBbSide * kBbSide));
}

// Rebuilding a patch over the changed box only: moving the trees' patch
// content keeps the other patch's quads where they were.
TEST_F(GLBillboards, OnlyPatchesInTheChangedBoxAreRebuilt)
{
  const int32_t allMin[2] = {0, 0}, allMax[2] = {38400, 38400};
  buffers.UpdatePatches(allMin, allMax, Trees, layout);
  const int32_t nRight = buffers.GetTable()->GetOffset(1, 0);
  const int32_t boxMin[2] = {10000, 15000}, boxMax[2] = {10001, 15001};
  EXPECT_EQ(buffers.UpdatePatches(boxMin, boxMax, Trees, layout), 1);
  EXPECT_EQ(buffers.GetTable()->GetOffset(1, 0), nRight);
  EXPECT_EQ(buffers.GetTable()->GetCount(0, 0), 5);
  // A box past the map's edge reaches only the patches inside it.
  const int32_t farMin[2] = {38000, 38000}, farMax[2] = {90000, 90000};
  EXPECT_EQ(buffers.UpdatePatches(farMin, farMax, Trees, layout), 1);
}

} // namespace
