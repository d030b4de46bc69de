// The fixed set of views of one frame slot: two main views and 96
// auxiliary ones, each with its own render queue, occlusion culler slot and
// working clip volume, plus the slot's table of 200 pass records. The thread
// that holds the slot at the moment runs these operations.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scOcclusionCuller.h"
#include "Vistra/scene/scSceneFrame.h"

namespace Vistra {

class IRenderQueue;

// One view of the set and what it owns beside the scene view.
struct FrameSetView
{
  SceneView view;
  std::unique_ptr<IRenderQueue> pQueue;
  std::unique_ptr<OcclusionCuller> pOcclusion;
  ClipVolume working; // the planes still cut while one patch's objects are tested
  int32_t counters[4] = {};
  float fValue = 0.0f;
  uint8_t passFlags[12] = {};
  int32_t nQueueKind = 0; // 0 main, 3 auxiliary

  FrameSetView() { passFlags[3] = 1; }
  // Empties the list and the queue, clears the pass flags but the third.
  void ResetLists();
};

struct FramePassRecord
{
  uint32_t uWord = 0x10000;
  float values[4] = {};
  int32_t nIndex = -1;
};

class FrameViewSet
{
public:
  static constexpr size_t kMainViews = 2, kAuxViews = 96, kRecords = 200;
  using QueueMaker = std::function<IRenderQueue*()>;

  FrameViewSet() = default;
  ~FrameViewSet() { DestroyViews(); }
  FrameViewSet(const FrameViewSet&) = delete;
  FrameViewSet& operator=(const FrameViewSet&) = delete;

  // Makes the 98 views with a queue each, and the record table.
  void CreateViews(const QueueMaker& makeQueue);
  void ResetViews();
  // Phase 0 on the building side after a build, 1 on the render side before drawing.
  void PrepareQueues(uint32_t uPhase);
  // Auxiliary views first, then main view 1, then main view 0; safe when never made.
  void DestroyViews();

  FrameSetView* Main(size_t i) { return m_pMain[i].get(); }
  FrameSetView* Aux(size_t i) { return m_pAux[i].get(); }
  const FramePassRecord* Records() const { return m_pRecords.get(); }
  int32_t m_nRecordCount = 0;
  uint32_t m_uExtra[2] = {};
  uint8_t m_bSlotFree = 1, m_bAfterFree = 0;

private:
  template <class F>
  void ForEach(F fn);

  std::array<std::unique_ptr<FrameSetView>, kMainViews> m_pMain;
  std::array<std::unique_ptr<FrameSetView>, kAuxViews> m_pAux;
  std::unique_ptr<FramePassRecord[]> m_pRecords;
};

// The culler a main view should hold for "vistra.Occlusion" (1 outdoor, 2
// indoor, else none) and "vistra.OcclusionRes": kept when mode and
// resolution match, replaced otherwise.
using OcclusionMaker = std::function<std::unique_ptr<OcclusionCuller>(int32_t nMode, int32_t nColumns)>;
void EnsureOcclusionCuller(std::unique_ptr<OcclusionCuller>& slot, int32_t nMode, int32_t nColumns,
                           const OcclusionMaker& make);

} // namespace Vistra
