// The particle functions of the scripts: ParticlesReload, ParticlePlace,
// PlaceParticles (a carrier object), GetParticleDetail, SetParticleDetail
// and ParticlesDoExist. Script thread, under the global game lock.
#pragma once

struct lua_State;

namespace Vistra::Particles {

void RegisterLuaFunctions(lua_State* L);

} // namespace Vistra::Particles
