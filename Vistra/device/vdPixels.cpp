// Texel encoding in D3D byte order.
#include "Vistra/device/vdPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vistra::vd3d {

namespace {

// Converts single texels between packed 8-bit ARGB colours or 0..1 depths and the raw bytes of a
// D3D format. The encoders and decoders choose a layout by format and do their wider reads and
// writes through two memcpy helpers, so a texel may sit at any address whatever its alignment.
// Half-float formats pass through the FloatToHalf and HalfToFloat pair, and decoded floats are
// clamped back to bytes. No state is kept between calls, so they need no order.
template <typename T>
void Put(uint8_t* p, T v)
{
  std::memcpy(p, &v, sizeof v);
}

template <typename T>
T Get(const uint8_t* p)
{
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t Channel(D3DCOLOR c, int nShift) { return (c >> nShift) & 0xFF; }

uint8_t ToByte(float f) { return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

D3DCOLOR FromFloats(float r, float g, float b, float a)
{
  return D3DCOLOR(ToByte(a)) << 24 | D3DCOLOR(ToByte(r)) << 16 | D3DCOLOR(ToByte(g)) << 8 | ToByte(b);
}

// Widens an n-bit channel to 8 bits, as a texture unit would read it.
uint32_t Widen(uint32_t v, int nBits) { return (v * 255 + ((1u << nBits) - 1) / 2) / ((1u << nBits) - 1); }

} // namespace

uint16_t FloatToHalf(float f)
{
  uint32_t x;
  std::memcpy(&x, &f, sizeof x);
  uint32_t uSign = (x >> 16) & 0x8000, uMant = x & 0x7FFFFF;
  int nExp = int((x >> 23) & 0xFF) - 127 + 15;
  // Infinity stays infinity, and a NaN becomes one fixed quiet NaN of the same sign, its payload
  // dropped.
  if (((x >> 23) & 0xFF) == 0xFF)
    return uint16_t(uSign | 0x7C00 | (uMant ? 0x200 : 0));
  // 65536 and up lies beyond the largest half, 65504, and becomes infinity.
  if (nExp >= 31)
    return uint16_t(uSign | 0x7C00);
  if (nExp <= 0) {
    // Below 2^-25 rounding cannot reach the smallest half, 2^-24, so just the sign is left.
    if (nExp < -10)
      return uint16_t(uSign);
    // A subnormal half has no implied leading 1, so the float's is made explicit and shifted down
    // with the rest. For 2^-24 nExp is -9, the shift 23 and the result 1.
    uMant |= 0x800000;
    int nShift = 14 - nExp;
    uint32_t uHalf = uMant >> nShift;
    uint32_t uRest = uMant & ((1u << nShift) - 1), uMid = 1u << (nShift - 1);
    if (uRest > uMid || (uRest == uMid && (uHalf & 1)))
      ++uHalf;
    return uint16_t(uSign | uHalf);
  }
  uint32_t uHalf = uSign | uint32_t(nExp) << 10 | uMant >> 13;
  uint32_t uRest = uMant & 0x1FFF;
  // 65520 arrives here as 0x7BFF with an exact tie on an odd value, so it rounds up to 0x7C00,
  // infinity.
  if (uRest > 0x1000 || (uRest == 0x1000 && (uHalf & 1)))
    ++uHalf; // a carry into the exponent is still the right rounding
  return uint16_t(uHalf);
}

float HalfToFloat(uint16_t h)
{
  uint32_t uSign = uint32_t(h & 0x8000) << 16, uExp = (h >> 10) & 0x1F, uMant = h & 0x3FF;
  float f;
  if (uExp == 0)
    f = std::ldexp(float(uMant), -24);
  else if (uExp == 31)
    f = uMant ? NAN : INFINITY;
  else
    f = std::ldexp(float(uMant | 0x400), int(uExp) - 25);
  uint32_t x;
  std::memcpy(&x, &f, sizeof x);
  // The sign is merged as a bit so that negative zero keeps it.
  x |= uSign;
  std::memcpy(&f, &x, sizeof f);
  return f;
}

bool EncodeColor(D3DFORMAT format, D3DCOLOR c, uint8_t* p)
{
  uint32_t a = Channel(c, 24), r = Channel(c, 16), g = Channel(c, 8), b = Channel(c, 0);
  float rf = r / 255.0f, gf = g / 255.0f, bf = b / 255.0f, af = a / 255.0f;
  switch (format) {
  case D3DFMT_A8R8G8B8:
    Put<uint32_t>(p, c);
    return true;
  case D3DFMT_X8R8G8B8:
    Put<uint32_t>(p, c | 0xFF000000u);
    return true;
  case D3DFMT_R5G6B5:
    // Low bits are cut off, not rounded: 0xFF8040 stores 31, 32 and 8, which is 0xFC08.
    Put<uint16_t>(p, uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3));
    return true;
  case D3DFMT_A1R5G5B5:
    // Alpha keeps its top bit alone, so 128 and above is opaque.
    Put<uint16_t>(p, uint16_t((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3));
    return true;
  case D3DFMT_A4R4G4B4:
    Put<uint16_t>(p, uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4));
    return true;
  // Luminance is taken from red; green and blue are lost.
  case D3DFMT_L8:
    *p = uint8_t(r);
    return true;
  case D3DFMT_A8:
    *p = uint8_t(a);
    return true;
  case D3DFMT_R16F:
    Put<uint16_t>(p, FloatToHalf(rf));
    return true;
  case D3DFMT_R32F:
    Put<float>(p, rf);
    return true;
  case D3DFMT_A16B16G16R16F:
    for (float f : {rf, gf, bf, af}) {
      Put<uint16_t>(p, FloatToHalf(f));
      p += 2;
    }
    return true;
  case D3DFMT_A32B32G32R32F:
    for (float f : {rf, gf, bf, af}) {
      Put<float>(p, f);
      p += 4;
    }
    return true;
  default:
    return false;
  }
}

bool DecodeColor(D3DFORMAT format, const uint8_t* p, D3DCOLOR& c)
{
  switch (format) {
  case D3DFMT_A8R8G8B8:
    c = Get<uint32_t>(p);
    return true;
  case D3DFMT_X8R8G8B8:
    c = Get<uint32_t>(p) | 0xFF000000u;
    return true;
  case D3DFMT_R5G6B5: {
    uint32_t v = Get<uint16_t>(p);
    // Scaling with rounding makes 0 and 31 reach exactly 0 and 255; a 5-bit 16 reads as (16 * 255
    // + 15) / 31 = 132.
    c = 0xFF000000u | Widen(v >> 11, 5) << 16 | Widen((v >> 5) & 63, 6) << 8 | Widen(v & 31, 5);
    return true;
  }
  case D3DFMT_A1R5G5B5: {
    uint32_t v = Get<uint16_t>(p);
    c = (v & 0x8000 ? 0xFF000000u : 0) | Widen((v >> 10) & 31, 5) << 16 | Widen((v >> 5) & 31, 5) << 8 |
        Widen(v & 31, 5);
    return true;
  }
  case D3DFMT_A4R4G4B4: {
    uint32_t v = Get<uint16_t>(p);
    // 15 * 17 is 255, so multiplying by 17 repeats the nibble: 8 becomes 0x88.
    c = (v >> 12) * 17 << 24 | ((v >> 8) & 15) * 17 << 16 | ((v >> 4) & 15) * 17 << 8 | (v & 15) * 17;
    return true;
  }
  case D3DFMT_L8:
    c = 0xFF000000u | uint32_t(*p) * 0x010101u;
    return true;
  case D3DFMT_A8:
    c = uint32_t(*p) << 24;
    return true;
  case D3DFMT_R16F:
    // Channels the format lacks read as 1.
    c = FromFloats(HalfToFloat(Get<uint16_t>(p)), 1.0f, 1.0f, 1.0f);
    return true;
  case D3DFMT_R32F:
    c = FromFloats(Get<float>(p), 1.0f, 1.0f, 1.0f);
    return true;
  case D3DFMT_A16B16G16R16F:
    c = FromFloats(HalfToFloat(Get<uint16_t>(p)), HalfToFloat(Get<uint16_t>(p + 2)),
                   HalfToFloat(Get<uint16_t>(p + 4)), HalfToFloat(Get<uint16_t>(p + 6)));
    return true;
  case D3DFMT_A32B32G32R32F:
    c = FromFloats(Get<float>(p), Get<float>(p + 4), Get<float>(p + 8), Get<float>(p + 12));
    return true;
  default:
    return false;
  }
}

void EncodeDepth(D3DFORMAT format, uint8_t* p, bool bDepth, float fZ, bool bStencil, uint8_t uStencil)
{
  float z = std::clamp(fZ, 0.0f, 1.0f);
  if (format == D3DFMT_D16 || format == D3DFMT_DF16) {
    // 16-bit depth has no stencil bits, so the stencil arguments are ignored here.
    if (bDepth)
      Put<uint16_t>(p, uint16_t(std::lround(z * 65535.0f)));
    return;
  }
  // 24-bit depth above 8 bits of stencil (or padding).
  uint32_t v = Get<uint32_t>(p);
  // The product is taken in double because a float could round it before llround does. 0.5 gives
  // 8388607.5, stored as 0x800000 above the old stencil byte.
  if (bDepth)
    v = (v & 0xFFu) | uint32_t(std::llround(double(z) * 16777215.0)) << 8;
  if (bStencil)
    v = (v & ~0xFFu) | uStencil;
  Put<uint32_t>(p, v);
}

float DecodeDepth(D3DFORMAT format, const uint8_t* p)
{
  if (format == D3DFMT_D16 || format == D3DFMT_DF16)
    return Get<uint16_t>(p) / 65535.0f;
  // The shift drops the stencil byte, and dividing by the same 2^24 - 1 makes a stored 0xFFFFFF
  // read as exactly 1.
  return float(double(Get<uint32_t>(p) >> 8) / 16777215.0);
}

} // namespace Vistra::vd3d
