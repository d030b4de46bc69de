// The stroke height brushes: set, change, smooth and path. A stroke starts
// from copies of the height, visible-height and water grids taken at the
// press, accumulates weights along the mouse path and rewrites the heights
// from those copies on every drag, so writes never compound. Heights stay
// within 0..64999; each stroke yields one height operation.
#pragma once

#include <cstdint>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crGeometry.h"
#include "Pelgin/editor/edBrush.h"

namespace EDIT {

struct EditorState;

constexpr int32_t kMaxEditHeight = 64999;

// The camera in metres (position and viewing direction) that places the
// smoothing region; false when there is none. Null: the views layout's
// current camera. Tests fix one.
using CameraQuery = bool (*)(Corvel::Vec3F& pos, Corvel::Vec3F& dir);
void SetCameraQuery(CameraQuery pfnQuery);

// The 7 x 7 smoothing weight of a vertex offset (|dx|, |dy| <= 3).
float SmoothWeight(int32_t dx, int32_t dy);
// The vertex rectangle (max excluded) of the smoothing region for a camera in metres.
Corvel::Box SmoothRegion(const Corvel::Vec3F& pos, const Corvel::Vec3F& dir);

BrushPtr CreateSetHeightBrush(const EditorState& state);
BrushPtr CreateChangeHeightBrush(const EditorState& state);
BrushPtr CreateSmoothHeightBrush(const EditorState& state);
BrushPtr CreateMakePathBrush(const EditorState& state);

} // namespace EDIT
