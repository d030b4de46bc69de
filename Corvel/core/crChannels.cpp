// The engine's debug channels. They are constant data: printing on one works
// even from another module's static initialiser.
#include "Corvel/core/crChannels.h"

namespace Corvel {

namespace {
// Defines the debug channel objects that the whole engine shares and lists their addresses in one
// table. Each channel is built at compile time from its printed name, a number and this common
// entry argument, so no start-up code has to run before it is used. GetChannelCatalogue hands out
// the table without copying it; the channels and the table live as long as the process.
constexpr DebugChannel::CatalogueEntry kEntry;
} // namespace

// constinit makes the compiler reject a channel whose constructor can't be evaluated at compile
// time. Without it such a channel would quietly be initialised at run time, and another module's
// static initialiser could print on it too early. The objects themselves stay writable.
constinit DebugChannel g_chAssert("Assert", 5, kEntry);
constinit DebugChannel g_chDebug("Debug", 5, kEntry);
constinit DebugChannel g_chSystem("System", 5, kEntry);
constinit DebugChannel g_chVersion("Version", 5, kEntry);
constinit DebugChannel g_chFsPool("fsPool", 5, kEntry);
constinit DebugChannel g_chMemDbgAlloc("memDbgAlloc", 5, kEntry);
constinit DebugChannel g_chAllocStats("AllocStats", 5, kEntry);
constinit DebugChannel g_chSnd("snd", 0x0FFFFFFF, kEntry);
constinit DebugChannel g_chLocCat("LocCat", 5, kEntry);
constinit DebugChannel g_chCore("Core", 1, kEntry);
constinit DebugChannel g_chDX9("DX9", 5, kEntry);
constinit DebugChannel g_chVistra("VISTRA", 5, kEntry);
constinit DebugChannel g_chCreateRT("CreateRT", 5, kEntry);
constinit DebugChannel g_chRender("render", 5, kEntry);
constinit DebugChannel g_chEntityPrecacheDbg("EntityPrecacheDbg", 0x0FFFFFFF, kEntry);
constinit DebugChannel g_chGameRenderObjectDbg("GameRenderObjectDbg", 0x0FFFFFFF, kEntry);
constinit DebugChannel g_chParticleManager("ParticleManager", 5, kEntry);
constinit DebugChannel g_chAtlasManager("AtlasManager", 5, kEntry);
constinit DebugChannel g_chDbgDTMCat("dbgDTMCat", 2, kEntry);
constinit DebugChannel g_chVistra_Shader("VISTRA_Shader", 5, kEntry);
constinit DebugChannel g_chGrAnim("GrAnim", 0x0FFFFFFF, kEntry);
constinit DebugChannel g_chGrMesh("GrMesh", 0x0FFFFFFF, kEntry);
constinit DebugChannel g_chGrRObj("GrRObj", 5, kEntry);
constinit DebugChannel g_chGrVF("GrVF", 0x0FFFFFFF, kEntry);
constinit DebugChannel g_chClasses("Classes", 1, kEntry);
constinit DebugChannel g_chPelgin_Entity("PELGIN_Entity", 0x0FFFFFFF, kEntry);
constinit DebugChannel g_chHandle("Handle", 1, kEntry);
constinit DebugChannel g_chGO("GO", 0x0FFFFFFF, kEntry);
constinit DebugChannel g_chSetStateDbg("SetStateDbg", 0x0FFFFFFF, kEntry);
constinit DebugChannel g_chRealm("realm", 5, kEntry);
constinit DebugChannel g_chPFStats("PFStats", 1, kEntry);
constinit DebugChannel g_chLuaGO("LuaGO", 3, kEntry);
constinit DebugChannel g_chConsoleInput("ConsoleInput", 5, kEntry);
constinit DebugChannel g_chConsole("Console", 5, kEntry);
constinit DebugChannel g_chConstruction("Construction", 0x0FFFFFFF, kEntry);

std::span<DebugChannel* const> GetChannelCatalogue()
{
  // Kept by hand in the order of the definitions above. A new channel needs its definition, its
  // extern declaration in the header and a line here; without the line it still exists but is
  // missing from the catalogue.
  static DebugChannel* const s_Catalogue[] = {
    &g_chAssert,
    &g_chDebug,
    &g_chSystem,
    &g_chVersion,
    &g_chFsPool,
    &g_chMemDbgAlloc,
    &g_chAllocStats,
    &g_chSnd,
    &g_chLocCat,
    &g_chCore,
    &g_chDX9,
    &g_chVistra,
    &g_chCreateRT,
    &g_chRender,
    &g_chEntityPrecacheDbg,
    &g_chGameRenderObjectDbg,
    &g_chParticleManager,
    &g_chAtlasManager,
    &g_chDbgDTMCat,
    &g_chVistra_Shader,
    &g_chGrAnim,
    &g_chGrMesh,
    &g_chGrRObj,
    &g_chGrVF,
    &g_chClasses,
    &g_chPelgin_Entity,
    &g_chHandle,
    &g_chGO,
    &g_chSetStateDbg,
    &g_chRealm,
    &g_chPFStats,
    &g_chLuaGO,
    &g_chConsoleInput,
    &g_chConsole,
    &g_chConstruction,
  };
  // The span takes its length from the array, so there is no count to update.
  return s_Catalogue;
}

} // namespace Corvel
