// Helpers of effect compilation that callers and tests reach directly.
#pragma once

#include <cstdint>
#include <string>

#include "Vistra/device/vdTypes.h"
#include "Vistra/shader/reShaderKey.h"

namespace Vistra {

class ShaderInclude;

// Largest effect source compiled, in bytes.
constexpr size_t kMaxShaderSource = 65536;

// Compile flags for a "vistra.ShaderOptimization" value (others: level 3).
vd3d::DWORD ShaderCompileFlags(int32_t nOptimization);
// "prefix: name|KEY" and, when there are messages, ":\n" and each message
// line with its file reference replaced by the system path of the file it
// names ("memory" is the shader itself; includes resolve as they were opened).
std::string FormatEffectErrors(const char* pPrefix, const std::string& messages, const char* pName,
                               const ShaderInclude* pInclude, const ShaderKey& key);

} // namespace Vistra
