// Volume textures on GL, sampled through an effect's sampler3D: every slice
// drawn texel for texel after a whole upload and a sub-box update, linear
// filtering between slices, and a dynamic DEFAULT volume read back by a lock.
#include <gtest/gtest.h>

#include <cstring>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdEffect.h"
#include "../vdFxShared.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// One slice of the volume over the whole target: point and linear sampling
// of the same texture at depth coordinate `at.x`.
const char* const kVolumeFx = R"(
param vec4 at = vec4(0.0);
param texture3D vol;
sampler3D VolPoint { Texture = vol; MinFilter = Point; MagFilter = Point; MipFilter = None;
                     AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };
sampler3D VolLinear { Texture = vol; MinFilter = Point; MagFilter = Linear; MipFilter = None;
                      AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };
glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  out vec2 vUV;
  void vsQuad() { gl_Position = vec4(inPos, 1.0); vUV = inUV; }
}
glsl fragment {
  in vec2 vUV;
  void psPoint() { fx_Color0 = texture(VolPoint, vec3(vUV, at.x)); }
  void psLinear() { fx_Color0 = texture(VolLinear, vec3(vUV, at.x)); }
}
technique Main {
  pass point  { VertexProgram = vertex(vsQuad); PixelProgram = fragment(psPoint);
                ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
  pass linear { VertexProgram = vertex(vsQuad); PixelProgram = fragment(psLinear);
                ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; }
}
)";

constexpr UINT kSide = 4;

// Distinct in every texel and slice; the slices' blue steps 64 apart so a
// blend of two neighbours is easy to predict.
uint32_t VolumeTexel(UINT x, UINT y, UINT z) { return 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | z * 64; }

class VolumeGLTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string why;
    m_pDevice = GLDevice::Create(TestConfig(), TestParams(kSide, kSide), &why);
    m_Why = why;
  }
  void TearDown() override
  {
    if (m_pDevice)
      m_pDevice->Release();
  }

  void WriteTexel(const D3DLOCKED_BOX& locked, UINT x, UINT y, UINT z, uint32_t v)
  {
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + z * locked.SlicePitch + y * locked.RowPitch + x * 4, &v, 4);
  }

  // Draws the pass over the whole target at depth coordinate r and reads it back.
  std::vector<uint32_t> DrawSlice(ID3DXEffect* fx, UINT uPass, float r, IDirect3DSurface9* pTarget)
  {
    const D3DXVECTOR4 at{r, 0, 0, 0};
    fx->SetVector("at", &at);
    UINT uPasses = 0;
    fx->Begin(&uPasses, 0);
    EXPECT_EQ(fx->BeginPass(uPass), S_OK);
    DrawClipQuad(*m_pDevice, kSide);
    fx->EndPass();
    fx->End();
    return ReadTexels(*m_pDevice, pTarget);
  }

  GLDevice* m_pDevice = nullptr;
  std::string m_Why;
};

#define REQUIRE_VOLUME_DEVICE()                                                                             \
  if (!m_pDevice)                                                                                           \
  VERDANO_SKIP_WITHOUT_GL(m_Why)

} // namespace

TEST_F(VolumeGLTest, EverySliceSamplesTexelExactAfterAWholeUploadAndABoxUpdate)
{
  REQUIRE_VOLUME_DEVICE();
  std::string errors;
  ID3DXEffect* fx = nullptr;
  ASSERT_EQ(CreateEffectFromText(m_pDevice, kVolumeFx, &fx, &errors), S_OK) << errors;
  IDirect3DVolumeTexture9* pVolume = nullptr;
  ASSERT_EQ(m_pDevice->CreateVolumeTexture(kSide, kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pVolume,
                                           nullptr),
            S_OK);
  D3DLOCKED_BOX locked;
  ASSERT_EQ(pVolume->LockBox(0, &locked, nullptr, 0), S_OK);
  for (UINT z = 0; z < kSide; ++z) {
    for (UINT y = 0; y < kSide; ++y) {
      for (UINT x = 0; x < kSide; ++x)
        WriteTexel(locked, x, y, z, VolumeTexel(x, y, z));
    }
  }
  ASSERT_EQ(pVolume->UnlockBox(0), S_OK);
  // A box inside the volume goes up on its own: its rows and slices must
  // come from the level's pitches, not the box's.
  const D3DBOX box{1, 2, 3, 4, 2, 4};
  ASSERT_EQ(pVolume->LockBox(0, &locked, &box, 0), S_OK);
  for (UINT z = 0; z < 2; ++z) {
    for (UINT y = 0; y < 2; ++y) {
      for (UINT x = 0; x < 2; ++x)
        WriteTexel(locked, x, y, z, 0xFF00FF00u | (x + 1) << 20 | (y + 2) << 4 | (z + 2));
    }
  }
  ASSERT_EQ(pVolume->UnlockBox(0), S_OK);
  fx->SetTexture("vol", pVolume);
  IDirect3DSurface9* pTarget = nullptr;
  ASSERT_EQ(m_pDevice->CreateRenderTarget(kSide, kSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr),
            S_OK);
  m_pDevice->SetRenderTarget(0, pTarget);
  for (UINT z = 0; z < kSide; ++z) {
    std::vector<uint32_t> texels = DrawSlice(fx, 0, (float(z) + 0.5f) / float(kSide), pTarget);
    for (UINT y = 0; y < kSide; ++y) {
      for (UINT x = 0; x < kSide; ++x) {
        bool bInBox = x >= 1 && x < 3 && y >= 2 && z >= 2;
        uint32_t uWant = bInBox ? 0xFF00FF00u | x << 20 | y << 4 | z : VolumeTexel(x, y, z);
        EXPECT_EQ(texels[y * kSide + x], uWant) << std::hex << "texel " << x << "," << y << " slice " << z;
      }
    }
  }
  // Halfway between slices 0 and 1 the linear sampler blends them: blue 32.
  std::vector<uint32_t> texels = DrawSlice(fx, 1, 1.0f / float(kSide), pTarget);
  uint32_t uBlue = texels[0] & 0xFF;
  EXPECT_NEAR(int(uBlue), 32, 1) << std::hex << texels[0];
  fx->SetTexture("vol", nullptr);
  fx->Release();
  pTarget->Release();
  pVolume->Release();
}

TEST_F(VolumeGLTest, ADynamicDefaultVolumeReadsBackWhatWasUploaded)
{
  REQUIRE_VOLUME_DEVICE();
  IDirect3DVolumeTexture9* pVolume = nullptr;
  ASSERT_EQ(m_pDevice->CreateVolumeTexture(8, 4, 4, 2, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pVolume,
                                           nullptr),
            S_OK);
  D3DLOCKED_BOX locked;
  ASSERT_EQ(pVolume->LockBox(1, &locked, nullptr, 0), S_OK); // 4x2x2
  for (UINT z = 0; z < 2; ++z) {
    for (UINT y = 0; y < 2; ++y) {
      for (UINT x = 0; x < 4; ++x)
        WriteTexel(locked, x, y, z, VolumeTexel(x, y, z));
    }
  }
  ASSERT_EQ(pVolume->UnlockBox(1), S_OK);
  // A DEFAULT lock fetches the level from GL first.
  ASSERT_EQ(pVolume->LockBox(1, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  uint32_t v = 0;
  std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + locked.SlicePitch + locked.RowPitch + 3 * 4, 4);
  EXPECT_EQ(v, VolumeTexel(3, 1, 1));
  pVolume->UnlockBox(1);
  pVolume->Release();
}
