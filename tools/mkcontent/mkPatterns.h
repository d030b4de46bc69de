// The editor's brush patterns for the demo: grey images the type brush
// paints through.
#pragma once

namespace Mk {

// Writes default.dds, spots.tga and stripes.tga into
// <folder>/Common/UI/Editor/TerrainBrushes; false when a file can't be written.
bool WriteBrushPatterns(const char* pFolder);

} // namespace Mk
