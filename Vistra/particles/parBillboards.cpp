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

namespace {

// ParticleRotationByte of every word ParticleRotation16 gives (-4095..4095),
// looked up: the remainder and quotient are most of a billboard's integer work.
struct RotationBytes
{
  RotationBytes()
  {
    for (int32_t n = -kMaxWord; n <= kMaxWord; ++n)
      aByte[n + kMaxWord] = ParticleRotationByte(int16_t(n));
  }
  static constexpr int32_t kMaxWord = 4095;
  uint8_t aByte[2 * kMaxWord + 1];
};

const RotationBytes& GetRotationBytes()
{
  static const RotationBytes s_Bytes;
  return s_Bytes;
}

} // namespace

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
  Max16 = _mm_set1_ps(32767.0f);
  Min16 = _mm_set1_ps(-32767.0f);
  Turn = _mm_set1_ps(360.0f);
  TurnSteps = _mm_set1_ps(4096.0f);
  NoFraction = _mm_set1_ps(8388608.0f);
  CornerRange = _mm_set1_ps(126.0f);
  AbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  Low16 = _mm_set1_epi32(0xFFFF);
  Low8 = _mm_set1_epi32(0xFF);
  Byte1 = _mm_set1_epi32(0xFF00);
  Mid = _mm_set1_epi32(128);
  RotationBias = _mm_set1_epi32(RotationBytes::kMaxWord);
  pRotationBytes = GetRotationBytes().aByte;
#endif
}

namespace {

// How far a corner byte lies from 128: 0..126 for sizes up to the largest.
int32_t CornerOffset(float fSize, const BillboardShared& s)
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
  const uint32_t ax = uint32_t(CornerOffset(p.afSize[0], s)), ay = uint32_t(CornerOffset(p.afSize[1], s));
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

// Rows to columns: afterwards a holds lane 0 of a, b, c and d, b their lane 1,
// c their lane 2 and d their lane 3.
void TransposeLanes(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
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
__m128i QuantiseLanes(__m128 p, __m128 centre, __m128 extent, __m128i mask, const BillboardShared& s)
{
  __m128 q = _mm_div_ps(_mm_mul_ps(_mm_sub_ps(p, centre), s.Max16), extent);
  q = _mm_min_ps(s.Max16, _mm_max_ps(s.Min16, q));
  return _mm_and_si128(_mm_cvttps_epi32(q), mask);
}

// ParticleRotation16 on four angles, as 32-bit lanes sign-extended from
// the 16-bit word. Above 2^23 turns a float holds no fraction, so the
// truncation the scalar form does below 2^31 leaves such values as they are.
__m128i RotationLanes(__m128 degrees, const BillboardShared& s)
{
  const __m128 t = _mm_div_ps(degrees, s.Turn);
  const __m128 small = _mm_cmplt_ps(_mm_and_ps(t, s.AbsMask), s.NoFraction);
  const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(t));
  const __m128 whole = _mm_or_ps(_mm_and_ps(small, truncated), _mm_andnot_ps(small, t));
  const __m128i n = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(t, whole), s.TurnSteps));
  return _mm_srai_epi32(_mm_slli_epi32(n, 16), 16);
}

// The rotation bytes of four words, looked up, already in bits 16..23.
__m128i RotationByteLanes(__m128i rot, const BillboardShared& s)
{
  const __m128i index = _mm_add_epi32(rot, s.RotationBias);
  const uint8_t* pBytes = s.pRotationBytes;
  __m128i r = _mm_setzero_si128();
  r = _mm_insert_epi16(r, pBytes[_mm_extract_epi16(index, 0)], 1);
  r = _mm_insert_epi16(r, pBytes[_mm_extract_epi16(index, 2)], 3);
  r = _mm_insert_epi16(r, pBytes[_mm_extract_epi16(index, 4)], 5);
  r = _mm_insert_epi16(r, pBytes[_mm_extract_epi16(index, 6)], 7);
  return r;
}

__m128i CornerLanes(__m128 size, const BillboardShared& s)
{
  const __m128 c = _mm_mul_ps(_mm_div_ps(_mm_mul_ps(size, s.K), s.Div), s.CornerRange);
  return _mm_and_si128(_mm_cvttps_epi32(c), s.MaskCorner);
}

// Four vectors of the quads of four particles (lane i: particle i) at the
// same 16 bytes of each quad.
void StoreColumns(__m128i* pDest, __m128i a, __m128i b, __m128i c, __m128i d)
{
  TransposeLanes(a, b, c, d);
  _mm_storeu_si128(pDest, a);
  _mm_storeu_si128(pDest + 5, b);
  _mm_storeu_si128(pDest + 10, c);
  _mm_storeu_si128(pDest + 15, d);
}

void WriteFourBillboards(ParticleVertex* pOut, const Particle* const* ap, const uint32_t* auTex,
                         const BillboardShared& s)
{
  // Position x, y, z (and the facing's x) and sizes, angle (and spin) of
  // the four particles, turned into one vector per value.
  __m128 px = _mm_loadu_ps(&ap[0]->position.x), py = _mm_loadu_ps(&ap[1]->position.x);
  __m128 pz = _mm_loadu_ps(&ap[2]->position.x), pw = _mm_loadu_ps(&ap[3]->position.x);
  _MM_TRANSPOSE4_PS(px, py, pz, pw);
  __m128 s0 = _mm_loadu_ps(ap[0]->afSize), s1 = _mm_loadu_ps(ap[1]->afSize);
  __m128 angle = _mm_loadu_ps(ap[2]->afSize), spin = _mm_loadu_ps(ap[3]->afSize);
  _MM_TRANSPOSE4_PS(s0, s1, angle, spin);

  // The rotation first: its chain of steps is the longest.
  const __m128i rot = RotationLanes(angle, s);
  const __m128i rotByte = RotationByteLanes(rot, s);
  const __m128i rotWord = _mm_and_si128(rot, s.Low16);
  const __m128i x = QuantiseLanes(px, s.CentreX, s.ExtentX, s.MaskX, s);
  const __m128i y = QuantiseLanes(py, s.CentreY, s.ExtentY, s.MaskY, s);
  const __m128i z = _mm_and_si128(QuantiseLanes(pz, s.CentreZ, s.ExtentZ, s.MaskZ, s), s.Low16);
  const __m128i ax = CornerLanes(s0, s), ay = CornerLanes(s1, s);

  // Per particle: the position word, z with either corner X byte, colour,
  // the four texture words and the rotation word.
  const __m128i pos = _mm_or_si128(_mm_and_si128(x, s.Low16), _mm_slli_epi32(y, 16));
  const __m128i zx0 = _mm_or_si128(z, _mm_slli_epi32(_mm_and_si128(_mm_sub_epi32(s.Mid, ax), s.Low8), 16));
  const __m128i zx1 = _mm_or_si128(z, _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(s.Mid, ax), s.Low8), 16));
  const __m128i colour = _mm_setr_epi32(int32_t(ap[0]->uColor), int32_t(ap[1]->uColor), int32_t(ap[2]->uColor),
                                        int32_t(ap[3]->uColor));
  const __m128i tex = _mm_loadu_si128(reinterpret_cast<const __m128i*>(auTex));
  const __m128i u0 = _mm_and_si128(tex, s.Low8), u1 = _mm_and_si128(_mm_srli_epi32(tex, 8), s.Low8);
  const __m128i v0 = _mm_and_si128(_mm_srli_epi32(tex, 8), s.Byte1);
  const __m128i v1 = _mm_slli_epi32(_mm_srli_epi32(tex, 24), 8);
  const __m128i lower = _mm_or_si128(rotByte, _mm_slli_epi32(_mm_sub_epi32(s.Mid, ay), 24));
  const __m128i upper = _mm_or_si128(rotByte, _mm_slli_epi32(_mm_add_epi32(s.Mid, ay), 24));
  const __m128i t0 = _mm_or_si128(_mm_or_si128(u0, v1), lower), t1 = _mm_or_si128(_mm_or_si128(u1, v1), lower);
  const __m128i t2 = _mm_or_si128(_mm_or_si128(u1, v0), upper), t3 = _mm_or_si128(_mm_or_si128(u0, v0), upper);

  // A quad is 80 bytes, five vectors, each one transpose of four of the
  // per-particle values.
  auto* pDest = reinterpret_cast<__m128i*>(pOut);
  StoreColumns(pDest, pos, zx0, colour, t0);
  StoreColumns(pDest + 1, rotWord, pos, zx1, colour);
  StoreColumns(pDest + 2, t1, rotWord, pos, zx1);
  StoreColumns(pDest + 3, colour, t2, rotWord, pos);
  StoreColumns(pDest + 4, zx0, colour, t3, rotWord);
}

} // namespace
#endif

void WriteBillboards(ParticleVertex* pOut, const Particle* const* apParticles, const uint32_t* auTexBytes,
                     uint32_t uCount, const BillboardShared& s)
{
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= uCount; i += 4)
    WriteFourBillboards(pOut + 4 * i, apParticles + i, auTexBytes + i, s);
#endif
  for (; i < uCount; ++i)
    WriteBillboard(pOut + 4 * i, *apParticles[i], auTexBytes[i], s);
}

} // namespace Vistra
