// Vertex and index buffers, the four streams with their frequencies, and
// the draws that read them: the checks every back end shares.
#include "Vistra/device/vdCoreDevice.h"

#include <utility>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/vdBuffers.h"

namespace Vistra::vd3d {

namespace {

// The two bits that say what kind of data a stream holds; the remaining bits of a frequency
// setting are its count.
constexpr DWORD kFreqFlags = D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA;

// The pool comparison relies on D3D9's order DEFAULT, MANAGED, SYSTEMMEM, SCRATCH, so it turns
// away SCRATCH. DYNAMIC is refused together with MANAGED, as in D3D9.
bool ValidBufferCreate(UINT uLength, DWORD uUsage, D3DPOOL pool)
{
  return uLength != 0 && (uUsage & ~(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC)) == 0 && pool <= D3DPOOL_SYSTEMMEM &&
         !((uUsage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED);
}

} // namespace

HRESULT CoreDevice::CreateVertexBuffer(UINT uLength, DWORD uUsage, DWORD uFVF, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** ppBuffer, void*)
{
  AssertRenderThread();
  if (!ppBuffer)
    return D3DERR_INVALIDCALL;
  *ppBuffer = nullptr;
  if (!ValidBufferCreate(uLength, uUsage, pool))
    return D3DERR_INVALIDCALL;
  // Only the default pool counts as video memory. The budget is asked before the object exists, so
  // a refusal returns with *ppBuffer null and nothing to undo.
  if (pool == D3DPOOL_DEFAULT) {
    if (HRESULT hr = ChargeBudget(uLength); FAILED(hr))
      return hr;
  }
  auto* pBuffer = new DeviceVertexBuffer(*this, uLength, uUsage, uFVF, pool);
  Register(*pBuffer);
  *ppBuffer = pBuffer;
  return S_OK;
}

HRESULT CoreDevice::CreateIndexBuffer(UINT uLength, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** ppBuffer, void*)
{
  AssertRenderThread();
  if (!ppBuffer)
    return D3DERR_INVALIDCALL;
  *ppBuffer = nullptr;
  // Only 16-bit indices get in, and the range check in DrawIndexedPrimitive depends on that: it
  // takes two bytes per index.
  if (format != D3DFMT_INDEX16 || !ValidBufferCreate(uLength, uUsage, pool))
    return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_DEFAULT) {
    if (HRESULT hr = ChargeBudget(uLength); FAILED(hr))
      return hr;
  }
  auto* pBuffer = new DeviceIndexBuffer(*this, uLength, uUsage, pool);
  Register(*pBuffer);
  *ppBuffer = pBuffer;
  return S_OK;
}

HRESULT CoreDevice::SetStreamSource(UINT uStream, IDirect3DVertexBuffer9* pBuffer, UINT uOffset, UINT uStride)
{
  AssertRenderThread();
  auto* p = static_cast<DeviceVertexBuffer*>(pBuffer);
  // An offset equal to the length is accepted here; DrawPrimitive's own range check then refuses a
  // draw, since even one vertex would pass the end.
  if (uStream >= kStreamCount || (p && uOffset > p->Length()))
    return D3DERR_INVALIDCALL;
  StreamSource& stream = m_pState->streams[uStream];
  // The new buffer is bound before the old one is unbound. If both are the same buffer, the other
  // order could take its counts to zero and destroy it while it is being set.
  if (p)
    p->Bind();
  DeviceVertexBuffer* pOld = stream.pBuffer;
  // A null buffer empties the slot, offset and stride included. The slot is rewritten before
  // Unbind, so the state never points at a buffer that Unbind may destroy.
  stream = {p, p ? uOffset : 0, p ? uStride : 0};
  if (pOld)
    pOld->Unbind();
  return S_OK;
}

HRESULT CoreDevice::GetStreamSource(UINT uStream, IDirect3DVertexBuffer9** ppBuffer, UINT* pOffset, UINT* pStride)
{
  if (uStream >= kStreamCount || !ppBuffer || !pOffset || !pStride)
    return D3DERR_INVALIDCALL;
  const StreamSource& stream = m_pState->streams[uStream];
  *ppBuffer = stream.pBuffer;
  // The caller receives a reference of its own to release; an empty stream yields null and adds
  // none.
  if (stream.pBuffer)
    stream.pBuffer->AddRef();
  *pOffset = stream.uOffset;
  *pStride = stream.uStride;
  return S_OK;
}

// A setting names one kind of data with a count above 0, or is a plain 1.
HRESULT CoreDevice::SetStreamSourceFreq(UINT uStream, UINT uSetting)
{
  AssertRenderThread();
  // A bare flag has count 0 and is refused, so no setting made here can lead DrawIndexedPrimitive
  // to zero instances.
  if (uStream >= kStreamCount || (uSetting & kFreqFlags) == kFreqFlags || (uSetting & ~kFreqFlags) == 0)
    return D3DERR_INVALIDCALL;
  m_pState->streamFreq[uStream] = uSetting;
  return S_OK;
}

HRESULT CoreDevice::GetStreamSourceFreq(UINT uStream, UINT* pSetting)
{
  if (uStream >= kStreamCount || !pSetting)
    return D3DERR_INVALIDCALL;
  *pSetting = m_pState->streamFreq[uStream];
  return S_OK;
}

HRESULT CoreDevice::SetIndices(IDirect3DIndexBuffer9* pIndices)
{
  AssertRenderThread();
  auto* p = static_cast<DeviceIndexBuffer*>(pIndices);
  if (p)
    p->Bind();
  // Same order as in SetStreamSource: bind, swap, then unbind, so that setting the current buffer
  // again keeps it alive.
  DeviceIndexBuffer* pOld = std::exchange(m_pState->pIndices, p);
  if (pOld)
    pOld->Unbind();
  return S_OK;
}

HRESULT CoreDevice::GetIndices(IDirect3DIndexBuffer9** ppIndices)
{
  if (!ppIndices)
    return D3DERR_INVALIDCALL;
  *ppIndices = m_pState->pIndices;
  if (*ppIndices)
    (*ppIndices)->AddRef();
  return S_OK;
}

// INVALIDCALL for a draw without a vertex format, stream 0 or (indexed)
// indices; S_FALSE for one the lost device drops; S_OK to draw.
HRESULT CoreDevice::CheckStreamDraw(D3DPRIMITIVETYPE type, UINT uPrimitives, bool bIndexed)
{
  const DeviceState& s = *m_pState;
  // Arguments are checked before the loss, so a malformed draw fails alike on a lost device. Only
  // stream 0 is required.
  if (uPrimitives == 0 || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || (!s.pDecl && s.uFVF == 0) ||
      !s.streams[0].pBuffer || s.streams[0].uStride == 0 || (bIndexed && !s.pIndices))
    return D3DERR_INVALIDCALL;
  if (m_Loss.IsLost()) {
    ++m_Counters.uDroppedDraws;
    // S_FALSE passes SUCCEEDED, so callers must compare with S_OK; both draws turn it into S_OK
    // for the application.
    return S_FALSE;
  }
  // A locked buffer is only logged, and the draw still goes ahead.
  for (const StreamSource& stream : s.streams) {
    if (stream.pBuffer && stream.pBuffer->IsLocked())
      CR_PRINT_ERROR(Corvel::g_chDX9, "draw reads %s while it is locked\n", stream.pBuffer->Describe().c_str());
  }
  if (bIndexed && s.pIndices->IsLocked())
    CR_PRINT_ERROR(Corvel::g_chDX9, "draw reads %s while it is locked\n", s.pIndices->Describe().c_str());
  return S_OK;
}

HRESULT CoreDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT uStartVertex, UINT uPrimitives)
{
  AssertRenderThread();
  HRESULT hr = CheckStreamDraw(type, uPrimitives, false);
  if (hr != S_OK)
    return FAILED(hr) ? hr : S_OK;
  UINT uCount = VertexCountOf(type, uPrimitives);
  const StreamSource& stream = m_pState->streams[0];
  // With offset 32, start 4, 3 vertices and stride 16 the draw ends at byte 32 + 7 * 16 = 144, so
  // a length of 144 passes and 143 fails. The cast keeps start plus count from wrapping in 32
  // bits.
  if (stream.uOffset + (uint64_t(uStartVertex) + uCount) * stream.uStride > stream.pBuffer->Length())
    return D3DERR_INVALIDCALL;
  CountDraw(uCount, uPrimitives, 1);
  DoBufferDraw({type, false, 0, uStartVertex, uCount, 1});
  return S_OK;
}

HRESULT CoreDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t nBaseVertex, UINT, UINT uVertices,
                                         UINT uStartIndex, UINT uPrimitives)
{
  AssertRenderThread();
  HRESULT hr = CheckStreamDraw(type, uPrimitives, true);
  if (hr != S_OK)
    return FAILED(hr) ? hr : S_OK;
  UINT uCount = VertexCountOf(type, uPrimitives);
  // Start 6 with 6 indices needs (6 + 6) * 2 = 24 bytes.
  if ((uint64_t(uStartIndex) + uCount) * 2 > m_pState->pIndices->Length())
    return D3DERR_INVALIDCALL;
  DWORD uFreq = m_pState->streamFreq[0];
  // Stream 0 alone sets the instance count: INDEXEDDATA | 3 gives 3, while a setting without that
  // flag gives 1.
  UINT uInstances = (uFreq & D3DSTREAMSOURCE_INDEXEDDATA) ? (uFreq & ~kFreqFlags) : 1;
  // The vertex counter takes the caller's uVertices, whereas the draw itself gets the index count.
  CountDraw(uVertices, uPrimitives, uInstances);
  DoBufferDraw({type, true, nBaseVertex, uStartIndex, uCount, uInstances});
  return S_OK;
}

// Nothing is rasterised here: the targets' bytes are no longer known.
void CoreDevice::DoBufferDraw(const BufferDraw&)
{
  for (Surface* pTarget : m_pState->pTargets) {
    if (pTarget)
      pTarget->m_bUndefined = true;
  }
}

} // namespace Vistra::vd3d
