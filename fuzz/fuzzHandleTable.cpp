// libFuzzer target: the handle table's part of a save game on arbitrary
// bytes, then single handles from the rest of the input, allocations and
// frees on what was read, and a save.
#include <cstdint>
#include <cstdlib>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/ge/geHandleManager.h"
#include "fuzzCommon.h"

namespace {

using Corvel::RCPtr;

using FuzzCommon::BlockOf;

// Allocations and frees must keep both counts within the table.
void Exercise(Pelgin::HandleManager& table)
{
  auto* pDummy = reinterpret_cast<Pelgin::GameObject*>(&table);
  int32_t nTaken[16] = {};
  for (int32_t& n : nTaken)
    n = table.Allocate(pDummy);
  for (int32_t n : nTaken)
    if (n)
      table.Free(n);
  if (table.GetAllocatedNegative() > uint32_t(-table.GetMinIndex()) ||
      table.GetAllocatedPositive() > uint32_t(table.GetMaxIndex()))
    abort();
  RCPtr<Corvel::IBlock> out;
  Corvel::CreateMemBlock(out, 65536);
  RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, out);
  if (table.Persist(writer.Get()))
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  if (uSize < 2)
    return 0;
  // The first two bytes size the table: up to 256 slots, some negative.
  int32_t nTotal = 1 + pData[0];
  int32_t nNegative = pData[1] % (nTotal + 1);
  Pelgin::HandleManager* pTable = Pelgin::HandleManager::Create(nTotal, nNegative);
  if (!pTable)
    return 0;
  RCPtr<Corvel::IPersistStream> reader;
  Corvel::CreatePersistReader(reader, BlockOf(pData + 2, uSize - 2));
  if (!pTable->Persist(reader.Get())) {
    Pelgin::Handle h = 0;
    for (int i = 0; i < 8 && !pTable->PersistHandle(reader.Get(), h); ++i) {
      pTable->SetObject(h, reinterpret_cast<Pelgin::GameObject*>(pTable));
      pTable->GetObject(h);
    }
  }
  Exercise(*pTable);
  Pelgin::HandleManager::Destroy();
  return 0;
}
