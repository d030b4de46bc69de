// The renderer's own reactions to its configuration variables: the instance
// cap of instanced draws and the deferred lighting type scripts ask for.
#pragma once

#include <cstdint>

namespace Vistra {

// Largest instanced run for a requested count: 1 on a limited adapter,
// otherwise the count when it lies in 1..32 and 32 for anything else.
int32_t ClampInstanceCount(int32_t n, bool bLimitedAdapter);
// Marks the adapter as one that draws a single instance at a time.
void SetLimitedAdapter(bool bLimited);
bool IsLimitedAdapter();

// Installs the reactions on "vistra.MaxInstanceCap" and
// "vistra.DeferredRenderingType" and applies the current values once.
void InstallRenderConfigHooks();
void RemoveRenderConfigHooks();
// The instance cap from the variable's current value (the per-tick check).
void SetQueueInstanceCapFromConfig();

// The deferred type in effect (-1 until a value was set) and the one asked for.
int32_t GetDeferredRenderingType();
int32_t GetRequestedDeferredRenderingType();
// Frame start: takes the requested type; true when it changed, so that the
// render objects get rebuilt.
bool TakeDeferredRenderingTypeChange();
// Back to "nothing set" (tests).
void ResetDeferredRenderingType();

} // namespace Vistra
