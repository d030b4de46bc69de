// Where what scripts handed the renderer meets the frame: post-processing
// predicates and the influence overlay's upload.
#include "Vistra/engine/enRendererLua.h"

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/postproc/ppStages.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

void ConnectPostProcess(PostProcess& pp)
{
  PostProcScriptHooks hooks;
  hooks.setPredicate = [&pp](const std::string& name, bool bOn) { pp.SetPredicate(name, bOn); };
  hooks.getPredicate = [&pp](const std::string& name) { return pp.GetPredicate(name); };
  SetPostProcScriptHooks(hooks);
}

void DisconnectPostProcess() { SetPostProcScriptHooks({}); }

} // namespace Vistra
