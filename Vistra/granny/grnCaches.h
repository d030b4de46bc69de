// Meshes and animations found by name. The packed registries hold what the
// packed files hold, keyed by interned names (lookups lower-case the name
// first); the caches load single model files on demand, keyed by the exact
// name. Neither has a lock: entity render data and precaching use them from
// one thread at a time. This file also starts and stops the model part of
// the renderer and prints the model runtime's statistics.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStats.h"
#include "Vistra/granny/grnRenderAnim.h"
#include "Vistra/render/reResCache.h"

namespace Vistra {

class IVBManager;
class IIBManager;

class MeshCache : public ResCache<IMesh>
{
};

class GrannyMeshCache final : public MeshCache
{
public:
  GrannyMeshCache(uint32_t uFlags, int32_t nInstances) : m_uFlags(uFlags), m_nInstances(nInstances) {}
  ~GrannyMeshCache() override { Clear(); }
  // Loads the model file and links its depth companion when there is one.
  bool Load(const char* pName, Corvel::RCPtr<IMesh>& out, int32_t nParam1, int32_t nParam2) override;

private:
  uint32_t m_uFlags;    // mesh load flags
  int32_t m_nInstances;
};

class RenderAnimCache : public ResCache<IRenderAnim>
{
};

class GrannyAnimCache final : public RenderAnimCache
{
public:
  ~GrannyAnimCache() override { Clear(); }
  bool Load(const char* pName, Corvel::RCPtr<IRenderAnim>& out, int32_t nParam1, int32_t nParam2) override;
};

// Keyed by the interned name's text pointer.
using PackedMeshMap = std::unordered_map<const char*, Corvel::RCPtr<IMesh>>;
using PackedAnimMap = std::unordered_map<const char*, Corvel::RCPtr<IRenderAnim>>;
extern PackedMeshMap g_PackedMeshes;
extern PackedAnimMap g_PackedRenderAnims;

// Lower-cases the name and looks it up; false (out unchanged) when absent.
bool FindPackedMesh(const char* pName, Corvel::RCPtr<IMesh>& out);
bool FindPackedRenderAnim(const char* pName, Corvel::RCPtr<IRenderAnim>& out);
IMesh* GetPackedMesh(const char* pName);
IRenderAnim* GetPackedRenderAnim(const char* pName);

// Release through the cache: the entry goes with its last outside holder.
void ReleaseMesh(Corvel::RCPtr<IMesh>& ref);
void ReleaseRenderAnim(Corvel::RCPtr<IRenderAnim>& ref);
// In the packed registry, or (exactly as written) in the cache.
bool IsMeshAvailable(const char* pName);
bool IsRenderAnimAvailable(const char* pName);

GrannyMeshCache* GetMeshCache();
GrannyAnimCache* GetAnimCache();

class GrannyStatsSender final : public Corvel::StatsSender
{
public:
  GrannyStatsSender() : StatsSender(950) {}
  uint32_t PrintStats(float fElapsed, uint32_t uFrames, int32_t nLevel, char* pBuffer, uint32_t uSize) override;
};

// Keeps the pools, makes the caches and the statistics sender and the
// vertex declarations (on the wrappers' device, when there is one).
void InitGrannyCaches(IVBManager* pVertexPool, IIBManager* pIndexPool, uint32_t uUnused);
// The reverse; entries still held are reported; the packed files are cleared.
void DoneGrannyCaches();

} // namespace Vistra
