// The drawing state's second texture as scripts set it: the name, rectangle,
// mapping, mode and angle later commands resolve into records of their own.
#include <cstdio>
#include <mutex>

#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiLayerData.h"

namespace Vistra::UIL {

void SetSecondTexture(const char* pName, const Corvel::Box& rect, bool bMapped, uint8_t nMode, float fAngle,
                      const FrameAnim* pAnim)
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  // A new second texture does not inherit the placement a frame or text installed for the last one.
  d.second.place = nullptr;
  if (!pName) {
    d.state.secondName[0] = 0;
    return;
  }
  std::snprintf(d.state.secondName, sizeof d.state.secondName, "%s", pName);
  d.second.rect = rect;
  d.second.bMapped = bMapped;
  d.second.nMode = nMode;
  d.second.fAngle = fAngle;
  d.second.nAnim = pAnim ? AddFrameAnimation(*pAnim) : -1;
}

} // namespace Vistra::UIL
