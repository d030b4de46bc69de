// Drawing the sky: an open cylinder of radius 20 around the camera (a band
// from 10 degrees below to 30 above the horizon, a cap overhead and a floor
// below), turned with the camera but never moved, rasterised at the far
// plane (viewport depth 1..1), cross-faded between two skies with a constant
// blend factor, and the sprites laid on its inside. Render thread only; the
// caller's sky lock is taken for the whole pass.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reRestorer.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

class SkyCylinder;
class SkySprites;

struct SkyVertex
{
  float x, y, z, u, v;
};
static_assert(sizeof(SkyVertex) == 20);

// The parameter block of "shaders/vistra/Skybox.fx".
class TSkyShaderData final : public IShaderData
{
public:
  enum Param
  {
    kViewNoTransProj, kRot, kDiffuseMap, kTexRemap, kSkyboxRemap, kDiffModulation, kParams, kCount
  };
  void Apply(Shader& shader) override;
  bool IsOwnedByShader() const override { return true; }
  Shader::Handle Get(Param p) const { return m_Handles[p]; }

private:
  Shader::Handle m_Handles[kCount] = {};
};

// The cylinder's fixed geometry.
struct SkyGeometry
{
  static constexpr float kRadius = 20.0f;
  float fBottom = 0.0f, fTop = 0.0f; // elevation range, radians
  float hBottom = 0.0f, hTop = 0.0f, hCap = 0.0f, hFloor = 0.0f;
  SkyVertex side[22];
  uint16_t indices[60];
  SkyVertex cap[82];
  SkyVertex floor[6];

  SkyGeometry();
};

// Width of one quarter arc in band texture widths: a band eight times as
// wide as high goes once around; a zero width gives 0.
float SkySideStep(int32_t nWidth, int32_t nHeight);
// The band of one sprite between its corners P and Q (x in 1/4096 turn, y in
// 1/512 of the band); answers the triangle count, 0 when Q.x < P.x.
int32_t BuildSkySpriteBand(const Corvel::Point& P, const Corvel::Point& Q, const SkyGeometry& g,
                           std::vector<SkyVertex>& out);

// The cylinder's buffers live in the managed pool; the sprite buffer lives
// in the default pool, is let go when the device is lost and made again by
// the next sprite drawn.
class SkyRenderer final : public DeviceLostRestorer
{
public:
  struct Textures
  {
    std::function<vd3d::IDirect3DBaseTexture9*(int32_t)> deviceTexture;
    std::function<void(int32_t, int32_t*, int32_t*)> size; // width, height
  };

  explicit SkyRenderer(Textures textures) : DeviceLostRestorer(0x1), m_Textures(std::move(textures)) {}
  ~SkyRenderer() override { Release(); }
  SkyRenderer(const SkyRenderer&) = delete;
  SkyRenderer& operator=(const SkyRenderer&) = delete;

  // The shader, declaration and buffers on the device; false when a buffer
  // could not be made (the resource-failure flag is then set).
  bool Create(vd3d::IDirect3DDevice9* pDevice);
  void Release();
  void OnDeviceLost() override;
  bool OnDeviceRestore(uint32_t) override { return true; }
  // One sky pass seen through the camera's view and projection.
  void Render(SkyCylinder& sky, SkySprites& sprites, const Corvel::Mat4F& view, const Corvel::Mat4F& proj,
              int32_t nGameTime);
  const SkyGeometry& Geometry() const { return m_Geometry; }
  Shader* GetShader() const { return m_pShader.Get(); }

private:
  struct StateTextures;
  void EnsureShader();
  void SetOpacity(int32_t nOpacity);
  void SetVector(TSkyShaderData::Param p, const Corvel::Vec4F& v);
  void SetMatrix(TSkyShaderData::Param p, const Corvel::Mat4F& m);
  void SetTexture(int32_t nHandle);
  void DrawTop(int32_t nSide, int32_t nTop, float fAngle, int32_t nOpacity);
  void DrawSide(int32_t nSide, float fAngle, int32_t nOpacity);
  void DrawArc(const Corvel::Mat4F& rot);
  void DrawSprites(SkySprites& sprites, int32_t nGameTime);
  bool FillSpriteBuffer(const std::vector<SkyVertex>& vertices);
  TSkyShaderData* Data() const;

  Textures m_Textures;
  SkyGeometry m_Geometry;
  vd3d::IDirect3DDevice9* m_pDevice = nullptr;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  vd3d::IDirect3DVertexBuffer9 *m_pSide = nullptr, *m_pCap = nullptr, *m_pSprites = nullptr;
  vd3d::IDirect3DIndexBuffer9* m_pIndices = nullptr;
  uint32_t m_uSpriteCapacity = 0; // vertices
  Corvel::RCPtr<Shader> m_pShader;
  int32_t m_nShaderYCoCg = -1; // "vistra.SkyYCoCg" the shader was made for
  Corvel::Mat4F m_ViewProj;
  std::vector<SkyVertex> m_SpriteVertices;
};

} // namespace Vistra
