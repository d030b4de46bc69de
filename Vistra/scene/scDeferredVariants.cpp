// Deferred variants of an effect, one pair per deferred setting.
#include "Vistra/scene/scDeferredVariants.h"

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

// Keeps a shader pair per deferred setting and hands out the one for the setting in force at the
// call. Prepare fills the slot and raises its ready flag; Get reads that slot and answers null
// until the flag is up.
int32_t DeferredVariants::CurrentSetting()
{
  const int32_t nType = GetActiveDeferredType();
  if (nType != 1 && nType != 2)
    return 0;
  // Type 1 gives 1 or 2, type 2 gives 3 or 4; the slot index is one less.
  return 1 + (nType - 1) * 2 + (Pelgin::Var::vistra::ExpDeferredLighting != 0 ? 1 : 0);
}

void DeferredVariants::Prepare(Corvel::StrID effect, const ShaderKey& key)
{
  const int32_t nSetting = CurrentSetting();
  IShaderCache* pCache = GetShaderCache();
  if (nSetting == 0 || !pCache)
    return;
  Slot& slot = m_Slots[nSetting - 1];
  if (slot.bReady.load(std::memory_order_acquire))
    return;
  ShaderKey gbuffer = key, shade = key;
  gbuffer.ForDeferredPass();
  shade.ForShadingPass();
  pCache->GetShader(slot.pass[0], effect, gbuffer, true);
  pCache->GetShader(slot.pass[1], effect, shade, true);
  // Stored last with release order, so a reader that sees the flag through its acquire load also
  // sees both pointers.
  slot.bReady.store(true, std::memory_order_release);
}

Shader* DeferredVariants::Get(int32_t nPass) const
{
  const int32_t nSetting = CurrentSetting();
  if (nSetting == 0 || nPass < 1 || nPass > 2)
    return nullptr;
  const Slot& slot = m_Slots[nSetting - 1];
  return slot.bReady.load(std::memory_order_acquire) ? slot.pass[nPass - 1].Get() : nullptr;
}

void DeferredVariants::Clear()
{
  for (Slot& slot : m_Slots) {
    slot.bReady.store(false, std::memory_order_release);
    slot.pass[0] = slot.pass[1] = nullptr;
  }
}

} // namespace Vistra
