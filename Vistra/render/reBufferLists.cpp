// The chunked index and vertex buffer lists.
#include "Vistra/render/reBufferLists.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The first chunk with more room than r bytes (an exact fit does not do), else nChunks.
template <typename Chunk>
int FirstChunkWithRoom(const Chunk* pChunks, int nChunks, uint32_t uChunkBytes, uint32_t r)
{
  for (int i = 0; i < nChunks; ++i) {
    if (uChunkBytes - pChunks[i].uUsed > r)
      return i;
  }
  return nChunks;
}

} // namespace

bool IndexBufferChunkedList::OpenChunk()
{
  IDirect3DDevice9* pDevice = IndexBuffer::GetDevice();
  IDirect3DIndexBuffer9* pBuffer = nullptr;
  HRESULT hr = pDevice ? pDevice->CreateIndexBuffer(kChunkBytes & ~1u, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pBuffer,
                                                    nullptr)
                       : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    LogD3DError(hr, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", __FILE__, __LINE__, "MANAGED", "",
                unsigned(kChunkBytes / 1024));
    RenderDevice::SetResourceFailure();
    CR_PRINT_ERROR(Corvel::g_chDebug, "IndexBufferChunkedList: unable to allocate index buffer no.%d of size %d!\n",
                   m_nChunks + 1, int(kChunkBytes));
    return false;
  }
  m_Chunks[m_nChunks].buffer.Attach(pBuffer, 0, kChunkBytes / 2);
  pBuffer->Release();
  ++m_nChunks;
  return true;
}

bool IndexBufferChunkedList::Allocate(IndexBuffer& buffer, uint32_t uCount)
{
  uint64_t r = uint64_t(uCount) * 2;
  if (r > kChunkBytes)
    return false;
  int i = FirstChunkWithRoom(m_Chunks, m_nChunks, kChunkBytes, uint32_t(r));
  if (i == m_nChunks && (m_nChunks == kMaxChunks || !OpenChunk()))
    return false;
  Chunk& chunk = m_Chunks[i];
  buffer.Attach(chunk.buffer.GetDeviceBuffer(), chunk.uUsed, uCount);
  chunk.uUsed += uint32_t(r);
  return true;
}

void IndexBufferChunkedList::ReleaseAll()
{
  uint64_t uWasted = 0;
  int nUsed = m_nChunks;
  for (int i = 0; i < m_nChunks; ++i) {
    uWasted += kChunkBytes - m_Chunks[i].uUsed;
    m_Chunks[i].buffer.Release();
    m_Chunks[i].uUsed = 0;
  }
  m_nChunks = 0;
  CR_PRINT(Corvel::g_chDebug, "IndexBufferChunkedList stats: %d buffers, %d wasted Kb\n", nUsed,
           int(uWasted / 1024));
}

bool VertexBufferChunkedList::OpenChunk()
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  HRESULT hr = pDevice ? pDevice->CreateVertexBuffer(kChunkBytes, 0, 0, D3DPOOL_MANAGED, &pBuffer, nullptr)
                       : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    LogD3DError(hr, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", __FILE__, __LINE__, "MANAGED", "",
                unsigned(kChunkBytes / 1024));
    RenderDevice::SetResourceFailure();
    CR_PRINT_ERROR(Corvel::g_chDebug, "VertexBufferChunkedList: unable to allocate vertex buffer no.%d of size %d!\n",
                   m_nChunks + 1, int(kChunkBytes));
    return false;
  }
  m_Chunks[m_nChunks].buffer.Attach(pBuffer, 0, kChunkBytes, 1);
  pBuffer->Release();
  ++m_nChunks;
  return true;
}

bool VertexBufferChunkedList::Allocate(VertexBuffer& buffer, uint32_t uCount, uint32_t uStride)
{
  uint64_t r = uint64_t(uCount) * uStride;
  if (r > kChunkBytes)
    return false;
  int i = FirstChunkWithRoom(m_Chunks, m_nChunks, kChunkBytes, uint32_t(r));
  if (i == m_nChunks && (m_nChunks == kMaxChunks || !OpenChunk()))
    return false;
  Chunk& chunk = m_Chunks[i];
  buffer.Attach(chunk.buffer.GetDeviceBuffer(), chunk.uUsed, uCount, uStride);
  buffer.SetName(m_pName);
  chunk.uUsed = (chunk.uUsed + uint32_t(r) + 31) & ~31u;
  return true;
}

void VertexBufferChunkedList::ReleaseAll()
{
  uint64_t uWasted = 0;
  int nUsed = m_nChunks;
  for (int i = 0; i < m_nChunks; ++i) {
    uWasted += kChunkBytes - m_Chunks[i].uUsed;
    m_Chunks[i].buffer.Release();
    m_Chunks[i].uUsed = 0;
  }
  m_nChunks = 0;
  CR_PRINT(Corvel::g_chDebug, "VertexBufferChunkedList stats: %d buffers, %d wasted Kb\n", nUsed,
           int(uWasted / 1024));
}

} // namespace Vistra
