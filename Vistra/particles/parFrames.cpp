// The engine's particle service.
#include "Vistra/particles/parFrames.h"

#include <atomic>

#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/particles/parTrail.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

namespace {

// Ties the particle renderer and the trails to the engine. The constructor publishes the texture
// manager and a lookup that reads it, FlushFrame runs the frame start, and Done takes it all down
// in one go.
std::atomic<ITextureManager*> s_pParticleTextures{nullptr};

int32_t EngineTextureHandle(const char* pName)
{
  ITextureManager* pTextures = s_pParticleTextures.load();
  return pTextures ? pTextures->GetTextureHandle(pName) : -1;
}

} // namespace

ParticleFrames::ParticleFrames(vd3d::IDirect3DDevice9* pDevice, IShaderCache* pCache, ITextureManager* pTextures)
{
  // Stored before the lookup is registered, so the callback finds the manager from its first call.
  s_pParticleTextures.store(pTextures);
  SetParticleTextureLookup(&EngineTextureHandle);
  m_pRenderer = std::make_unique<ParRenderer>(pDevice, pCache);
  Trails::Init(pDevice, pCache);
}

ParticleFrames::~ParticleFrames() { Done(); }

void ParticleFrames::FlushFrame()
{
  if (!m_pRenderer)
    return;
  Particles::BeginRenderFrame();
  Particles::FlushPending();
}

void ParticleFrames::Done()
{
  // The renderer pointer doubles as the running flag, so the destructor's call after an explicit
  // Done returns here.
  if (!m_pRenderer)
    return;
  Particles::ResetPending();
  Trails::Done();
  m_pRenderer.reset();
  SetParticleTextureLookup(nullptr);
  s_pParticleTextures.store(nullptr);
}

} // namespace Vistra
