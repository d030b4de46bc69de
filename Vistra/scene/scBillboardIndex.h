// The billboard index of the running game: "textures/billboards.ini" read
// once per program run (a failed read is tried again at the next call),
// each billboarded class's entity given its (state, slot) value. Called
// where the renderer sets up its billboard buffers.
#pragma once

#include <string>
#include <vector>

#include "Corvel/core/crStrID.h"

namespace Vistra {

// Applies the index text to the named classes: a class marked for
// billboards (class flag 4) with an entity and a key in "BillboardMap" has
// the key's value stored in its entity; others are left untouched. Classes
// sharing an entity: the last one wins. Returns how many were set.
int32_t ApplyBillboardIndex(const std::string& text, const std::vector<Corvel::StrID>& classes);

// True when the index is loaded, now or before; false when the file could
// not be read. Reads through the engine's file system and visits the
// script classes through the class manager.
bool LoadBillboardIndex();
// Forgets that the index was loaded (tests).
void ForgetBillboardIndex();

} // namespace Vistra
