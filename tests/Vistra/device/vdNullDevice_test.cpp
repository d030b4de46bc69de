// The shared device bookkeeping on the null back end: the budget, counts and
// binds, loss and Reset, clears and copies, the state cache and state blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "common/testLogCapture.h"
#include "Vistra/device/vdFormats.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

TEST(NullDevice, BudgetFitsThreeHundredTargetsAndRefusesTheNext)
{
  DevicePtr device = MakeNull(TestConfig(300));
  EXPECT_EQ(device->GetAvailableTextureMem(), 300u << 20);
  std::vector<IDirect3DTexture9*> targets;
  for (int i = 0; i < 300; ++i) {
    IDirect3DTexture9* p = nullptr;
    ASSERT_EQ(device->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &p,
                                    nullptr),
              S_OK)
        << i;
    targets.push_back(p);
  }
  EXPECT_EQ(device->GetAvailableTextureMem(), 0u);
  IDirect3DTexture9* pExtra = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_EQ(device->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pExtra,
                                  nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(pExtra, nullptr);
  // Neither MANAGED textures nor "NULL" targets are charged.
  IDirect3DTexture9* pManaged = nullptr;
  EXPECT_EQ(device->CreateTexture(512, 512, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pManaged, nullptr), S_OK);
  IDirect3DSurface9* pNull = nullptr;
  EXPECT_EQ(device->CreateRenderTarget(512, 512, D3DFMT_NULL, D3DMULTISAMPLE_NONE, 0, 0, &pNull, nullptr), S_OK);
  // Releasing one target makes room for exactly one more.
  targets.back()->Release();
  targets.pop_back();
  EXPECT_EQ(device->GetAvailableTextureMem(), 1u << 20);
  IDirect3DSurface9* pSurface = nullptr;
  EXPECT_EQ(device->CreateRenderTarget(512, 256, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 0, 0, &pSurface,
                                       nullptr),
            S_OK);
  EXPECT_EQ(device->GetAvailableTextureMem(), 0u);
  for (IUnknown* p : std::initializer_list<IUnknown*>{pManaged, pNull, pSurface})
    p->Release();
  for (IDirect3DTexture9* p : targets)
    p->Release();
  EXPECT_EQ(device->DefaultBytes(), 0u);
}

TEST(NullDevice, CountsAndBindsKeepObjectsAlive)
{
  DevicePtr device = MakeNull();
  IDirect3DTexture9* pTexture = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTexture,
                                  nullptr),
            S_OK);
  EXPECT_EQ(pTexture->AddRef(), 2u);
  EXPECT_EQ(pTexture->Release(), 1u);
  // A level shares its texture's count.
  IDirect3DSurface9* pLevel = nullptr;
  ASSERT_EQ(pTexture->GetSurfaceLevel(0, &pLevel), S_OK);
  EXPECT_EQ(pTexture->AddRef(), 3u);
  pTexture->Release();
  EXPECT_EQ(device->SetRenderTarget(0, pLevel), S_OK);
  EXPECT_EQ(device->SetTexture(3, pTexture), S_OK);
  EXPECT_EQ(pLevel->Release(), 1u);
  size_t nLive = device->LiveObjects().size();
  // The caller lets go; the binds keep the texture until both slots move on.
  EXPECT_EQ(pTexture->Release(), 0u);
  EXPECT_EQ(device->LiveObjects().size(), nLive);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
  device->SetTexture(3, nullptr);
  EXPECT_EQ(device->LiveObjects().size(), nLive);
  IDirect3DSurface9* pBack = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack), S_OK);
  device->SetRenderTarget(0, pBack);
  pBack->Release();
  EXPECT_EQ(device->LiveObjects().size(), nLive - 1);
  EXPECT_EQ(device->DefaultBytes(), 0u);
}

TEST(NullDevice, ResetIsRefusedWhileADefaultTargetLives)
{
  Corvel::Test::ScopedLogCapture log;
  DevicePtr device = MakeNull();
  IDirect3DSurface9* pTarget = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr), S_OK);
  IDirect3DTexture9* pManaged = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pManaged, nullptr), S_OK);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->Loss().SimulateLoss(1);
  D3DPRESENT_PARAMETERS params = TestParams(48, 32);
  EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
  EXPECT_EQ(log.Count("Reset refused: surf"), 1u) << log.Text();
  EXPECT_EQ(log.Count("32x32 A8R8G8B8 DEFAULT is still alive"), 1u);
  EXPECT_TRUE(device->Loss().IsLost());

  pTarget->Release();
  ASSERT_EQ(device->Reset(&params), S_OK);
  EXPECT_FALSE(device->Loss().IsLost());
  // Defaults again, the new back buffer bound and painted the poison colour.
  DWORD uCull = 0;
  device->GetRenderState(D3DRS_CULLMODE, &uCull);
  EXPECT_EQ(uCull, DWORD(D3DCULL_CCW));
  D3DVIEWPORT9 vp;
  device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 48u);
  IDirect3DSurface9* pBack = nullptr;
  ASSERT_EQ(device->GetRenderTarget(0, &pBack), S_OK);
  EXPECT_EQ(ReadTexel(*device.pDevice, pBack, 47, 31), 0xFFFF00FFu);
  pBack->Release();
  // The MANAGED texture came through.
  EXPECT_EQ(pManaged->GetLevelCount(), 1u);
  EXPECT_EQ(pManaged->Release(), 0u);
}

TEST(NullDevice, LossDropsWorkUntilAResetWhichMayFailOnce)
{
  DeviceConfig config = TestConfig();
  config.failResetAt = 1;
  DevicePtr device = MakeNull(config);
  IDirect3DQuery9* pQuery = nullptr;
  ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery), S_OK);
  device->Loss().SimulateLoss(2);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), S_OK);
  float quad[4 * 6] = {};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24), S_OK);
  EXPECT_EQ(device->Counters().uDroppedClears, 1u);
  EXPECT_EQ(device->Counters().uDroppedDraws, 1u);
  EXPECT_EQ(device->Counters().uDraws, 0u);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  D3DPRESENT_PARAMETERS params = TestParams();
  // The query is DEFAULT-class: it has to go first.
  EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
  pQuery->Release();
  EXPECT_EQ(device->Reset(&params), D3DERR_DEVICELOST); // the scripted failure
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->Reset(&params), S_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
  EXPECT_EQ(device->Counters().uResets, 1u);
}

TEST(NullDevice, ClearsKeepToViewportScissorAndFormat)
{
  DevicePtr device = MakeNull(TestConfig(), TestParams(16, 16));
  IDirect3DSurface9* pBack = nullptr;
  ASSERT_EQ(device->GetRenderTarget(0, &pBack), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  D3DVIEWPORT9 vp{4, 4, 8, 8, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp), S_OK);
  RECT scissor{0, 0, 6, 16};
  device->SetScissorRect(&scissor);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), S_OK);
  EXPECT_EQ(ReadTexel(*device.pDevice, pBack, 5, 5), 0xFF102030u);
  EXPECT_EQ(ReadTexel(*device.pDevice, pBack, 6, 5), 0xFF000000u); // outside the scissor
  EXPECT_EQ(ReadTexel(*device.pDevice, pBack, 3, 5), 0xFF000000u); // outside the viewport
  // An X8 target keeps its alpha at one.
  IDirect3DSurface9* pX8 = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pX8, nullptr), S_OK);
  device->SetRenderTarget(0, pX8);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00405060u, 1.0f, 0), S_OK);
  EXPECT_EQ(ReadTexel(*device.pDevice, pX8, 7, 7), 0xFF405060u);
  // Depth clears need a depth surface; stencil is dropped where it has none.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* pDepth = nullptr;
  ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 0, &pDepth, nullptr), S_OK);
  device->SetDepthStencilSurface(pDepth);
  auto* pDepthBytes = &static_cast<Surface*>(pDepth)->Bytes();
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 7), S_OK);
  EXPECT_EQ((*pDepthBytes)[0], 0);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
  EXPECT_EQ((*pDepthBytes)[0], 0xFF);
  for (IDirect3DSurface9* p : {pBack, pX8, pDepth})
    p->Release();
}

// An 8 x 8 INTZ depth texture, where the scene depth's copies go, and its level.
static IDirect3DSurface9* DepthTextureLevel(CoreDevice& device, IDirect3DTexture9*& pTexture)
{
  pTexture = nullptr;
  IDirect3DSurface9* pLevel = nullptr;
  if (device.CreateTexture(8, 8, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, D3DPOOL_DEFAULT, &pTexture, nullptr) == S_OK)
    pTexture->GetSurfaceLevel(0, &pLevel);
  return pLevel;
}

// Clears and copies over part of a surface: a depth clear keeps what it was
// not asked to clear in every texel, a copy moves each texel of its
// rectangle to the same place in the other, leaving the rest alone, and a
// depth surface copied into a depth texture of another format keeps its bytes.
TEST(NullDevice, PartialClearsAndCopiesPlaceEveryTexel)
{
  DevicePtr device = MakeNull(TestConfig(), TestParams(8, 8));
  IDirect3DSurface9* pDepth = nullptr;
  ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &pDepth, nullptr), S_OK);
  device->SetDepthStencilSurface(pDepth);
  auto depthAt = [&](int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<Surface*>(pDepth)->Bytes().data() + (y * 8 + x) * 4, 4);
    return v;
  };
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.0f, 7), S_OK);
  D3DVIEWPORT9 vp{2, 2, 4, 4, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 9), S_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool bInside = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(depthAt(x, y), bInside ? 0xFFFFFF09u : 0x00000007u) << x << "," << y;
    }
  IDirect3DSurface9 *pFrom = nullptr, *pTo = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pFrom, nullptr), S_OK);
  ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTo, nullptr), S_OK);
  std::vector<uint8_t>& from = static_cast<Surface*>(pFrom)->Bytes();
  for (size_t i = 0; i < from.size(); ++i)
    from[i] = uint8_t(i / 4);
  std::vector<uint8_t>& to = static_cast<Surface*>(pTo)->Bytes();
  std::fill(to.begin(), to.end(), uint8_t(0xEE));
  struct Case
  {
    RECT src, dst;
  } const cases[] = {{{2, 1, 6, 4}, {1, 3, 5, 6}}, {{0, 0, 8, 8}, {0, 0, 8, 8}}, {{5, 6, 8, 8}, {0, 0, 3, 2}}};
  for (const Case& c : cases) {
    std::fill(to.begin(), to.end(), uint8_t(0xEE));
    ASSERT_EQ(device->StretchRect(pFrom, &c.src, pTo, &c.dst, D3DTEXF_NONE), S_OK);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool bInside = x >= c.dst.left && x < c.dst.right && y >= c.dst.top && y < c.dst.bottom;
        const int nFrom = (y - c.dst.top + c.src.top) * 8 + (x - c.dst.left + c.src.left);
        EXPECT_EQ(to[(y * 8 + x) * 4], bInside ? uint8_t(nFrom) : uint8_t(0xEE))
            << "copy to " << c.dst.left << "," << c.dst.top << ": texel " << x << "," << y;
      }
  }
  // The scene depth's copy into a depth texture (D24S8 into INTZ) keeps every texel.
  IDirect3DTexture9* pDepthTex = nullptr;
  IDirect3DSurface9* pDepthLevel = DepthTextureLevel(*device.pDevice, pDepthTex);
  ASSERT_NE(pDepthLevel, nullptr);
  ASSERT_EQ(device->StretchRect(pDepth, nullptr, pDepthLevel, nullptr, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(static_cast<Surface*>(pDepthLevel)->Bytes(), static_cast<Surface*>(pDepth)->Bytes());
  pDepthLevel->Release();
  pDepthTex->Release();
  for (IDirect3DSurface9* p : {pDepth, pFrom, pTo})
    p->Release();
}

TEST(NullDevice, StretchRectRules)
{
  DevicePtr device = MakeNull();
  auto target = [&](UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_NONE) {
    IDirect3DSurface9* p = nullptr;
    EXPECT_EQ(device->CreateRenderTarget(w, h, f, ms, 0, 0, &p, nullptr), S_OK);
    return p;
  };
  IDirect3DSurface9* pSrc = target(8, 8, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* p565 = target(4, 4, D3DFMT_R5G6B5);
  IDirect3DSurface9* pMsaa = target(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES);
  IDirect3DSurface9* pSys = nullptr;
  device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pSys, nullptr);
  device->SetRenderTarget(0, pSrc);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  // A scaled copy into R5G6B5 converts the colour.
  ASSERT_EQ(device->StretchRect(pSrc, nullptr, p565, nullptr, D3DTEXF_LINEAR), S_OK);
  uint16_t u565 = 0;
  std::memcpy(&u565, static_cast<Surface*>(p565)->Bytes().data(), 2);
  EXPECT_EQ(u565, 0xF800);
  RECT half{0, 0, 4, 4};
  struct Case
  {
    const char* pName;
    IDirect3DSurface9 *pFrom, *pTo;
    const RECT* pFromRect;
    HRESULT hr;
  };
  const Case cases[] = {
      {"multisampled source, equal rects", pMsaa, pSrc, nullptr, S_OK},
      {"multisampled source, scaled", pMsaa, p565, nullptr, D3DERR_INVALIDCALL},
      {"into a system-memory surface", pSrc, pSys, nullptr, D3DERR_INVALIDCALL},
      {"onto itself", pSrc, pSrc, nullptr, D3DERR_INVALIDCALL},
      {"a sub-rect down to R5G6B5", pSrc, p565, &half, S_OK},
      {"no source", nullptr, pSrc, nullptr, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device->StretchRect(c.pFrom, c.pFromRect, c.pTo, nullptr, D3DTEXF_NONE), c.hr) << c.pName;
  // Our depth resolve: a multisampled depth surface into a depth texture's level.
  IDirect3DSurface9* pMsDepth = nullptr;
  device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 0, 0, &pMsDepth, nullptr);
  IDirect3DTexture9* pDepthTex = nullptr;
  IDirect3DSurface9* pDepthLevel = DepthTextureLevel(*device.pDevice, pDepthTex);
  ASSERT_NE(pDepthLevel, nullptr);
  EXPECT_EQ(device->StretchRect(pMsDepth, nullptr, pDepthLevel, nullptr, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(device->StretchRect(pMsDepth, nullptr, pDepthLevel, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->StretchRect(pMsDepth, nullptr, pSrc, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  for (IUnknown* p : std::initializer_list<IUnknown*>{pSrc, p565, pMsaa, pSys, pMsDepth, pDepthLevel, pDepthTex})
    p->Release();
}

TEST(NullDevice, LocksFollowPoolUsageAndBlockGrid)
{
  DevicePtr device = MakeNull();
  auto texture = [&](UINT w, UINT h, DWORD uUsage, D3DFORMAT f, D3DPOOL pool) {
    IDirect3DTexture9* p = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, 1, uUsage, f, pool, &p, nullptr), S_OK);
    return p;
  };
  IDirect3DTexture9* pManaged = texture(16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  IDirect3DTexture9* pDefault = texture(16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  IDirect3DTexture9* pDynamic = texture(16, 16, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  IDirect3DTexture9* pDxt = texture(10, 10, 0, D3DFMT_DXT1, D3DPOOL_MANAGED);
  struct Case
  {
    const char* pName;
    IDirect3DTexture9* pTexture;
    RECT rect;
    HRESULT hr;
  };
  const Case cases[] = {
      {"managed", pManaged, {2, 3, 10, 11}, S_OK},
      {"default without DYNAMIC", pDefault, {0, 0, 16, 16}, D3DERR_INVALIDCALL},
      {"dynamic default", pDynamic, {0, 0, 16, 16}, S_OK},
      {"outside", pManaged, {8, 8, 17, 16}, D3DERR_INVALIDCALL},
      {"empty", pManaged, {4, 4, 4, 8}, D3DERR_INVALIDCALL},
      {"DXT on the grid", pDxt, {4, 4, 8, 8}, S_OK},
      {"DXT up to the odd edge", pDxt, {8, 8, 10, 10}, S_OK},
      {"DXT off the grid", pDxt, {2, 0, 6, 4}, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    D3DLOCKED_RECT locked;
    EXPECT_EQ(c.pTexture->LockRect(0, &locked, &c.rect, 0), c.hr) << c.pName;
    if (c.hr == S_OK) {
      EXPECT_EQ(c.pTexture->UnlockRect(0), S_OK);
    }
  }
  // The pointer addresses the rect's first texel (a block for DXT), the pitch is D3D's.
  D3DLOCKED_RECT whole, part;
  pDxt->LockRect(0, &whole, nullptr, D3DLOCK_READONLY);
  pDxt->UnlockRect(0);
  RECT r{4, 8, 8, 10};
  pDxt->LockRect(0, &part, &r, 0);
  EXPECT_EQ(whole.Pitch, 24);
  EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits), 2 * 24 + 8);
  D3DLOCKED_RECT again;
  EXPECT_EQ(pDxt->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(pDxt->UnlockRect(0), S_OK);
  EXPECT_EQ(pDxt->UnlockRect(0), D3DERR_INVALIDCALL);
  for (IDirect3DTexture9* p : {pManaged, pDefault, pDynamic, pDxt})
    p->Release();
}

TEST(NullDevice, StateCacheAndStateBlocks)
{
  DevicePtr device = MakeNull(TestConfig(), TestParams(64, 64, true));
  DWORD u = 0;
  // D3D9's defaults, ZENABLE on with an automatic depth surface.
  const std::pair<D3DRENDERSTATETYPE, DWORD> defaults[] = {{D3DRS_ZENABLE, 1},
                                                           {D3DRS_CULLMODE, D3DCULL_CCW},
                                                           {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
                                                           {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                                                           {D3DRS_COLORWRITEENABLE, 0xF},
                                                           {D3DRS_STENCILMASK, 0xFFFFFFFFu}};
  for (auto [state, value] : defaults) {
    device->GetRenderState(state, &u);
    EXPECT_EQ(u, value) << state;
  }
  device->GetSamplerState(5, D3DSAMP_MINFILTER, &u);
  EXPECT_EQ(u, DWORD(D3DTEXF_POINT));
  device->GetSamplerState(5, D3DSAMP_MIPFILTER, &u);
  EXPECT_EQ(u, DWORD(D3DTEXF_NONE));
  EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);

  // A viewport must lie in the target; a new first target resets it.
  IDirect3DSurface9* pSmall = nullptr;
  device->CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pSmall, nullptr);
  D3DVIEWPORT9 vp{0, 0, 64, 64, 0.0f, 1.0f};
  device->SetRenderTarget(0, pSmall);
  EXPECT_EQ(device->SetViewport(&vp), D3DERR_INVALIDCALL);
  D3DVIEWPORT9 got;
  device->GetViewport(&got);
  EXPECT_EQ(got.Width, 32u);
  EXPECT_EQ(got.Height, 16u);
  EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);

  float c[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8] = {};
  EXPECT_EQ(device->SetPixelShaderConstantF(222, c, 2), S_OK);
  EXPECT_EQ(device->SetPixelShaderConstantF(223, c, 2), D3DERR_INVALIDCALL);
  device->GetPixelShaderConstantF(222, back, 2);
  EXPECT_EQ(back[7], 8.0f);

  // A state block holds what it captured, bound objects included.
  IDirect3DStateBlock9* pBlock = nullptr;
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &pBlock), S_OK);
  IDirect3DSurface9* pBack = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  device->SetRenderTarget(0, pBack);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  pSmall->Release(); // only the block keeps it now
  ASSERT_EQ(pBlock->Apply(), S_OK);
  device->GetRenderState(D3DRS_CULLMODE, &u);
  EXPECT_EQ(u, DWORD(D3DCULL_NONE));
  IDirect3DSurface9* pNow = nullptr;
  device->GetRenderTarget(0, &pNow);
  D3DSURFACE_DESC desc;
  pNow->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  pNow->Release();
  device->SetRenderTarget(0, pBack);
  pBack->Release();
  EXPECT_EQ(pBlock->Release(), 0u);
}

TEST(NullDevice, EventQueryAnswersAfterItsScriptedPolls)
{
  DeviceConfig config = TestConfig();
  config.eventQueryPolls = 2;
  DevicePtr device = MakeNull(config);
  EXPECT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), S_OK);
  IDirect3DQuery9* pQuery = nullptr;
  ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery), S_OK);
  EXPECT_EQ(pQuery->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL);
  ASSERT_EQ(pQuery->Issue(D3DISSUE_END), S_OK);
  BOOL bDone = 0;
  EXPECT_EQ(pQuery->GetData(&bDone, sizeof bDone, D3DGETDATA_FLUSH), S_FALSE);
  EXPECT_EQ(pQuery->GetData(&bDone, sizeof bDone, D3DGETDATA_FLUSH), S_FALSE);
  EXPECT_EQ(pQuery->GetData(&bDone, sizeof bDone, D3DGETDATA_FLUSH), S_OK);
  EXPECT_EQ(bDone, 1);
  pQuery->Release();
}

TEST(NullDeviceDeathTest, CallsOffTheRenderThreadStopDebugBuilds)
{
#ifdef NDEBUG
  GTEST_SKIP() << "the check is an assertion";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        DevicePtr device = MakeNull();
        std::thread([&] { device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }).join();
      },
      "off the render thread");
#endif
}
