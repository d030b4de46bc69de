// The map visitors behind script functions of the application: the nearest
// collision surface a segment hits, the first scaffold-height surface it
// hits, the surfaces of one type inside a box as script tables, and the
// extension-record memory report. Objects' world-space surfaces come from an
// IObjectSurfaceSource; the game installs the object-surfaces cache as the
// source (InstallSurfaceLinks). Script thread,
// under the global game lock; the surface buffers are shared per visitor kind.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/ge/geMapArea.h"

struct lua_State;

namespace Pelgin {

class GameObject;

class IObjectSurfaceSource
{
public:
  virtual ~IObjectSurfaceSource() = default;
  // Appends the object's world-space triangles of one surface type, three points each.
  virtual void GetWorldSurfaces(GameObject* pObject, int32_t nType, std::vector<Corvel::Point>& out) = 0;
  // The world box of the surfaces of the object's entity state; false without surfaces.
  virtual bool GetWorldSurfacesBox(GameObject* pObject, Corvel::Box& box) = 0;
  // A point of the object's frame in the world.
  virtual Corvel::Point ToWorld(GameObject* pObject, const Corvel::Point& local) = 0;
};
// Null until a source is installed: the surface visitors then find nothing.
IObjectSurfaceSource* GetObjectSurfaceSource();
void SetObjectSurfaceSource(IObjectSurfaceSource* pSource);

// Shortens the segment to every collision triangle it crosses, so the hit
// left at the end is the one nearest to its start.
class EnumIntersectSurfaces : public IMapEnum
{
public:
  EnumIntersectSurfaces(const Corvel::Vec3F& start, const Corvel::Vec3F& end, const IMapArea* pArea, uint32_t uSkip);
  int32_t Visit(GameObject* pObject) override;

  Corvel::Vec3F m_Start, m_End;
  const IMapArea* m_pArea;
  int32_t m_nType = 0;
  uint32_t m_uSkipFlags;
  GameObject* m_pHitObject = nullptr;
  Corvel::Vec3F m_HitPoint;
};

// Buildings only; stops the map at the first scaffold parallelogram hit.
class EnumIntersectBuildingScafHeight : public EnumIntersectSurfaces
{
public:
  using EnumIntersectSurfaces::EnumIntersectSurfaces;
  int32_t Visit(GameObject* pObject) override;
  uint32_t GetRequiredFlags() override;
};

// Adds {p1, p2, p3} tables of one surface type to the table on the stack top.
class EnumAddSurfacesToTable : public IMapEnum
{
public:
  EnumAddSurfacesToTable(int32_t nType, const Corvel::Box& box, lua_State* L);
  int32_t Visit(GameObject* pObject) override;

  int32_t m_nType;
  int32_t m_nNext = 1;
  Corvel::Box m_Box;
  lua_State* m_L;
};

// Objects and own extension records per class; a class's first own record
// is compared with the default record.
class ReportObjectMemoryEnum : public IMapEnum
{
public:
  int32_t Visit(GameObject* pObject) override;

  int32_t m_nObjects = 0;
  int32_t m_nOwnEx = 0;
  std::map<Corvel::StrID, int32_t> m_Objects;
  std::map<Corvel::StrID, int32_t> m_OwnEx;
};

} // namespace Pelgin
