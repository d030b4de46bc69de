// The game's views and the choice of a view by index.
#include "Vistra/frame/frViewsLayout.h"

#include <algorithm>
#include <cmath>

namespace Pelgin {

// Holds the count of views and the current index, and turns a caller's index into a usable view.
// Lowering the count leaves the current index alone, so ResolveIndex checks it on every lookup.
// The same count bounds the search for the nearest placed camera.
std::atomic<ViewsLayout*> g_pViewsLayout{nullptr};

ViewsLayout::ViewsLayout()
{
  for (LayoutView& view : m_Views)
    view.camera.Init();
}

void ViewsLayout::SetViewCount(int nCount)
{
  nCount = std::clamp(nCount, 1, kMaxViews);
  for (int i = m_nCount; i < nCount; ++i) {
    if (i > 0)
      m_Views[i].sceneParams.CopyFrom(m_Views[0].sceneParams);
  }
  // Stored after the copies; until then ResolveIndex sends a new index to view 0.
  m_nCount = nCount;
}

int ViewsLayout::SetCurrentView(int nIndex)
{
  int nCount = m_nCount;
  m_nCurrent = nIndex < 0 ? 0 : std::min(nIndex, nCount - 1);
  return nCount - 1;
}

int ViewsLayout::ResolveIndex(int nIndex) const
{
  if (nIndex < 0)
    nIndex = m_nCurrent;
  return nIndex < 0 || nIndex >= m_nCount ? 0 : nIndex;
}

int32_t ViewsLayout::FindNearestView(const Corvel::Point& pt) const
{
  // -1 marks that no placed camera has been met, since a distance is never negative.
  double fBest = -1.0;
  for (int i = 0; i < m_nCount; ++i) {
    const Corvel::Vec3F& eye = m_Views[i].camera.m_Transform.position;
    if (std::isnan(eye.x))
      continue;
    // Metres to world units without rounding the eye to a whole unit.
    double fDistance = std::hypot(double(pt.x) - eye.x * 100.0, double(pt.y) - eye.y * 100.0);
    if (fBest < 0.0 || fDistance < fBest)
      fBest = fDistance;
  }
  return fBest < 0.0 ? -1 : int32_t(std::min(fBest, double(INT32_MAX)));
}

} // namespace Pelgin
