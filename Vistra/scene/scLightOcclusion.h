// The light cameras' own indoor occlusion culler: a level face of a
// shadow-casting point or spot light drops the casters hidden behind walls,
// and the depth past which every column it sees is walled becomes a plane
// that the light's up and down faces take too. Build thread; the culler
// and the collected planes live for the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/scene/scLightGather.h"
#include "Vistra/scene/scOcclusionCuller.h"

namespace Vistra {

class ClipVolume;
class IOcclusionWorld;

class LightOcclusion
{
public:
  // Whether a light of these flags is culled: "vistra.Occlusion" is 2,
  // "vistra.LightShadowsOC" is on and the light is a point or spot light.
  static bool Applies(uint32_t uLightFlags);
  // A level face (0 to 3) of the light: feed offers the culler the view's
  // objects, and the culler queues the visible ones into the world. Face 0
  // starts the light's collected planes anew.
  void RunFace(const Lights::LightShadowView& view, float fRadius, uint32_t uFrame, IOcclusionWorld& world,
               const std::function<void(OcclusionCuller&)>& feed);
  // Face 0 of a light whose level faces could not run: its planes are gone.
  void Restart() { m_Planes.clear(); }
  // An up or down face (4, 5) of the same light takes the collected planes.
  void AddPlanes(ClipVolume& volume) const;
  const std::vector<Corvel::PlaneF>& Planes() const { return m_Planes; }

private:
  std::unique_ptr<OcclusionCuller> m_pCuller;
  const IOcclusionWorld* m_pWorld = nullptr;
  std::vector<Corvel::PlaneF> m_Planes; // at most one per level face
};

} // namespace Vistra
