// Drawing the minimap: the stale part of the object layer (the render target
// "minimap_objects", one marker square per object, the highest priority
// kept where they overlap), and minimap items of the interface: the lit
// terrain, the influence grid, the object layer and the camera's view
// marker, turned about the item's centre and cut by its clip rectangle and
// mask. Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crVector.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/landscape/trMinimap.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

class RenderDevice;

// The parameter block of "shaders/vistra/minimap.fx".
class MiShaderData final : public IShaderData
{
public:
  enum Param
  {
    kSkyCol, kSunCol, kHeightFog, kSunDir, kNormalMap, kTerrain, kObjects, kMaskMap, kMask, kScaleRot, kTrans,
    kInfMap, kInfPalette, kInfScale, kBuildObjsScale, kClipWater, kCount
  };
  void Apply(Shader& shader) override;
  bool IsOwnedByShader() const override { return true; }
  Shader::Handle Get(Param p) const { return m_Handles[p]; }

private:
  Shader::Handle m_Handles[kCount] = {};
};

namespace Minimap {

// One vertex of the minimap's format (24 bytes).
struct Vertex
{
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(Vertex) == 24);

// What an item's passes read of the frame.
struct ItemInputs
{
  vd3d::IDirect3DBaseTexture9* pTerrain = nullptr;   // the baked terrain
  vd3d::IDirect3DBaseTexture9* pNormalMap = nullptr; // the terrain's normals
  vd3d::IDirect3DBaseTexture9* pMask = nullptr;      // the item's mask; null = none
  vd3d::IDirect3DBaseTexture9* pInfMap = nullptr;    // the influence grid and its palette
  vd3d::IDirect3DBaseTexture9* pInfPalette = nullptr;
  float fInfScale = 1.0f;
  bool bInfOverWater = false;
  Corvel::Vec4F heightFog, sunDir;
  bool bCamera = false;            // the view's clip planes below are valid
  Corvel::PlaneF planes[4];        // the view's planes 1..4, metres
  float fGroundHeight = 0.0f;      // metres under the camera
  int32_t nMapWidth = 0;           // world units
};

class Renderer
{
public:
  explicit Renderer(ObjectLayer& layer) : m_Layer(layer) {}
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The layer target of nSize pixels a side and the vertex declaration.
  bool Init(RenderDevice& device, int32_t nSize);
  void Done();
  int32_t GetLayerTarget() const { return m_nTarget; }
  int32_t GetLayerSize() const { return m_nSize; }
  // Redraws the stale part of the layer from the collected markers, then
  // binds nMainTarget again; all of it under pUILock when given.
  void RenderLayer(const Corvel::Box& mapBox, int32_t nMainTarget, std::recursive_mutex* pUILock);

  void SetDrawParams(const Corvel::Box& screen, const Corvel::Box& clip, float fAngle);
  void DrawTerrain(const ItemInputs& in);
  void DrawOverlays(const ItemInputs& in);
  Shader* GetShader() const { return m_pShader.Get(); }

private:
  bool EnsureShader();
  void BeginItem(const ItemInputs& in);
  void EndItem();
  bool BeginPass(uint32_t uPass);
  void EndPass(bool bBegun);
  void SetVector(MiShaderData::Param p, const Corvel::Vec4F& v);
  void SetTexture(MiShaderData::Param p, vd3d::IDirect3DBaseTexture9* pTexture);
  void DrawQuad();
  void DrawMarkers();
  void DrawFootprint();
  void DrawCamera(const ItemInputs& in);
  MiShaderData* Data() const;

  ObjectLayer& m_Layer;
  RenderDevice* m_pDevice = nullptr;
  int32_t m_nTarget = -1, m_nSize = 0;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  Corvel::RCPtr<Shader> m_pShader;
  Corvel::Box m_Screen, m_Clip;
  float m_fAngle = 0.0f;
  std::vector<Vertex> m_Vertices;
};

} // namespace Minimap
} // namespace Vistra
