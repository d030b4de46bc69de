// Shader keys: which defines select one variant of an effect source. A key
// has a text form ("|DIFFUSEMAP|NORMALMAP 2|VNUVS"), used in the shader
// cache's index and preload list, and a macro form handed to the compiler.
// The bit values are also stored in material files, so they never change.
// Pure functions over the string-ID table: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvel/core/crStrID.h"

namespace Corvel {
class IHash;
}
namespace Vistra::vd3d {
struct D3DXMACRO;
}

namespace Vistra {

struct ShaderKey
{
  Corvel::StrID Defines;     // free-form defines in text form; empty when none
  uint32_t MaterialBits = 0;
  uint32_t PassBits = 0;
  uint32_t GeometryBits = 0; // bits 7-11 vertex format + 1, bits 24-31 instances - 1
  uint16_t OptionBits = 0;   // low byte options, bits 8-11 point lights
  uint16_t TargetBits = 0;

  // The variant drawn into shadow maps.
  void ForShadowPass();
  // The variant of the deferred geometry pass (reads the active deferred type).
  void ForDeferredPass();
  // The variant that draws the lit colour after the light buffer (reads the active deferred type).
  void ForShadingPass();

  friend bool operator==(const ShaderKey& a, const ShaderKey& b)
  {
    return a.Defines == b.Defines && a.MaterialBits == b.MaterialBits && a.PassBits == b.PassBits &&
           a.GeometryBits == b.GeometryBits && a.OptionBits == b.OptionBits && a.TargetBits == b.TargetBits;
  }
  friend bool operator!=(const ShaderKey& a, const ShaderKey& b) { return !(a == b); }
};

// Macro slots the compiler is handed, the null terminator included.
constexpr int kShaderMacroSlots = 32;

// Fills the key from "[prefix]|TOKEN|TOKEN ..."; false (plain key) without a '|'.
bool ParseShaderDefines(const char* pText, ShaderKey& key);
// The text form into the buffer; false when it does not fit.
bool FormatShaderDefines(const ShaderKey& key, char* pBuffer, size_t uSize);
// The text form as a string (for logs and cache keys).
std::string FormatShaderDefines(const ShaderKey& key);
// Macro pairs with a null terminator; the slots used including it, 0 when
// the key has more defines than kShaderMacroSlots - 1.
int BuildShaderMacros(const ShaderKey& key, vd3d::D3DXMACRO* pMacros);
// MD5 text naming a compiled variant: hashes the effect's bytes, then its
// path in lower case, the key's bit words and the extra defines. Empty when
// the file cannot be read.
std::string ComputeShaderHash(Corvel::IHash& hash, const char* pFileName, const ShaderKey& key);

// The deferred rendering type in effect (1 or 2; other values: none), set by
// the frame code; the key reductions and the shader cache read it.
int GetActiveDeferredType();
void SetActiveDeferredType(int nType);

} // namespace Vistra

template <>
struct std::hash<Vistra::ShaderKey>
{
  size_t operator()(const Vistra::ShaderKey& k) const noexcept
  {
    size_t h = std::hash<Corvel::StrID>()(k.Defines);
    for (uint32_t v : {k.MaterialBits, k.PassBits, k.GeometryBits, uint32_t(k.OptionBits) << 16 | k.TargetBits})
      h = h * 1000003u ^ v;
    return h;
  }
};
