// The engine's particle service: made at renderer start-up, it owns the
// particle renderer and the trail system, hands the particle ops their
// texture handles from the engine's texture manager, and runs the particle
// frame start (release, parity flip, flush of the pending objects) when the
// engine asks.
// Main thread for Start and Done, render thread for FlushFrame (under the
// engine's record lock, never inside a build).
#pragma once

#include <memory>

#include "Vistra/device/vdDevice.h"
#include "Vistra/engine/enRendererServices.h"

namespace Vistra {

class ParRenderer;
class IShaderCache;
class ITextureManager;

class ParticleFrames final : public IParticleRenderer
{
public:
  ParticleFrames(vd3d::IDirect3DDevice9* pDevice, IShaderCache* pCache, ITextureManager* pTextures);
  ~ParticleFrames() override;

  void FlushFrame() override;
  void Done() override;

private:
  std::unique_ptr<ParRenderer> m_pRenderer;
};

} // namespace Vistra
