// The frame work lists and the buffer upload queue.
#include "Vistra/engine/enFrameWork.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "Vistra/frame/frLutTexture.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/render/reBuffers.h"

namespace Vistra {

namespace {

// Holds the work that other threads hand to the render thread, and carries buffer uploads from a
// queue to the device. Per-frame lists exist in pairs: fillers append to the one at the current
// parity, and after a flip the render thread works off the other. An upload is queued with its own
// copy of the data, or written at once when the caller asks for that, and both ways end in
// CommitUpload. The dirty and notify lists are shared by both parities and have their own locks.
struct WorkLists
{
  std::vector<void*> update[2], release[2], drawn[2];
  std::vector<std::pair<uint32_t, uint32_t>> pairs[2];
  std::vector<BufferUpload> uploads[2];
  std::mutex dirtyLock, notifyLock;
  std::vector<void*> dirty, notify;
  // Flipped by the render thread while the builder is held; read by both.
  std::atomic<int32_t> nParity{0};
  uint32_t uQueuedPairs = 0;
  uint32_t uCommitted = 0;
};

WorkLists& Lists()
{
  // Built on the first call, so other static objects may use the lists during their own start-up.
  static WorkLists s_Lists;
  return s_Lists;
}

std::vector<BufferUpload>& CurrentUploads()
{
  return Lists().uploads[Lists().nParity];
}

void* CopyData(const void* pData, size_t uBytes)
{
  // Asks for at least one byte, because malloc(0) may return null.
  void* p = std::malloc(uBytes ? uBytes : 1);
  if (pData && uBytes)
    std::memcpy(p, pData, uBytes);
  return p;
}

void FreeOwned(BufferUpload& upload)
{
  // Both non-zero ownership kinds end in std::free, so handed-over data must come from malloc.
  // Clearing the fields makes a second call harmless.
  if (upload.nOwned)
    std::free(const_cast<void*>(upload.pData));
  upload.pData = nullptr;
  upload.nOwned = 0;
}

void WriteVertices(const BufferUpload& u)
{
  vd3d::IDirect3DVertexBuffer9* pDevice = u.pVertexBuffer->GetDeviceBuffer();
  uint32_t uStride = u.pVertexBuffer->GetStride();
  void* pDest = nullptr;
  // The range is in bytes: with buffer offset 1000, stride 32, first vertex 10 and count 4, it
  // locks 128 bytes at 1320. When the lock fails the upload is lost, since CommitUpload frees the
  // data either way.
  if (!pDevice || !u.pData ||
      pDevice->Lock(u.pVertexBuffer->GetOffset() + uint32_t(u.nFirst) * uStride, uint32_t(u.nCount) * uStride, &pDest,
                    u.uLockFlags) != vd3d::S_OK)
    return;
  std::memcpy(pDest, u.pData, size_t(u.nCount) * uStride);
  pDevice->Unlock();
}

void WriteIndices(const BufferUpload& u)
{
  void* pDest = u.pData ? u.pIndexBuffer->Lock(0, uint32_t(u.nCount), 0) : nullptr;
  if (!pDest)
    return;
  std::memcpy(pDest, u.pData, size_t(u.nCount) * 2);
  u.pIndexBuffer->Unlock();
}

} // namespace

int32_t GetFrameParity() { return Lists().nParity; }
// XOR with 1 swaps 0 and 1. The queue just filled becomes the previous one, which
// CommitBufferUploads(false) then drains, so the flip has to come first.
void FlipFrameParity() { Lists().nParity.fetch_xor(1); }

void CommitUpload(BufferUpload& upload, bool bSkip)
{
  if (!bSkip && upload.pVertexBuffer)
    WriteVertices(upload);
  else if (!bSkip && upload.pIndexBuffer)
    WriteIndices(upload);
  FreeOwned(upload);
  upload.pVertexBuffer = nullptr;
  upload.pIndexBuffer = nullptr;
}

void QueueBufferUpload(VertexBuffer* pBuffer, int32_t nFirst, uint32_t uLockFlags, int32_t nCount, const void* pData,
                       int32_t nOwnership, bool bImmediate)
{
  // An immediate write finishes before the call returns, so the caller's data can be used
  // directly. Handed-over data keeps its ownership and is still freed.
  if (bImmediate && nOwnership == kUploadCopy)
    nOwnership = kUploadBorrowed;
  BufferUpload u{pBuffer, nullptr, uLockFlags, pData, nOwnership, nFirst, nCount};
  if (nOwnership == kUploadCopy)
    u.pData = CopyData(pData, size_t(std::max(nCount, 0)) * pBuffer->GetStride());
  if (bImmediate)
    CommitUpload(u, false);
  else
    CurrentUploads().push_back(u);
}

void QueueIndexUpload(IndexBuffer* pBuffer, int32_t nCount, const void* pData, bool bImmediate)
{
  BufferUpload u{nullptr, pBuffer, 0, pData, bImmediate ? kUploadBorrowed : kUploadCopy, 0, nCount};
  if (!bImmediate)
    u.pData = CopyData(pData, size_t(std::max(nCount, 0)) * 2);
  if (bImmediate)
    CommitUpload(u, false);
  else
    CurrentUploads().push_back(u);
}

int32_t GetBufferUploadCount() { return int32_t(CurrentUploads().size()); }

void TruncateBufferUploads(int32_t nStart)
{
  std::vector<BufferUpload>& queue = CurrentUploads();
  // A start at or past the end leaves the queue alone, as when nothing was added since the mark.
  if (nStart < 0 || size_t(nStart) >= queue.size())
    return;
  for (size_t i = size_t(nStart); i < queue.size(); ++i)
    FreeOwned(queue[i]);
  queue.resize(size_t(nStart));
}

void CommitBufferUploads(bool bAll)
{
  WorkLists& lists = Lists();
  for (int32_t nParity = 0; nParity < 2; ++nParity) {
    // With parity 1 current, only queue 0 is drained; queue 1 may still be filling.
    if (!bAll && nParity == lists.nParity)
      continue;
    std::vector<BufferUpload>& queue = lists.uploads[nParity];
    // The first record, then from the back: each taken record is replaced by the last.
    while (!queue.empty()) {
      // Records A, B, C, D go in the order A, D, C, B, so uploads must not rely on queue order.
      // With bAll they are freed unwritten, yet still counted.
      CommitUpload(queue.front(), bAll);
      queue.front() = queue.back();
      queue.pop_back();
      ++lists.uCommitted;
    }
  }
}

uint32_t GetCommittedUploadCount() { return Lists().uCommitted; }

namespace {

std::atomic<bool (*)()> g_pfnMeshRenderThread{nullptr};

bool MeshOnRenderThread()
{
  bool (*pfn)() = g_pfnMeshRenderThread.load(std::memory_order_acquire);
  // With no function set, every caller counts as the render thread and writes at once.
  return !pfn || pfn();
}

void UploadMeshVertices(VertexBuffer& range, std::vector<uint8_t>&& bytes)
{
  const uint32_t uStride = std::max<uint32_t>(range.GetStride(), 1);
  // The division drops a partial vertex at the end: 100 bytes at stride 32 give 3 vertices.
  QueueBufferUpload(&range, 0, 0, int32_t(bytes.size() / uStride), bytes.data(), kUploadCopy, MeshOnRenderThread());
}

void UploadMeshIndices(IndexBuffer& range, const uint16_t* pIndices, uint32_t uCount)
{
  QueueIndexUpload(&range, int32_t(uCount), pIndices, MeshOnRenderThread());
}

// The mark is the queue length before a load, and DiscardMeshUploadsSince cuts back to it. It
// holds only while the parity stays the same and no one else appends in between.
uint32_t MarkMeshUploads() { return MeshOnRenderThread() ? 0 : uint32_t(GetBufferUploadCount()); }

void DiscardMeshUploadsSince(uint32_t uMark)
{
  if (!MeshOnRenderThread())
    TruncateBufferUploads(int32_t(uMark));
}

} // namespace

MeshUploader FrameMeshUploader(bool (*pfnRenderThread)())
{
  // The function is shared process-wide, so a later call also changes uploaders returned earlier.
  g_pfnMeshRenderThread.store(pfnRenderThread, std::memory_order_release);
  return {&MarkMeshUploads, &UploadMeshVertices, &UploadMeshIndices, &DiscardMeshUploadsSince};
}

void QueueRenderObjectUpdate(void* pObject) { Lists().update[Lists().nParity].push_back(pObject); }
void QueueRenderObjectRelease(void* pObject) { Lists().release[Lists().nParity].push_back(pObject); }

void TakeRenderObjectUpdates(int32_t nParity, std::vector<void*>& out)
{
  out.clear();
  // The swap moves the list without copying and leaves the emptied vector in its place. The mask
  // lets a caller pass parity + 1: 2 becomes 0.
  out.swap(Lists().update[nParity & 1]);
}

bool IsRenderObjectQueuedForRelease(void* pObject)
{
  // Searches the current parity only, so a release queued before the last flip is not found.
  const std::vector<void*>& list = Lists().release[Lists().nParity];
  return std::find(list.begin(), list.end(), pObject) != list.end();
}

void QueueRenderPair(uint32_t a, uint32_t b)
{
  Lists().pairs[Lists().nParity].emplace_back(a, b);
  ++Lists().uQueuedPairs;
}

void QueueRenderObjectDrawn(void* pObject) { Lists().drawn[Lists().nParity].push_back(pObject); }

void QueueObjectDirty(void* pObject)
{
  if (!pObject)
    return;
  std::lock_guard<std::mutex> guard(Lists().dirtyLock);
  Lists().dirty.push_back(pObject);
}

void QueueObjectNotify(void* pObject)
{
  if (!pObject)
    return;
  std::lock_guard<std::mutex> guard(Lists().notifyLock);
  Lists().notify.push_back(pObject);
}

namespace {
std::atomic<LutTextures*> g_pFrameWorkLut{nullptr};
} // namespace

void SetFrameWorkLut(LutTextures* pLut)
{
  g_pFrameWorkLut.store(pLut, std::memory_order_release);
}

bool HasFrameWork()
{
  LutTextures* pLut = g_pFrameWorkLut.load(std::memory_order_acquire);
  if (pLut && pLut->HasPendingName())
    return true;
  WorkLists& l = Lists();
  // Looks at the current parity only; work left in the previous one does not count.
  int32_t p = l.nParity;
  if (!l.update[p].empty() || !l.release[p].empty() || !l.uploads[p].empty() || !l.pairs[p].empty() ||
      !l.drawn[p].empty())
    return true;
  // Takes both locks together, which avoids a deadlock whatever order other code takes them in.
  std::scoped_lock guard(l.dirtyLock, l.notifyLock);
  return !l.dirty.empty() || !l.notify.empty();
}

void ClearFrameWork(bool bDiscardAll)
{
  LutTextures* pLut = g_pFrameWorkLut.load(std::memory_order_acquire);
  // The pending look-up request survives unless bDiscardAll is set, while the uploads below are
  // dropped in both cases.
  if (pLut && bDiscardAll)
    pLut->ClearPendingName();
  WorkLists& l = Lists();
  for (int32_t p = 0; p < 2; ++p) {
    l.update[p].clear();
    l.release[p].clear();
    l.pairs[p].clear();
    l.drawn[p].clear();
  }
  {
    std::lock_guard<std::mutex> guard(l.dirtyLock);
    l.dirty.clear();
  }
  CommitBufferUploads(true);
}

void ReserveFrameWork()
{
  WorkLists& l = Lists();
  for (int32_t p = 0; p < 2; ++p) {
    l.update[p].reserve(7000);
    l.release[p].reserve(256);
    l.pairs[p].reserve(11200);
    l.drawn[p].reserve(7000);
  }
  std::scoped_lock guard(l.dirtyLock, l.notifyLock);
  l.dirty.reserve(7000);
  l.notify.reserve(256);
}

} // namespace Vistra
