// Rotating and mirroring uncompressed Targa images in place: 2, 3 or 4
// bytes per pixel, no colour map. Other images are left as they are.
#pragma once

#include <string>

#include "Corvel/core/crError.h"

namespace Pelgin {

// Applies the mode ("rot90", "rot270", "rot180", "flipx", "flipy",
// "flipxy"; case matters) to the file's bytes. A transposing mode drops the
// ID field and anything after the pixels. False and the bytes untouched for
// another mode, an unsupported image or a header that claims more pixels
// than the file holds.
bool TransformTarga(std::string& bytes, const char* pMode);
// The same on a file of the engine file system; the new contents replace
// the file through a temporary beside it. Null when there was nothing to
// change.
Corvel::ErrorCategory RotateTargaFile(const char* pPath, const char* pMode);

} // namespace Pelgin
