// The sun's shadow cascades: groups of overlapping, geometrically growing
// depth ranges, each group split over the screen into one, two or four
// cascades. The frame-building thread recomputes its records only when the
// camera, the sun's range or a cascade setting changed, and hands a copy to
// the render thread with each frame; the render side never reads the
// records being rewritten.
#pragma once

#include <cstdint>

#include "Corvel/core/crVector.h"

namespace Vistra {

constexpr int kMaxCascades = 32;

struct CascadeRecord
{
  float boxMin[3] = {}; // screen x, y (-1..1) and projected depth
  float boxMax[3] = {};
  float centre[3] = {}; // interpolation weights of the centre inside the box
  float fNear = 0.0f;   // view distance where the cascade's group starts
  float fFar = 0.0f;
  float fRadius = 0.0f; // view-space sphere round the box
  float fFade = 0.0f;   // fade band at the far end
  int32_t nGroup = 0;   // power of the depth-bias scale
};

struct CascadeState
{
  float fFovX = 0.0f, fFovY = 0.0f, fNear = 0.0f;
  float fRange = 0.0f;     // the sun's shadow range the records were made for
  int32_t nBase = 0;       // depth range of the first group
  int32_t nMultiplier = 0; // percent, 100..1000
  int32_t nOverlap = 0;    // percent, 0..80
  int32_t nTotal = 0;      // cascades over every group
  int32_t nGroups = 0;
  int32_t counts[kMaxCascades] = {};
};

struct CascadeSet
{
  CascadeRecord records[kMaxCascades];
  CascadeState state;
};

// The records the frame-building thread keeps and the copy the render
// thread reads; Publish hands the one to the other at the start of a
// frame build, while the render thread is not drawing the mask.
struct SunCascades
{
  CascadeSet build;
  CascadeSet render;

  void Publish() { render = build; }
};

// What the cascades take from the main view's camera.
struct CascadeCamera
{
  float fFovX = 0.0f, fFovY = 0.0f, fNear = 0.0f;
  Corvel::Mat4F projection; // view space to clip space
};

// Reads (and clears) the changed flags of the cascade list and the centre
// setting and recomputes the records when needed; true when it did.
bool SetupCascades(CascadeSet& set, const CascadeCamera& camera, float fRange);

// The same with the two changed flags given.
bool SetupCascades(CascadeSet& set, const CascadeCamera& camera, float fRange, bool bListChanged, bool bCentreChanged);

// The first group's whole-metre range (1..60) whose groups, growing by
// nMultiplier percent and overlapping by "vistra.ShadowCSMRangeOverlap"
// percent, come closest to fRange.
int32_t FindBaseRange(float fRange, int32_t nMultiplier, int32_t nGroups);

// Parses "a,b,c": the number leading the text and each one after a comma
// (0 where none is); at most kMaxCascades groups and cascades in total,
// with one message when the list is cut. Returns the number of groups.
int32_t ParseCascadeList(const char* pText, int32_t counts[kMaxCascades]);

// The depth-bias power of cascade i: one less than the fewest groups whose
// counts add up to at least i (-1 for cascade 0).
int32_t CascadeGroupValue(const CascadeState& state, int32_t i);

// Without the shadow mask the sun has one view: a single record over the
// whole screen from the near plane out to the sun's range, bias power 0.
void SetupSingleSunView(CascadeSet& set, const Corvel::Mat4F& projection, float fNear, float fRange);
// The render queue's depth-bias scale for record i: the range multiplier
// (as a fraction) raised to the record's group value.
float CascadeBiasScale(const CascadeSet& set, int32_t i);

// How many leading records are drawn for a sun range: a record whose near
// lies beyond the range ends the run.
int32_t CountDrawnCascades(const CascadeSet& set, float fRange);

// The sun direction snapped to steps of nSnap thousandths; a sun almost
// straight above is left as it is.
Corvel::Vec3F SnapSunDirection(const Corvel::Vec3F& d, int32_t nSnap);

// Maps the full-screen quad onto the record's screen box: (w, h, x0 + w, y0 + h).
void CascadeViewport(const CascadeRecord& record, float out[4]);

// Shader values of one cascade applied to the mask. Fade: (1 / fade,
// (fade - far) / fade, 0, 0); a band under 1 cm gives a hard edge at the
// far end instead of infinities.
void CascadeFadeParams(const CascadeRecord& record, float out[4]);
// (a, a, 1 / W, 2 / W): a = 1/3 with a noise map, else 0; a map of no
// width gives 0 steps.
void CascadeShadowParams(bool bNoiseMap, int32_t nMapWidth, float out[4]);

} // namespace Vistra
