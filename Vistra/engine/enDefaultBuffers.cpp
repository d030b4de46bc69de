// Vertex and index buffers made in the default pool, logged on request and
// reported with their size when the device refuses them.
#include "Vistra/engine/enFrameWork.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The default pool's bookkeeping before a creation: the log line and the eviction.
void BeforeDefaultCreate(const char* pKind, const char* pFile, int32_t nLine, uint32_t uPool)
{
  // The other pools need neither the log line nor the eviction.
  if (uPool != D3DPOOL_DEFAULT)
    return;
  if (Pelgin::Var::vistra::ReportDefaultPool != 0)
    CR_PRINT(Corvel::g_chVistra, "%s(%d): creating DEFAULT %s buffer", pFile, nLine, pKind);
  // Runs before the creation so that the room freed is there for the new buffer; without a current
  // device it is skipped.
  if (Pelgin::Var::vistra::EvictManagedAtCreate != 0)
    if (RenderDevice* pDevice = RenderDevice::GetCurrent())
      pDevice->EvictManagedResources();
}

} // namespace

// Matches whole values, not single bits: 0x208 is 0x200 and 0x8 together, and a combination not
// listed gives an empty name.
const char* GetUsageName(uint32_t uUsage)
{
  switch (uUsage) {
  case 0x8: return "WRITEONLY";
  case 0x200: return "DYNAMIC";
  case 0x208: return "DYNAMIC+WRITEONLY";
  default: return "";
  }
}

const char* GetPoolName(uint32_t uPool)
{
  switch (uPool) {
  case 0: return "DEFAULT";
  case 1: return "MANAGED";
  case 2: return "SYSTEMMEM";
  default: return "UNKNOWN POOL";
  }
}

// Fills out only on success; after a failure it still holds whatever it held before.
bool CreateDefaultVertexBuffer(VertexBuffer& out, uint32_t uCount, uint32_t uStride, uint32_t uUsage,
                               const char* pFile, int32_t nLine, uint32_t uPool)
{
  BeforeDefaultCreate("vertex", pFile, nLine, uPool);
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  uint32_t uBytes = uCount * uStride;
  // A missing device becomes an ordinary failure, so it is logged and flagged like a refusal.
  HRESULT hr = pDevice ? pDevice->CreateVertexBuffer(uBytes, uUsage, 0, D3DPOOL(uPool), &pBuffer, nullptr)
                       : D3DERR_INVALIDCALL;
  if (hr != S_OK || !pBuffer) {
    // The call can report S_OK and still give no buffer, so a zero code is replaced before
    // logging. Sizes are cut to whole Kb: 1000 bytes prints as 0.
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", pFile, nLine,
                GetPoolName(uPool), GetUsageName(uUsage), uBytes / 1024);
    RenderDevice::SetResourceFailure();
    return false;
  }
  out.Attach(pBuffer, 0, uCount, uStride);
  // Drops the reference from the creation, so out must hold its own from Attach on.
  pBuffer->Release();
  return true;
}

bool CreateDefaultIndexBuffer(IndexBuffer& out, uint32_t uUsage, const char* pFile, int32_t nLine, uint32_t uPool,
                              uint32_t uCount)
{
  BeforeDefaultCreate("index", pFile, nLine, uPool);
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  IDirect3DIndexBuffer9* pBuffer = nullptr;
  // Indices are 16 bits wide, two bytes each.
  HRESULT hr = pDevice ? pDevice->CreateIndexBuffer(uCount * 2, uUsage, D3DFMT_INDEX16, D3DPOOL(uPool), &pBuffer,
                                                    nullptr)
                       : D3DERR_INVALIDCALL;
  if (hr != S_OK || !pBuffer) {
    // Dividing by 512 equals two bytes each over 1024: 3000 indices print as 5 Kb.
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", pFile, nLine,
                GetPoolName(uPool), GetUsageName(uUsage), uCount / 512);
    RenderDevice::SetResourceFailure();
    return false;
  }
  out.Attach(pBuffer, 0, uCount);
  pBuffer->Release();
  return true;
}

} // namespace Vistra
