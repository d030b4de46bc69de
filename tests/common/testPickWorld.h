// A small pick world for picking tests: a square map, a flat walkable
// height, no terrain hits unless asked, and fake objects (never real game
// objects: the picker only passes their pointers back to the world).
#pragma once

#include <deque>
#include <vector>

#include "Vistra/overlay/ovPickWorld.h"

namespace TestPick {

struct FakeObject
{
  uint32_t uEnum = 0, uGame = 0, uClass = 0;
  FakeObject* pParent = nullptr;
  bool bHit = false;
  Corvel::Point hit{0, 0, 0};
  uint32_t uHandle = 0;
};

inline Pelgin::GameObject* AsGO(FakeObject* p)
{
  return reinterpret_cast<Pelgin::GameObject*>(p);
}
inline FakeObject* AsFake(Pelgin::GameObject* p)
{
  return reinterpret_cast<FakeObject*>(p);
}

class World final : public Vistra::IPickWorld
{
public:
  World() { Vistra::SetPickWorld(this); }
  ~World() override { Vistra::SetPickWorld(nullptr); }

  FakeObject& Add()
  {
    objects.emplace_back();
    objects.back().uHandle = uint32_t(objects.size()) << 8;
    return objects.back();
  }

  bool WalkRay(const Corvel::Vec3F& o, const Corvel::Vec3F& v, Corvel::Vec3F& hit) override
  {
    // The ground z = nGround, when the ray goes down to it.
    if (!bWalkHits || v.z >= 0)
      return false;
    const float t = (float(nGround) - o.z) / v.z;
    hit = {o.x + v.x * t, o.y + v.y * t, float(nGround)};
    return true;
  }
  int32_t WalkableZ(int32_t, int32_t) override { return nGround; }
  Corvel::Point MapSize() override { return Corvel::Point(nMap, nMap, 0); }
  bool HasTerrainRenderer() override { return true; }
  int32_t MaxEntityRadius() override { return 300; }
  void Candidates(const Corvel::Box& box, uint32_t uRequired, std::vector<Pelgin::GameObject*>& out) override
  {
    lastBox = box;
    for (FakeObject& o : objects)
      if ((o.uEnum & uRequired) == uRequired)
        out.push_back(AsGO(&o));
  }
  bool TerrainRay(const Corvel::Point&, const Corvel::Point&) override { return false; }
  bool RayObject(Pelgin::GameObject* p, const Corvel::Point&, const Corvel::Point&, int32_t, bool,
                 Corvel::Point& hit) override
  {
    ++nRayTests;
    hit = AsFake(p)->hit;
    return AsFake(p)->bHit;
  }
  uint32_t EnumFlags(Pelgin::GameObject* p) override { return AsFake(p)->uEnum; }
  uint32_t GameFlags(Pelgin::GameObject* p) override { return AsFake(p)->uGame; }
  uint32_t ClassFlags(Pelgin::GameObject* p) override { return AsFake(p)->uClass; }
  Pelgin::GameObject* Parent(Pelgin::GameObject* p) override { return AsGO(AsFake(p)->pParent); }
  uint32_t HandleOf(Pelgin::GameObject* p) override { return AsFake(p)->uHandle; }
  Pelgin::GameObject* Resolve(uint32_t h) override
  {
    for (FakeObject& o : objects)
      if (o.uHandle == h)
        return AsGO(&o);
    return nullptr;
  }

  std::deque<FakeObject> objects; // addresses stay put
  int32_t nMap = 10000, nGround = 0;
  bool bWalkHits = true;
  int32_t nRayTests = 0;
  Corvel::Box lastBox;
};

} // namespace TestPick
