// libFuzzer target: an object list and object references as a save holds
// them (read with and without handles): the list, a vector of references and
// single references. A list read is walked, written and read back unchanged;
// references read are written and read back with the same sharing; every
// record the reads made goes back to its pool.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geObjList.h"
#include "Pelgin/ge/geObjectRef.h"
#include "fuzzCommon.h"
#include "fuzzWorld.h"

namespace {

using Corvel::RCPtr;

RCPtr<Corvel::IPersistStream> Writer(RCPtr<Corvel::IBlock>& block)
{
  Corvel::CreateMemBlock(block, 4096);
  RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, block);
  return writer;
}

// A walk visits live entries only, each position once, and ends; a write
// and a read give the same handles back.
void CheckList(Pelgin::ObjList& list)
{
  size_t uSteps = 0;
  for (size_t nPos = list.FirstValid(0); nPos < list.GetCount(); nPos = list.NextValid(nPos)) {
    if (++uSteps > list.GetCount() || !list.ResolveAt(nPos))
      abort();
  }
  RCPtr<Corvel::IBlock> block;
  {
    RCPtr<Corvel::IPersistStream> writer = Writer(block);
    if (list.Persist(writer.Get()))
      abort();
  }
  RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader, block);
  Pelgin::ObjList again;
  if (again.Persist(reader.Get()) || again.m_Handles != list.m_Handles || again.m_uExtra != list.m_uExtra)
    abort();
}

// References written and read back: as many, null where they were null, and
// two entries share a record exactly where they shared one before.
void CheckReferences(const std::vector<Pelgin::GameObject*>& objects)
{
  RCPtr<Corvel::IBlock> block;
  {
    std::vector<Pelgin::GameObject*> copy = objects;
    RCPtr<Corvel::IPersistStream> writer = Writer(block);
    if (Pelgin::PersistObjectVector(writer.Get(), copy))
      abort();
  }
  Pelgin::ObjectReadScope scope;
  std::vector<Pelgin::GameObject*> again;
  RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader, block);
  Corvel::ErrorCategory err = Pelgin::PersistObjectVector(reader.Get(), again);
  // The pool is small: a read of many records may find it exhausted.
  if (!err) {
    if (again.size() != objects.size())
      abort();
    for (size_t i = 0; i < objects.size(); ++i)
      for (size_t j = 0; j < objects.size(); ++j)
        if ((objects[i] == objects[j]) != (again[i] == again[j]) || (!objects[i]) != (!again[i]))
          abort();
  }
  for (Pelgin::GameObject* pObject : scope.GetCreated())
    Pelgin::DestroyObjectRecord(pObject);
}

void WriteSeeds(const char* pDir)
{
  Pelgin::GameObject* a = FuzzWorld::NewObject("Unit", 1);
  Pelgin::GameObject* b = FuzzWorld::NewObject("Object", 0x31);
  a->m_pos = Corvel::Point(1200, 3400, 0);
  for (uint8_t uFlag : {0, 1}) {
    RCPtr<Corvel::IBlock> block;
    {
      RCPtr<Corvel::IPersistStream> writer = Writer(block);
      Pelgin::ObjList list;
      list.m_uExtra = 5;
      for (Pelgin::Handle h : {a->m_handle, Pelgin::Handle(0), b->m_handle, a->m_handle})
        list.Add(h);
      std::vector<Pelgin::GameObject*> objects = {a, nullptr, b, a};
      Pelgin::GameObject* pSingle = b;
      if (list.Persist(writer.Get()) || Pelgin::PersistObjectVector(writer.Get(), objects) ||
          Pelgin::ReadObjectRef(writer.Get(), pSingle))
        abort();
    }
    FuzzCommon::WriteSeedFile(pDir, "seed" + std::to_string(uFlag), *block, &uFlag);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzWorld::Initialize(&WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  FuzzWorld::ReadChecked(pData, uSize, [](Corvel::IPersistStream* pReader) {
    Pelgin::ObjectReadScope scope;
    Pelgin::ObjList list;
    std::vector<Pelgin::GameObject*> objects;
    if (!list.Persist(pReader) && !Pelgin::PersistObjectVector(pReader, objects)) {
      for (int i = 0; i < 4; ++i) {
        Pelgin::GameObject* pObject = nullptr;
        if (Pelgin::ReadObjectRef(pReader, pObject))
          break;
        objects.push_back(pObject);
      }
      // Every reference is a record of the pool this read made.
      for (Pelgin::GameObject* pObject : objects)
        if (pObject && std::find(scope.GetCreated().begin(), scope.GetCreated().end(), pObject) ==
                           scope.GetCreated().end())
          abort();
      CheckList(list);
      CheckReferences(objects);
    }
    for (Pelgin::GameObject* pObject : scope.GetCreated())
      Pelgin::DestroyObjectRecord(pObject);
  });
  return 0;
}
