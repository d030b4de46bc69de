// The developer's label over the object under the precise cursor.
#include <cstdio>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Vistra/overlay/ovPickWorld.h"
#include "Vistra/overlay/ovPreciseSelection.h"
#include "Vistra/overlay/ovTextLabels.h"

namespace Vistra {

namespace {
constexpr uint32_t kCursorLabelColour = 0xFFFFFF40u;
constexpr float kUnitsToMetres = 0.01f;
} // namespace

void AddCursorObjectLabel()
{
  if (!Pelgin::Var::config::Developer)
    return;
  Pelgin::GameObject* pObject = PreciseSelection::Instance().GetCursorObject();
  if (!pObject || !pObject->m_pClass)
    return;
  float pos[3];
  pObject->GetVisualPosPrecise(pObject->GetTime(), pos);
  pos[2] += float(pObject->GetHeight());
  for (float& f : pos)
    f *= kUnitsToMetres;
  char text[160];
  std::snprintf(text, sizeof text, "%s 0x%08x", pObject->m_pClass->m_Name.c_str(),
                unsigned(PickWorld().HandleOf(pObject)));
  AddTextBillboard(pos, text, kCursorLabelColour, 0.0f);
}

} // namespace Vistra
