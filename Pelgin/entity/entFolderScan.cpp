// The scan of entity description folders.
#include "Pelgin/entity/entFolderScan.h"

#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crText.h"
#include "Corvel/fs/fsFacade.h"

namespace Pelgin {

namespace {

const char kEntitySuffix[] = ".ent.xml";
// Without the terminating zero, so 8 characters.
constexpr size_t kSuffixLength = sizeof(kEntitySuffix) - 1;
// Deeper folders are a loop of links, not content.
constexpr int kMaxDepth = 32;

// Compares six characters at most: "Common_rock" counts as common, "comm" does not.
bool IsCommon(const char* pName) { return Corvel::CompareNoCase(pName, "common", 6) == 0; }

void AddIfEntityFile(EntityFileMap& files, Corvel::FS::IEnum& entry)
{
  const char* pName = entry.GetName();
  size_t uLength = std::strlen(pName);
  // With <=, a file called just ".ent.xml" is passed over, as its entity name would be empty.
  // "chair.ent.xml" has 13 characters and yields the first 5, "chair".
  if (uLength <= kSuffixLength || Corvel::CompareNoCase(pName + uLength - kSuffixLength, kEntitySuffix) != 0)
    return;
  std::string name(pName, uLength - kSuffixLength);
  files[Corvel::StrID(name.c_str())] = entry.GetPath();
}

void ScanFolder(EntityFileMap& files, const char* pFolder, int nDepth)
{
  if (!Corvel::FS::Exists(pFolder))
    return;
  // The starting folder has depth 0, so depth 32 is still scanned and 33 is reported and skipped,
  // while its sibling folders go on.
  if (nDepth > kMaxDepth) {
    CR_PRINT_ERROR(Corvel::g_chPelgin_Entity, "Entity folders nested too deep at %s", pFolder);
    return;
  }
  Corvel::RCPtr<Corvel::FS::IEnum> entry;
  if (Corvel::FS::FindFirst(entry, pFolder))
    return;
  while (entry->IsValid()) {
    if (!(entry->GetAttributes() & Corvel::FS::ATTR_DIRECTORY))
      AddIfEntityFile(files, *entry);
    else if (entry->GetName()[0] != '.')
      ScanFolder(files, std::string(entry->GetPath()).c_str(), nDepth + 1);
    // An error from Next ends this folder only; files already added stay in the map.
    if (entry->Next())
      break;
  }
}

} // namespace

bool EntityNameOrder::operator()(Corvel::StrID a, Corvel::StrID b) const
{
  // The group decides before the bytes do, so "common_rock" sorts ahead of "apple".
  bool bCommonA = IsCommon(a.c_str()), bCommonB = IsCommon(b.c_str());
  if (bCommonA != bCommonB)
    return bCommonA;
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}

void ScanEntityFolder(EntityFileMap& files, const char* pFolder) { ScanFolder(files, pFolder, 0); }

} // namespace Pelgin
