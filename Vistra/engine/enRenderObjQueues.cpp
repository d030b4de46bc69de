// Render-object work lists and the per-frame drain on the render thread.
#include "Vistra/engine/enRenderObjQueues.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/queue/rqRenderObj.h"

namespace Vistra {

namespace {

struct ObjectQueues
{
  std::mutex processLock, dropLock, releaseLock;
  std::vector<Pelgin::GameObject*> recreate[2];
  std::vector<void*> matrices[2];
  std::vector<Pelgin::GameObject*> drops;
  std::vector<IRenderObj*> pendingRelease, toRelease; // one reference each
  std::vector<void*> scratch;
  RenderObjectQueueCounts counts;
};

ObjectQueues& Queues()
{
  static ObjectQueues s_Queues;
  return s_Queues;
}

// Sorting drops the duplicates a frame may queue for one object.
template <class T> void SortUnique(std::vector<T*>& list)
{
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void ReleaseAll(std::vector<IRenderObj*>& list)
{
  for (IRenderObj* p : list)
    p->Release();
  list.clear();
}

void WorkCreations(ObjectQueues& q, int32_t nParity, IRenderObjectMaker& maker)
{
  TakeRenderObjectUpdates(nParity, q.scratch);
  q.counts.uCreations += q.scratch.size();
  SortUnique(q.scratch);
  for (void* p : q.scratch)
    maker.Create(static_cast<Pelgin::GameObject*>(p));
  q.scratch.clear();
}

void WorkRecreations(ObjectQueues& q, int32_t nParity, IRenderObjectMaker& maker)
{
  std::vector<Pelgin::GameObject*>& list = q.recreate[nParity];
  q.counts.uRecreations += list.size();
  SortUnique(list);
  for (Pelgin::GameObject* p : list) {
    p->ReleaseRenderObj();
    maker.Create(p);
  }
  list.clear();
}

void WorkDropsAndReleases(ObjectQueues& q)
{
  {
    std::lock_guard<std::mutex> hold(q.dropLock);
    q.counts.uDrops += q.drops.size();
    for (Pelgin::GameObject* p : q.drops)
      p->ReleaseRenderObj();
    q.drops.clear();
  }
  std::lock_guard<std::mutex> hold(q.releaseLock);
  ReleaseAll(q.toRelease);
  q.toRelease.swap(q.pendingRelease);
}

} // namespace

void QueueRenderObjectCreation(Pelgin::GameObject* pObject) { QueueRenderObjectUpdate(pObject); }

void QueueRenderObjectRecreation(Pelgin::GameObject* pObject)
{
  Queues().recreate[GetFrameParity()].push_back(pObject);
}

void QueueWorldMatrixUpdate(void* pRenderObject) { Queues().matrices[GetFrameParity()].push_back(pRenderObject); }

void QueueRenderObjectDrop(Pelgin::GameObject* pObject)
{
  if (!pObject)
    return;
  std::lock_guard<std::mutex> hold(Queues().dropLock);
  Queues().drops.push_back(pObject);
}

void QueueInnerRelease(IRenderObj* pInner)
{
  if (!pInner)
    return;
  std::lock_guard<std::mutex> hold(Queues().releaseLock);
  Queues().pendingRelease.push_back(pInner);
}

bool HasRenderObjectWork()
{
  ObjectQueues& q = Queues();
  int32_t p = GetFrameParity();
  if (HasFrameWork() || !q.recreate[p].empty() || !q.matrices[p].empty())
    return true;
  {
    std::lock_guard<std::mutex> hold(q.dropLock);
    if (!q.drops.empty())
      return true;
  }
  std::lock_guard<std::mutex> hold(q.releaseLock);
  return !q.pendingRelease.empty() || !q.toRelease.empty();
}

void ProcessRenderObjectQueues(IRenderObjectMaker& maker)
{
  // Render objects their holders let go of; freed even when nothing else waits.
  FlushRenderObjReleases();
  ObjectQueues& q = Queues();
  std::lock_guard<std::mutex> hold(q.processLock);
  // The frame start flipped the parity: the builder's lists of the frame
  // just handed over are the other parity's now.
  int32_t nDrain = 1 - GetFrameParity();
  WorkCreations(q, nDrain, maker);
  WorkRecreations(q, nDrain, maker);
  // The shader retry list (ops whose shader could not be had off the render
  // thread) is worked off by the engine's frame, ProcessShaderRetries.
  q.counts.uMatrixUpdates += q.matrices[nDrain].size();
  for (void* p : q.matrices[nDrain])
    maker.UpdateWorldMatrix(p);
  q.matrices[nDrain].clear();
  WorkDropsAndReleases(q);
  uint32_t uBefore = GetCommittedUploadCount();
  CommitBufferUploads(false);
  q.counts.uUploads += GetCommittedUploadCount() - uBefore;
}

void ClearRenderObjectQueues()
{
  ObjectQueues& q = Queues();
  std::lock_guard<std::mutex> hold(q.processLock);
  for (int32_t p = 0; p < 2; ++p) {
    TakeRenderObjectUpdates(p, q.scratch);
    q.recreate[p].clear();
    q.matrices[p].clear();
  }
  q.scratch.clear();
  {
    std::lock_guard<std::mutex> drops(q.dropLock);
    q.drops.clear();
  }
  std::lock_guard<std::mutex> releases(q.releaseLock);
  ReleaseAll(q.toRelease);
  ReleaseAll(q.pendingRelease);
}

RenderObjectQueueCounts GetRenderObjectQueueCounts()
{
  std::lock_guard<std::mutex> hold(Queues().processLock);
  return Queues().counts;
}

} // namespace Vistra
