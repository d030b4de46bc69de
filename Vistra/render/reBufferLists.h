// Chunked buffer lists: pieces of a few large MANAGED device buffers handed
// out to many small meshes, so the packed meshes loaded at start-up share
// some big buffers instead of owning one each. Space inside a chunk is never
// reused; the lists only grow until they release everything. Render thread
// and start-up only; no lock.
#pragma once

#include <cstdint>

#include "Vistra/render/reBuffers.h"

namespace Vistra {

class IndexBufferList : public IIBManager
{
};

class VertexBufferList : public IVBManager
{
};

class IndexBufferChunkedList final : public IndexBufferList
{
public:
  static constexpr int kMaxChunks = 60;
  static constexpr uint32_t kChunkBytes = 0x100000;

  static IndexBufferChunkedList* Create() { return new IndexBufferChunkedList; }

  // Does nothing: a chunk's space is not reused piecemeal.
  void ReleaseRange(IndexBuffer&) override {}
  // uCount 16-bit indices from the first chunk with more room than that, or a new chunk.
  bool Allocate(IndexBuffer& buffer, uint32_t uCount) override;
  // Lets go of every chunk, printing how much of them went unused.
  void ReleaseAll() override;

  int ChunksInUse() const { return m_nChunks; }
  uint32_t UsedBytes(int nChunk) const { return m_Chunks[nChunk].uUsed; }

private:
  IndexBufferChunkedList() = default;
  bool OpenChunk();

  struct Chunk
  {
    IndexBuffer buffer;
    uint32_t uUsed = 0; // bytes
  };
  Chunk m_Chunks[kMaxChunks];
  int m_nChunks = 0;
};

class VertexBufferChunkedList final : public VertexBufferList
{
public:
  static constexpr int kMaxChunks = 60;
  static constexpr uint32_t kChunkBytes = 0x200000;

  static VertexBufferChunkedList* Create() { return new VertexBufferChunkedList; }

  void ReleaseRange(VertexBuffer&) override {}
  // uCount vertices of uStride bytes; each range starts on 32 bytes.
  bool Allocate(VertexBuffer& buffer, uint32_t uCount, uint32_t uStride) override;
  void ReleaseAll() override;

  int ChunksInUse() const { return m_nChunks; }
  uint32_t UsedBytes(int nChunk) const { return m_Chunks[nChunk].uUsed; }

private:
  VertexBufferChunkedList() = default;
  bool OpenChunk();

  const char* m_pName = "Meshes";
  struct Chunk
  {
    VertexBuffer buffer{"Meshes"};
    uint32_t uUsed = 0;
  };
  Chunk m_Chunks[kMaxChunks];
  int m_nChunks = 0;
};

} // namespace Vistra
