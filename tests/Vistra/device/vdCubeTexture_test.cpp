// Cube textures on the null and tracing devices: faces and levels kept apart,
// counts shared with the cube, the budget, binds, updates and DDS cube files.
#include <gtest/gtest.h>

#include <cstring>

#include "Vistra/device/vdTextureLoad.h"
#include "Vistra/device/vdTrace.h"
#include "common/testImageFiles.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// Writes one byte value over a whole face level.
void FillFace(IDirect3DCubeTexture9* pCube, D3DCUBEMAP_FACES face, UINT uLevel, uint8_t uValue)
{
  // Steps from row to row by the pitch, which may be wider than the texels, and writes four bytes
  // per texel, so it suits 32-bit formats only. A failed ASSERT leaves this helper but not the
  // test that called it.
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pCube->LockRect(face, uLevel, &locked, nullptr, 0), S_OK);
  D3DSURFACE_DESC d;
  pCube->GetLevelDesc(uLevel, &d);
  for (UINT y = 0; y < d.Height; ++y)
    std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, uValue, d.Width * 4);
  ASSERT_EQ(pCube->UnlockRect(face, uLevel), S_OK);
}

// Returns a value, so it can only use EXPECT. The byte is copied out before the unlock, because
// the locked pointer is not valid after it. READONLY keeps the read from marking the face dirty.
uint8_t FirstByte(IDirect3DCubeTexture9* pCube, D3DCUBEMAP_FACES face, UINT uLevel)
{
  D3DLOCKED_RECT locked;
  EXPECT_EQ(pCube->LockRect(face, uLevel, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  uint8_t u = *static_cast<uint8_t*>(locked.pBits);
  pCube->UnlockRect(face, uLevel);
  return u;
}

} // namespace

// Fills several faces and levels before reading any back, then drops the cube while a face is
// still held.
TEST(CubeTexture, FacesAndLevelsHoldTheirOwnBytesAndShareTheCubesCount)
{
  DevicePtr device = MakeNull();
  IDirect3DCubeTexture9* pCube = nullptr;
  ASSERT_EQ(device->CreateCubeTexture(16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr), S_OK);
  EXPECT_EQ(pCube->GetType(), D3DRTYPE_CUBETEXTURE);
  // Asking for 0 levels gives the full chain: 16, 8, 4, 2 and 1.
  EXPECT_EQ(pCube->GetLevelCount(), 5u);
  // Each face and level gets its own value, from 0 up to 5 * 16 + 1 = 81, which fits a byte.
  // Writing everything first means that two levels sharing memory would show as a wrong value
  // below.
  for (UINT f = 0; f < 6; ++f) {
    for (UINT l = 0; l < 2; ++l)
      FillFace(pCube, D3DCUBEMAP_FACES(f), l, uint8_t(f * 16 + l));
  }
  for (UINT f = 0; f < 6; ++f) {
    for (UINT l = 0; l < 2; ++l)
      EXPECT_EQ(FirstByte(pCube, D3DCUBEMAP_FACES(f), l), f * 16 + l) << "face " << f << " level " << l;
  }
  IDirect3DSurface9* pFace = nullptr;
  ASSERT_EQ(pCube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 1, &pFace), S_OK);
  D3DSURFACE_DESC d;
  pFace->GetDesc(&d);
  // Level 1 of an edge of 16 is 8 wide.
  EXPECT_EQ(d.Width, 8u);
  EXPECT_EQ(pCube->Release(), 1u); // the face's reference keeps the cube
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pFace->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  // NEGATIVE_Y is face 3, so level 1 was filled with 49. It is read through the surface after the
  // cube's own reference is gone.
  EXPECT_EQ(*static_cast<uint8_t*>(locked.pBits), 3 * 16 + 1);
  pFace->UnlockRect();
  // Cube and face share one count, so this last release frees both.
  EXPECT_EQ(pFace->Release(), 0u);
  EXPECT_EQ(device->LiveObjects().size(), 1u); // the back buffer
}

// Creation errors are tried first; the face, level and rectangle checks then run on one small DXT1
// cube.
TEST(CubeTexture, BadArgumentsAreRefused)
{
  DevicePtr device = MakeNull();
  IDirect3DCubeTexture9* pCube = nullptr;
  EXPECT_EQ(device->CreateCubeTexture(0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr),
            D3DERR_INVALIDCALL);
  // An edge of 8 has four levels, 8, 4, 2 and 1, so a fifth cannot exist.
  EXPECT_EQ(device->CreateCubeTexture(8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(pCube, nullptr);
  ASSERT_EQ(device->CreateCubeTexture(8, 2, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pCube, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  IDirect3DSurface9* pFace = nullptr;
  // Faces are numbered 0 to 5, so 6 is the first value out of range.
  EXPECT_EQ(pCube->LockRect(D3DCUBEMAP_FACES(6), 0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  // The cube was made with levels 0 and 1 only.
  EXPECT_EQ(pCube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 2, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(pCube->GetCubeMapSurface(D3DCUBEMAP_FACES(7), 0, &pFace), D3DERR_INVALIDCALL);
  // DXT1 stores blocks of 4 x 4 texels. This rectangle lies inside the face, but its left and
  // right edges, 2 and 6, cut through blocks.
  RECT offGrid{2, 0, 6, 4};
  EXPECT_EQ(pCube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &locked, &offGrid, 0), D3DERR_INVALIDCALL);
  // All edges are multiples of 4, so only the width is wrong: 12 on a face 8 wide.
  RECT outside{0, 0, 12, 4};
  EXPECT_EQ(pCube->AddDirtyRect(D3DCUBEMAP_FACE_POSITIVE_Z, &outside), D3DERR_INVALIDCALL);
  pCube->Release();
}

// Measures the charge of two target cubes, has a third refused, then uses one face as a render
// target.
TEST(CubeTexture, DefaultCubesChargeSixFacesAgainstTheBudget)
{
  DevicePtr device = MakeNull(TestConfig(1));
  UINT uBefore = device->GetAvailableTextureMem();
  IDirect3DCubeTexture9* pCube = nullptr;
  // 6 x 128 x 128 x 4 bytes = 384 KiB of the 1 MiB budget: two fit, a third does not.
  IDirect3DCubeTexture9* pKeep[2] = {};
  // The loop variable is a reference to the pointer, so each create call writes into pKeep itself.
  for (auto*& p : pKeep)
    ASSERT_EQ(device->CreateCubeTexture(128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &p,
                                        nullptr),
              S_OK);
  // Two cubes take 786,432 bytes, or 768 KiB. A third would bring the sum to 1152 KiB, over the
  // 1024 available.
  EXPECT_EQ(uBefore - device->GetAvailableTextureMem(), 2u * 6 * 128 * 128 * 4);
  EXPECT_EQ(device->CreateCubeTexture(128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pCube,
                                      nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  // A face of a target cube is a target.
  IDirect3DSurface9* pFace = nullptr;
  ASSERT_EQ(pKeep[0]->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Y, 0, &pFace), S_OK);
  EXPECT_EQ(device->SetRenderTarget(0, pFace), S_OK);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), S_OK);
  // Reads a texel away from the corner, to see that the clear reached the inside of this face.
  EXPECT_EQ(ReadTexel(*device.pDevice, pFace, 5, 7), 0xFF336699u);
  pFace->Release();
  for (auto* p : pKeep)
    p->Release();
}

// The cube is created, bound, read back and unbound through the tracer, while the inner device is
// asked directly what is still alive.
TEST(CubeTexture, SetTextureHandsTheCubeBackAndTheTraceNamesIt)
{
  DevicePtr inner = MakeNull();
  // The tracer wraps a device that inner goes on holding, so here, unlike with a freshly made
  // NullDevice, no reference is given up after the wrapping.
  auto* pTracer = new TracingDevice(inner.pDevice, "test");
  IDirect3DCubeTexture9* pCube = nullptr;
  ASSERT_EQ(pTracer->CreateCubeTexture(4, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &pCube, nullptr), S_OK);
  ASSERT_EQ(pTracer->SetTexture(2, pCube), S_OK);
  EXPECT_EQ(pCube->Release(), 0u); // the bind keeps it
  IDirect3DBaseTexture9* pBound = nullptr;
  ASSERT_EQ(pTracer->GetTexture(2, &pBound), S_OK);
  // Only the address of pCube is compared. The test's own reference is gone and the binding keeps
  // the object alive.
  EXPECT_EQ(pBound, static_cast<IDirect3DBaseTexture9*>(pCube));
  EXPECT_EQ(pBound->GetType(), D3DRTYPE_CUBETEXTURE);
  // GetTexture added a reference, which has to go back before the unbind below can free the cube.
  pBound->Release();
  pTracer->SetTexture(2, nullptr);
  EXPECT_EQ(inner->LiveObjects().size(), 1u); // the back buffer
  Trace trace = Trace::Parse(pTracer->Text());
  std::vector<TraceRecord> creates = trace.Calls("CreateCubeTexture");
  ASSERT_EQ(creates.size(), 1u);
  // The record gives the name, the edge 4, one level, usage 0, the format and the pool.
  EXPECT_EQ(creates[0].text, "CreateCubeTexture cube1 4 L1 0 DXT5 MANAGED");
  // A null texture is written as "-".
  EXPECT_TRUE(trace.InOrder({"CreateCubeTexture", "SetTexture 2 cube1", "SetTexture 2 -"}));
  pTracer->Release();
}

// Only NEGATIVE_X of the source is written, and the update is then looked at on that face and on
// another one.
TEST(CubeTexture, UpdateTextureCopiesOnlyTheDirtyFace)
{
  DevicePtr device = MakeNull();
  IDirect3DCubeTexture9 *pSource = nullptr, *pDest = nullptr;
  ASSERT_EQ(device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pSource, nullptr), S_OK);
  ASSERT_EQ(device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pDest, nullptr), S_OK);
  // FillFace locks without READONLY, and that lock is what marks the face dirty for UpdateTexture.
  FillFace(pSource, D3DCUBEMAP_FACE_NEGATIVE_X, 0, 0x44);
  ASSERT_EQ(device->UpdateTexture(pSource, pDest), S_OK);
  EXPECT_EQ(FirstByte(pDest, D3DCUBEMAP_FACE_NEGATIVE_X, 0), 0x44);
  EXPECT_EQ(FirstByte(pDest, D3DCUBEMAP_FACE_POSITIVE_X, 0), 0);
  IDirect3DTexture9* pFlat = nullptr;
  // Same size, format and level count as the cube, so the update below can only be refused for
  // mixing a cube with a flat texture.
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pFlat, nullptr), S_OK);
  EXPECT_EQ(device->UpdateTexture(pSource, pFlat), D3DERR_INVALIDCALL);
  pFlat->Release();
  pSource->Release();
  pDest->Release();
}

// One good file is loaded and checked, then four variants, each with one thing wrong, must be
// refused.
TEST(CubeTexture, DdsCubeFilesNeedAllSixFacesInsideTheFile)
{
  DevicePtr device = MakeNull();
  TestImages::DdsSpec spec;
  spec.uWidth = spec.uHeight = 8;
  spec.uLevels = 2;
  spec.bCube = true;
  std::vector<uint8_t> file = TestImages::MakeDds(spec);
  IDirect3DCubeTexture9* pCube = nullptr;
  // With D3DX_DEFAULT the level count ends up as the file's two, not the four that an edge of 8
  // could have.
  ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device.pDevice, file.data(), UINT(file.size()), D3DX_DEFAULT,
                                                    0, D3DPOOL_MANAGED, &pCube),
            S_OK);
  EXPECT_EQ(pCube->GetLevelCount(), 2u);
  // The helper fills each level with (level + 1 + face * 16).
  EXPECT_EQ(FirstByte(pCube, D3DCUBEMAP_FACE_POSITIVE_Z, 1), 2 + 4 * 16);
  EXPECT_EQ(FirstByte(pCube, D3DCUBEMAP_FACE_NEGATIVE_X, 0), 1 + 16);
  pCube->Release();
  struct Case
  {
    const char* pWhat;
    std::vector<uint8_t> bytes;
  };
  // Taking four bytes off the end leaves the last level of the last face incomplete.
  std::vector<Case> bad = {{"one face short", std::vector<uint8_t>(file.begin(), file.end() - 4)}};
  std::vector<uint8_t> noFaces = file;
  // The second byte of the little-endian caps2 field holds the cube bit, 0x02, and the six face
  // bits above it. Overwriting the whole byte keeps the first and clears the others.
  noFaces[112 + 1] = 0x02; // caps2: cube, no face bits
  bad.push_back({"faces missing", noFaces});
  // The same spec is changed step by step, so the order counts: bCube is switched back on before
  // the height is altered.
  spec.bCube = false;
  bad.push_back({"flat file", TestImages::MakeDds(spec)});
  spec.bCube = true;
  // The width stays 8, which makes the faces 8 x 4.
  spec.uHeight = 4;
  bad.push_back({"not square", TestImages::MakeDds(spec)});
  for (const Case& c : bad) {
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device.pDevice, c.bytes.data(), UINT(c.bytes.size()), 0, 0,
                                                      D3DPOOL_MANAGED, &pCube),
              D3DERR_INVALIDCALL)
        << c.pWhat;
    // Before the first case pCube still holds the address of the released cube, so a null here
    // must come from the refused call.
    EXPECT_EQ(pCube, nullptr);
  }
}
