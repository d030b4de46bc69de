// Files the renderer writes through the engine file system (screenshots,
// saved targets): each is written to a temporary beside its name and then
// renamed over it, so a failed write never leaves a half file in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"

namespace Corvel {
class IBlock;
}

namespace Vistra {

// Fills the opened temporary; returns the first error of its writes.
using EngineFileWriter = std::function<Corvel::ErrorCategory(Corvel::RCPtr<Corvel::IBlock>& file)>;

// Creates the file's folder when missing, runs the writer on a temporary
// and renames it over the path; the file system's error, or null.
Corvel::ErrorCategory WriteEngineFile(const char* pPath, const EngineFileWriter& writer);
// The same with the whole content in memory.
Corvel::ErrorCategory WriteEngineFile(const char* pPath, const std::vector<uint8_t>& bytes);

} // namespace Vistra
