// The realm's script functions: suspending and resuming passability edits.
// Script thread, under g_GameLock; without a realm each reports
// "pRealm != 0" and returns nil.
#pragma once

struct lua_State;

namespace Pelgin {

// SuspendPassEdits ([full]): opens the realm's change batch; with true the
// resume re-evaluates the whole map. ResumePassEdits ([box]): the whole map
// (after a full suspend) or the box joins the batch, then the batch closes
// and is re-evaluated once, unless config.NoPassability holds it open.
// IsPassEditSuspended (): whether the batch is open.
void RegisterPassEditFunctions(lua_State* L);

} // namespace Pelgin
