// The lent region, its pool and the count of grid blocks living in it.
#include "Pelgin/grid/gridMemory.h"

#include <cstdint>

#include "Corvel/core/crChannels.h"
#include "Corvel/mem/memTLSF.h"

namespace Pelgin {

namespace {

// A non-null pool means that a region is lent. uLiveBlocks counts the blocks handed out and not
// yet returned, and bSwitch can be true only while there is a pool.
struct LentMemory
{
  char* pRegion = nullptr;
  size_t uBytes = 0;
  tlsf_t pool = nullptr;
  size_t uLiveBlocks = 0;
  bool bSwitch = false;
};

LentMemory& Lent()
{
  static LentMemory s_lent;
  return s_lent;
}

bool InRegion(const LentMemory& lent, const void* p)
{
  // An offset from the start is compared, so no end address has to be formed. Without a pool
  // nothing lies in the region.
  auto u = reinterpret_cast<uintptr_t>(p);
  auto uStart = reinterpret_cast<uintptr_t>(lent.pRegion);
  return lent.pool && u >= uStart && u - uStart < lent.uBytes;
}

} // namespace

bool GridLendMemory(void* pRegion, size_t uBytes)
{
  LentMemory& lent = Lent();
  if (lent.pool || !pRegion || reinterpret_cast<uintptr_t>(pRegion) % 8 != 0)
    return false;
  if (uBytes < tlsf_min_pool_bytes() || uBytes > tlsf_max_pool_bytes())
    return false;
  tlsf_t pool = tlsf_create(pRegion, uBytes);
  if (!pool)
    return false;
  // The record is written only once the pool exists, so a failed call leaves it as it was. The
  // switch starts off; grids use the pool only after GridUseDtmMemory(true).
  lent = {static_cast<char*>(pRegion), uBytes, pool, 0, false};
  return true;
}

bool GridReclaimMemory()
{
  LentMemory& lent = Lent();
  if (lent.uLiveBlocks)
    return false;
  // The reset drops pool and switch together, so later grids cannot draw on memory that was given
  // back.
  lent = LentMemory();
  return true;
}

bool GridHasLentMemory() { return Lent().pool != nullptr; }

bool GridUseDtmMemory(bool bOn)
{
  LentMemory& lent = Lent();
  if (!lent.pool)
    return false;
  CR_PRINT(Corvel::g_chDebug, "[DTM] %s using DTM for grid memory.", bOn ? "start" : "stop");
  lent.bSwitch = bOn;
  return true;
}

bool GridUsesDtmMemory() { return Lent().bSwitch; }

void* GridLentAlloc(size_t uBytes)
{
  LentMemory& lent = Lent();
  if (!lent.pool)
    return nullptr;
  void* p = tlsf_malloc(lent.pool, uBytes);
  if (p)
    ++lent.uLiveBlocks;
  return p;
}

// A block outside the region leaves the count alone, since GridLentAlloc never counted it.
bool GridLentFree(void* pBlock)
{
  LentMemory& lent = Lent();
  if (!InRegion(lent, pBlock))
    return false;
  tlsf_free(lent.pool, pBlock);
  --lent.uLiveBlocks;
  return true;
}

} // namespace Pelgin
