// Billboard vertices, one at a time and four at a time (see parBillboards.h).
// The vector lanes repeat the scalar steps operation for operation (no fused
// or reciprocal forms), so both give the same bytes for every input, NaNs
// and infinities included.
#include "Vistra/particles/parBillboards.h"

#include <cstddef>
#include <cstring>

#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parRenderer.h"

namespace Vistra {

using Particles::Particle;

// The vertex words below are composed in this layout (little-endian).
static_assert(offsetof(ParticleVertex, W) == 6 && offsetof(ParticleVertex, Color) == 8 &&
              offsetof(ParticleVertex, Tex) == 12 && offsetof(ParticleVertex, Rot) == 16);
// The four-at-a-time writer reads 16 bytes from the position and from the sizes.
static_assert(offsetof(Particle, facing) == offsetof(Particle, position) + 12 &&
              offsetof(Particle, fAngle) == offsetof(Particle, afSize) + 8 &&
              offsetof(Particle, fAngularVelocity) == offsetof(Particle, afSize) + 12);

BillboardShared::BillboardShared(const Corvel::Vec3F& centre, const Corvel::Vec3F& extent, float fK, float fDivisor)
  : Centre(centre), Extent(extent), k(fK), fDiv(fDivisor)
{
#if defined(__SSE2__)
  CentreX = _mm_set1_ps(centre.x);
  CentreY = _mm_set1_ps(centre.y);
  CentreZ = _mm_set1_ps(centre.z);
  ExtentX = _mm_set1_ps(extent.x);
  ExtentY = _mm_set1_ps(extent.y);
  ExtentZ = _mm_set1_ps(extent.z);
  K = _mm_set1_ps(fK);
  Div = _mm_set1_ps(fDivisor);
  const __m128 zero = _mm_setzero_ps();
  MaskX = _mm_castps_si128(_mm_cmpgt_ps(ExtentX, zero));
  MaskY = _mm_castps_si128(_mm_cmpgt_ps(ExtentY, zero));
  MaskZ = _mm_castps_si128(_mm_cmpgt_ps(ExtentZ, zero));
  MaskCorner = _mm_castps_si128(_mm_cmpgt_ps(Div, zero));
#endif
}

namespace {

// The corner offset byte pair's half width, 0..126 for sizes up to the largest.
int32_t CornerHalf(float fSize, const BillboardShared& s)
{
  return s.fDiv > 0.0f ? int32_t(fSize * s.k / s.fDiv * 126.0f) : 0;
}

} // namespace

void WriteBillboard(ParticleVertex* pOut, const Particle& p, uint32_t uTexBytes, const BillboardShared& s)
{
  const uint64_t uPos = uint64_t(uint16_t(QuantiseAxis(p.position.x, s.Centre.x, s.Extent.x))) |
                        uint64_t(uint16_t(QuantiseAxis(p.position.y, s.Centre.y, s.Extent.y))) << 16 |
                        uint64_t(uint16_t(QuantiseAxis(p.position.z, s.Centre.z, s.Extent.z))) << 32;
  // Unsigned: a NaN size gives the lowest int, which must wrap, not overflow.
  const uint32_t ax = uint32_t(CornerHalf(p.afSize[0], s)), ay = uint32_t(CornerHalf(p.afSize[1], s));
  const int16_t nRot = ParticleRotation16(p.fAngle);
  const uint32_t uRotWord = uint16_t(nRot), uRotByte = uint32_t(ParticleRotationByte(nRot)) << 16;
  const uint32_t u0 = uTexBytes & 0xFF, u1 = (uTexBytes >> 8) & 0xFF;
  const uint32_t v0 = (uTexBytes >> 16) & 0xFF, v1 = uTexBytes >> 24;
  const uint32_t xLo = uint8_t(128u - ax), xHi = uint8_t(128u + ax);
  const uint32_t yLo = (128u - ay) << 24, yHi = (128u + ay) << 24;
  // Bottom left, bottom right, top right, top left.
  const uint32_t kCorner[4][2] = {{xLo, u0 | v1 << 8 | yLo},
                                  {xHi, u1 | v1 << 8 | yLo},
                                  {xHi, u1 | v0 << 8 | yHi},
                                  {xLo, u0 | v0 << 8 | yHi}};
  auto* pBytes = reinterpret_cast<uint8_t*>(pOut);
  for (int i = 0; i < 4; ++i, pBytes += sizeof(ParticleVertex)) {
    const uint64_t uHead = uPos | uint64_t(kCorner[i][0]) << 48;
    const uint32_t uTex = kCorner[i][1] | uRotByte;
    std::memcpy(pBytes, &uHead, 8);
    std::memcpy(pBytes + 8, &p.uColor, 4);
    std::memcpy(pBytes + 12, &uTex, 4);
    std::memcpy(pBytes + 16, &uRotWord, 4);
  }
}

#if defined(__SSE2__)
namespace {

// Rows to columns: lane i of the results holds lane 0..3 of a..d as lane i.
void Transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
  const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
  const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(ab0, cd0);
  b = _mm_unpackhi_epi64(ab0, cd0);
  c = _mm_unpacklo_epi64(ab1, cd1);
  d = _mm_unpackhi_epi64(ab1, cd1);
}

// QuantiseAxis on four values: the same product, quotient and clamp; a NaN
// converts to the lowest int as the scalar conversion does (low word 0).
__m128i QuantiseLanes(__m128 p, __m128 centre, __m128 extent, __m128i mask)
{
  __m128 q = _mm_div_ps(_mm_mul_ps(_mm_sub_ps(p, centre), _mm_set1_ps(32767.0f)), extent);
  q = _mm_min_ps(_mm_set1_ps(32767.0f), _mm_max_ps(_mm_set1_ps(-32767.0f), q));
  return _mm_and_si128(_mm_cvttps_epi32(q), mask);
}

// ParticleRotation16 on four angles, as 32-bit lanes sign-extended from
// the 16-bit word. Above 2^23 turns a float holds no fraction, so the
// truncation the scalar form does below 2^31 leaves such values as they are.
__m128i RotationLanes(__m128 degrees)
{
  const __m128 t = _mm_div_ps(degrees, _mm_set1_ps(360.0f));
  const __m128 abs = _mm_and_ps(t, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
  const __m128 small = _mm_cmplt_ps(abs, _mm_set1_ps(8388608.0f));
  const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(t));
  const __m128 whole = _mm_or_ps(_mm_and_ps(small, truncated), _mm_andnot_ps(small, t));
  const __m128i n = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(t, whole), _mm_set1_ps(4096.0f)));
  return _mm_srai_epi32(_mm_slli_epi32(n, 16), 16);
}

// ParticleRotationByte on four words (-4095..4095 and 0): the remainder and
// quotient in floats, exact here as every product stays below 2^24 and no
// quotient lies within rounding of a whole number it is not.
__m128i RotationByteLanes(__m128i n)
{
  const __m128 f = _mm_cvtepi32_ps(n);
  const __m128 turns = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_div_ps(f, _mm_set1_ps(360.0f))));
  const __m128 rest = _mm_sub_ps(f, _mm_mul_ps(turns, _mm_set1_ps(360.0f)));
  const __m128i b = _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(rest, _mm_set1_ps(255.0f)), _mm_set1_ps(360.0f)));
  return _mm_and_si128(b, _mm_set1_epi32(0xFF));
}

__m128i CornerLanes(__m128 size, const BillboardShared& s)
{
  const __m128 c = _mm_mul_ps(_mm_div_ps(_mm_mul_ps(size, s.K), s.Div), _mm_set1_ps(126.0f));
  return _mm_and_si128(_mm_cvttps_epi32(c), s.MaskCorner);
}

void WriteFour(ParticleVertex* pOut, const Particle* const* ap, const uint32_t* auTex, const BillboardShared& s)
{
  // Position x, y, z (and the facing's x) and sizes, angle (and spin) of
  // the four particles, turned into one vector per value.
  __m128 px = _mm_loadu_ps(&ap[0]->position.x), py = _mm_loadu_ps(&ap[1]->position.x);
  __m128 pz = _mm_loadu_ps(&ap[2]->position.x), pw = _mm_loadu_ps(&ap[3]->position.x);
  _MM_TRANSPOSE4_PS(px, py, pz, pw);
  __m128 s0 = _mm_loadu_ps(ap[0]->afSize), s1 = _mm_loadu_ps(ap[1]->afSize);
  __m128 angle = _mm_loadu_ps(ap[2]->afSize), spin = _mm_loadu_ps(ap[3]->afSize);
  _MM_TRANSPOSE4_PS(s0, s1, angle, spin);

  const __m128i low16 = _mm_set1_epi32(0xFFFF), low8 = _mm_set1_epi32(0xFF);
  const __m128i x = QuantiseLanes(px, s.CentreX, s.ExtentX, s.MaskX);
  const __m128i y = QuantiseLanes(py, s.CentreY, s.ExtentY, s.MaskY);
  const __m128i z = _mm_and_si128(QuantiseLanes(pz, s.CentreZ, s.ExtentZ, s.MaskZ), low16);
  const __m128i ax = CornerLanes(s0, s), ay = CornerLanes(s1, s);
  const __m128i rot = RotationLanes(angle);
  const __m128i rotWord = _mm_and_si128(rot, low16);
  const __m128i rotByte = _mm_slli_epi32(RotationByteLanes(rot), 16);

  const __m128i c128 = _mm_set1_epi32(128);
  const __m128i xLo = _mm_slli_epi32(_mm_and_si128(_mm_sub_epi32(c128, ax), low8), 16);
  const __m128i xHi = _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(c128, ax), low8), 16);
  const __m128i yLo = _mm_slli_epi32(_mm_sub_epi32(c128, ay), 24);
  const __m128i yHi = _mm_slli_epi32(_mm_add_epi32(c128, ay), 24);

  const __m128i tex = _mm_loadu_si128(reinterpret_cast<const __m128i*>(auTex));
  const __m128i u0 = _mm_and_si128(tex, low8), u1 = _mm_and_si128(_mm_srli_epi32(tex, 8), low8);
  const __m128i v0 = _mm_and_si128(_mm_srli_epi32(tex, 8), _mm_set1_epi32(0xFF00));
  const __m128i v1 = _mm_slli_epi32(_mm_srli_epi32(tex, 24), 8);
  const __m128i rotAndLo = _mm_or_si128(rotByte, yLo), rotAndHi = _mm_or_si128(rotByte, yHi);

  // Per particle: the position word, z with either corner X byte, colour,
  // the four texture words and the rotation word.
  __m128i pos = _mm_or_si128(_mm_and_si128(x, low16), _mm_slli_epi32(y, 16));
  __m128i zx0 = _mm_or_si128(z, xLo), zx1 = _mm_or_si128(z, xHi);
  __m128i colour = _mm_setr_epi32(int32_t(ap[0]->uColor), int32_t(ap[1]->uColor), int32_t(ap[2]->uColor),
                                  int32_t(ap[3]->uColor));
  __m128i t0 = _mm_or_si128(_mm_or_si128(u0, v1), rotAndLo), t1 = _mm_or_si128(_mm_or_si128(u1, v1), rotAndLo);
  __m128i t2 = _mm_or_si128(_mm_or_si128(u1, v0), rotAndHi), t3 = _mm_or_si128(_mm_or_si128(u0, v0), rotAndHi);

  // A quad is 80 bytes, five vectors: each is one transpose of four of the
  // per-particle values.
  __m128i a0 = pos, a1 = zx0, a2 = colour, a3 = t0;
  Transpose(a0, a1, a2, a3);
  __m128i b0 = rotWord, b1 = pos, b2 = zx1, b3 = colour;
  Transpose(b0, b1, b2, b3);
  __m128i c0 = t1, c1 = rotWord, c2 = pos, c3 = zx1;
  Transpose(c0, c1, c2, c3);
  __m128i d0 = colour, d1 = t2, d2 = rotWord, d3 = pos;
  Transpose(d0, d1, d2, d3);
  __m128i e0 = zx0, e1 = colour, e2 = t3, e3 = rotWord;
  Transpose(e0, e1, e2, e3);
  const __m128i quads[4][5] = {{a0, b0, c0, d0, e0}, {a1, b1, c1, d1, e1}, {a2, b2, c2, d2, e2}, {a3, b3, c3, d3, e3}};
  auto* pDest = reinterpret_cast<__m128i*>(pOut);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 5; ++j)
      _mm_storeu_si128(pDest + 5 * i + j, quads[i][j]);
}

} // namespace
#endif

void WriteBillboards(ParticleVertex* pOut, const Particle* const* apParticles, const uint32_t* auTexBytes,
                     uint32_t uCount, const BillboardShared& s)
{
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= uCount; i += 4)
    WriteFour(pOut + 4 * i, apParticles + i, auTexBytes + i, s);
#endif
  for (; i < uCount; ++i)
    WriteBillboard(pOut + 4 * i, *apParticles[i], auTexBytes[i], s);
}

} // namespace Vistra
