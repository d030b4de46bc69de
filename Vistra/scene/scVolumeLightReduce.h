// The GPU side of a volume-light bake: the view drawn from a cell is copied
// into the first of a chain of square targets (r, r/2, ... 1), each reduced
// into the next by a drawn quad that keeps the mean, and the last texel is
// read back. The device's target copy takes the nearest texel, so only the
// first, same-size copy goes through it. Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/device/vdDevice.h"
#include "Vistra/scene/scVolumeLightBake.h"

namespace Vistra {

class EffectShaders;
class RenderDevice;
class VolumeLightFaces;

class VolumeLightReduction
{
public:
  VolumeLightReduction(RenderDevice& device, EffectShaders& shaders) : m_Device(device), m_Shaders(shaders) {}
  ~VolumeLightReduction() { Release(); }
  VolumeLightReduction(const VolumeLightReduction&) = delete;
  VolumeLightReduction& operator=(const VolumeLightReduction&) = delete;

  // Makes the chain for side r ("vl_downsample1", "vl_downsample2", ...),
  // the 1 x 1 read-back surface and the neutral volume, once per side; a
  // different side remakes the chain. False when any of it is missing.
  bool Ensure(int32_t r);
  // Binds nSource (colour and depth), copies its (0, 0, r, r) into the
  // first target and reduces it down the chain; with bGrid the source is
  // first covered by the checker pass. False without the chain or the effect.
  bool Reduce(int32_t nSource, bool bGrid);
  // Reduce, then the last texel read back as 0xAARRGGBB.
  bool ReduceToPixel(int32_t nSource, bool bGrid, uint32_t* pPixel);
  void Release();

  const std::vector<int32_t>& Targets() const { return m_Targets; }
  // A 4 x 4 x 4 volume of mid grey that stands in for faces being baked.
  vd3d::IDirect3DVolumeTexture9* Neutral() const { return m_pNeutral; }

private:
  void DrawQuad(const char* pPass, int32_t nTarget);

  RenderDevice& m_Device;
  EffectShaders& m_Shaders;
  int32_t m_nSide = 0;
  std::vector<int32_t> m_Targets; // render-target indices, largest first
  vd3d::IDirect3DSurface9* m_pReadBack = nullptr;
  vd3d::IDirect3DVolumeTexture9* m_pNeutral = nullptr;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
};

// The render thread's bake step after a frame was drawn into nScene: when
// the baker has a cell to process, reduce the view, store the pixel into
// the cell of the face being baked and move on. With the force variables
// (bForced) and no bake, only the chain is drawn. False when nothing was
// stored.
bool RunVolumeLightBakeStep(VolumeLightBaker& baker, VolumeLightReduction& reduction, VolumeLightFaces* pFaces,
                            int32_t nScene, int32_t r, bool bGrid, bool bForced);

} // namespace Vistra
