// The shared device bookkeeping on the null back end: the budget, counts and
// binds, loss and Reset, clears and copies, the state cache and state blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "common/testLogCapture.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdPixels.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

// Runs the device on its null back end and checks results through return codes, counters, the list
// of live objects and the raw bytes of surfaces. Most tests build a fresh device with MakeNull,
// whose configuration scripts the budget, failed resets or query polls, and put it through a short
// sequence in which later expectations depend on earlier calls. The fill tests add a rig of
// surfaces and a set of small operations, which are replayed on two devices and compared after the
// last step. Objects made by a test are released by hand, because leftover ones would hold budget
// or block a Reset.
TEST(NullDevice, BudgetFitsThreeHundredTargetsAndRefusesTheNext)
{
  // One 512 x 512 target at four bytes a texel is exactly 1 MiB, so 300 of them use up a budget of
  // 300 without remainder.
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
  // A bogus non-null value, so the null check below proves that a failed create clears its output.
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
  // Half the height but two samples a texel: 512 * 256 * 4 * 2 is again 1 MiB, so samples are
  // charged and the budget returns to 0.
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
  // The value returned is the count after the call, starting from the one reference that creation
  // gave.
  EXPECT_EQ(pTexture->AddRef(), 2u);
  EXPECT_EQ(pTexture->Release(), 1u);
  // A level shares its texture's count.
  IDirect3DSurface9* pLevel = nullptr;
  ASSERT_EQ(pTexture->GetSurfaceLevel(0, &pLevel), S_OK);
  EXPECT_EQ(pTexture->AddRef(), 3u);
  pTexture->Release();
  EXPECT_EQ(device->SetRenderTarget(0, pLevel), S_OK);
  EXPECT_EQ(device->SetTexture(3, pTexture), S_OK);
  // Creation and GetSurfaceLevel made two references, and this drops one. The two binds do not
  // show in the count, so the answer is 1 and not 3.
  EXPECT_EQ(pLevel->Release(), 1u);
  size_t nLive = device->LiveObjects().size();
  // The caller lets go; the binds keep the texture until both slots move on.
  EXPECT_EQ(pTexture->Release(), 0u);
  EXPECT_EQ(device->LiveObjects().size(), nLive);
  // Clears through the bound level although nobody outside the device holds a reference to it any
  // more.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
  device->SetTexture(3, nullptr);
  // Slot 3 has let go, but render target 0 still holds the level and with it the texture.
  EXPECT_EQ(device->LiveObjects().size(), nLive);
  IDirect3DSurface9* pBack = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack), S_OK);
  device->SetRenderTarget(0, pBack);
  pBack->Release();
  // Only now is the texture dropped. The list shrinks by one, so the level was not an entry of its
  // own.
  EXPECT_EQ(device->LiveObjects().size(), nLive - 1);
  // The back buffer is still bound at this point, so the device's own surface is not part of this
  // figure.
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
  // Reset is called below without a TestCooperativeLevel in between, so a lost device need not be
  // polled before it can be reset.
  device->Loss().SimulateLoss(1);
  D3DPRESENT_PARAMETERS params = TestParams(48, 32);
  EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
  // The refusal names the object that blocks it, with its size, format and pool. The MANAGED
  // texture is alive too but does not stand in the way.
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
  // (47, 31) is the last texel of the new 48 x 32 back buffer, so the paint must have covered the
  // new size.
  EXPECT_EQ(ReadTexel(*device.pDevice, pBack, 47, 31), 0xFFFF00FFu);
  pBack->Release();
  // The MANAGED texture came through.
  EXPECT_EQ(pManaged->GetLevelCount(), 1u);
  // A count of 0 shows that Reset left the caller's single reference as it was.
  EXPECT_EQ(pManaged->Release(), 0u);
}

TEST(NullDevice, LossDropsWorkUntilAResetWhichMayFailOnce)
{
  DeviceConfig config = TestConfig();
  // Makes the first otherwise valid Reset fail. The refusal for a live query further down does not
  // use this up.
  config.failResetAt = 1;
  DevicePtr device = MakeNull(config);
  IDirect3DQuery9* pQuery = nullptr;
  ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery), S_OK);
  // Two TestCooperativeLevel calls will answer DEVICELOST before one answers DEVICENOTRESET. The
  // Present and GetData calls in between also report the loss but do not count towards the two.
  device->Loss().SimulateLoss(2);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3DERR_DEVICELOST);
  // Clears and draws on a lost device still return S_OK; the dropped counters are the only sign
  // that nothing was done.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), S_OK);
  // Four vertices of six floats each, which is the stride of 24 bytes passed to the draw.
  float quad[4 * 6] = {};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24), S_OK);
  EXPECT_EQ(device->Counters().uDroppedClears, 1u);
  EXPECT_EQ(device->Counters().uDroppedDraws, 1u);
  EXPECT_EQ(device->Counters().uDraws, 0u);
  EXPECT_EQ(device->Counters().uVertices + device->Counters().uPrimitives, 0u) << "a dropped draw draws nothing";
  // The second of the two scripted polls; the next one moves on to DEVICENOTRESET.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  D3DPRESENT_PARAMETERS params = TestParams();
  // The query is DEFAULT-class: it has to go first.
  EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
  pQuery->Release();
  EXPECT_EQ(device->Reset(&params), D3DERR_DEVICELOST); // the scripted failure
  // A failed Reset leaves the device waiting for another one, so the caller can simply try again.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->Reset(&params), S_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
  // Neither the refused nor the failed attempt is counted, only the one that worked.
  EXPECT_EQ(device->Counters().uResets, 1u);
}

TEST(NullDevice, ClearsKeepToViewportScissorAndFormat)
{
  DevicePtr device = MakeNull(TestConfig(), TestParams(16, 16));
  IDirect3DSurface9* pBack = nullptr;
  ASSERT_EQ(device->GetRenderTarget(0, &pBack), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  // The viewport covers columns 4 to 11 and the scissor columns 0 to 5, so the second clear may
  // touch only columns 4 and 5 of rows 4 to 11.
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
  // Binding target 0 also sets the viewport and the scissor rectangle to the whole surface.
  // Without that the clear below would miss texel (7, 7), since the scissor test is still on and
  // its rectangle was six columns wide.
  device->SetRenderTarget(0, pX8);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00405060u, 1.0f, 0), S_OK);
  EXPECT_EQ(ReadTexel(*device.pDevice, pX8, 7, 7), 0xFF405060u);
  // Depth clears need a depth surface; stencil is dropped where it has none.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* pDepth = nullptr;
  ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 0, &pDepth, nullptr), S_OK);
  device->SetDepthStencilSurface(pDepth);
  auto depthByte = [&] { return static_cast<Surface*>(pDepth)->Bytes()[0]; };
  // D16 has no stencil bits, so this succeeds without writing anything and the first byte stays 0.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 7), S_OK);
  EXPECT_EQ(depthByte(), 0);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
  // Depth 1.0 is 0xFFFF in D16, so the first byte must be 0xFF.
  EXPECT_EQ(depthByte(), 0xFF);
  for (IDirect3DSurface9* p : {pBack, pX8, pDepth})
    p->Release();
}

// An 8 x 8 INTZ depth texture, where the scene depth's copies go, and its level.
static IDirect3DSurface9* DepthTextureLevel(CoreDevice& device, IDirect3DTexture9*& pTexture)
{
  // The caller owns two references on success, one for the texture and one for the level, and must
  // release both. If the create fails the level returned is null, which callers test before using
  // it.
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
  // Reads a texel as one 32-bit value, on the footing that a row is 8 * 4 bytes with no padding.
  auto depthAt = [&](int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<Surface*>(pDepth)->Bytes().data() + (y * 8 + x) * 4, 4);
    return v;
  };
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.0f, 7), S_OK);
  // Limits the next two clears to columns and rows 2 to 5. The first changes depth alone and the
  // second stencil alone, so each has to keep the other's bits.
  D3DVIEWPORT9 vp{2, 2, 4, 4, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 9), S_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool bInside = x >= 2 && x < 6 && y >= 2 && y < 6;
      // Depth fills the upper 24 bits and stencil the low byte. Inside, depth 1.0 and stencil 9
      // give 0xFFFFFF09; outside, depth 0 and stencil 7 from the first clear remain.
      EXPECT_EQ(depthAt(x, y), bInside ? 0xFFFFFF09u : 0x00000007u) << x << "," << y;
    }
  IDirect3DSurface9 *pFrom = nullptr, *pTo = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pFrom, nullptr), S_OK);
  ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTo, nullptr), S_OK);
  std::vector<uint8_t>& from = static_cast<Surface*>(pFrom)->Bytes();
  // Every byte of a texel holds the texel's index, 0 to 63, so any byte of a copied texel tells
  // where it came from.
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
        // Maps a target texel back to its source index. In the first case (1, 3) gives (3 - 3 + 1)
        // * 8 + (1 - 1 + 2) = 10, the source texel (2, 1).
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

// A stretch between formats gives each target texel its nearest source
// texel, converted: runs of one colour and changes of colour alike.
TEST(NullDevice, StretchesBetweenFormatsConvertTheNearestTexel)
{
  DevicePtr device = MakeNull();
  struct Case
  {
    D3DFORMAT from, to;
    UINT uFromSide, uToSide;
  } const cases[] = {{D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 8, 4},
                     {D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, 4, 8},
                     {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 8, 8},
                     {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, 8, 3}};
  for (const Case& c : cases) {
    IDirect3DSurface9 *pFrom = nullptr, *pTo = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(c.uFromSide, c.uFromSide, c.from, D3DMULTISAMPLE_NONE, 0, 1, &pFrom, nullptr),
              S_OK);
    ASSERT_EQ(device->CreateRenderTarget(c.uToSide, c.uToSide, c.to, D3DMULTISAMPLE_NONE, 0, 1, &pTo, nullptr), S_OK);
    Surface& from = *static_cast<Surface*>(pFrom);
    Surface& to = *static_cast<Surface*>(pTo);
    // Bytes per texel, taken from the pitch; this holds as long as rows are packed without
    // padding.
    const uint32_t uIn = from.Pitch() / c.uFromSide, uOut = to.Pitch() / c.uToSide;
    // Pairs of columns share a colour, and bands of three rows (told apart
    // from the second half of a row on): target rows from one band repeat
    // a row, rows from the next change.
    for (UINT y = 0; y < c.uFromSide; ++y)
      for (UINT x = 0; x < c.uFromSide; ++x)
        EncodeColor(c.from, 0x80000033u | ((x / 2) * 60) << 16 | ((y / 3) * 70 * (2 * x >= c.uFromSide)) << 8,
                    &from.Bytes()[y * from.Pitch() + x * uIn]);
    // Marks the whole target, so that a texel the stretch skips cannot pass for a converted one.
    std::fill(to.Bytes().begin(), to.Bytes().end(), uint8_t(0xEE));
    ASSERT_EQ(device->StretchRect(pFrom, nullptr, pTo, nullptr, D3DTEXF_NONE), S_OK);
    for (UINT y = 0; y < c.uToSide; ++y)
      for (UINT x = 0; x < c.uToSide; ++x) {
        // Takes the source texel under the centre of the target texel, (x + 0.5) * from / to, in
        // whole numbers. From 8 to 3 the columns are 8 / 6 = 1, 24 / 6 = 4 and 40 / 6 = 6.
        const UINT sx = (2 * x + 1) * c.uFromSide / (2 * c.uToSide), sy = (2 * y + 1) * c.uFromSide / (2 * c.uToSide);
        D3DCOLOR colour = 0;
        uint8_t expected[16] = {};
        // The expected bytes come from the same decode and encode helpers the pattern is built on,
        // so the comparison is about which texel was picked and whether the stretch agrees with
        // them.
        ASSERT_TRUE(DecodeColor(c.from, &from.Bytes()[sy * from.Pitch() + sx * uIn], colour));
        ASSERT_TRUE(EncodeColor(c.to, colour, expected));
        EXPECT_EQ(std::memcmp(&to.Bytes()[y * to.Pitch() + x * uOut], expected, uOut), 0)
            << FormatName(c.from) << " to " << FormatName(c.to) << ", texel " << x << "," << y;
      }
    pFrom->Release();
    pTo->Release();
  }
}

// Surfaces for the kept-back fills: two lockable colour targets, a smaller
// R5G6B5 one, a D24S8 and a D16 depth surface, an INTZ depth texture and a
// system-memory copy target, each starting with a pattern of its own.
struct FillRig
{
  // The values index s and also seed each surface's pattern, and kCount must stay last because it
  // sizes the array and ends the loops.
  enum Id { A, B, C565, Depth, D16, Intz, Sys, kCount };
  DevicePtr device = MakeNull(TestConfig(), TestParams(8, 8));
  IDirect3DSurface9* s[kCount] = {};
  IDirect3DTexture9* pIntz = nullptr;

  FillRig()
  {
    CoreDevice& d = *device.pDevice;
    d.CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &s[A], nullptr);
    d.CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &s[B], nullptr);
    d.CreateRenderTarget(4, 4, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, 1, &s[C565], nullptr);
    d.CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &s[Depth], nullptr);
    d.CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 0, &s[D16], nullptr);
    s[Intz] = DepthTextureLevel(d, pIntz);
    d.CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s[Sys], nullptr);
    // At() dereferences the surface, so every create above must have succeeded by now. The offset
    // of 31 per surface makes the patterns start differently, so bytes copied from the wrong
    // surface show up.
    for (int i = 0; i < kCount; ++i) {
      std::vector<uint8_t>& bytes = At(i).Bytes();
      for (size_t j = 0; j < bytes.size(); ++j)
        bytes[j] = uint8_t(j * 7 + i * 31);
    }
    d.SetRenderTarget(0, s[A]);
    d.SetDepthStencilSurface(s[Depth]);
    // DrawInto needs a vertex format, since a draw from memory is refused without one.
    d.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  }
  ~FillRig()
  {
    device->SetRenderTarget(0, nullptr);
    device->SetDepthStencilSurface(nullptr);
    for (IDirect3DSurface9* p : s)
      if (p)
        p->Release();
    // The level released in the loop and the texture are separate references to the same shared
    // count, so both have to be given back.
    if (pIntz)
      pIntz->Release();
  }
  Surface& At(int i) { return *static_cast<Surface*>(s[i]); }
};

// Operations on a rig; a null rect means the whole surface.
using FillOp = std::function<void(FillRig&)>;
FillOp ClearColor(int target, D3DCOLOR color, std::optional<D3DRECT> rect = {})
{
  // The lambda keeps its own copy of the rectangle. The pointer passed to Clear points into that
  // copy, so it stays valid when the operation runs long after ClearColor has returned.
  return [=](FillRig& r) {
    r.device->SetRenderTarget(0, r.s[target]);
    EXPECT_EQ(r.device->Clear(rect ? 1 : 0, rect ? &*rect : nullptr, D3DCLEAR_TARGET, color, 1.0f, 0), S_OK);
  };
}
FillOp ClearDepth(int depth, DWORD uFlags, float fZ, DWORD uStencil, std::optional<D3DRECT> rect = {})
{
  return [=](FillRig& r) {
    // Binding A first gives an 8 x 8 viewport, the size of the depth surfaces. After a clear of
    // the 4 x 4 target the viewport would otherwise cut the depth clear short.
    r.device->SetRenderTarget(0, r.s[FillRig::A]);
    r.device->SetDepthStencilSurface(r.s[depth]);
    EXPECT_EQ(r.device->Clear(rect ? 1 : 0, rect ? &*rect : nullptr, uFlags, 0, fZ, uStencil), S_OK);
  };
}
FillOp Copy(int from, std::optional<RECT> fromRect, int to, std::optional<RECT> toRect)
{
  // An empty optional becomes a null rectangle, so {} in the case table means the whole surface.
  return [=](FillRig& r) {
    EXPECT_EQ(r.device->StretchRect(r.s[from], fromRect ? &*fromRect : nullptr, r.s[to], toRect ? &*toRect : nullptr,
                                    D3DTEXF_NONE),
              S_OK);
  };
}
FillOp LockAndWrite(int target, RECT rect)
{
  return [=](FillRig& r) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(r.s[target]->LockRect(&locked, &rect, 0), S_OK);
    // The locked pointer addresses the rectangle's first texel, so rows count from 0. The width is
    // multiplied by 4, which fits only the 32-bit targets.
    for (int32_t y = 0; y < rect.bottom - rect.top; ++y)
      std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0x5A, size_t(rect.right - rect.left) * 4);
    r.s[target]->UnlockRect();
  };
}
FillOp ReadBack(int target, int dest)
{
  return [=](FillRig& r) { EXPECT_EQ(r.device->GetRenderTargetData(r.s[target], r.s[dest]), S_OK); };
}
FillOp DrawInto(int target)
{
  // The triangle is made for its effect on the surface's state: the case that uses it expects the
  // clear's fill to be still kept back after the draw.
  return [=](FillRig& r) {
    const float v[3][6] = {{0, 0, 0, 1, 0, 0}, {8, 0, 0, 1, 1, 0}, {0, 8, 0, 1, 0, 1}};
    r.device->SetRenderTarget(0, r.s[target]);
    EXPECT_EQ(r.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(v[0])), S_OK);
  };
}

// Clears kept back as fills, and copies and read-backs that pass them on,
// leave every surface with the bytes (and the drawn-since mark) that writing
// each clear out at once gives: each case runs on two devices, one of which
// writes every surface out after each step.
TEST(NullDevice, KeptBackFillsGiveTheBytesOfClearsWrittenAtOnce)
{
  using R = FillRig;
  // Corners, not a size: columns 2 to 5 and rows 1 to 4.
  const D3DRECT part{2, 1, 6, 5};
  // The cases show when a fill survives. Whole clears, whole copies and read-backs of a filled
  // source pass it on, and a stencil clear merges into a kept-back depth clear. A part clear, a
  // part copy into the surface or a lock forces its bytes to be written, while the filled source
  // of a part copy stays filled.
  struct Case
  {
    const char* pName;
    std::vector<FillOp> ops;
    std::vector<int> stillFilled; // surfaces whose fill is still kept back at the end
  } const cases[] = {
      {"two whole clears", {ClearColor(R::A, 0x80FF0000u), ClearColor(R::A, 0x11223344u)}, {R::A}},
      {"a lock after a whole clear", {ClearColor(R::A, 0x80FF0000u), LockAndWrite(R::A, {1, 1, 3, 3})}, {}},
      {"a part clear over a whole one", {ClearColor(R::A, 0x80FF0000u), ClearColor(R::A, 0xFF00FF00u, part)}, {}},
      {"a part clear over the pattern", {ClearColor(R::B, 0xFF00FF00u, part)}, {}},
      {"a whole copy of a cleared target", {ClearColor(R::A, 0x80FF0000u), Copy(R::A, {}, R::B, {})}, {R::A, R::B}},
      {"a part copy of a cleared target",
       {ClearColor(R::A, 0x80FF0000u), Copy(R::A, RECT{0, 0, 4, 4}, R::B, RECT{2, 2, 6, 6})},
       {R::A}},
      {"a part copy into a cleared target",
       {ClearColor(R::B, 0x80FF0000u), Copy(R::A, RECT{1, 1, 5, 5}, R::B, RECT{0, 0, 4, 4})},
       {}},
      {"a whole copy over a cleared target", {ClearColor(R::B, 0x80FF0000u), Copy(R::A, {}, R::B, {})}, {}},
      {"a cleared target stretched into R5G6B5",
       {ClearColor(R::A, 0xFFFF8040u), Copy(R::A, {}, R::C565, {})},
       {R::A, R::C565}},
      {"a cleared target stretched into part of R5G6B5",
       {ClearColor(R::A, 0xFFFF8040u), Copy(R::A, {}, R::C565, RECT{1, 1, 3, 4})},
       {R::A}},
      {"the pattern stretched into part of a cleared R5G6B5",
       {ClearColor(R::C565, 0xFF0000FFu), Copy(R::A, RECT{0, 0, 6, 6}, R::C565, RECT{0, 0, 2, 3})},
       {}},
      {"a scene depth cleared and copied into INTZ",
       {ClearDepth(R::Depth, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0.25f, 3), Copy(R::Depth, {}, R::Intz, {})},
       {R::Depth, R::Intz}},
      {"a stencil clear over a kept-back depth clear",
       {ClearDepth(R::Depth, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0.25f, 3),
        ClearDepth(R::Depth, D3DCLEAR_STENCIL, 0.0f, 9)},
       {R::Depth}},
      {"a stencil clear over the pattern", {ClearDepth(R::Depth, D3DCLEAR_STENCIL, 0.0f, 9)}, {}},
      {"a part depth clear over a whole one",
       {ClearDepth(R::Depth, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0.25f, 3),
        ClearDepth(R::Depth, D3DCLEAR_ZBUFFER, 1.0f, 0, part), Copy(R::Depth, {}, R::Intz, {})},
       {}},
      {"a D16 clear", {ClearDepth(R::D16, D3DCLEAR_ZBUFFER, 0.5f, 0)}, {R::D16}},
      {"a read-back of a cleared target", {ClearColor(R::A, 0x80FF0000u), ReadBack(R::A, R::Sys)}, {R::A, R::Sys}},
      {"a read-back of a written target over a filled copy",
       {ClearColor(R::A, 0x80FF0000u), ReadBack(R::A, R::Sys), LockAndWrite(R::A, {0, 0, 2, 2}),
        ReadBack(R::A, R::Sys)},
       {}},
      {"a draw after a clear", {ClearColor(R::A, 0x80FF0000u), DrawInto(R::A)}, {R::A}},
  };
  for (const Case& c : cases) {
    // Two rigs with a device each, starting from identical patterns, so any difference at the end
    // comes from when the clears were written out.
    FillRig kept, eager;
    for (const FillOp& op : c.ops) {
      op(kept);
      op(eager);
      // Asking for the bytes writes out a kept-back fill, so this device never carries one into
      // the next step.
      for (int i = 0; i < R::kCount; ++i)
        eager.At(i).Bytes();
    }
    for (int i = 0; i < R::kCount; ++i) {
      const bool bFilled = std::find(c.stillFilled.begin(), c.stillFilled.end(), i) != c.stillFilled.end();
      // Has to be asked before Bytes() is called on the kept surface, because that call would
      // write the fill out and the answer would be lost.
      EXPECT_EQ(kept.At(i).IsFilled(), bFilled) << c.pName << ", surface " << i;
      EXPECT_EQ(kept.At(i).Bytes(), eager.At(i).Bytes()) << c.pName << ", surface " << i;
      EXPECT_EQ(kept.At(i).m_bUndefined, eager.At(i).m_bUndefined) << c.pName << ", surface " << i;
    }
  }
}

TEST(NullDevice, StretchRectRules)
{
  DevicePtr device = MakeNull();
  // Uses EXPECT, not ASSERT, because a failing ASSERT returns without a value and this lambda
  // returns a pointer.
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
  // Full red fills the top five bits: 31 << 11 is 0xF800.
  EXPECT_EQ(u565, 0xF800);
  RECT half{0, 0, 4, 4};
  struct Case
  {
    const char* pName;
    IDirect3DSurface9 *pFrom, *pTo;
    const RECT* pFromRect;
    HRESULT hr;
  };
  // The target rectangle is null in every case, so the size of pTo decides whether a copy scales:
  // 8 x 8 to 8 x 8 is equal, and 8 x 8 into the 4 x 4 surface is not, which a multisampled source
  // does not allow.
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
  // The depth resolve takes no linear filter and, as the next check shows, no colour target.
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
  // A DXT rectangle must start and end on multiples of 4 or at the texture's own edge. That lets
  // 8..10 pass on the 10 x 10 texture, while a left edge of 2 is refused.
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
      // The level has to be unlocked before the next case, because several cases share a texture
      // and a second lock on a locked level is refused.
      EXPECT_EQ(c.pTexture->UnlockRect(0), S_OK);
    }
  }
  // The pointer addresses the rect's first texel (a block for DXT), the pitch is D3D's.
  D3DLOCKED_RECT whole, part;
  pDxt->LockRect(0, &whole, nullptr, D3DLOCK_READONLY);
  // Both pointers are only compared, so the first lock can end here; the second could not be taken
  // while it was held.
  pDxt->UnlockRect(0);
  RECT r{4, 8, 8, 10};
  pDxt->LockRect(0, &part, &r, 0);
  // Ten texels need three blocks of four, and a DXT1 block is 8 bytes, so a row of blocks is 24
  // bytes.
  EXPECT_EQ(whole.Pitch, 24);
  // Row 8 is in the third row of blocks and column 4 in the second block: two pitches and one
  // block.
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
  // The third argument asks for an automatic depth surface, on which the expected ZENABLE of 1
  // depends.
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
  // Pixel samplers are numbered 0 to 15, so 16 is the first one out of range.
  EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);

  // A viewport must lie in the target; a new first target resets it.
  IDirect3DSurface9* pSmall = nullptr;
  device->CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pSmall, nullptr);
  // Fits the 64 x 64 back buffer but not the 32 x 16 target bound next. The refused call must
  // leave the viewport that the new target set.
  D3DVIEWPORT9 vp{0, 0, 64, 64, 0.0f, 1.0f};
  device->SetRenderTarget(0, pSmall);
  EXPECT_EQ(device->SetViewport(&vp), D3DERR_INVALIDCALL);
  D3DVIEWPORT9 got;
  device->GetViewport(&got);
  EXPECT_EQ(got.Width, 32u);
  EXPECT_EQ(got.Height, 16u);
  // Slot 0 cannot be emptied, unlike the texture slots.
  EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);

  float c[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8] = {};
  // There are 224 registers: 222 + 2 just fits, while 223 + 2 runs one past the end and is refused
  // as a whole.
  EXPECT_EQ(device->SetPixelShaderConstantF(222, c, 2), S_OK);
  EXPECT_EQ(device->SetPixelShaderConstantF(223, c, 2), D3DERR_INVALIDCALL);
  device->GetPixelShaderConstantF(222, back, 2);
  // The last component of the second register, so both registers were stored.
  EXPECT_EQ(back[7], 8.0f);

  // A state block holds what it captured, bound objects included.
  IDirect3DStateBlock9* pBlock = nullptr;
  // This and the small target are what the block captures. Both are changed before Apply, so
  // reading the old values afterwards proves they came from the block.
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
  // The small target was 32 wide and the back buffer 64, so the width tells which one is bound.
  EXPECT_EQ(desc.Width, 32u);
  pNow->Release();
  device->SetRenderTarget(0, pBack);
  pBack->Release();
  EXPECT_EQ(pBlock->Release(), 0u);
}

TEST(NullDevice, EventQueryAnswersAfterItsScriptedPolls)
{
  DeviceConfig config = TestConfig();
  // Two polls will answer S_FALSE before the query reports that it is done.
  config.eventQueryPolls = 2;
  DevicePtr device = MakeNull(config);
  // A null output only asks whether the query type is supported, and no object is created.
  EXPECT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), S_OK);
  IDirect3DQuery9* pQuery = nullptr;
  ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery), S_OK);
  // An event query has no beginning, only an end that marks the point to wait for.
  EXPECT_EQ(pQuery->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL);
  ASSERT_EQ(pQuery->Issue(D3DISSUE_END), S_OK);
  // Starts at 0, so the 1 expected at the end must have been written by GetData.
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
  // This style runs the test again in a fresh process instead of forking in the middle of it,
  // which suits a test that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The device is made on the child's main thread and then called from a second one. The child
  // must die and its error output must match the text given last.
  EXPECT_DEATH(
      {
        DevicePtr device = MakeNull();
        std::thread([&] { device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }).join();
      },
      "off the render thread");
#endif
}
