// Shared by the draw benchmarks: the vertex they draw and the states every
// measured draw sets again (no culling, no depth, alpha blending, clamped
// linear sampling on stage 0, a pre-transformed textured vertex format).
#pragma once

#include "Vistra/device/vdObjects.h"

namespace Bench {

// A pre-transformed, textured vertex (XYZRHW | TEX1).
struct DrawVertex
{
  float x, y, z, rhw, u, v;
};

inline void SetBlendedDrawStates(Vistra::vd3d::IDirect3DDevice9& d)
{
  using namespace Vistra::vd3d;
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d.SetRenderState(D3DRS_ZENABLE, 0);
  d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
}

} // namespace Bench
