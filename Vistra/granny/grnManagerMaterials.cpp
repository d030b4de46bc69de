// Entity material sets made of the material manager's named records.
#include "Vistra/granny/grnManagerMaterials.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/material/mtMaterialManager.h"

namespace Vistra {

ManagerMaterialSource::ManagerMaterialSource(const IMaterialManager& manager, const MaterialRecord* pErrorMaterial)
    : m_Manager(manager), m_pError(pErrorMaterial)
{
}

std::unique_ptr<MeshMaterialSet> ManagerMaterialSource::MakeSet(const std::string& name,
                                                                 const MaterialRecord* pRecord) const
{
  auto p = std::make_unique<MeshMaterialSet>();
  p->m_Name = name;
  p->m_Entries.resize(1);
  if (!pRecord)
    return p;
  p->m_Materials.resize(GrannyMesh::kMaxSubMeshes);
  for (uint32_t i = 0; i < p->m_Materials.size(); ++i)
    p->m_Materials[i] = &GetSubMaterial(*pRecord, i);
  // The mesh set-up names each sub-mesh's kind from its entry's type.
  p->m_Entries[0].m_nType = pRecord->SpecialKind;
  return p;
}

// The record of the name, else of the longest part after one of its "/":
// the entity reader puts the entity's folder before its material names.
const MaterialRecord* ManagerMaterialSource::FindRecord(const std::string& name) const
{
  for (size_t uAt = 0; uAt != std::string::npos; uAt = name.find('/', uAt)) {
    uAt += name[uAt] == '/' ? 1 : 0;
    const MaterialRecord* pRecord = m_Manager.FindMaterial(name.c_str() + uAt);
    if (pRecord != m_pError)
      return pRecord;
  }
  return m_pError;
}

MeshMaterialSet* ManagerMaterialSource::GetSet(const char* pFile)
{
  const std::string name = pFile ? pFile : "";
  std::lock_guard<std::mutex> lock(m_Lock);
  std::unique_ptr<MeshMaterialSet>& p = m_Sets[name];
  if (!p) {
    const MaterialRecord* pRecord = FindRecord(name);
    if (pRecord == m_pError) {
      CR_PRINT(Corvel::g_chVistra,
               "material set '%s' is not among the material sets: the model's own material is drawn\n", name.c_str());
      pRecord = nullptr;
    }
    p = MakeSet(name, pRecord);
  }
  return p.get();
}

MeshMaterialSet* ManagerMaterialSource::GetErrorSet()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_ErrorSet)
    m_ErrorSet = MakeSet(MaterialManager::kErrorName, m_pError);
  return m_ErrorSet.get();
}

} // namespace Vistra
