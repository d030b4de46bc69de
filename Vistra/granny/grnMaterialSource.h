// What meshes and entity render data need of the material manager: material
// sets found by file name, each a list of entries whose shader kind and key
// word the meshes fill, the material records the set's ops draw with, and
// the set's time scale. The engine connects its material manager when the
// material sets are loaded (ManagerMaterialSource); without one a stand-in
// answers every name with a set of one blank entry and no records, so the
// shader set-up still runs and the caller's own materials are drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Vistra/queue/rqRenderObj.h"

namespace Vistra {

// One material of a set, as meshes see it.
struct MaterialEntry
{
  Corvel::StrID m_ShaderKind; // empty until a mesh sets it up
  uint32_t m_uKey = 0;        // shader key bits
  int32_t m_nType = 0;        // 1 water object, 2 projected decal, 3 road, 4 oil spill, else ordinary
};

struct MeshMaterialSet
{
  std::string m_Name;
  std::vector<MaterialEntry> m_Entries;
  // The records by sub-mesh material index, owned by the material manager;
  // empty: the set names nothing the manager holds.
  MaterialList m_Materials;
  float m_fTimeScale = 1.0f;
};

class IMaterialSource
{
public:
  virtual ~IMaterialSource() = default;
  // The set of the material file; null when it cannot be had.
  virtual MeshMaterialSet* GetSet(const char* pFile) = 0;
  // The set holding the error material (never null).
  virtual MeshMaterialSet* GetErrorSet() = 0;
  // Tells the manager one user let go of the set.
  virtual void ReleaseSet(MeshMaterialSet* pSet) = 0;
};

// The source in use: the one given to SetMaterialSource, else the stand-in.
IMaterialSource& GetMaterialSource();
// The engine's source from its material sets' start to their end; null restores the stand-in.
void SetMaterialSource(IMaterialSource* pSource);

} // namespace Vistra
