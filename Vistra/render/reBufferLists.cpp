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

// The chunk for a range of r bytes: the first with more room, else one that
// open() adds at the end; -1 when r is larger than a chunk or no chunk opens.
template <typename Chunk, typename Open>
int ChunkForRange(const Chunk* pChunks, int nChunks, int nMaxChunks, uint32_t uChunkBytes, uint64_t r, Open open)
{
  if (r > uChunkBytes)
    return -1;
  int i = FirstChunkWithRoom(pChunks, nChunks, uChunkBytes, uint32_t(r));
  if (i == nChunks && (nChunks == nMaxChunks || !open()))
    return -1;
  return i;
}

// Logs a chunk the device would not create and raises the resource-failure flag.
void ReportChunkFailure(HRESULT hr, const char* pList, const char* pKind, int nChunk, uint32_t uChunkBytes)
{
  LogD3DError(hr, "%s(%d): Failed to allocate %s %s %s buffer (%u Kb)", __FILE__, __LINE__, "MANAGED", "", pKind,
              unsigned(uChunkBytes / 1024));
  RenderDevice::SetResourceFailure();
  CR_PRINT_ERROR(Corvel::g_chDebug, "%s: unable to allocate %s buffer no.%d of size %d!\n", pList, pKind, nChunk,
                 int(uChunkBytes));
}

// Lets go of every chunk and prints how many there were and how much of them went unused.
template <typename Chunk>
void ReleaseChunks(Chunk* pChunks, int& nChunks, uint32_t uChunkBytes, const char* pList)
{
  uint64_t uWasted = 0;
  int nUsed = nChunks;
  for (int i = 0; i < nChunks; ++i) {
    uWasted += uChunkBytes - pChunks[i].uUsed;
    pChunks[i].buffer.Release();
    pChunks[i].uUsed = 0;
  }
  nChunks = 0;
  CR_PRINT(Corvel::g_chDebug, "%s stats: %d buffers, %d wasted Kb\n", pList, nUsed, int(uWasted / 1024));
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
    ReportChunkFailure(hr, "IndexBufferChunkedList", "index", m_nChunks + 1, kChunkBytes);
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
  int i = ChunkForRange(m_Chunks, m_nChunks, kMaxChunks, kChunkBytes, r, [this] { return OpenChunk(); });
  if (i < 0)
    return false;
  Chunk& chunk = m_Chunks[i];
  buffer.Attach(chunk.buffer.GetDeviceBuffer(), chunk.uUsed, uCount);
  chunk.uUsed += uint32_t(r);
  return true;
}

void IndexBufferChunkedList::ReleaseAll()
{
  ReleaseChunks(m_Chunks, m_nChunks, kChunkBytes, "IndexBufferChunkedList");
}

bool VertexBufferChunkedList::OpenChunk()
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  HRESULT hr = pDevice ? pDevice->CreateVertexBuffer(kChunkBytes, 0, 0, D3DPOOL_MANAGED, &pBuffer, nullptr)
                       : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    ReportChunkFailure(hr, "VertexBufferChunkedList", "vertex", m_nChunks + 1, kChunkBytes);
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
  int i = ChunkForRange(m_Chunks, m_nChunks, kMaxChunks, kChunkBytes, r, [this] { return OpenChunk(); });
  if (i < 0)
    return false;
  Chunk& chunk = m_Chunks[i];
  buffer.Attach(chunk.buffer.GetDeviceBuffer(), chunk.uUsed, uCount, uStride);
  buffer.SetName(m_pName);
  chunk.uUsed = (chunk.uUsed + uint32_t(r) + 31) & ~31u;
  return true;
}

void VertexBufferChunkedList::ReleaseAll()
{
  ReleaseChunks(m_Chunks, m_nChunks, kChunkBytes, "VertexBufferChunkedList");
}

} // namespace Vistra
