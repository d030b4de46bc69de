// The effect that draws a material kind in each render pass (0 forward,
// 1 and 2 the deferred passes, 3 shadows), with the material's shader key
// reduced to what that pass draws. The table is built on first use and
// never changes afterwards; lookups from any thread.
#pragma once

#include "Corvel/core/crStrID.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

// The effect file for (kind, pass), empty when the kind has none for the
// pass; the key is reduced for the pass either way.
Corvel::StrID GetTechniqueEffect(ShaderKey& key, int nPass, Corvel::StrID kind);

} // namespace Vistra
