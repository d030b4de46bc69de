// The packed registries, the mesh and animation caches and the statistics.
#include "Vistra/granny/grnCaches.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnBinaryPack.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/vmdl/vmdlStats.h"

namespace Vistra {

// The pointer keys are compared by address, not by text, so both filling and lookup must go
// through the interned store. GrannyBinaryPack fills and empties both maps.
PackedMeshMap g_PackedMeshes;
PackedAnimMap g_PackedRenderAnims;

namespace {

// All three exist only between InitGrannyCaches and DoneGrannyCaches, so the functions here check
// the caches for null before using them.
std::unique_ptr<GrannyMeshCache> s_pMeshCache;
std::unique_ptr<GrannyAnimCache> s_pAnimCache;
std::unique_ptr<GrannyStatsSender> s_pGrannyStats;

// The interned lower-case form of the name, or null when nothing was ever
// interned under it (and so nothing registered).
const char* InternedLower(const char* pName)
{
  // "Varnetide/A" becomes "varnetide/a"; a null name is treated as an empty one.
  std::string lower(pName ? pName : "");
  for (char& c : lower)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return Corvel::StrID::GetStore().Find(lower.c_str());
}

// Serves both registries. A null key skips the search, and out is assigned only on a hit.
template <class Map, class T>
bool FindPacked(Map& map, const char* pName, Corvel::RCPtr<T>& out)
{
  const char* pKey = InternedLower(pName);
  auto it = pKey ? map.find(pKey) : map.end();
  if (it == map.end())
    return false;
  out = it->second;
  return true;
}

// Gives an empty pointer both for a missing file and for one that cannot be opened, so callers
// need a single check.
Corvel::RCPtr<Corvel::IBlock> OpenModelFile(const char* pName)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  if (!Corvel::FS::Exists(pName))
    return block;
  if (Corvel::FS::Open(block, pName, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    block.Reset();
  return block;
}

} // namespace

// out is emptied first, so a failed load leaves it null. The two number parameters are not used.
bool GrannyMeshCache::Load(const char* pName, Corvel::RCPtr<IMesh>& out, int32_t, int32_t)
{
  out.Reset();
  Corvel::RCPtr<Corvel::IBlock> block = OpenModelFile(pName);
  if (!block)
    return false;
  Corvel::RCPtr<GrannyMesh> mesh(new GrannyMesh);
  if (!mesh->LoadFromBlock(std::move(block), pName, m_uFlags, m_nInstances))
    return false;
  out = mesh.Get();
  char depth[GrannyMesh::kDepthNameBuffer];
  Corvel::RCPtr<IMesh> companion;
  // The depth companion is fetched through this same cache under its own name. A mesh without one
  // still counts as loaded.
  if (GrannyMesh::MakeDepthName(pName, depth) && Get(depth, companion))
    mesh->SetDepthMesh(companion);  // the cache keeps the companion alive
  return true;
}

// Works like the mesh load but has no companion to look for.
bool GrannyAnimCache::Load(const char* pName, Corvel::RCPtr<IRenderAnim>& out, int32_t, int32_t)
{
  out.Reset();
  Corvel::RCPtr<Corvel::IBlock> block = OpenModelFile(pName);
  if (!block)
    return false;
  Corvel::RCPtr<GrannyAnim> anim(new GrannyAnim);
  if (!anim->LoadFromBlock(std::move(block), pName))
    return false;
  out = anim.Get();
  return true;
}

bool FindPackedMesh(const char* pName, Corvel::RCPtr<IMesh>& out) { return FindPacked(g_PackedMeshes, pName, out); }

bool FindPackedRenderAnim(const char* pName, Corvel::RCPtr<IRenderAnim>& out)
{
  return FindPacked(g_PackedRenderAnims, pName, out);
}

// The raw pointer is good only as long as the registry holds the entry, so it must not be kept
// across GrannyBinaryPack::Clear. A name not found gives null.
IMesh* GetPackedMesh(const char* pName)
{
  Corvel::RCPtr<IMesh> p;
  return FindPackedMesh(pName, p) ? p.Get() : nullptr;  // the registry keeps it alive
}

IRenderAnim* GetPackedRenderAnim(const char* pName)
{
  Corvel::RCPtr<IRenderAnim> p;
  return FindPackedRenderAnim(pName, p) ? p.Get() : nullptr;
}

// Without a cache the reference is left as it is.
void ReleaseMesh(Corvel::RCPtr<IMesh>& ref)
{
  if (s_pMeshCache)
    s_pMeshCache->Release(ref);
}

void ReleaseRenderAnim(Corvel::RCPtr<IRenderAnim>& ref)
{
  if (s_pAnimCache)
    s_pAnimCache->Release(ref);
}

// The packed registry is asked first, and the cache only when that has no such name.
bool IsMeshAvailable(const char* pName)
{
  Corvel::RCPtr<IMesh> p;
  return FindPackedMesh(pName, p) || (s_pMeshCache && s_pMeshCache->Contains(pName));
}

bool IsRenderAnimAvailable(const char* pName)
{
  Corvel::RCPtr<IRenderAnim> p;
  return FindPackedRenderAnim(pName, p) || (s_pAnimCache && s_pAnimCache->Contains(pName));
}

// Null before InitGrannyCaches and after DoneGrannyCaches.
GrannyMeshCache* GetMeshCache() { return s_pMeshCache.get(); }
GrannyAnimCache* GetAnimCache() { return s_pAnimCache.get(); }

// Writes two lines of text and returns the bytes used; a level of 0 or below, or a buffer of size
// 0, writes nothing.
uint32_t GrannyStatsSender::PrintStats(float, uint32_t, int32_t nLevel, char* pBuffer, uint32_t uSize)
{
  if (nLevel <= 0 || uSize == 0)
    return 0;
  vmdl::RuntimeStats st = vmdl::CaptureStats();
  uint32_t n = FormatStats(pBuffer, uSize, "Granny: %d allocs, %d KB\n", int(st.Allocations), int(st.Bytes / 1024));
  // Stops when the first line has used up the buffer, since uSize - n would otherwise be 0 or wrap
  // to a huge size. With 100 bytes and a first line of 30, the second gets 70.
  if (n >= uSize)
    return uSize;
  return n + FormatStats(pBuffer + n, uSize - n, "Granny: %d inst, %d max inst/model, %d bones, %d max bones/model\n",
                         int(st.ModelInstances), int(st.MostInstancesOfOneModel), int(st.Bones),
                         int(st.MostBonesOfOneModel));
}

void InitGrannyCaches(IVBManager* pVertexPool, IIBManager* pIndexPool, uint32_t)
{
  SetMeshBufferPools(pVertexPool, pIndexPool);
  s_pAnimCache = std::make_unique<GrannyAnimCache>();
  s_pMeshCache = std::make_unique<GrannyMeshCache>(emlKeepCopy | emlCreateBuffers, 1);
  s_pGrannyStats = std::make_unique<GrannyStatsSender>();
  // Without a device the caches are still made, but the vertex declarations are not.
  if (vd3d::IDirect3DDevice9* pDevice = VertexBuffer::GetDevice())
    GrannyVF_Init(pDevice);
}

// The pools are withdrawn last, after the caches and the packed registries have let go of their
// meshes.
void DoneGrannyCaches()
{
  GrannyVF_Done();
  s_pGrannyStats.reset();
  s_pMeshCache.reset();
  s_pAnimCache.reset();
  GrannyBinaryPack::Clear();
  SetMeshBufferPools(nullptr, nullptr);
}

} // namespace Vistra
