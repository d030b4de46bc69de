// The three render-state words of a game render object's op, composed from
// the op's mesh part, the entity's shadow-bias record and the mirror parity
// of the object and its attach parents, in the render queue's layout: bits
// 0-4 shadow-bias index + 1, 5-6 cull (1 clockwise, 2 counter-clockwise),
// 7-11 material kind, 12 depth write, 14 alpha blend, 16 two-sided bias pair,
// 18-19 depth test, 20 colour write, 21 alpha write, 22-24 render class.
// Word 0 is the shadow pass's, word 1 the normal passes', word 2 the second
// deferred pass's (depth equal, no write, for parts that wrote depth).
#pragma once

#include <cstdint>

namespace Vistra {

// What the words need of the op's mesh part.
struct StatePart
{
  uint32_t uFlags = 0;       // pass flags: 1 two-sided, 8 depth write
  bool bHasTexture = false;
  bool bBlends = false;      // the material draws blended
  int32_t nKind = 0;         // material kind (0 plain, 1 water, 2 volume, ...)
};

struct StateWordInputs
{
  const StatePart* pPart = nullptr; // null: no part
  int32_t nBiasIndex = 0; // the entity's record index E
  int32_t nFaces = 1;     // the record's faces: 1 all, 2 back, 3 front
  bool bMirrored = false; // parity over the object and its parents
  uint32_t uRenderClass = 0; // 0..7
};

void ComposeStateWords(const StateWordInputs& in, uint32_t (&out)[3]);

} // namespace Vistra
