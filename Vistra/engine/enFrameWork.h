// Work other threads hand to the render thread: render objects to make,
// release or stamp, and vertex and index buffer uploads. Lists of a frame
// exist twice, chosen by the frame parity; the render-object queue
// processing flips the parity on the render thread and works off the lists
// of the previous one. The upload queue takes no lock: the frame builder and
// the loaders it waits for fill it, the render thread commits it after the flip.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/device/vdTypes.h"

namespace Vistra {

class VertexBuffer;
class IndexBuffer;
class LutTextures;
struct MeshUploader;

// Upload ownership: the caller's data, or a copy the queue made and frees.
enum UploadOwnership : int32_t { kUploadBorrowed = 0, kUploadHandedOver = 1, kUploadCopy = 2 };

struct BufferUpload
{
  VertexBuffer* pVertexBuffer = nullptr; // null for an index upload
  IndexBuffer* pIndexBuffer = nullptr;   // null for a vertex upload
  uint32_t uLockFlags = 0;
  const void* pData = nullptr;
  int32_t nOwned = 0;  // UploadOwnership; non-zero: freed after the upload
  int32_t nFirst = 0;  // first vertex; 0 for indices
  int32_t nCount = 0;  // vertices, or 16-bit indices
};

// The current frame parity, 0 or 1.
int32_t GetFrameParity();
void FlipFrameParity();

// Writes (unless bSkip) and frees an owned copy; the record's buffers are cleared.
void CommitUpload(BufferUpload& upload, bool bSkip);
// Queues or, when bImmediate, writes at once; an immediate upload never copies.
void QueueBufferUpload(VertexBuffer* pBuffer, int32_t nFirst, uint32_t uLockFlags, int32_t nCount, const void* pData,
                       int32_t nOwnership, bool bImmediate);
void QueueIndexUpload(IndexBuffer* pBuffer, int32_t nCount, const void* pData, bool bImmediate);
int32_t GetBufferUploadCount();
// Frees the owned data of the records from nStart on and drops them.
void TruncateBufferUploads(int32_t nStart);
// The previous parity's queue, or both (bAll) written nowhere and dropped.
void CommitBufferUploads(bool bAll);
uint32_t GetCommittedUploadCount();

// How the model meshes loaded while the engine draws hand over their data:
// written at once on the render thread (pfnRenderThread answers whether the
// caller is it), else queued into the frame being built, which the render
// thread writes once it takes that frame. A load on the render thread that
// fails leaves the queue alone: it queued nothing, and the queue is the
// frame builder's, which may be filling it meanwhile.
MeshUploader FrameMeshUploader(bool (*pfnRenderThread)());

// Render-object hand-over lists (their objects are opaque here).
void QueueRenderObjectUpdate(void* pObject);
void QueueRenderObjectRelease(void* pObject);
bool IsRenderObjectQueuedForRelease(void* pObject);
// Moves the update (creation) list of the parity into out (render-object queue drain).
void TakeRenderObjectUpdates(int32_t nParity, std::vector<void*>& out);
void QueueRenderPair(uint32_t a, uint32_t b);
// A render object that drew this frame (the object stamps itself with the frame number).
void QueueRenderObjectDrawn(void* pObject);
void QueueObjectDirty(void* pObject);
void QueueObjectNotify(void* pObject);
// The look-up texture's pending request counts as frame work and goes with a full discard.
void SetFrameWorkLut(LutTextures* pLut);
bool HasFrameWork();
// Empties both parities' lists and the dirty list, and drops every upload unwritten.
void ClearFrameWork(bool bDiscardAll);
// Reserves the lists' usual capacities (the engine's constructor).
void ReserveFrameWork();

// Default-pool buffers, logged and counted; false (failure flag set) when the device refuses.
bool CreateDefaultVertexBuffer(VertexBuffer& out, uint32_t uCount, uint32_t uStride, uint32_t uUsage,
                               const char* pFile, int32_t nLine, uint32_t uPool);
bool CreateDefaultIndexBuffer(IndexBuffer& out, uint32_t uUsage, const char* pFile, int32_t nLine, uint32_t uPool,
                              uint32_t uCount);
const char* GetUsageName(uint32_t uUsage);
const char* GetPoolName(uint32_t uPool);

} // namespace Vistra
