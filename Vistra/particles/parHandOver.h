// How simulated particles reach the screen, one frame late: while a view is
// visited each visible particle render object records itself (pending
// list); right after the visit, under the particle render lock,
// SubmitPending rebuilds the back vertex data of the pending objects and
// queues their ops and the vertex upload, sorted and placed by the camera
// of the view being built (never by the shader constants, which hold
// whatever view the render thread is drawing), with the ops of the frame
// record being built (the render thread draws the other's meanwhile); at
// the next frame start BeginRenderFrame lets go of what was drawn and flips
// the particle parity, and FlushPending turns every pending object's back
// copy into its front.
//
// RecordPending and SubmitPending run on the frame builder's thread within
// a build, the rest on the render thread; SubmitPending and FlushPending
// hold the particle render lock. The engine runs BeginRenderFrame and
// FlushPending under its record lock, which a build holds throughout, so a
// frame start never runs inside a build.
#pragma once

#include <cstdint>

#include "Corvel/core/crVector.h"

namespace Vistra {

class ParRenderObj;
class IRenderQueue;

namespace Particles {

void RecordPending(ParRenderObj* pObj, IRenderQueue* pQueue, float fValue, uint32_t uView);
// Drops an object's records (it is being destroyed or rebuilt).
void ForgetPending(ParRenderObj* pObj);
// Empties the list and gives it room for 3000 records.
void ResetPending();
uint32_t GetPendingCount();
// nViews: views the engine shows this frame; only pass 0 rebuilds when there are several.
// view and eye: the built view's camera (view matrix, position in metres);
// sorted systems order their particles along its forward axis, and each
// op's distance is the system's from the eye. nRecord: the frame record
// being built, whose ops are filled and queued (and flipped next).
void SubmitPending(uint32_t uPass, int32_t nViews, const Corvel::Mat4F& view, const Corvel::Vec3F& eye,
                   int32_t nRecord = 0);
void BeginRenderFrame();
void FlushPending();
// The particle frame parity: which vertex stack and CPU array building fills.
int32_t GetParticleParity();

} // namespace Particles
} // namespace Vistra
