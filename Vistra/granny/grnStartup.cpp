// Starting and stopping the model part of the renderer.
#include "Vistra/granny/grnStartup.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/granny/grnBinaryPack.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnObjectPool.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/render/reBufferLists.h"

namespace Vistra {

namespace {

// Brings up the mesh buffer pools, the caches, the root motion hook and the packed assets, and
// takes them down again. The vertex pool pointer doubles as the started flag, so a second start or
// a stop without a start does nothing. The caches are given the pools at start, so stopping
// finishes the caches before the pools are deleted.
VertexBufferChunkedList* s_pMeshVertexPool = nullptr;
IndexBufferChunkedList* s_pMeshIndexPool = nullptr;
bool s_bSetBufferDevice = false;  // the wrappers' device was ours to set

} // namespace

void StartGrannyAssets(vd3d::IDirect3DDevice9* pDevice, const char* pMainFolder)
{
  if (s_pMeshVertexPool)
    return;
  // A device that is already set stays in place, and the flag is raised only on this path, so
  // stopping clears the wrappers' device only when it was set here.
  if (!VertexBuffer::GetDevice() && pDevice) {
    VertexBuffer::SetDevice(pDevice);
    IndexBuffer::SetDevice(pDevice);
    s_bSetBufferDevice = true;
  }
  s_pMeshVertexPool = VertexBufferChunkedList::Create();
  s_pMeshIndexPool = IndexBufferChunkedList::Create();
  InitGrannyCaches(s_pMeshVertexPool, s_pMeshIndexPool, 0);
  InstallStateRootMotion(true);
  GrannyBinaryPack::LoadPackedAssets(pMainFolder);
  LogGrannyStats();
}

void StopGrannyAssets()
{
  if (!s_pMeshVertexPool)
    return;
  // Render data holds counted references to meshes and animations, so it goes while the caches and
  // pools still exist.
  ReleaseAllStateRenderData();
  InstallStateRootMotion(false);
  DoneGrannyCaches();
  s_pMeshVertexPool->ReleaseAll();
  s_pMeshIndexPool->ReleaseAll();
  delete s_pMeshVertexPool;
  delete s_pMeshIndexPool;
  s_pMeshVertexPool = nullptr;
  s_pMeshIndexPool = nullptr;
  GrannyObjectPool::ReleaseIfUnused();
  if (s_bSetBufferDevice) {
    VertexBuffer::SetDevice(nullptr);
    IndexBuffer::SetDevice(nullptr);
    s_bSetBufferDevice = false;
  }
}

void LogGrannyStats()
{
  GrannyStatsSender sender;
  char text[512];
  uint32_t n = sender.PrintStats(0, 0, 1, text, sizeof text);
  if (n > 0 && n < sizeof text)
    CR_PRINT(Corvel::g_chDebug, "%s", text);
}

} // namespace Vistra
