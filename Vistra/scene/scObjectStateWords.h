// The three render-state words of a game render object's op, composed from
// the op's mesh part, the entity's shadow-bias record and the mirror parity
// of the object and its attach parents. What each bit does is the render
// queue's business; this only puts them together.
#pragma once

#include <cstdint>

namespace Vistra {

// What the words need of the op's mesh part.
struct StatePart
{
  uint32_t uFlags = 0;       // 1 two-sided, 8 the part's own pass flag
  bool bHasTexture = false;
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
