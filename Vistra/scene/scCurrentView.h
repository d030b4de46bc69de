// The view the render side draws with: its matrices go into the standard
// parameter block the effects read, and the block's cull mode follows the
// view's handedness so that a mirrored view (the water reflection) culls
// the faces it sees from behind, not the ones it sees from the front.
// Render thread only.
#pragma once

#include <cstdint>

#include "Corvel/core/crVector.h"

namespace Vistra {

struct SceneView;
struct StandardParams;

// D3DCULL_CW (2) for a view that keeps the world's handedness, D3DCULL_CCW
// (3) for one that mirrors it, read from the sign of the determinant of the
// upper-left 3x3 of view x projection.
int32_t ViewCullMode(const Corvel::Mat4F& view, const Corvel::Mat4F& projection);
// View, projection and their product into the block, and the view's cull mode.
void SetCurrentView(StandardParams& block, const SceneView& view);
// Leaves the view: the block culls nothing of its own again.
void ClearCurrentView(StandardParams& block);

} // namespace Vistra
