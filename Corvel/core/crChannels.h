// The engine's debug channels: one catalogue, so every module prints on the
// same objects and the list order is the same in every build.
#pragma once

#include <span>

#include "Corvel/core/crDebug.h"

namespace Corvel {

extern DebugChannel g_chAssert;  // "Assert"
extern DebugChannel g_chDebug;  // "Debug"
extern DebugChannel g_chSystem;  // "System"
extern DebugChannel g_chVersion;  // "Version"
extern DebugChannel g_chFsPool;  // "fsPool"
extern DebugChannel g_chMemDbgAlloc;  // "memDbgAlloc"
extern DebugChannel g_chAllocStats;  // "AllocStats"
extern DebugChannel g_chSnd;  // "snd"
extern DebugChannel g_chLocCat;  // "LocCat"
extern DebugChannel g_chCore;  // "Core"
extern DebugChannel g_chDX9;  // "DX9"
extern DebugChannel g_chVistra;  // "VISTRA"
extern DebugChannel g_chCreateRT;  // "CreateRT"
extern DebugChannel g_chRender;  // "render"
extern DebugChannel g_chEntityPrecacheDbg;  // "EntityPrecacheDbg"
extern DebugChannel g_chGameRenderObjectDbg;  // "GameRenderObjectDbg"
extern DebugChannel g_chParticleManager;  // "ParticleManager"
extern DebugChannel g_chAtlasManager;  // "AtlasManager"
extern DebugChannel g_chDbgDTMCat;  // "dbgDTMCat"
extern DebugChannel g_chVistra_Shader;  // "VISTRA_Shader"
extern DebugChannel g_chGrAnim;  // "GrAnim"
extern DebugChannel g_chGrMesh;  // "GrMesh"
extern DebugChannel g_chGrRObj;  // "GrRObj"
extern DebugChannel g_chGrVF;  // "GrVF"
extern DebugChannel g_chClasses;  // "Classes"
extern DebugChannel g_chPelgin_Entity;  // "PELGIN_Entity"
extern DebugChannel g_chHandle;  // "Handle"
extern DebugChannel g_chGO;  // "GO"
extern DebugChannel g_chSetStateDbg;  // "SetStateDbg"
extern DebugChannel g_chRealm;  // "realm"
extern DebugChannel g_chPFStats;  // "PFStats"
extern DebugChannel g_chLuaGO;  // "LuaGO"
extern DebugChannel g_chConsoleInput;  // "ConsoleInput"
extern DebugChannel g_chConsole;  // "Console"
extern DebugChannel g_chConstruction;  // "Construction"

// Every catalogue channel in declaration order (the list links them newest
// first, so the last entry heads it).
std::span<DebugChannel* const> GetChannelCatalogue();

} // namespace Corvel
