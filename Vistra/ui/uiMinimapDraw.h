// The UI draw pass's minimap items (render thread, under the UI lock).
#pragma once

namespace Vistra::UIL {

struct LayerData;
struct DrawItem;

// Draws one minimap item through the minimap's renderer, then puts back the
// device state the layer's other items rely on. Nothing is drawn while the
// minimap has no renderer or the frame gave it no terrain.
void DrawMinimapItem(LayerData& d, const DrawItem& item);

} // namespace Vistra::UIL
