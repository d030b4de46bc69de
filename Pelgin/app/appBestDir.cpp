// The sliced exit search: set-up with its fenced copy of the water pass
// grid, the ring queue, and the scoring of the rectangle's edge cells.
#include "Pelgin/app/appBestDir.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "Corvel/core/crMath.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Finds, for each target, the edge cell of a rectangle that best leads toward it from a start
// point over water cells. Init copies the pass grid, fences off the rectangle and queues the start
// cell; Process then floods outwards breadth first, a limited number of cells per call, and scores
// the edge cells it takes out. The grid copy doubles as the visited set, since a neighbour is
// closed in it once queued. A lower score is better; it joins the detour with the angle away from
// the target.
constexpr int32_t kNoScore = 0x7fffffff;

// The 16-bit casts keep a negative x from spilling into the y half; (3, 2) packs to 0x00020003.
uint32_t PackCell(int32_t x, int32_t y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; }

int32_t Clamp32(int64_t n)
{
  return int32_t(std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The cosine of the angle between the direction and the cell offset, in
// 1/4096, rounded as the quotient plus twice the remainder over the divisor.
int32_t Cosine4096(const Point& dir, int64_t nDirLen, int32_t dx, int32_t dy, int64_t nOffLen)
{
  int64_t nDot = (int64_t(dir.x) * dx + int64_t(dir.y) * dy) * 4096;
  int64_t nProduct = nDirLen * nOffLen;
  // With dir (3, 4), offset (1, 0) and lengths 5 and 1, nDot is 12288: q is 2457, r is 3, and 2 *
  // 3 / 5 adds 1, giving 2458 for 2457.6.
  int64_t q = nDot / nProduct, r = nDot % nProduct;
  return Clamp32(q + 2 * r / nProduct);
}

} // namespace

BestDirToRectEdgesWorker* BestDirToRectEdgesWorker::Create(const Terrain& terrain, const Point& start,
                                                           const Corvel::Box& box, const std::vector<Point>& targets,
                                                           int32_t nWeight, int32_t nCellsPerSlice)
{
  auto* pWorker = new (std::nothrow) BestDirToRectEdgesWorker();
  if (!pWorker)
    return nullptr;
  pWorker->m_nWeight = nWeight;
  pWorker->m_nCellsPerSlice = nCellsPerSlice;
  bool bMade = false;
  // The vectors filled in Init may throw; catching that here turns a lack of memory into the same
  // null as a failed grid copy.
  try {
    bMade = pWorker->Init(terrain, start, box, targets);
  } catch (const std::bad_alloc&) {
  }
  if (!bMade) {
    delete pWorker;
    return nullptr;
  }
  return pWorker;
}

bool BestDirToRectEdgesWorker::Init(const Terrain& terrain, const Point& start, const Corvel::Box& box,
                                    const std::vector<Point>& targets)
{
  const PassGrid* pWater = terrain.m_pWaterPassMap;
  if (pWater && !m_Open.CopyFrom(*pWater))
    return false;
  if (terrain.m_pForceImpassMap && !m_Open.AndNot(*terrain.m_pForceImpassMap))
    return false;
  // Only whole blocks hold cells.
  m_nWidth = m_Open.IsEmpty() ? 0 : std::min<int32_t>(terrain.m_nPassMapWidth, int32_t(m_Open.GetBlocksPerRow() * 64));
  m_nHeight = m_Open.IsEmpty() ? 0 : std::min<int32_t>(terrain.m_nPassMapHeight, int32_t(m_Open.GetBlockRows() * 64));
  // Starting at 1 and ending at m_nWidth - 2 leaves a cell on each side for the fence: in a grid
  // 128 wide the last column is at most 126.
  m_nFirstCol = std::max(1, box.min.x / Terrain::kPassTile);
  m_nLastCol = std::min(m_nWidth - 2, box.max.x / Terrain::kPassTile);
  m_nFirstRow = std::max(1, box.min.y / Terrain::kPassTile);
  m_nLastRow = std::min(m_nHeight - 2, box.max.y / Terrain::kPassTile);
  m_Queue.resize(size_t(std::max(16, 5 * std::max(m_nWidth, 0))));
  m_StartCell = start / Terrain::kPassTile;
  Push(m_StartCell.x, m_StartCell.y);
  CloseFence();
  m_nRingLeft = int32_t(m_uCount);
  m_BestScores.assign(targets.size(), kNoScore);
  m_BestPoints.assign(targets.size(), Point(0, 0, InvalidZ));
  m_Directions.reserve(targets.size());
  for (const Point& target : targets)
    m_Directions.push_back(target - start);
  return true;
}

void BestDirToRectEdgesWorker::CloseCell(int32_t x, int32_t y)
{
  if (x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight)
    m_Open.SetBit(uint32_t(x), uint32_t(y), false);
}

// The ring just outside the rectangle: the flood never leaves it.
void BestDirToRectEdgesWorker::CloseFence()
{
  for (int32_t x = std::max(m_nFirstCol - 1, 0); x <= std::min(m_nLastCol + 1, m_nWidth - 1); ++x) {
    CloseCell(x, m_nFirstRow - 1);
    CloseCell(x, m_nLastRow + 1);
  }
  for (int32_t y = std::max(m_nFirstRow - 1, 0); y <= std::min(m_nLastRow + 1, m_nHeight - 1); ++y) {
    CloseCell(m_nFirstCol - 1, y);
    CloseCell(m_nLastCol + 1, y);
  }
}

// The ring grows when full, so that no flood front is ever dropped.
bool BestDirToRectEdgesWorker::Push(int32_t x, int32_t y)
{
  if (m_uCount == m_Queue.size()) {
    std::vector<uint32_t> grown;
    try {
      grown.resize(m_Queue.size() * 2);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Copied oldest first, which unrolls the wrapped ring so that the head can restart at 0.
    for (uint32_t i = 0; i < m_uCount; ++i)
      grown[i] = m_Queue[(m_uHead + i) % m_Queue.size()];
    m_Queue.swap(grown);
    m_uHead = 0;
  }
  m_Queue[(m_uHead + m_uCount) % m_Queue.size()] = PackCell(x, y);
  ++m_uCount;
  return true;
}

void BestDirToRectEdgesWorker::QueueIfOpen(int32_t x, int32_t y)
{
  if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight || !m_Open.GetBit(uint32_t(x), uint32_t(y)))
    return;
  // Closed only once it is queued: after a failed Push the cell stays open and another neighbour
  // can still bring it in.
  if (Push(x, y))
    m_Open.SetBit(uint32_t(x), uint32_t(y), false);
}

void BestDirToRectEdgesWorker::ScoreEdgeCell(int32_t x, int32_t y)
{
  int32_t dx = x - m_StartCell.x, dy = y - m_StartCell.y;
  int64_t m = std::llabs(int64_t(dx)) + std::llabs(int64_t(dy));
  if (m == 0)
    return;
  // m is the fewest steps possible without obstacles: with level 12 and m 10 the detour is 20
  // percent, and a weight of 50 then adds 10 to the score.
  int64_t nDetour = (int64_t(m_nLevel) - m) * 100 / m;
  int64_t nOffLen = Point(dx, dy, InvalidZ).Len();
  for (size_t i = 0; i < m_Directions.size(); ++i) {
    const Point& dir = m_Directions[i];
    int64_t nDirLen = dir.Len();
    if (nDirLen == 0)
      continue;
    // A right angle minus the arcsine is the arccosine: 0 straight toward the target, growing as
    // the cell lies further off that direction.
    int32_t nAngle = Corvel::AngleRight - Corvel::ASin(Cosine4096(dir, nDirLen, dx, dy, nOffLen));
    int32_t nScore = Clamp32(int64_t(m_nWeight) * nDetour / 100 + nAngle);
    // Strict, so among equal scores the cell reached first stays.
    if (nScore < m_BestScores[i]) {
      m_BestScores[i] = nScore;
      m_BestPoints[i] = Point(x * Terrain::kPassTile, y * Terrain::kPassTile, InvalidZ);
    }
  }
}

bool BestDirToRectEdgesWorker::Process()
{
  for (int32_t n = 0; n < m_nCellsPerSlice && m_uCount; ++n) {
    uint32_t uEntry = m_Queue[m_uHead];
    ++m_uTaken;
    int32_t x = int16_t(uEntry & 0xffff), y = int16_t(uEntry >> 16);
    if (x == m_nFirstCol || x == m_nLastCol || y == m_nFirstRow || y == m_nLastRow)
      ScoreEdgeCell(x, y);
    m_uHead = (m_uHead + 1) % uint32_t(m_Queue.size());
    --m_uCount;
    ++m_uProcessed;
    QueueIfOpen(x + 1, y);
    QueueIfOpen(x - 1, y);
    QueueIfOpen(x, y + 1);
    QueueIfOpen(x, y - 1);
    // When the last cell of a ring has been taken, the queue holds just the next ring, so its
    // count becomes the new ring's size.
    if (--m_nRingLeft == 0) {
      ++m_nLevel;
      m_nRingLeft = int32_t(m_uCount);
    }
  }
  return m_uCount == 0;
}

} // namespace Pelgin
