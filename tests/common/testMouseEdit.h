// Shared test helper for mouse editing: a fake key state and real-time
// clock, one camera looking straight down over a target point whose view
// centre is the cursor, and a pick world answering from the real map (flat
// ground at 0; an object is hit where the ray passes within 150 units of it
// at its height). InstallMouseLinks points the editor's mouse links at them.
#pragma once

#include <set>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edMouseEdit.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/overlay/ovPickWorld.h"

namespace MouseTest {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;

inline std::set<int32_t> s_Keys;
inline Point s_Target(5000, 5000, InvalidZ);
inline bool s_bSky = false; // the cursor over the sky: no ground under it
inline int32_t s_nPixelY = 300;
inline Vistra::Camera s_Camera;

struct FakeClock final : Pelgin::IGameClock
{
  int32_t GetGameTime() const override { return 0; }
  int32_t GetRealTime() const override { return nReal; }
  int32_t GetTimeFactor() const override { return 1000; }
  Corvel::IRandomGenerator* GetRandom() const override { return nullptr; }
  int32_t nReal = 1000;
};
inline FakeClock s_Clock;

// The picker's questions answered from the real map: flat ground at 0, and
// an object is hit where the ray passes within 150 units of it at its height.
class MapPickWorld final : public Vistra::IPickWorld
{
public:
  bool WalkRay(const Corvel::Vec3F& o, const Corvel::Vec3F& v, Corvel::Vec3F& hit) override
  {
    if (v.z >= 0)
      return false;
    const float t = -o.z / v.z;
    hit = {o.x + v.x * t, o.y + v.y * t, 0.0f};
    return true;
  }
  int32_t WalkableZ(int32_t, int32_t) override { return 0; }
  Point MapSize() override
  {
    int32_t w = 0, h = 0;
    EDIT::MapSize(w, h);
    return Point(w, h, 0);
  }
  bool HasTerrainRenderer() override { return true; }
  int32_t MaxEntityRadius() override { return 300; }
  void Candidates(const Corvel::Box& box, uint32_t uRequired, std::vector<GameObject*>& out) override
  {
    struct Collect : Pelgin::IMapEnum
    {
      int32_t Visit(GameObject* p) override
      {
        if ((p->GetEnumFlags() & uRequired) == uRequired)
          pOut->push_back(p);
        return kContinue;
      }
      uint32_t uRequired;
      std::vector<GameObject*>* pOut;
    } visitor;
    visitor.uRequired = uRequired;
    visitor.pOut = &out;
    Pelgin::GetRealm()->GetMap()->EnumObjects(box, visitor);
  }
  bool TerrainRay(const Point&, const Point&) override { return false; }
  bool RayObject(GameObject* p, const Point& start, const Point& vec, int32_t, bool, Point& hit) override
  {
    Point at = p->GetVisualTransform(p->GetTime(), false);
    int32_t z = at.z == InvalidZ ? 0 : at.z;
    if (vec.z == 0)
      return false;
    double t = double(z - start.z) / vec.z;
    double x = start.x + vec.x * t, y = start.y + vec.y * t;
    if ((x - at.x) * (x - at.x) + (y - at.y) * (y - at.y) > 150.0 * 150.0)
      return false;
    hit = Point(at.x, at.y, z);
    return true;
  }
  uint32_t EnumFlags(GameObject* p) override { return p->GetEnumFlags(); }
  uint32_t GameFlags(GameObject* p) override { return p->GetGameFlags(); }
  uint32_t ClassFlags(GameObject* p) override { return p->m_pClass ? p->m_pClass->m_uClassFlags : 0; }
  GameObject* Parent(GameObject* p) override { return p->Ex().m_pParent; }
  uint32_t HandleOf(GameObject* p) override { return p->m_handle; }
  GameObject* Resolve(uint32_t h) override { return Pelgin::HandleManager::Get()->Resolve(h); }
};

// Straight down over the point, leaning a hair toward +x so that the
// camera's heading is 0; the cursor is the view's centre.
inline void Aim(const Point& at, float fLean = 0.01f, float fLeanY = 0.0f)
{
  s_Target = Point(at.x, at.y, InvalidZ);
  s_Camera.Init();
  Corvel::Vec3F target{at.x * 0.01f, at.y * 0.01f, 0.0f};
  Corvel::Vec3F eye{target.x - fLean, target.y - fLeanY, 50.0f};
  s_Camera.m_Transform.position = eye;
  s_Camera.m_Transform.LookAt(target, eye, {0, 0, 1});
  s_Camera.m_fAspect = 800.0f / 600.0f;
  s_Camera.SetHorizontalFov(1.0f);
  s_Camera.UpdateMatrices();
}

// The editor's mouse links on the fake keys, the 800 x 600 view with the
// cursor at (400, s_nPixelY), the camera and the target.
inline void InstallMouseLinks()
{
  EDIT::MouseEditLinks& links = EDIT::GetMouseEditLinks();
  links.pfnKeyDown = [](int32_t k) { return s_Keys.count(k) != 0; };
  links.pfnCursorPixel = [](int32_t& x, int32_t& y) {
    x = 400;
    y = s_nPixelY;
  };
  links.pfnViewSize = [](int32_t& w, int32_t& h) {
    w = 800;
    h = 600;
  };
  links.pfnCamera = []() -> const Vistra::Camera* { return &s_Camera; };
  EDIT::GetEditorLinks().pfnCursor = [](Point& p) {
    p = s_Target;
    return !s_bSky;
  };
}

} // namespace MouseTest
