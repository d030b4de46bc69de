// The format table, its byte counts, the adapter's answers and the names of
// result codes.
#include <gtest/gtest.h>

#include <cstring>

#include "Vistra/device/vdDirect3D.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdPixels.h"

using namespace Vistra::vd3d;

// Each row checks the size of one level and the pitch of one row of it, and the calls after the
// loop check whole mip chains. Pitch is the bare texel size times the width, with no padding:
// three R5G6B5 texels give 6 bytes, not 8. Block formats round both sides up to 4x4 blocks, so 5x5
// DXT1 is 2x2 blocks of 8 bytes, 32 in all with 16 per row. NULL and RAWZ must report zero bytes.
TEST(DeviceFormats, BytesOfLevelsAndChains)
{
  struct Case
  {
    D3DFORMAT format;
    uint32_t uWidth, uHeight;
    uint64_t uLevelBytes;
    uint32_t uPitch;
  };
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, 512, 512, 1048576, 2048}, {D3DFMT_R5G6B5, 3, 5, 30, 6},
      {D3DFMT_DXT1, 5, 5, 32, 16},                {D3DFMT_DXT5, 2, 1, 16, 16},
      {D3DFMT_A16B16G16R16F, 4, 2, 64, 32},       {D3DFMT_D24S8, 8, 8, 256, 32},
      {D3DFMT_NULL, 64, 64, 0, 0},                {D3DFMT_RAWZ, 64, 64, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LevelBytes(c.format, c.uWidth, c.uHeight), c.uLevelBytes) << FormatName(c.format);
    EXPECT_EQ(RowPitch(c.format, c.uWidth), c.uPitch) << FormatName(c.format);
  }
  EXPECT_EQ(FullChainLevels(512, 512), 10u);
  // The larger side sets the chain length, and the smaller one stays at 1 once it gets there: 8x2,
  // 4x1, 2x1, 1x1.
  EXPECT_EQ(FullChainLevels(8, 2), 4u);
  EXPECT_EQ(FullChainLevels(1, 1), 1u);
  // 8x2: 8x2 + 4x1 + 2x1 + 1x1 texels; DXT1 levels take at least one block each.
  EXPECT_EQ(ChainBytes(D3DFMT_A8R8G8B8, 8, 2, 4), (16u + 4u + 2u + 1u) * 4u);
  EXPECT_EQ(ChainBytes(D3DFMT_DXT1, 8, 2, 4), 2u * 8u + 3u * 8u);
}

TEST(DeviceFormats, AdapterAnswersFollowTheTable)
{
  DeviceConfig config;
  // The override names a format and a usage together. R16F is therefore refused as a render target
  // below, while the row that asks for it with usage 0 still gets S_OK.
  config.formatOverrides.push_back({D3DFMT_R16F, D3DUSAGE_RENDERTARGET, false});
  IDirect3D9* pD3D = Direct3DCreate9Null(config);
  auto check = [&](DWORD uUsage, D3DFORMAT format) {
    return pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, uUsage, D3DRTYPE_TEXTURE, format);
  };
  struct Case
  {
    DWORD uUsage;
    D3DFORMAT format;
    HRESULT hr;
  };
  const Case cases[] = {
      {D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, S_OK},      {D3DUSAGE_RENDERTARGET, D3DFMT_NULL, S_OK},
      {D3DUSAGE_RENDERTARGET, D3DFMT_L8, D3DERR_NOTAVAILABLE}, {D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, S_OK},
      {D3DUSAGE_DEPTHSTENCIL, D3DFMT_RAWZ, D3DERR_NOTAVAILABLE}, {0, D3DFMT_RESZ, D3DERR_NOTAVAILABLE},
      {0, D3DFMT_NVDB, D3DERR_NOTAVAILABLE},                   {0, D3DFMT_DXT1, S_OK},
      {D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
      {D3DUSAGE_RENDERTARGET, D3DFMT_R16F, D3DERR_NOTAVAILABLE}, // overridden
      {0, D3DFMT_R16F, S_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check(c.uUsage, c.format), c.hr) << FormatName(c.format) << " usage " << c.uUsage;
  DWORD uLevels = 0;
  // One quality level means that quality 0 is the sole valid choice for these sample counts.
  for (D3DMULTISAMPLE_TYPE ms : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES}) {
    EXPECT_EQ(pD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 1, ms, &uLevels), S_OK);
    EXPECT_EQ(uLevels, 1u);
  }
  // Three samples lies between the two accepted counts, so a plain range check would wrongly let
  // it through.
  EXPECT_EQ(pD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_TYPE(3), &uLevels),
            D3DERR_NOTAVAILABLE);
  // Release returns the references left, so zero shows that the queries above kept none.
  EXPECT_EQ(pD3D->Release(), 0u);
}

TEST(DeviceFormats, CreateDeviceRefusesModesItCannotShow)
{
  DeviceConfig config;
  // This limit is below the 4096 of the width row and above the widths of the rows that must
  // succeed.
  config.maxBackBufferWidth = 2048;
  struct Case
  {
    const char* pName;
    UINT uWidth, uHeight;
    bool bWindowed, bStrict, bFail;
    D3DMULTISAMPLE_TYPE ms;
    HRESULT hr;
  };
  // The first two rows succeed. Each later row differs from one of them in a single respect, such
  // as size, strict modes, sample count or the scripted failure, so its refusal has one cause.
  const Case cases[] = {
      {"windowed, any size", 640, 480, true, false, false, D3DMULTISAMPLE_NONE, S_OK},
      {"full screen in the list", 1024, 768, false, false, false, D3DMULTISAMPLE_NONE, S_OK},
      {"full screen not in the list", 1920, 1080, false, false, false, D3DMULTISAMPLE_NONE, D3DERR_NOTAVAILABLE},
      {"windowed under strict modes", 640, 480, true, true, false, D3DMULTISAMPLE_NONE, D3DERR_NOTAVAILABLE},
      {"wider than the largest back buffer", 4096, 64, true, false, false, D3DMULTISAMPLE_NONE,
       D3DERR_NOTAVAILABLE},
      {"multisampled back buffer", 640, 480, true, false, false, D3DMULTISAMPLE_4_SAMPLES, D3DERR_NOTAVAILABLE},
      {"scripted failure", 640, 480, true, false, true, D3DMULTISAMPLE_NONE, D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases) {
    // The config outlives a row, so both flags are written every time; otherwise strict modes from
    // one row would carry over into the next.
    config.strictModes = c.bStrict;
    config.failCreate = c.bFail;
    IDirect3D9* pD3D = Direct3DCreate9Null(config);
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = c.uWidth;
    params.BackBufferHeight = c.uHeight;
    params.Windowed = c.bWindowed;
    params.MultiSampleType = c.ms;
    IDirect3DDevice9* pDevice = nullptr;
    EXPECT_EQ(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, &pDevice), c.hr) << c.pName;
    // Success must hand out a device and failure must leave the pointer null, which the release
    // below relies on.
    EXPECT_EQ(pDevice != nullptr, c.hr == S_OK) << c.pName;
    if (pDevice)
      pDevice->Release();
    pD3D->Release();
  }
  // A default config keeps the width limit and the scripted failure of the loop out of the mode
  // list.
  IDirect3D9* pD3D = Direct3DCreate9Null(DeviceConfig{});
  EXPECT_EQ(pD3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 4u);
  D3DDISPLAYMODE mode;
  EXPECT_EQ(pD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 3, &mode), S_OK);
  EXPECT_EQ(mode.Width, 800u);
  // Valid indices run from 0 to the count less one, so with four modes index 4 is the first
  // refused.
  EXPECT_EQ(pD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 4, &mode), D3DERR_INVALIDCALL);
  pD3D->Release();
}

TEST(DeviceFormats, AdapterIdentifierNamesTheRendererAndHashesBothStrings)
{
  DeviceConfig config;
  // The two strings are joined with nothing between them, "a" and "bc" giving "abc", whose MD5
  // digest is widely published.
  config.adapterVendor = "a";
  config.adapterRenderer = "bc";
  IDirect3D9* pD3D = Direct3DCreate9Null(config);
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(pD3D->GetAdapterIdentifier(0, 0, &id), S_OK);
  EXPECT_STREQ(id.Description, "bc");
  // A vendor string that matches no known maker gives the id 0.
  EXPECT_EQ(id.VendorId, 0u);
  // MD5("abc"): the vendor, then the renderer.
  const uint8_t want[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                            0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  // Comparing raw bytes pins the digest's order in memory, whatever the integer fields of the
  // identifier would read as.
  EXPECT_EQ(std::memcmp(id.DeviceIdentifier, want, 16), 0);
  EXPECT_EQ(pD3D->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
  pD3D->Release();
}

TEST(DeviceFormats, ResultNamesAndTexelCodes)
{
  EXPECT_STREQ(DXGetErrorString(S_OK), "S_OK");
  EXPECT_STREQ(DXGetErrorString(S_FALSE), "S_FALSE");
  EXPECT_STREQ(DXGetErrorString(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
  EXPECT_STREQ(DXGetErrorString(D3DERR_OUTOFVIDEOMEMORY), "D3DERR_OUTOFVIDEOMEMORY");
  EXPECT_STREQ(DXGetErrorString(D3DERR_DEVICENOTRESET), "D3DERR_DEVICENOTRESET");
  // The names alone would not notice a wrong number, so two codes are also checked against their
  // Direct3D 9 values.
  EXPECT_EQ(D3DERR_INVALIDCALL, HRESULT(0x8876086Cu));
  EXPECT_EQ(D3DERR_DEVICELOST, HRESULT(0x88760868u));
  EXPECT_STREQ(DXGetErrorString(HRESULT(0x12345)), "Unknown");

  // Colours go in D3D byte order and back.
  struct Case
  {
    D3DFORMAT format;
    D3DCOLOR in, out;
  };
  // The expected colour differs from the input where the format loses bits. X8R8G8B8 stores no
  // alpha and reads back as opaque. In R5G6B5 green 0x80 becomes 32 of 63, which widens to 0x82.
  // The A4R4G4B4 input repeats each hex digit, so four bits a channel hold it exactly.
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, 0x80102030u, 0x80102030u}, {D3DFMT_X8R8G8B8, 0x00102030u, 0xFF102030u},
      {D3DFMT_R5G6B5, 0xFFFF8000u, 0xFFFF8200u},   {D3DFMT_A4R4G4B4, 0x8844CC11u, 0x8844CC11u},
      {D3DFMT_A16B16G16R16F, 0x40FF8000u, 0x40FF8000u},
  };
  for (const Case& c : cases) {
    uint8_t texel[16] = {};
    ASSERT_TRUE(EncodeColor(c.format, c.in, texel)) << FormatName(c.format);
    D3DCOLOR back = 0;
    ASSERT_TRUE(DecodeColor(c.format, texel, back));
    EXPECT_EQ(back, c.out) << FormatName(c.format);
  }
  uint8_t bgra[4];
  EncodeColor(D3DFMT_A8R8G8B8, 0xFF102030u, bgra);
  EXPECT_EQ(bgra[0], 0x30);
  EXPECT_EQ(bgra[2], 0x10);
  // The values include the largest finite half, 65504, and two below the smallest normal half.
  // Rounding to ten mantissa bits stays within the relative term; the added 6e-8 is about one
  // subnormal step, which 1e-7 needs.
  for (float f : {0.0f, 1.0f, -2.5f, 0.333333f, 65504.0f, 6.1e-5f, 1e-7f})
    EXPECT_NEAR(HalfToFloat(FloatToHalf(f)), f, std::abs(f) * 1e-3f + 6e-8f) << f;
  // A round trip would pass if both conversions shared the same mistake, so one bit pattern is
  // fixed here.
  EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
}
