// Billboard vertices: a particle becomes four 20-byte corners that share
// its quantised position, colour and rotation and differ in their corner
// and frame bytes. WriteBillboard is the one-at-a-time form in plain C++;
// WriteBillboards does runs of four particles in vector lanes where the
// instruction set has them and gives the very same bytes.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Corvel/core/crVector.h"

namespace Vistra {

struct ParticleVertex;

namespace Particles {
struct Particle;
} // namespace Particles

// What every billboard of one op shares: the box positions are quantised in
// and the corner divisor (the object's scale times the largest size).
struct BillboardShared
{
  BillboardShared(const Corvel::Vec3F& centre, const Corvel::Vec3F& extent, float k, float fDiv);

  Corvel::Vec3F Centre, Extent;
  float k, fDiv;
#if defined(__SSE2__)
  __m128 CentreX, CentreY, CentreZ, ExtentX, ExtentY, ExtentZ, K, Div;
  // All-ones for an axis whose extent is above 0 (a flat axis quantises to
  // 0), and for the corners when the divisor is.
  __m128i MaskX, MaskY, MaskZ, MaskCorner;
  // Constants, kept here so that the writer reads them as operands rather
  // than building them for every four particles.
  __m128 Max16, Min16, Turn, TurnSteps, NoFraction, CornerRange, AbsMask;
  __m128i Low16, Low8, Byte1, Mid, RotationBias;
  const uint8_t* pRotationBytes; // indexed by the rotation word plus the bias
#endif
};

// A particle's frame cell as bytes: u0 | u1 << 8 | v0 << 16 | v1 << 24.
inline uint32_t PackTexBytes(const uint8_t (&u)[2], const uint8_t (&v)[2])
{
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(v[0]) << 16 | uint32_t(v[1]) << 24;
}

// The four vertices of one billboard into pOut[0..3].
void WriteBillboard(ParticleVertex* pOut, const Particles::Particle& p, uint32_t uTexBytes, const BillboardShared& s);

// The billboards of apParticles[0..uCount) with their frame bytes, one
// after the other from pOut.
void WriteBillboards(ParticleVertex* pOut, const Particles::Particle* const* apParticles, const uint32_t* auTexBytes,
                     uint32_t uCount, const BillboardShared& s);

} // namespace Vistra
