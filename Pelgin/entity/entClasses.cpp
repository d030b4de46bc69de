// The class map and its lookups.
#include "Pelgin/entity/entClasses.h"

#include <new>

namespace Pelgin {

ClassMap g_ClassRecords;

ClassRecord* GetClassByName(Corvel::StrID name)
{
  auto it = g_ClassRecords.find(name);
  return it == g_ClassRecords.end() ? nullptr : it->second.get();
}

ClassRecord* GetOrCreateClass(Corvel::StrID name)
{
  if (ClassRecord* pRecord = GetClassByName(name))
    return pRecord;
  ClassRecord* pRecord = new (std::nothrow) ClassRecord();
  if (pRecord)
    pRecord->m_Name = name;
  return pRecord;
}

ClassRecord* AddClassRecord(std::unique_ptr<ClassRecord> pRecord)
{
  ClassRecord* p = pRecord.get();
  std::unique_ptr<ClassRecord>& slot = g_ClassRecords[p->m_Name];
  if (slot.get() == p)
    pRecord.release(); // already the map's own record
  else
    slot = std::move(pRecord);
  return p;
}

} // namespace Pelgin
