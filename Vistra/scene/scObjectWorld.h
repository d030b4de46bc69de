// The one world matrix of a game object (metres, row vectors): what its
// model, its overlay shapes, its light and picking place it by. Callers on
// the frame-building or script thread hold the game lock.
#pragma once

#include "Corvel/core/crVector.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

// An object hung on a spot of a parent whose model is drawn follows the
// spot's matrix, the spot's bone as last posed and the parent's drawn
// placement, then its own turn (locked objects keep the parent's turn out)
// and, with bWithScale, its own scale. Any other object: its scale (with
// bWithScale), its turn about its axis at its clock and its visual position;
// an attached one takes the orientation and scale its attachment keeps. A
// mirrored object has its local y negated first.
Corvel::Mat4F GetObjectWorldMatrix(const Pelgin::GameObject& object, bool bWithScale);
void GetObjectWorldMatrix(const Pelgin::GameObject& object, float (&out)[16], bool bWithScale);

} // namespace Vistra
