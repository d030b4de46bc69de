// The deferred variants of one effect and key: the G-buffer variant (queue
// pass 1) and the lit-colour variant (queue pass 2), one pair for each
// deferred setting (type 1 or 2, the light buffer stored as exp2(-light) or
// not), since the shader cache keys its variants by both. The render thread
// fetches a pair once its setting is in effect; the frame builder reads it.
// A pair, once published, stays until Clear.
#pragma once

#include <atomic>
#include <cstdint>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

class Shader;

class DeferredVariants
{
public:
  // The setting in effect: 0 forward, else 1 to 4 (type and encoding). Any thread.
  static int32_t CurrentSetting();
  // Render thread: fetches the current setting's pair when it is missing.
  void Prepare(Corvel::StrID effect, const ShaderKey& key);
  // Any thread: the variant of queue pass 1 or 2 under the current
  // setting; null when forward or not yet prepared.
  Shader* Get(int32_t nPass) const;
  // Render thread, with no reader left: lets go of every pair.
  void Clear();

private:
  struct Slot
  {
    Corvel::RCPtr<Shader> pass[2];
    std::atomic<bool> bReady{false};
  };
  Slot m_Slots[4];
};

} // namespace Vistra
