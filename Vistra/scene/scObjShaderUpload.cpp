// The per-object upload the render queue calls for ops whose state word
// names an object kind: the owner's record read as the kind parameters want it.
#include "Vistra/scene/scObjShaderData.h"

namespace Vistra {

namespace {
ObjShaderFrame g_UploadFrame; // render thread only
} // namespace

void SetObjShaderFrame(const ObjShaderFrame& frame) { g_UploadFrame = frame; }

void UploadObjShaderParams(Shader* pShader, uint32_t uStateWord, ObjectRecord* pRecord)
{
  if (!pShader)
    return;
  ObjShaderOwner owner;
  if (pRecord) {
    owner.bHasBox = pRecord->bHasBox;
    owner.boxMin = pRecord->boxMin;
    owner.boxMax = pRecord->boxMax;
    owner.nAlphaRef = pRecord->nAlphaRef;
  }
  SetupObjectShader(uStateWord, *pShader, pRecord ? &owner : nullptr, g_UploadFrame);
}

} // namespace Vistra
