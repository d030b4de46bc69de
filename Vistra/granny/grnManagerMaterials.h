// Entity material sets over the engine's material manager. An entity level
// names its materials by file; the manager holds named records, so the set
// of a name is the record of that name, or of its longest part after a "/"
// (the entity reader puts the entity's folder before the names), with its
// sub-materials: sub-mesh material index i draws with sub-material i, and
// every index past them with the record itself. A name the manager does not
// hold gives a set without records (the model keeps the caller's materials)
// and is logged once; the error set holds the manager's error material. Sets
// live as long as the source; any thread (one lock).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Vistra/granny/grnMaterialSource.h"

namespace Vistra {

class IMaterialManager;
struct MaterialRecord;

class ManagerMaterialSource final : public IMaterialSource
{
public:
  // pErrorMaterial (may be null) is the manager's error material.
  ManagerMaterialSource(const IMaterialManager& manager, const MaterialRecord* pErrorMaterial);
  MeshMaterialSet* GetSet(const char* pFile) override;
  MeshMaterialSet* GetErrorSet() override;
  // The manager keeps its records for its whole life: nothing to give back.
  void ReleaseSet(MeshMaterialSet*) override {}

private:
  const MaterialRecord* FindRecord(const std::string& name) const;
  std::unique_ptr<MeshMaterialSet> MakeSet(const std::string& name, const MaterialRecord* pRecord) const;

  const IMaterialManager& m_Manager;
  const MaterialRecord* m_pError;
  std::mutex m_Lock;
  std::map<std::string, std::unique_ptr<MeshMaterialSet>> m_Sets;
  std::unique_ptr<MeshMaterialSet> m_ErrorSet;
};

} // namespace Vistra
