// The sliced search for the best exits of a rectangle: a breadth-first flood
// from a start cell over the water-passable pass cells inside the rectangle,
// scoring every edge cell it reaches against each wished direction by the
// angle to it and the detour the flood took. Scripts hold the worker and
// advance it a bounded number of cells per call.
//
// Rules: the worker copies the grids it floods when it is made, so terrain
// edits afterwards do not reach a running search. It lives on the script
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

class BestDirToRectEdgesWorker
{
public:
  // Null when memory runs out. The rectangle is clamped one cell inside the
  // pass grid; targets are points to head towards, not vectors.
  static BestDirToRectEdgesWorker* Create(const Terrain& terrain, const Corvel::Point& start, const Corvel::Box& box,
                                          const std::vector<Corvel::Point>& targets, int32_t nWeight,
                                          int32_t nCellsPerSlice);

  // Takes up to the slice's number of cells; true once the queue is empty.
  bool Process();
  // One per target, in target order: (75 x, 75 y, InvalidZ) of the best edge
  // cell so far, (0, 0, InvalidZ) while none was reached.
  const std::vector<Corvel::Point>& GetBestPoints() const { return m_BestPoints; }
  int32_t GetLevel() const { return m_nLevel; }
  uint32_t GetProcessed() const { return m_uProcessed; }

private:
  BestDirToRectEdgesWorker() = default;
  bool Init(const Terrain& terrain, const Corvel::Point& start, const Corvel::Box& box,
            const std::vector<Corvel::Point>& targets);
  void CloseFence();
  void CloseCell(int32_t x, int32_t y);
  bool Push(int32_t x, int32_t y);
  void QueueIfOpen(int32_t x, int32_t y);
  void ScoreEdgeCell(int32_t x, int32_t y);

  PassGrid m_Open;                    // passable cells not yet queued
  int32_t m_nWidth = 0, m_nHeight = 0; // pass grid, cells
  int32_t m_nFirstCol = 0, m_nLastCol = 0, m_nFirstRow = 0, m_nLastRow = 0;
  std::vector<uint32_t> m_Queue;      // ring of cells, x in the low 16 bits, y in the high
  uint32_t m_uHead = 0, m_uCount = 0;
  uint32_t m_uTaken = 0, m_uProcessed = 0;
  Corvel::Point m_StartCell;
  std::vector<int32_t> m_BestScores;
  std::vector<Corvel::Point> m_Directions; // target - start
  std::vector<Corvel::Point> m_BestPoints;
  int32_t m_nRingLeft = 0;                 // cells left in the current distance ring
  int32_t m_nWeight = 0;                   // detour weight, percent
  int32_t m_nCellsPerSlice = 0;
  int32_t m_nLevel = 0;                    // flood distance of the ring, cells
};

} // namespace Pelgin
