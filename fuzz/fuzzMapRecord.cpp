// libFuzzer target: the object map's '_map' record on arbitrary bytes (read
// with and without handles), then queries, a save and the map's end. Every
// record the read made must be back in its pool afterwards.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "fuzzCommon.h"
#include "fuzzWorld.h"

namespace {

using Corvel::RCPtr;

using FuzzWorld::NewObject;

// A map with objects in two cells, outside, unplaced, one with an
// attachment and a parent.
void WriteSeeds(const char* pDir)
{
  Pelgin::CMap map(Corvel::Point(9600, 9600, 0));
  Pelgin::GameObject* pParent = nullptr;
  for (int i = 0; i < 12; ++i) {
    Pelgin::GameObject* pObject = NewObject(i % 3 ? "Object" : "Unit", 1 | uint32_t(i) << 4);
    Corvel::Point p = i == 11 ? Pelgin::InvalidPos : Corvel::Point(i * 900 - 500, 4000 + i, 0);
    map.Move(pObject, p);
    pObject->m_pos = p;
    if (i == 11)
      map.Detach(pObject);
    if (i == 2 && pObject->GetEx())
      pParent = pObject;
    if (i == 5 && pParent && pObject->GetEx()) {
      pParent->m_pEx->m_attaches.push_back(pObject);
      pObject->m_pEx->m_pParent = pParent;
    }
  }
  for (uint8_t uFlag : {0, 1}) {
    RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 65536);
    {
      RCPtr<Corvel::IPersistStream> writer;
      Corvel::CreatePersistWriter(writer, block);
      map.Persist(writer.Get());
    }
    FuzzCommon::WriteSeedFile(pDir, "seed" + std::to_string(uFlag), *block, &uFlag);
  }
}

// What the read stored is sound: walk it, move a few objects, save it.
void Exercise(Pelgin::CMap& map)
{
  Pelgin::ObjectVector all;
  map.GetObjects(all, 0, 0);
  map.GetObjects(Corvel::Point(0, 0, 0), 5000, all, 1, 0xFFFFFFFF);
  map.GetUnplacedObjects(all, 0, 0);
  for (size_t i = 0; i < all.size() && i < 8; ++i) {
    Corvel::Point p(int32_t(i) * 1700, 100, 0);
    map.Move(all[i], p);
    all[i]->m_pos = p;
  }
  map.CompactCells();
  map.FreeReleasedChunks();
  map.UsageReport();
  RCPtr<Corvel::IBlock> out;
  Corvel::CreateMemBlock(out, 65536);
  RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, out);
  if (map.Persist(writer.Get()))
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzWorld::Initialize(&WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  // The map destroys everything it read, and only that, once.
  FuzzWorld::ReadChecked(pData, uSize, [](Corvel::IPersistStream* pReader) {
    Pelgin::CMap map;
    if (!map.Persist(pReader))
      Exercise(map);
  });
  return 0;
}
