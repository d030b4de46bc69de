// The sky on GL (Mesa's llvmpipe), 64 x 64: it lies at the far plane behind
// what was drawn before it, and a cross-fade between two gradient skies
// with a cloud sprite halfway across matches its golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "common/gl/testGLDevice.h"
#include "common/gl/testFilledTextures.h"
#include "common/testBootShaders.h"
#include "common/testGolden.h"
#include "common/testSkyTextures.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/landscape/trSkyDraw.h"
#include "Vistra/postproc/ppColourLookup.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

using Verdano::Test::Argb;
using Verdano::Test::FilledTexture;

// Draws a sky through SkyRenderer on a small GL device and checks it by draw counters, single
// pixels, a golden image and a CPU model of the colour grade. The fixture supplies the device, the
// shaders, small generated textures and a clock. A test switches to a sky, opens a frame, draws,
// ends the scene and then reads the pixels back. The sky's clock and the draw both read nNow, so a
// test moves fades and sprites forward by adding to it between the switch and the draw.
constexpr uint32_t kSkySide = 64;


struct GLSky : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  TestShaders::BootPackShaders shaders;
  TestSky::FakeSkyTextures records;
  std::map<std::string, IDirect3DTexture9*> files;
  SkyCylinder sky;
  // Built from the sky's lock, so it has to stay declared after sky: members are initialised in
  // the order of their declaration.
  SkySprites sprites{sky.Lock()};
  std::unique_ptr<SkyRenderer> pSky;
  int32_t nNow = 1000;
  Camera camera;

  void SetUp() override
  {
    // gtest calls TearDown even when SetUp stops here, so the clean-up has to cope with an empty
    // pSky and an empty file map.
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kSkySide, kSkySide))
      return;
    SetShaderCache(&shaders);
    // Bands eight times as wide as high go once around; the stripes show the turn.
    files["morning.dds"] = FilledTexture(128, 16, [](uint32_t x, uint32_t y) {
      // Stripes 16 texels wide alternate by the parity of x / 16, eight of them around. The last
      // row, y = 15, gives red 90 + 120 = 210, so the ramps stay within a byte.
      return (x / 16) % 2 ? Argb(90 + int(y) * 8, 140 + int(y) * 4, 230) : Argb(60 + int(y) * 8, 120, 210);
    });
    files["morning.top.dds"] = FilledTexture(16, 16, [](uint32_t, uint32_t) { return Argb(40, 90, 200); });
    files["dusk.dds"] = FilledTexture(128, 16, [](uint32_t, uint32_t y) { return Argb(200, 80 + int(y) * 6, 60); });
    files["dusk.top.dds"] = FilledTexture(16, 16, [](uint32_t, uint32_t) { return Argb(60, 30, 90); });
    files["cloud.dds"] = FilledTexture(32, 16, [](uint32_t x, uint32_t y) {
      // An ellipse scaled to radius 1: the texel's distance from the centre, divided by half the
      // width and half the height. Alpha falls linearly to 0 at the rim: texel (15, 7) has d of
      // about 0.07 and alpha 237, while corner (0, 0) has d of about 1.35 and alpha 0.
      const double d = std::hypot((double(x) - 15.5) / 16.0, (double(y) - 7.5) / 8.0);
      return Argb(255, 255, 255, d < 1.0 ? int(255 * (1.0 - d)) : 0);
    });
    sky.SetTextures(&records);
    sky.SetClock({[this] { return nNow; }, [] { return false; }});
    SkyRenderer::Textures access;
    access.deviceTexture = [this](int32_t h) -> IDirect3DBaseTexture9* { return File(h); };
    access.size = [this](int32_t h, int32_t* w, int32_t* ht) {
      // Zeroed first, so a handle without a texture reports a size of 0 x 0.
      D3DSURFACE_DESC desc{};
      if (IDirect3DTexture9* p = File(h))
        p->GetLevelDesc(0, &desc);
      *w = int32_t(desc.Width);
      *ht = int32_t(desc.Height);
    };
    pSky = std::make_unique<SkyRenderer>(access);
    ASSERT_TRUE(pSky->Create(RenderDevice::GetDevice()));
    camera.m_fAspect = 1.0f;
    camera.m_fFarZ = 1000.0f;
    // Target first, then the eye: looking east and a little up.
    camera.m_Transform.LookAt({60.0f, 52.0f, 8.0f}, {50.0f, 50.0f, 5.0f}, {0.0f, 0.0f, 1.0f});
    camera.UpdateMatrices();
  }
  void TearDown() override
  {
    // The renderer goes first, then the textures and shaders it drew with, and the device they
    // were made on is stopped last.
    pSky.reset();
    for (auto& [name, p] : files)
      if (p)
        p->Release();
    SetShaderCache(nullptr);
    shaders.m_Shaders.clear();
    Verdano::Test::StopGLDevice(pDevice);
  }
  IDirect3DTexture9* File(int32_t h)
  {
    // Handle 100 stands for the test's own cloud, which the sky's records know nothing of. Other
    // handles are turned into a path by the fake records, and a path without a generated texture
    // gives null.
    const std::string path = h == 100 ? "cloud.dds" : records.m_Paths[h];
    auto it = files.find(path);
    return it == files.end() ? nullptr : it->second;
  }
  void Switch(const char* pName, int32_t nTime, int32_t nAlpha)
  {
    // The textures are requested and loaded before the sky is set. A failed assertion here leaves
    // only this helper, and the calling test goes on.
    sky.Prefetch(pName);
    sky.LoadTextures();
    ASSERT_TRUE(sky.SetSkybox(pName, 30, nTime, nAlpha));
  }
  // A clear, then the scene's depth bound.
  void BeginFrame()
  {
    int32_t nDepth = EnsureSceneDepth(*pDevice, -1, kSkySide, kSkySide);
    ASSERT_GT(nDepth, 0);
    // Bound before the clear, so that the clear works on this depth surface. The scene is left
    // open for the test's draws, and the test calls EndScene itself.
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF000000u);
    pDevice->Clear(0x3);
    pDevice->BeginScene();
  }
  void DrawSky() { pSky->Render(sky, sprites, camera.m_View, camera.m_Projection, nNow); }
  // Rows of 64 RGBA texels without a range check: (2, 2) starts at byte (2 * 64 + 2) * 4 = 520.
  // The pointer lasts only as long as the image.
  const uint8_t* Pixel(const ImageRGBA& image, uint32_t x, uint32_t y) { return &image.pixels[(y * kSkySide + x) * 4]; }
};

// A square in clip space at depth 0.5, coloured by box.fx from its normal.
void DrawSkyTestBox()
{
  Corvel::RCPtr<Vistra::Shader> pBox;
  GetShaderCache()->GetShader(pBox, Corvel::StrID("shaders/vistra/box.fx"), ShaderKey(), true);
  ASSERT_TRUE(pBox && pBox->HasEffect());
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  static const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                                {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                                D3DDECL_END()};
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  ASSERT_EQ(d->CreateVertexDeclaration(kElements, &pDecl), S_OK);
  // With identity matrices these are clip coordinates, so the square covers pixels 16 to 48 of 64
  // each way. Each vertex is six floats, with the normal at byte 12 as the declaration says.
  const float v[4][6] = {{-0.5f, -0.5f, 0.5f, 0, 0, 1}, {-0.5f, 0.5f, 0.5f, 0, 0, 1},
                         {0.5f, -0.5f, 0.5f, 0, 0, 1},  {0.5f, 0.5f, 0.5f, 0, 0, 1}};
  const Corvel::Mat4F identity = Corvel::Mat4Identity();
  d->SetRenderState(D3DRS_ZENABLE, 1);
  // The box has to leave its 0.5 in the depth buffer, since that is what holds back the sky drawn
  // after it.
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetVertexDeclaration(pDecl);
  pBox->BeginShader();
  pBox->BeginPass(0);
  pBox->GetEffect()->SetMatrix(pBox->GetParameterHandle("World"), &identity);
  pBox->GetEffect()->SetMatrix(pBox->GetParameterHandle("ViewProjection"), &identity);
  // The matrices were set inside the pass, so they reach the device only through this call.
  pBox->CommitChanges();
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0]));
  pBox->EndPass();
  pBox->EndShader();
  pDecl->Release();
}

TEST_F(GLSky, TheSkyLiesAtTheFarPlaneBehindABox)
{
  Switch("morning", 0, 255);
  BeginFrame();
  DrawSkyTestBox();
  // Marked after the box, so that its draw stays out of the sky's counts.
  pDevice->MarkCounters();
  DrawSky();
  pDevice->EndScene();
  // Every draw of the sky counts in the frame's statistics: the four arcs of
  // 22 vertices, the cap's fan of 40 triangles and the floor's two.
  uint32_t uDraws = 0, uVertices = 0, uTriangles = 0;
  pDevice->GetCountersSinceMark(&uDraws, &uVertices, &uTriangles);
  // Four arcs, the cap and the floor make 6 draws. A strip of 22 vertices gives 20 triangles and a
  // fan of 42 gives 40, so the totals are 136 vertices and 122 triangles.
  EXPECT_EQ(uDraws, 4u + 2u);
  EXPECT_EQ(uVertices, 4u * 22u + 42u + 6u);
  EXPECT_EQ(uTriangles, 4u * 20u + 40u + 2u);
  const ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, kSkySide, kSkySide);
  const uint8_t* pCentre = Pixel(image, kSkySide / 2, kSkySide / 2);
  EXPECT_NEAR(pCentre[0], 128, 2) << "the box stays in front";
  EXPECT_NEAR(pCentre[2], 255, 2);
  // Outside the box, where the clear left black: a blue above 150 can only come from the sky.
  const uint8_t* pCorner = Pixel(image, 2, 2);
  EXPECT_GT(pCorner[2], 150) << "the sky fills the background";
  EXPECT_LT(pCorner[0], 200);
}

TEST_F(GLSky, AFadeWithACloudHalfwayAcross)
{
  Switch("morning", 0, 255);
  Switch("dusk", 2000, 255);
  SkySprites::Sprite cloud;
  cloud.nTexture = 100;
  // Across the view (toward +x, 0 to 1/8 of a turn), a third of the band high.
  cloud.from = {{-600, 250}, {-200, 420}};
  cloud.to = {{400, 250}, {800, 420}};
  cloud.nStart = nNow;
  // As long as the fade to dusk, so adding 1000 to the clock puts both at their midpoint.
  cloud.nEnd = nNow + 2000;
  cloud.uColorFrom = 0xFFFFFFFF;
  cloud.uColorTo = 0x80FFC080;
  sprites.Add(cloud);
  nNow += 1000;
  BeginFrame();
  DrawSky();
  pDevice->EndScene();
  const ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, kSkySide, kSkySide);
  EXPECT_TRUE(Verdano::Test::MatchesGolden("landscape", "sky-fade-cloud", image, renderer));
}

// One channel through the lookup volume: linear between the two nearest of
// its 16 entries 255 (i / 15)^e.
double SkyGraded(uint8_t c, double e)
{
  const double at = c / 255.0 * 15.0;
  // Capped at 14 so that entry i + 1 exists: c = 255 gives at = 15, which reads entries 14 and 15
  // with weight 1 on the latter. For c = 128 and e = 2, at is 7.53, the entries are 56 and 73, and
  // the result is 65.
  const int i = std::min(int(at), 14);
  auto entry = [e](int k) { return std::floor(255.0 * std::min(1.0, std::pow(k / 15.0, e)) + 0.5); };
  return entry(i) + (entry(i + 1) - entry(i)) * (at - i);
}

// The sky drawn into a texture, then graded onto the screen by the
// post-processing grade pass with the lookup volume, as the scene is.
TEST_F(GLSky, TheSkyIsGradedByTheLookupVolumeLikeTheScene)
{
  Switch("morning", 0, 255);
  Switch("dusk", 2000, 255);
  // 700 of the fade's 2000, so both skies are part of the picture.
  nNow += 700;
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  ASSERT_TRUE(CreateColourLookup(*d));
  const float exponents[4] = {2.0f, 0.5f, 1.0f, 0.0f};
  UpdateColourLookup(exponents);
  RenderTargetDesc desc;
  desc.uWidth = desc.uHeight = kSkySide;
  desc.uDepthKind = 1;
  desc.name = "sky_test";
  const int32_t nTarget = pDevice->CreateRenderTarget(desc);
  ASSERT_GE(nTarget, 0);
  pDevice->BindRenderTarget(nTarget, 0x3);
  pDevice->SetRenderTargetViewport(nTarget);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  pDevice->BeginScene();
  DrawSky();
  // This image hides the fixture's member of the same name from here on. It is read before the
  // grade pass, because it is the input of the CPU comparison.
  const ImageRGBA sky =
      Verdano::Test::ReadBackTarget(d, pDevice->GetRenderTargetSurface(nTarget), kSkySide, kSkySide);
  // The grade pass over a screen quad, the sky's texture in, the volume beside.
  pDevice->BindRenderTarget(0, 0x3);
  pDevice->SetRenderTargetViewport(0);
  Corvel::RCPtr<Vistra::Shader> pGrade;
  GetShaderCache()->GetShader(pGrade, Corvel::StrID("shaders/vistra/pp_grade.fx"), ShaderKey(), true);
  ASSERT_TRUE(pGrade && pGrade->HasEffect());
  static const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                                {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                                D3DDECL_END()};
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  ASSERT_EQ(d->CreateVertexDeclaration(kElements, &pDecl), S_OK);
  // Moved half a pixel up and left, so that each pixel samples its own texel.
  const float h = 1.0f / float(kSkySide);
  const SkyVertex quad[4] = {
      {-1 - h, 1 + h, 0.5f, 0, 0}, {1 - h, 1 + h, 0.5f, 1, 0}, {-1 - h, -1 + h, 0.5f, 0, 1}, {1 - h, -1 + h, 0.5f, 1, 1}};
  d->SetVertexDeclaration(pDecl);
  pGrade->BeginShader();
  pGrade->BeginPass(pGrade->GetPassIndex("grade"));
  // The back buffer is bound as the output by now, so the sky's target can be sampled.
  pGrade->SetTextureParam(pGrade->GetParameterHandle("tex0"), pDevice->GetRenderTargetColorTexture(nTarget));
  pGrade->SetTextureParam(pGrade->GetParameterHandle("tex1"), GetColourLookup());
  pGrade->CommitChanges();
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SkyVertex));
  pGrade->EndPass();
  pGrade->EndShader();
  pDevice->EndScene();
  pDecl->Release();
  const ImageRGBA graded = Verdano::Test::ReadBackBuffer(*pDevice, kSkySide, kSkySide);
  int nWorst = 0;
  for (size_t i = 0; i < sky.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) {
      const double e = exponents[c];
      // A fractional difference is rounded up to the next whole step. The 1e-9 keeps
      // floating-point noise on an exact 2 from counting as 3.
      nWorst = std::max(nWorst, int(std::ceil(std::abs(graded.pixels[i + c] - SkyGraded(sky.pixels[i + c], e)) - 1e-9)));
    }
  EXPECT_LE(nWorst, 2) << "largest difference from the CPU grade, in 1/255";
  pDevice->DeleteRenderTarget(nTarget);
  ReleaseColourLookup();
}

} // namespace
