// Indexed draws from memory: checks shared by both back ends.
#include <cstring>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdBuffers.h"

namespace Vistra::vd3d {

namespace {

// True when every index names a vertex of [uMin, uEnd).
bool IndicesInRange(const uint16_t* pIndices, UINT uCount, UINT uMin, UINT uEnd)
{
  // The end of the range is exclusive and may be 0x10000, so each 16-bit index is compared as a
  // UINT. One index outside the range fails the whole draw.
  for (UINT i = 0; i < uCount; ++i) {
    uint16_t u = 0;
    std::memcpy(&u, pIndices + i, 2); // the caller's memory need not be aligned
    if (u < uMin || u >= uEnd)
      return false;
  }
  return true;
}

} // namespace

HRESULT CoreDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT uMinIndex, UINT uVertices, UINT uPrimitives,
                                           const void* pIndices, D3DFORMAT indexFormat, const void* pVertices,
                                           UINT uStride)
{
  AssertRenderThread();
  // The sum is taken in 64 bits so it cannot wrap. An end of 0x10000 still passes, since the last
  // vertex is then 0xFFFF, the highest a 16-bit index can name.
  if (!pVertices || !pIndices || uPrimitives == 0 || uVertices == 0 || uStride == 0 ||
      indexFormat != D3DFMT_INDEX16 || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN ||
      uint64_t(uMinIndex) + uVertices > 0x10000 || (!m_pState->pDecl && m_pState->uFVF == 0))
    return D3DERR_INVALIDCALL;
  UINT uIndexCount = VertexCountOf(type, uPrimitives);
  auto* pIndex16 = static_cast<const uint16_t*>(pIndices);
  if (!IndicesInRange(pIndex16, uIndexCount, uMinIndex, uMinIndex + uVertices))
    return D3DERR_INVALIDCALL;
  // Done before the loss check, so a dropped draw leaves the same bindings behind as one that
  // runs.
  ForgetStreamZero(true);
  if (m_Loss.IsLost()) {
    ++m_Counters.uDroppedDraws;
    return S_OK;
  }
  WarnLockedTextures();
  CountDraw(uVertices, uPrimitives, 1);
  // Indices count from the start of pVertices, so the back end gets the end of the range: a
  // minimum of 10 with 20 vertices gives 30.
  DoDrawIndexedUP(type, pIndex16, uIndexCount, uMinIndex + uVertices, pVertices, uStride);
  return S_OK;
}

void CoreDevice::ForgetStreamZero(bool bIndices)
{
  SetStreamSource(0, nullptr, 0, 0);
  if (bIndices)
    SetIndices(nullptr);
}

void CoreDevice::DoDrawIndexedUP(D3DPRIMITIVETYPE type, const uint16_t*, UINT, UINT, const void*, UINT)
{
  // The vertex data is not needed, as this DoDraw just marks the bound targets undefined.
  CoreDevice::DoDraw(type, 0, nullptr, 0);
}

} // namespace Vistra::vd3d
