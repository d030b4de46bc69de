// The trail system's shared buffers, declaration and shader, and the slots
// of its one vertex buffer.
#include "Vistra/particles/parTrail.h"

#include <algorithm>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Creates and owns the GPU resources that trails share and hands out places in the vertex buffer.
// Init sizes everything from the script variables and builds one index buffer per ribbon width;
// the getters then expose the results, and Done releases them. All state sits in one static struct
// whose count doubles as the life-cycle flag: -1 lets Init run, while 0 or more makes it return at
// once. The layout here must match TrailVertex: 12 bytes of position, then two shorts at offset
// 12.
const D3DVERTEXELEMENT9 kTrailElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END()};

struct TrailSystem
{
  int32_t nCount = -1;
  int32_t nLength = 2;
  std::vector<uint8_t> slots;
  VertexBuffer vertices{"Trails"};
  // Indexed directly by ribbon width, so entries 0 and 1 stay empty.
  IndexBuffer indices[kTrailMaxSpots + 1];
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  Corvel::RCPtr<Shader> pShader;
  IDirect3DDevice9* pDevice = nullptr;
};

TrailSystem& System()
{
  static TrailSystem s;
  return s;
}

void CreateVertices(TrailSystem& t)
{
  // Each slot has room for the widest ribbon, eight points per row, whatever width its trail uses.
  // With 10 trails of 32 rows that is 2560 vertices, or 40960 bytes.
  uint32_t uVertices = uint32_t(t.nCount) * uint32_t(t.nLength) * 8u;
  uint32_t uBytes = uVertices * uint32_t(sizeof(TrailVertex));
  IDirect3DVertexBuffer9* pVB = nullptr;
  HRESULT hr = t.pDevice->CreateVertexBuffer(uBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pVB, nullptr);
  if (hr != S_OK || !pVB) {
    // A success code with a null buffer is logged as an invalid call, so the log never shows
    // success for a failure.
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reTrail",
                __LINE__, "MANAGED", "WRITEONLY", uBytes / 1024);
    RenderDevice::SetResourceFailure();
    return;
  }
  t.vertices.Attach(pVB, 0, uVertices, sizeof(TrailVertex));
  pVB->Release();
}

} // namespace

namespace Trails {

void FillIndices(uint16_t* pOut, int32_t nLength, int32_t nWidth)
{
  // Runs over 2L - 2 bands of quads, so the ring appears almost twice and a draw can cross its end
  // without splitting. With 4 rows of 3 points, band 3 joins row 3 to row 0, and the 6 bands of 2
  // quads make 72 indices.
  for (int32_t j = 0; j <= 2 * nLength - 3; ++j) {
    int32_t c = (j % nLength) * nWidth, n = ((j + 1) % nLength) * nWidth;
    for (int32_t i = 0; i + 1 < nWidth; ++i) {
      const uint16_t quad[6] = {uint16_t(c + i), uint16_t(c + i + 1), uint16_t(n + i + 1),
                                uint16_t(c + i), uint16_t(n + i + 1), uint16_t(n + i)};
      std::copy_n(quad, 6, pOut);
      pOut += 6;
    }
  }
}

void Init(IDirect3DDevice9* pDevice, IShaderCache* pCache)
{
  TrailSystem& t = System();
  if (t.nCount >= 0)
    return;
  // A negative setting counts as 0, which leaves trails disabled with no slots to take.
  t.nCount = std::max<int32_t>(0, Pelgin::Var::vistra::MaxTrails);
  if (t.nCount == 0)
    return;
  // Indices are 16 bits: a ring's eight points by its rows must stay below 65536.
  t.nLength = std::clamp<int32_t>(Pelgin::Var::vistra::MaxTrailLength, 2, 8191);
  t.slots.assign(size_t(t.nCount), 0);
  t.pDevice = pDevice;
  if (pDevice) {
    CreateVertices(t);
    pDevice->CreateVertexDeclaration(kTrailElements, &t.pDecl);
  }
  if (pCache)
    pCache->GetShader(t.pShader, Corvel::StrID("shaders/vistra/trail.fx"), ShaderKey(), true);
  for (int32_t w = 2; w <= kTrailMaxSpots; ++w)
    CreateIndexBuffer(w);
}

void CreateIndexBuffer(int32_t nWidth)
{
  TrailSystem& t = System();
  // Skips widths already built, and does nothing without a device.
  if (nWidth < 2 || nWidth > kTrailMaxSpots || !t.pDevice || t.indices[nWidth].GetDeviceBuffer())
    return;
  uint32_t uCount = 12u * uint32_t(t.nLength - 1) * uint32_t(nWidth - 1);
  IDirect3DIndexBuffer9* pIB = nullptr;
  HRESULT hr =
      t.pDevice->CreateIndexBuffer(uCount * 2u, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIB, nullptr);
  if (hr != S_OK || !pIB) {
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "reTrail",
                __LINE__, "MANAGED", "WRITEONLY", uCount * 2u / 1024);
    RenderDevice::SetResourceFailure();
    return;
  }
  IndexBuffer& ib = t.indices[nWidth];
  ib.Attach(pIB, 0, uCount);
  // Gives up the reference from creation; from here the buffer is reached through the wrapper.
  pIB->Release();
  auto* p = static_cast<uint16_t*>(ib.Lock(0, uCount, 0));
  if (!p) {
    CR_PRINT(Corvel::g_chDebug, "IndexBuffer lock failed");
    return;
  }
  FillIndices(p, t.nLength, nWidth);
  ib.Unlock();
}

void Done()
{
  TrailSystem& t = System();
  t.pShader = nullptr;
  t.vertices.Release();
  for (IndexBuffer& ib : t.indices)
    ib.Release();
  if (t.pDecl)
    t.pDecl->Release();
  t.pDecl = nullptr;
  t.pDevice = nullptr;
  // Zero, not -1, so a later Init does nothing unless ResetForTests has run.
  t.nCount = 0;
  t.slots.clear();
}

int32_t GetCount() { return System().nCount; }
int32_t GetLength() { return System().nLength; }

IndexBuffer* GetIndexBuffer(int32_t nWidth)
{
  return nWidth >= 2 && nWidth <= kTrailMaxSpots ? &System().indices[nWidth] : nullptr;
}

VertexBuffer& GetVertexBuffer() { return System().vertices; }
IDirect3DVertexDeclaration9* GetDeclaration() { return System().pDecl; }
Shader* GetShader() { return System().pShader.Get(); }

// Test start-ups reset the system to "not started".
void ResetForTests()
{
  Done();
  System().nCount = -1;
}

int32_t TakeSlot()
{
  std::vector<uint8_t>& slots = System().slots;
  // Takes the lowest free slot; an empty list, as when trails are disabled, yields -1.
  auto it = std::find(slots.begin(), slots.end(), 0);
  if (it == slots.end())
    return -1;
  *it = 1;
  return int32_t(it - slots.begin());
}

void FreeSlot(int32_t nSlot)
{
  std::vector<uint8_t>& slots = System().slots;
  // Out-of-range numbers are ignored, including the -1 of a failed TakeSlot and slots freed after
  // Done.
  if (nSlot >= 0 && size_t(nSlot) < slots.size())
    slots[size_t(nSlot)] = 0;
}

} // namespace Trails

} // namespace Vistra
