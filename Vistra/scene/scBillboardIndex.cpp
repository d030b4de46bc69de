// Loading the billboard index into the entities.
#include "Vistra/scene/scBillboardIndex.h"

#include <atomic>
#include <map>

#include "Corvel/fs/fsUtil.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaBase/luaClassManager.h"
#include "Vistra/scene/scBillboardAtlas.h"

namespace Vistra {

namespace {

// Hands the values in the billboard index file to the entities of the script classes.
// LoadBillboardIndex reads the text and collects the class names, ApplyBillboardIndex matches the
// two, and this flag turns later calls into a plain success.
std::atomic<bool> s_bIndexLoaded{false};

struct BbClassNames final : Pelgin::IClassEnum
{
  void Visit(Corvel::StrID name) override { names.push_back(name); }
  std::vector<Corvel::StrID> names;
};

} // namespace

int32_t ApplyBillboardIndex(const std::string& text, const std::vector<Corvel::StrID>& classes)
{
  // A key that appears twice in the text keeps its last value.
  std::map<std::string, int32_t> keys;
  for (const auto& [name, value] : ParseBillboardIndex(text))
    keys[name] = value;
  int32_t nSet = 0;
  for (Corvel::StrID name : classes) {
    const Pelgin::ClassRecord* pClass = Pelgin::GetClassByName(name);
    if (!pClass || !(pClass->m_uClassFlags & Pelgin::cfHasBillboard) || !pClass->m_pEntity)
      continue;
    auto it = keys.find(name.c_str());
    if (it == keys.end())
      continue;
    pClass->m_pEntity->m_nBillboardIndex = it->second;
    ++nSet;
  }
  return nSet;
}

bool LoadBillboardIndex()
{
  if (s_bIndexLoaded.load())
    return true;
  std::string text;
  // A true result here means the read failed.
  if (Corvel::FS::ReadFileToString("textures/billboards.ini", text))
    return false;
  BbClassNames visitor;
  Pelgin::EnumClasses(visitor);
  ApplyBillboardIndex(text, visitor.names);
  // Set last, once the entities have their values.
  s_bIndexLoaded.store(true);
  return true;
}

// Clears only the flag; entities keep their values until the next load overwrites them.
void ForgetBillboardIndex() { s_bIndexLoaded.store(false); }

} // namespace Vistra
