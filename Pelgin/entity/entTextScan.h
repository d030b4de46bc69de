// Number lists of entity descriptions, read the way "%d,%d,%d" and
// "%f,%f,%f,%f" scan formats read them: numbers separated by single commas,
// blanks allowed before each number, reading stops at the first mismatch.
#pragma once

#include <cstdint>

namespace Pelgin {

// Fills out[0..n) from the text until a number or a comma is missing;
// returns how many were read. Targets not read keep their values.
int ScanIntList(const char* pText, int32_t* pOut, int n);
int ScanFloatList(const char* pText, float* pOut, int n);

} // namespace Pelgin
