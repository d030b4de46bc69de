// The UI draw pass's movie-frame items (render thread, under the UI lock).
#pragma once

#include <cstdint>

namespace Vistra::UIL {

struct LayerData;
struct DrawItem;

// Draws one movie item; a movie closed on request, or without textures, draws nothing.
void DrawMovieItem(LayerData& d, const DrawItem& item, int32_t nW, int32_t nH);

} // namespace Vistra::UIL
