// How simulated particles reach the screen, one frame late: while a view is
// visited each visible particle render object records itself (pending
// list); right after the visit, under the particle render lock,
// SubmitPending rebuilds the back vertex data of the pending objects and
// queues their ops and the vertex upload; at the next frame start
// BeginRenderFrame lets go of what was drawn and flips the particle parity,
// and FlushPending turns every pending object's back copy into its front.
//
// Render thread; SubmitPending and FlushPending hold the particle render
// lock (SubmitPending's caller takes it).
#pragma once

#include <cstdint>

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
void SubmitPending(uint32_t uPass, int32_t nViews);
void BeginRenderFrame();
void FlushPending();
// The particle frame parity: which vertex stack and CPU array building fills.
int32_t GetParticleParity();

} // namespace Particles
} // namespace Vistra
