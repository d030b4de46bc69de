// The two locks of the particle system, both re-entrant. Order: the particle
// render lock before the particle lock (only a reload nests them); the
// global game lock, when held, comes before either.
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
