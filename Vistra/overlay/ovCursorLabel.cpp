// The developer's label over the object under the precise cursor.
#include <cstdio>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"

#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Vistra/overlay/ovPreciseSelection.h"
#include "Vistra/overlay/ovTextLabels.h"

namespace Vistra {

namespace {
constexpr uint32_t kCursorLabelColour = 0xFFFFFF40u;
} // namespace

void AddCursorObjectLabel()
{
  if (!Pelgin::Var::config::Developer)
    return;
  // The frame builder's copy: the render thread reads no game object here.
  PreciseSelection::Label label;
  uint32_t uHandle = 0;
  if (!PreciseSelection::Instance().GetCursorLabel(label, uHandle))
    return;
  const float pos[3] = {label.top.x, label.top.y, label.top.z};
  char text[160];
  std::snprintf(text, sizeof text, "%s 0x%08x", label.className.c_str(), unsigned(uHandle));
  AddTextBillboard(pos, text, kCursorLabelColour, 0.0f);
  // The log names each new label once (render thread only).
  static char s_last[160] = "";
  if (std::strcmp(s_last, text) != 0) {
    std::snprintf(s_last, sizeof s_last, "%s", text);
    CR_PRINT(Corvel::g_chVistra, "developer label \"%s\" at (%.1f, %.1f, %.1f) m\n", text, double(pos[0]),
             double(pos[1]), double(pos[2]));
  }
}

} // namespace Vistra
