// The later renderers as the engine sees them: the scene renderer (shadows,
// model caches, the render-object collector, lights), the landscape
// (terrain, sky, minimap, grass), the UI layer (its step, fonts, cursor) and
// the particle renderer. Until each exists the engine holds an empty one
// whose operations do nothing; a renderer replaces it with SetServices.
// Render thread, except where noted.
#pragma once

namespace Vistra {

class ISceneRenderer
{
public:
  virtual ~ISceneRenderer() = default;
  // Lights, deferred lighting, precached entity states (the system resources).
  virtual void LoadResources() {}
  // Empties the collector's pending lists and flushes it.
  virtual void FlushRenderObjects() {}
  virtual void Done() {}
};

class ILandscapeRenderer
{
public:
  virtual ~ILandscapeRenderer() = default;
  // The terrain renderer for the realm's terrain; both null drop it.
  virtual void SetTerrain(void* /*pTerrain*/, void* /*pRealm*/) {}
  // Under the grass lock.
  virtual void ClearGrass() {}
  virtual void Done() {}
};

class IUILayer
{
public:
  virtual ~IUILayer() = default;
  virtual void Init() {}
  virtual void Done() {}
};

class IParticleRenderer
{
public:
  virtual ~IParticleRenderer() = default;
  // Starts a particle frame and flushes what is pending (the frames were cleared).
  virtual void FlushFrame() {}
  virtual void Done() {}
};

// What the engine calls; each pointer is never null.
struct RendererServices
{
  ISceneRenderer* pScene;
  ILandscapeRenderer* pLandscape;
  IUILayer* pUI;
  IParticleRenderer* pParticles;
};

} // namespace Vistra
