// The terrain bake on the device: a 256² R5G6B5 target into which the
// splatted colour of the patches of one tile is drawn (the base layer, then
// each further layer through its splat mask), read back into the baker's
// level images, and the changed blocks of every level compressed to DXT1
// into the baked texture that far and LOD patches are drawn with. Render
// thread only; made and released with the terrain scene.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crRefCounted.h"
#include "Vistra/landscape/trTerrainBake.h"

namespace Vistra::vd3d {
class IDirect3DBaseTexture9;
class IDirect3DTexture9;
class IDirect3DSurface9;
class IDirect3DVertexDeclaration9;
} // namespace Vistra::vd3d

namespace Vistra {

class RenderDevice;
class Shader;
class TerrainRenderer;

class TerrainBaking
{
public:
  // nExtentX × nExtentY is the map in world units. Creates the target, the
  // read-back surface, the baked texture, the declaration and the shader.
  TerrainBaking(RenderDevice& device, TerrainRenderer& renderer, int32_t nExtentX, int32_t nExtentY);
  ~TerrainBaking();
  TerrainBaking(const TerrainBaking&) = delete;
  TerrainBaking& operator=(const TerrainBaking&) = delete;

  // Bakes the texels of a world box (the whole map at the first bake) and
  // uploads them; returns the level-0 rectangle baked.
  BakeRect Bake(const Corvel::Box& box);
  // True once after the target lost its content (a device reset), or when
  // it is missing: the whole map must be baked again.
  bool IsTargetLost();
  vd3d::IDirect3DTexture9* GetBakedTexture() const { return m_pBaked; }
  const TerrainBaker& GetBaker() const { return m_Baker; }
  // True when a layer texture the bake drew with is no longer the one its
  // handle gives (a stand-in replaced once the file loaded, a reload): the
  // baked colours are stale.
  bool LayerTexturesChanged() const;
  // Quads drawn so far: base layers (first pass), masked layers (second pass).
  int32_t GetBaseQuads() const { return m_nBaseQuads; }
  int32_t GetLayerQuads() const { return m_nLayerQuads; }

private:
  void DrawTile(int32_t tx, int32_t ty, int32_t w, int32_t h, std::vector<uint16_t>& out);
  void BakeTile(const Corvel::Box& tile);
  void BakePatch(int32_t c, int32_t r, const std::array<float, 4>& mapping);
  bool DrawLayer(int32_t nLayer, int32_t c, int32_t r);
  void Upload(int32_t nLevel, const BakeRect& rect, const std::vector<uint16_t>& image);
  void Release();

  RenderDevice& m_Device;
  TerrainRenderer& m_Renderer;
  int32_t m_nExtentX, m_nExtentY;
  int32_t m_nTarget = -1;
  vd3d::IDirect3DSurface9* m_pReadBack = nullptr;
  vd3d::IDirect3DTexture9* m_pBaked = nullptr;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  Corvel::RCPtr<Shader> m_pShader;
  TerrainBaker m_Baker;
  std::vector<vd3d::IDirect3DBaseTexture9*> m_BakedWith; // per layer, what the last bake drew it with
  int32_t m_nBaseQuads = 0, m_nLayerQuads = 0;
};

} // namespace Vistra
