// Effects loaded from text in tests: the key's defines as the engine's
// shader cache would hand them to the compiler under the settings in effect
// (the deferred type's "DL" or "DS", the light buffer's "EXPLIGHT"), as
// "#define" lines to write in front of the effect's source.
#pragma once

#include <string>

#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"

namespace TestShaders {

inline std::string DefineLines(Vistra::ShaderKey key)
{
  Vistra::ApplyGlobalKeyBits(key, false);
  const std::string defines = Vistra::FormatShaderDefines(key);
  std::string text;
  for (size_t i = 0; i < defines.size();) {
    const size_t j = defines.find('|', i + 1);
    const std::string token = defines.substr(i + 1, j == std::string::npos ? std::string::npos : j - i - 1);
    if (!token.empty())
      text += "#define " + token + "\n";
    i = j == std::string::npos ? defines.size() : j;
  }
  return text;
}

} // namespace TestShaders
