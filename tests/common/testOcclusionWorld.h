// A small world for the occlusion culler tests: numbered objects, each a
// sphere that may occlude with its own edges, and the queue they reach.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Vistra/scene/scOutdoorOcclusion.h"

namespace testocc {

struct Thing
{
  Corvel::Vec3F centre;
  float fRadius = 1.0f;
  bool bOccludes = false;
  std::vector<Corvel::Vec3F> edges{}; // pairs of world points, written when it occludes
};

inline Pelgin::GameObject* Ptr(int32_t n)
{
  return reinterpret_cast<Pelgin::GameObject*>(uintptr_t(n + 1) * 16);
}

inline int32_t Id(const Pelgin::GameObject* p)
{
  return int32_t(reinterpret_cast<uintptr_t>(p) / 16) - 1;
}

inline Vistra::GatherObject Obj(int32_t n)
{
  Vistra::GatherObject o;
  o.pObject = Ptr(n);
  o.uEnumFlags = 0x8;
  return o;
}

struct World final : Vistra::IOcclusionWorld
{
  void Describe(const Vistra::GatherObject& o, Vistra::OccludeeShape& s) override
  {
    const Thing& t = things[Id(o.pObject)];
    s.kind = Vistra::OccludeeShape::kSphere, s.centre = t.centre, s.fRadius = t.fRadius;
    s.uGameFlags = t.bOccludes ? 0x10 : 0;
  }
  void GetOccluderEdges(const Vistra::GatherObject& o, std::vector<Corvel::Vec3F>& out) override
  {
    out = things[Id(o.pObject)].edges;
  }
  void Queue(const Vistra::GatherObject& o, uint32_t uCull, int32_t, int32_t) override
  {
    queued.push_back(Id(o.pObject));
    flags.push_back(uCull);
  }
  std::map<int32_t, Thing> things;
  std::vector<int32_t> queued;
  std::vector<uint32_t> flags;
};

// A camera 2 m up at the origin looking along the forward axis: near 0.5 m, far f.
inline Vistra::OcclusionSetup Looking(Corvel::Vec3F forward, float f = 1000.0f, float fEyeZ = 2.0f)
{
  Vistra::OcclusionSetup s;
  s.eye = Corvel::Vec3F{0.0f, 0.0f, fEyeZ};
  s.forward = forward;
  float n = 0.5f;
  s.proj.m[0][0] = 1.0f, s.proj.m[1][1] = 1.0f;
  s.proj.m[2][2] = f / (f - n), s.proj.m[3][2] = -n * f / (f - n), s.proj.m[2][3] = 1.0f;
  return s;
}

} // namespace testocc
