// Straightening the search's staircase of cells into corner cells joined by
// clear cell lines.
#include "Pelgin/pf/pfAStar.h"

#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

bool AStarPathfinder::CellLineOfSight(const PassCell& a, const PassCell& b, PassCell* pBlocked) const
{
  return IsPassLineClear(*m_pTerrain, m_pSettings->GetProfile(m_pSettings->nProfile).uPassMask, a, b, pBlocked);
}

// Where the run of c[i]'s road class ends: the next index of another class,
// or the last index when the run reaches the end.
size_t AStarPathfinder::RunEnd(const std::vector<PassCell>& c, size_t i) const
{
  bool bRoad = IsRoadCell(*m_pTerrain, c[i]);
  for (size_t j = i + 1; j < c.size(); ++j)
    if (IsRoadCell(*m_pTerrain, c[j]) != bRoad)
      return j;
  return c.size() - 1;
}

// Keeps c[lo] when it lies within nSteps of c[w], else moves the anchor that
// far along the line from c[w] toward c[lo].
void AStarPathfinder::StepAlongCells(std::vector<PassCell>& c, size_t& w, size_t& lo, PassCell& anchor,
                                     int64_t nSteps) const
{
  if (ChebyshevCells(c[w], c[lo]) <= nSteps) {
    c[++w] = c[lo++];
    anchor = c[w];
  } else {
    StepAlongCellLine(c[w], c[lo], nSteps, anchor);
  }
}

// Cells before w are kept corners, cells from lo on are still the search's;
// w < lo always holds, so the rewrite never overtakes what it reads.
void AStarPathfinder::SimplifyCellPath(std::vector<PassCell>& c) const
{
  const size_t n = c.size();
  if (n < 2)
    return;
  size_t w = 0, lo = 1, r = RunEnd(c, 0), j = r + 1;
  PassCell anchor = c[0], target = c[r];
  // Every round moves lo or the anchor on; the bound only guards odd data.
  for (size_t uRounds = 0; uRounds < 64 * n + 64; ++uRounds) {
    if (c[w] == c[r]) {
      if (r == n - 1) {
        c.resize(w + 1);
        return;
      }
      r = RunEnd(c, r);
      target = c[r];
      j = r + 1;
    }
    for (;;) {
      int64_t D = ChebyshevCells(anchor, target);
      if (D == 0)
        D = 1;
      int64_t m = ChebyshevCells(anchor, c[j - 1]);
      int64_t nBack = 1 + m / (2 * D);
      j = int64_t(j) - nBack > int64_t(lo) ? j - size_t(nBack) : lo;
      if (j <= lo) {
        StepAlongCells(c, w, lo, anchor, ChebyshevCells(anchor, target) + ChebyshevCells(c[w], anchor));
        break;
      }
      PassCell blocked;
      if (!CellLineOfSight(anchor, c[j], &blocked)) {
        target = blocked;
        continue;
      }
      if (anchor != c[w])
        c[++w] = anchor;
      lo = j;
      StepAlongCells(c, w, lo, anchor, D);
      break;
    }
    j = r + 1;
    target = c[r];
  }
  // Not reached on sound paths: keep the corners so far and the cells the
  // straightening has not read yet.
  c.erase(c.begin() + ptrdiff_t(w + 1), c.begin() + ptrdiff_t(lo));
}

} // namespace Pelgin
