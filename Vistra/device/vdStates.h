// The catalogue of render and sampler states the layer knows: names as the
// trace prints them, the D3D9 defaults a device starts from and restores on
// Reset, and how each value reads.
#pragma once

#include <string>

#include "Vistra/device/vdTypes.h"

namespace Vistra::vd3d {

// How a state's value is printed.
enum class ValueKind { Bool, Number, Hex, Float, Cmp, Cull, Fill, Blend, BlendOp, StencilOp, Filter, Address };

struct StateInfo
{
  DWORD uState;
  const char* pName; // without the D3DRS_ / D3DSAMP_ prefix
  DWORD uDefault;
  ValueKind kind;
};

// Every render state the layer keeps, in numeric order (one table).
const StateInfo* RenderStates(size_t& nCount);
// Every sampler state, in numeric order.
const StateInfo* SamplerStates(size_t& nCount);
const StateInfo* FindRenderState(DWORD uState);
const StateInfo* FindSamplerState(DWORD uType);
// The value as the trace shows it: an enum name, 0/1, hex or %.9g.
std::string ValueText(ValueKind kind, DWORD uValue);
// The primitive type's name ("TRIANGLESTRIP").
const char* PrimitiveName(D3DPRIMITIVETYPE type);
// The pool's name ("DEFAULT").
const char* PoolName(D3DPOOL pool);

} // namespace Vistra::vd3d
