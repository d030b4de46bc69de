// Camera collision: keeps a camera above the ground and in front of the
// objects between it and the point it looks at, probing with nine segments
// (one along the view, eight around it) and a small sphere at the camera.
// A one-shot debug switch (const.CameraDebugCollision) publishes the probes
// of the next call to the scripts as CameraDebugSegments and
// CameraDebugPoints, keyed from 0.
//
// Rules: the camera controller calls it from the frame-building thread; it
// takes the global game lock around its reads of the map and terrain and
// its own lock around the probe lists, so two calls never mix them.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

// Corrects cam for the look-at point; true when cam changed.
bool CameraCollide(Corvel::Point& cam, const Corvel::Point& lookAt, int32_t nMinLookAtDist, int32_t nMinObstacleDist,
                   int32_t nMinTerrainDist);
// CameraCollide with the three const.Camera* settings.
bool CameraCollide(Corvel::Point& cam, const Corvel::Point& lookAt);
// Copies the last call's probes and hits into the script globals (global
// script state, under the game lock).
void PublishCameraDebugGeometry();
// The last call's probe segments (start, end pairs) and hits.
void GetCameraProbes(std::vector<Corvel::Point>& segments, std::vector<Corvel::Point>& hits);

} // namespace Pelgin
