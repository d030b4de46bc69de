// The game's views and the choice of a view by index.
#include "Vistra/frame/frViewsLayout.h"

#include <algorithm>

namespace Pelgin {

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

} // namespace Pelgin
