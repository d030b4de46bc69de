// Where look-at overrides aim: a fixed point, or a spot of another object
// as it is drawn.
#include "Vistra/granny/grnAnimState.h"

#include <algorithm>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geObjectFlags.h"

namespace Vistra {

bool SameLookAts(const LookAtRecords& a, const LookAtRecords& b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].bone != b[i].bone || a[i].uSerial != b[i].uSerial || a[i].desc.bHold != b[i].desc.bHold ||
        !std::equal(a[i].desc.fPoint, a[i].desc.fPoint + 3, b[i].desc.fPoint))
      return false;
  return true;
}

LookAtAim ResolveLookAtPoint(const BoneController& desc, float (&point)[3])
{
  if (!desc.hTarget) {
    std::copy(desc.fPoint, desc.fPoint + 3, point);
    return LookAtAim::kPoint;
  }
  Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
  Pelgin::GameObject* pTarget = pHandles ? pHandles->Resolve(desc.hTarget) : nullptr;
  // A handle that no longer resolves is an object already gone.
  if (!pTarget || (pTarget->GetGameFlags() & Pelgin::gofWaitingGC))
    return LookAtAim::kRelease;
  if (!pTarget->GetRenderObj())
    return LookAtAim::kKeep;
  const Corvel::Point p = pTarget->GetSpotVisualPos(desc.nTargetSpot);
  point[0] = float(p.x) * 0.01f;
  point[1] = float(p.y) * 0.01f;
  point[2] = p.z == Corvel::InvalidZ ? 0.0f : float(p.z) * 0.01f;
  return LookAtAim::kPoint;
}

} // namespace Vistra
