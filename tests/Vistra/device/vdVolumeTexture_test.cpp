// Volume textures on the null and tracing devices: box locks and their
// pitches, refused arguments, the budget, dirty boxes through UpdateTexture,
// and DDS volume files both ways.
#include <gtest/gtest.h>

#include <cstring>

#include "Vistra/device/vdTextureLoad.h"
#include "Vistra/device/vdTextureTools.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdVolumeFiles.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// A texel value that names its place: level, slice, row and column.
uint32_t Mark(uint32_t uLevel, uint32_t x, uint32_t y, uint32_t z)
{
  // x takes the low six bits, y the next six, z starts at bit 12 and the level at bit 20, so the
  // fields stay apart while x and y are below 64, z below 256 and the level below 16. Mark(2, 1,
  // 0, 3) is 0xFF203001. The alpha bits keep even Mark(0, 0, 0, 0) different from untouched zero
  // memory.
  return 0xFF000000u | uLevel << 20 | z << 12 | y << 6 | x;
}

// Writes Mark() over the whole of every level (flags as given).
void FillMarks(IDirect3DVolumeTexture9* pVolume, DWORD uFlags = 0)
{
  // An ASSERT that fails here leaves only this helper; the calling test runs on with the remaining
  // levels unfilled.
  for (UINT j = 0; j < pVolume->GetLevelCount(); ++j) {
    D3DVOLUME_DESC d;
    D3DLOCKED_BOX locked;
    ASSERT_EQ(pVolume->GetLevelDesc(j, &d), S_OK);
    ASSERT_EQ(pVolume->LockBox(j, &locked, nullptr, uFlags), S_OK);
    for (UINT z = 0; z < d.Depth; ++z) {
      for (UINT y = 0; y < d.Height; ++y) {
        for (UINT x = 0; x < d.Width; ++x) {
          uint32_t v = Mark(j, x, y, z);
          // Slices and rows are stepped by the pitches the lock reports, not by the level's width
          // and height, so the fill also holds for padded layouts. Only the 4 bytes per texel are
          // fixed, which ties the helper to 32-bit formats.
          std::memcpy(static_cast<uint8_t*>(locked.pBits) + z * locked.SlicePitch + y * locked.RowPitch + x * 4, &v, 4);
        }
      }
    }
    ASSERT_EQ(pVolume->UnlockBox(j), S_OK);
  }
}

// Reads one texel through a read-only lock of the whole level, so looking at a texture does not
// mark it dirty. The level must not be locked by the caller, as a second lock is refused. The lock
// is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
uint32_t TexelAt(IDirect3DVolumeTexture9* pVolume, UINT uLevel, UINT x, UINT y, UINT z)
{
  D3DLOCKED_BOX locked;
  EXPECT_EQ(pVolume->LockBox(uLevel, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  uint32_t v = 0;
  std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + z * locked.SlicePitch + y * locked.RowPitch + x * 4, 4);
  pVolume->UnlockBox(uLevel);
  return v;
}

// Zero for uLevels asks for the whole mip chain. The caller owns the returned reference and has to
// release it, or the tests that count live objects will fail.
IDirect3DVolumeTexture9* MakeVolume(IDirect3DDevice9* pDevice, UINT w, UINT h, UINT d, UINT uLevels,
                                    D3DPOOL pool = D3DPOOL_MANAGED)
{
  IDirect3DVolumeTexture9* p = nullptr;
  EXPECT_EQ(pDevice->CreateVolumeTexture(w, h, d, uLevels, 0, D3DFMT_A8R8G8B8, pool, &p, nullptr), S_OK);
  return p;
}

} // namespace

TEST(VolumeTexture, LevelsHalveEveryAxisAndBoxLocksAddressTheirTexels)
{
  DevicePtr device = MakeNull();
  IDirect3DVolumeTexture9* pVolume = MakeVolume(device.pDevice, 8, 4, 16, 0);
  ASSERT_NE(pVolume, nullptr);
  EXPECT_EQ(pVolume->GetType(), D3DRTYPE_VOLUMETEXTURE);
  ASSERT_EQ(pVolume->GetLevelCount(), 5u); // the deepest side, 16, decides
  // Each side halves on its own and stops at 1, so the flat sides wait at 1 while the depth goes
  // on from 16 through 8, 4 and 2.
  const UINT expected[5][3] = {{8, 4, 16}, {4, 2, 8}, {2, 1, 4}, {1, 1, 2}, {1, 1, 1}};
  for (UINT j = 0; j < 5; ++j) {
    D3DVOLUME_DESC d;
    ASSERT_EQ(pVolume->GetLevelDesc(j, &d), S_OK);
    EXPECT_EQ(d.Type, D3DRTYPE_VOLUME);
    EXPECT_EQ(d.Width, expected[j][0]) << "level " << j;
    EXPECT_EQ(d.Height, expected[j][1]) << "level " << j;
    EXPECT_EQ(d.Depth, expected[j][2]) << "level " << j;
  }
  FillMarks(pVolume);
  // A box's pointer is its first texel; pitches stay those of the whole level.
  D3DBOX box{3, 1, 7, 4, 9, 12};
  D3DLOCKED_BOX locked;
  // The box runs over x 3 to 6, y 1 to 3 and z 9 to 11, since right, bottom and back are
  // exclusive.
  ASSERT_EQ(pVolume->LockBox(0, &locked, &box, 0), S_OK);
  EXPECT_EQ(locked.RowPitch, 8 * 4);
  EXPECT_EQ(locked.SlicePitch, 8 * 4 * 4);
  uint32_t v = 0;
  std::memcpy(&v, locked.pBits, 4);
  EXPECT_EQ(v, Mark(0, 3, 1, 9));
  // Offsets count from the box's first texel: 3 + 3, 1 + 2 and 9 + 2 give (6, 3, 11), the last
  // texel inside. In bytes that is 2 * 128 + 2 * 32 + 3 * 4 = 332.
  std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + 2 * locked.SlicePitch + 2 * locked.RowPitch + 3 * 4, 4);
  EXPECT_EQ(v, Mark(0, 6, 3, 11));
  v = 0xFFABCDEFu;
  std::memcpy(locked.pBits, &v, 4);
  ASSERT_EQ(pVolume->UnlockBox(0), S_OK);
  // Written through the box lock and read back through a lock of the whole level, which shows that
  // both reach the same storage.
  EXPECT_EQ(TexelAt(pVolume, 0, 3, 1, 9), 0xFFABCDEFu);
  // Level 2 is 2x1x4, so this is its last texel; the write to level 0 has left it alone.
  EXPECT_EQ(TexelAt(pVolume, 2, 1, 0, 3), Mark(2, 1, 0, 3));

  // A level handed out keeps the texture, as a cube's face does.
  IDirect3DVolume9* pLevel = nullptr;
  ASSERT_EQ(pVolume->GetVolumeLevel(1, &pLevel), S_OK);
  // The one reference left is the level's. The texture must outlive this call, because the level
  // is still read below.
  EXPECT_EQ(pVolume->Release(), 1u);
  D3DVOLUME_DESC d;
  pLevel->GetDesc(&d);
  EXPECT_EQ(d.Depth, 8u);
  ASSERT_EQ(pLevel->LockBox(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  // Level 1 is 4x2x8, so seven slice pitches lead to its last slice.
  std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + 7 * locked.SlicePitch, 4);
  EXPECT_EQ(v, Mark(1, 0, 0, 7));
  pLevel->UnlockBox();
  EXPECT_EQ(pLevel->Release(), 0u);
  EXPECT_EQ(device->LiveObjects().size(), 1u); // the back buffer
}

TEST(VolumeTexture, BadArgumentsAreRefused)
{
  DevicePtr device = MakeNull();
  struct Case
  {
    const char* pWhat;
    UINT w, h, d, uLevels;
    DWORD uUsage;
    D3DFORMAT format;
    D3DPOOL pool;
  };
  // Every row breaks one rule and is otherwise plain, so a refusal points at that rule. For the
  // level count, 4x4x8 has the chain 8, 4, 2, 1, which makes 5 one too many.
  const Case cases[] = {
      {"no depth", 4, 4, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"no width", 0, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"more levels than the chain", 4, 4, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"DXT blocks", 8, 8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED},
      {"a depth format", 8, 8, 8, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED},
      {"a target", 8, 8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT},
      {"deeper than GL allows", 4, 4, 4096, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
  };
  for (const Case& c : cases) {
    // The pointer starts as a non-null dummy, so the null check below proves that a refused create
    // clears the output. It is never dereferenced.
    IDirect3DVolumeTexture9* p = reinterpret_cast<IDirect3DVolumeTexture9*>(1);
    EXPECT_EQ(device->CreateVolumeTexture(c.w, c.h, c.d, c.uLevels, c.uUsage, c.format, c.pool, &p, nullptr),
              D3DERR_INVALIDCALL)
        << c.pWhat;
    EXPECT_EQ(p, nullptr) << c.pWhat;
  }
  IDirect3DVolumeTexture9* pVolume = MakeVolume(device.pDevice, 4, 4, 4, 2);
  D3DLOCKED_BOX locked;
  // The first box ends at slice 5 of 4, the second has equal left and right, and the third would
  // fit level 0 but reaches column 3 of a level 2 wide.
  const D3DBOX outside{0, 0, 4, 4, 0, 5}, empty{1, 1, 1, 2, 0, 1}, pastLevel{0, 0, 3, 2, 0, 1};
  EXPECT_EQ(pVolume->LockBox(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(pVolume->LockBox(0, &locked, &empty, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(pVolume->LockBox(1, &locked, &pastLevel, 0), D3DERR_INVALIDCALL); // level 1 is 2x2x2
  EXPECT_EQ(pVolume->LockBox(2, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  // No lock is held at this point: the refused LockBox calls above must not have left the level
  // marked as locked.
  EXPECT_EQ(pVolume->UnlockBox(0), D3DERR_INVALIDCALL);
  ASSERT_EQ(pVolume->LockBox(0, &locked, nullptr, 0), S_OK);
  EXPECT_EQ(pVolume->LockBox(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  pVolume->UnlockBox(0);
  EXPECT_EQ(pVolume->AddDirtyBox(&outside), D3DERR_INVALIDCALL);
  // Volumes and flat textures do not update one another.
  IDirect3DTexture9* pFlat = nullptr;
  // Size, level count and format match the volume's, so the refusal comes from the kind of texture
  // and not from some other mismatch.
  ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pFlat, nullptr), S_OK);
  EXPECT_EQ(device->UpdateTexture(pFlat, pVolume), D3DERR_INVALIDCALL);
  pFlat->Release();
  pVolume->Release();
}

TEST(VolumeTexture, DefaultVolumesChargeEverySliceOfEveryLevel)
{
  DevicePtr device = MakeNull(TestConfig(1));
  UINT uBefore = device->GetAvailableTextureMem();
  IDirect3DVolumeTexture9* pVolume = nullptr;
  // 32^3 + 16^3 texels of 4 bytes: 147,456 bytes.
  ASSERT_EQ(device->CreateVolumeTexture(32, 32, 32, 2, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pVolume,
                                        nullptr),
            S_OK);
  EXPECT_EQ(uBefore - device->GetAvailableTextureMem(), (32u * 32 * 32 + 16 * 16 * 16) * 4);
  IDirect3DVolumeTexture9* pTooBig = nullptr;
  // This needs 64 * 64 * 64 * 4 = 1,048,576 bytes while the first volume still holds its share.
  // The failed create must also charge nothing, which the last check of the budget would show.
  EXPECT_EQ(device->CreateVolumeTexture(64, 64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTooBig, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(pTooBig, nullptr);
  pVolume->Release();
  EXPECT_EQ(device->GetAvailableTextureMem(), uBefore);
}

TEST(VolumeTexture, UpdateTextureCopiesTheDirtyBoxAtEveryLevel)
{
  DevicePtr device = MakeNull();
  IDirect3DVolumeTexture9* pSource = MakeVolume(device.pDevice, 8, 8, 8, 2, D3DPOOL_SYSTEMMEM);
  IDirect3DVolumeTexture9* pDest = MakeVolume(device.pDevice, 8, 8, 8, 2);
  // Filling without dirty tracking leaves AddDirtyBox as the one call that marks texels for
  // copying. With plain locks the whole volume would be dirty and the zero checks below would
  // fail.
  FillMarks(pSource, D3DLOCK_NO_DIRTY_UPDATE);
  const D3DBOX dirty{2, 2, 4, 4, 6, 8}; // level 1: (1..2, 1..2, 3..4)
  ASSERT_EQ(pSource->AddDirtyBox(&dirty), S_OK);
  ASSERT_EQ(device->UpdateTexture(pSource, pDest), S_OK);
  // The last and the first texel of the box arrive; the neighbours one step outside stay zero.
  EXPECT_EQ(TexelAt(pDest, 0, 3, 3, 7), Mark(0, 3, 3, 7));
  EXPECT_EQ(TexelAt(pDest, 0, 2, 2, 6), Mark(0, 2, 2, 6));
  EXPECT_EQ(TexelAt(pDest, 0, 3, 3, 5), 0u) << "a slice outside the box";
  EXPECT_EQ(TexelAt(pDest, 0, 4, 3, 7), 0u) << "a column outside the box";
  EXPECT_EQ(TexelAt(pDest, 1, 1, 1, 3), Mark(1, 1, 1, 3));
  // The box's front, 6, halves to 3 at level 1, so slice 2 lies just outside.
  EXPECT_EQ(TexelAt(pDest, 1, 1, 1, 2), 0u);
  // The source is clean afterwards: a second update copies nothing.
  FillMarks(pSource, D3DLOCK_NO_DIRTY_UPDATE);
  ASSERT_EQ(device->UpdateTexture(pSource, pDest), S_OK);
  EXPECT_EQ(TexelAt(pDest, 0, 0, 0, 0), 0u);
  pSource->Release();
  pDest->Release();
}

TEST(VolumeTexture, TheTraceNamesVolumesAndSetTextureHandsThemBack)
{
  DevicePtr inner = MakeNull();
  auto* pTracer = new TracingDevice(inner.pDevice, "test");
  IDirect3DVolumeTexture9* pVolume = nullptr;
  ASSERT_EQ(pTracer->CreateVolumeTexture(16, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pVolume, nullptr), S_OK);
  ASSERT_EQ(pTracer->SetTexture(3, pVolume), S_OK);
  // The count returned covers the caller's references only; the binding holds the texture apart
  // from it, so zero does not yet mean destroyed.
  EXPECT_EQ(pVolume->Release(), 0u); // the bind keeps it
  IDirect3DBaseTexture9* pBound = nullptr;
  ASSERT_EQ(pTracer->GetTexture(3, &pBound), S_OK);
  // The tracer must hand back the pointer its own create gave out, not the inner device's object.
  EXPECT_EQ(pBound, static_cast<IDirect3DBaseTexture9*>(pVolume));
  pBound->Release();
  // Unbinding drops the last hold, so the inner device is left with its back buffer alone.
  pTracer->SetTexture(3, nullptr);
  EXPECT_EQ(inner->LiveObjects().size(), 1u);
  Trace trace = Trace::Parse(pTracer->Text());
  std::vector<TraceRecord> creates = trace.Calls("CreateVolumeTexture");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].text, "CreateVolumeTexture vol1 16x16x16 L1 0 A8R8G8B8 MANAGED");
  EXPECT_TRUE(trace.InOrder({"CreateVolumeTexture", "SetTexture 3 vol1", "SetTexture 3 -"}));
  pTracer->Release();
}

TEST(VolumeTexture, DdsFilesKeepEverySliceAndBadOnesAreRefused)
{
  DevicePtr device = MakeNull();
  IDirect3DVolumeTexture9* pVolume = MakeVolume(device.pDevice, 4, 2, 8, 0);
  FillMarks(pVolume);
  std::vector<uint8_t> file;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&file, D3DXIFF_DDS, pVolume), S_OK);
  // 4 levels: 4x2x8, 2x1x4, 1x1x2, 1x1x1.
  EXPECT_EQ(file.size(), 128u + (64 + 8 + 2 + 1) * 4);
  std::vector<uint8_t> png;
  EXPECT_EQ(D3DXSaveTextureToFileInMemory(&png, D3DXIFF_PNG, pVolume), D3DERR_INVALIDCALL);

  D3DXIMAGE_INFO info;
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), S_OK);
  EXPECT_EQ(info.ResourceType, D3DRTYPE_VOLUMETEXTURE);
  EXPECT_EQ(info.Depth, 8u);
  EXPECT_EQ(DdsVolumeDepth(file.data(), file.size()), 8u);
  IDirect3DTexture9* pFlat = nullptr;
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device.pDevice, file.data(), UINT(file.size()), &pFlat),
            D3DERR_INVALIDCALL)
      << "a volume file is no flat texture";

  IDirect3DVolumeTexture9* pLoaded = nullptr;
  ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemory(device.pDevice, file.data(), UINT(file.size()), &pLoaded), S_OK);
  ASSERT_EQ(pLoaded->GetLevelCount(), 4u);
  for (UINT j = 0; j < 4; ++j) {
    D3DVOLUME_DESC d;
    pLoaded->GetLevelDesc(j, &d);
    // The last texel of a level is reached only if the sizes of all earlier levels, slices and
    // rows were counted correctly.
    EXPECT_EQ(TexelAt(pLoaded, j, d.Width - 1, d.Height - 1, d.Depth - 1),
              Mark(j, d.Width - 1, d.Height - 1, d.Depth - 1))
        << "level " << j;
  }
  std::vector<uint8_t> again;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&again, D3DXIFF_DDS, pLoaded), S_OK);
  EXPECT_EQ(again, file);
  pLoaded->Release();

  // A file cut inside its last level, a huge stated depth, and a flat DDS make nothing.
  std::vector<uint8_t> cut(file.begin(), file.end() - 1);
  std::vector<uint8_t> deep = file;
  // Bytes 24 to 27 of a DDS file hold the depth, low byte first, so these two writes raise it from
  // 8 to 65535.
  deep[24] = 0xFF;
  deep[25] = 0xFF;
  std::vector<uint8_t> flat = file;
  // Offset 112 is the second caps field, which carries the volume flag; with it cleared the file
  // describes a flat texture.
  std::memset(&flat[112], 0, 4);
  for (const std::vector<uint8_t>* pBad : {&cut, &deep, &flat}) {
    IDirect3DVolumeTexture9* p = nullptr;
    EXPECT_EQ(D3DXCreateVolumeTextureFromFileInMemory(device.pDevice, pBad->data(), UINT(pBad->size()), &p),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
  }
  pVolume->Release();
  EXPECT_EQ(device->LiveObjects().size(), 1u);
}
