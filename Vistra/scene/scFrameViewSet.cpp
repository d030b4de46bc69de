// The frame slot's view set: creation, reset, queue preparation and teardown.
#include "Vistra/scene/scFrameViewSet.h"

#include "Vistra/queue/rqRenderQueue.h"

namespace Vistra {

// Runs the life of one frame slot's views: creation with a queue each, reset, queue preparation
// and teardown. ForEach passes over views that do not exist, so reset and preparation also work on
// an empty set. EnsureOcclusionCuller stands apart and keeps a caller's culler slot in step with
// the settings.
void FrameSetView::ResetLists()
{
  view.queued.clear();
  if (pQueue)
    pQueue->Clear();
  // Flag 2 keeps its value across a reset.
  for (size_t i = 0; i < sizeof passFlags; ++i)
    if (i != 2)
      passFlags[i] = 0;
  for (int32_t& n : counters)
    n = 0;
  fValue = 0.0f;
}

template <class F>
void FrameViewSet::ForEach(F fn)
{
  for (auto& p : m_pMain)
    if (p)
      fn(*p);
  for (auto& p : m_pAux)
    if (p)
      fn(*p);
}

void FrameViewSet::CreateViews(const QueueMaker& makeQueue)
{
  DestroyViews();
  auto make = [&](int32_t nKind) {
    auto p = std::make_unique<FrameSetView>();
    p->pQueue.reset(makeQueue ? makeQueue() : nullptr);
    p->nQueueKind = nKind;
    // The scene view only borrows the queue that the set view owns; both are null without a maker.
    p->view.pQueue = p->pQueue.get();
    return p;
  };
  for (auto& p : m_pMain)
    p = make(0);
  for (auto& p : m_pAux)
    p = make(3);
  m_pRecords = std::make_unique<FramePassRecord[]>(kRecords);
  m_nRecordCount = 0;
  m_bAfterFree = 0;
}

void FrameViewSet::ResetViews()
{
  ForEach([](FrameSetView& v) { v.ResetLists(); });
  // Only the count returns to 0; the records keep their old contents.
  m_nRecordCount = 0;
  m_uExtra[0] = m_uExtra[1] = 0;
  m_bSlotFree = 1;
  m_bAfterFree = 0;
}

void FrameViewSet::PrepareQueues(uint32_t uPhase)
{
  ForEach([uPhase](FrameSetView& v) {
    if (v.pQueue)
      v.pQueue->Prepare(uPhase);
  });
}

void FrameViewSet::DestroyViews()
{
  // The test reads i before the decrement, so the index runs from 95 to 0 without wrapping.
  for (size_t i = kAuxViews; i-- > 0;)
    m_pAux[i].reset();
  m_pMain[1].reset();
  m_pMain[0].reset();
  m_pRecords.reset();
}

void EnsureOcclusionCuller(std::unique_ptr<OcclusionCuller>& slot, int32_t nMode, int32_t nColumns,
                           const OcclusionMaker& make)
{
  int32_t nKind = nMode == 1 || nMode == 2 ? nMode : 0;
  if (slot && nKind != 0 && slot->GetMode() == nKind && slot->GetResolution() == nColumns)
    return;
  // The old culler is freed before its replacement is made; kind 0 or an empty maker leaves the
  // slot null.
  slot.reset();
  if (nKind != 0 && make)
    slot = make(nKind, nColumns);
}

} // namespace Vistra
