// The particle system's two recursive locks. Whoever needs both takes the
// render lock first (a reload, a device reset); anyone holding the game lock
// or the engine's frame-build lock took it before these.
#pragma once

#include <mutex>

namespace Vistra::Particles {

// The manager's containers: loading, placing, adding, releasing, the
// refresh of dynamic values and the first part of a simulation pass.
extern std::recursive_mutex g_csParticles;
// The stepping of instances and what the carrier side reads or writes of
// them: the second part of a simulation pass, a reload, transforms, stops.
extern std::recursive_mutex g_csParticleRender;

using ParticleGuard = std::lock_guard<std::recursive_mutex>;

} // namespace Vistra::Particles
