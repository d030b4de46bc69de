// The frame-time counter: a smoothed frame time and seven-segment digits in a
// corner of the screen, drawn in developer mode while "vistra.FpsCounter" is
// not 0. Render thread only; the effect and the vertex declaration are made
// at the first number and kept until ReleaseCounterEffect.
#pragma once

#include <cstdint>
#include <vector>

namespace Vistra {

// The smoothed frame time in 1/100000 s; call once a frame.
int32_t GetAverageFrameTime();
// The same at a given time (1/100000 s); the clock's first call starts the average.
int32_t GetAverageFrameTimeAt(int32_t nNow);
// Forgets the average (a new device, tests).
void ResetAverageFrameTime();

// Draws value at (column, row) of the counter grid with digit count digits
// (0: as many as it has) in the colour.
void DrawCounterNumber(int32_t nColumn, int32_t nRow, int32_t nValue, int32_t nDigits, uint32_t uColor);
// One glyph: 0..9, or 10 for the point; outline draws the black border table.
void DrawCounterDigit(int32_t nGlyph, int32_t nColumn, int32_t nRow, bool bOutline);
void ReleaseCounterEffect();
// The pixel origin of a glyph at (column, row), in the corner "vistra.FpsCounterPos" picks.
void CounterGlyphOrigin(int32_t nColumn, int32_t nRow, float& fX, float& fY);
// The 16-bit index list of a glyph over the 24 grid vertices.
const std::vector<uint16_t>& CounterGlyphIndices(int32_t nGlyph);

// The on-screen counter of the frame: fps (or ms) coloured by speed.
void DrawFrameTimeCounter();
// The same for a given smoothed frame time (1/100000 s).
void DrawFrameTimeCounterFor(int32_t nTime);
// The colour DrawFrameTimeCounter gives a frame time (1/100000 s).
uint32_t FrameTimeColor(int32_t nTime);

} // namespace Vistra
