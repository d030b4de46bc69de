// The demo's boot pack folder mounted as the root, and every entity
// description in its "Entities/" folder loaded and resolved with the error
// entity.
#pragma once

#include <string>

#include "Pelgin/entity/entFolderScan.h"
#include "Pelgin/entity/entTestFixture.h"

class DemoEntities : public EntityTest
{
protected:
  void SetUp() override
  {
    EntityTest::SetUp();
    MountRoot(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d");
  }

  // Loads every description of the folder in passes until a pass loads
  // nothing more, then the error entity, and resolves them all. Returns the
  // number of passes.
  int LoadAll(const char* pFolder)
  {
    using Pelgin::Entity;
    Pelgin::RegisterDefaultStates();
    Pelgin::EntityFileMap pending;
    Pelgin::ScanEntityFolder(pending, pFolder);
    int nPasses = 0;
    while (!pending.empty()) {
      ++nPasses;
      Pelgin::EntityFileMap retry;
      for (const auto& entry : pending) {
        bool bFailed = false;
        Entity::LoadEntity(entry.first, entry.second.c_str(), &bFailed);
        if (bFailed)
          retry.insert(entry);
      }
      if (retry.size() == pending.size())
        break;
      pending.swap(retry);
    }
    bool bFailed = false;
    Entity::LoadEntity(Corvel::StrID("error"), "Common/ui/system/erroranimatedmesh/error.ent.xml", &bFailed);
    Entity::ResolveAll();
    return nPasses;
  }
};
