// The reset registries.
#include "Vistra/render/reRestorer.h"

namespace Vistra {

// Holds the three reset lists as function-local statics, built on first use, so a restorer
// constructed during static initialisation finds its list ready. Restorers enter on construction
// and leave on destruction.
std::list<DeviceLostRestorer*>& Restorers()
{
  static std::list<DeviceLostRestorer*> s_List;
  return s_List;
}

std::list<LostCallback>& LostCallbacks()
{
  static std::list<LostCallback> s_List;
  return s_List;
}

std::list<ResetCallback>& ResetCallbacks()
{
  static std::list<ResetCallback> s_List;
  return s_List;
}

DeviceLostRestorer::DeviceLostRestorer(uint32_t uFlags) : m_uFlags(uFlags) { Restorers().push_back(this); }

DeviceLostRestorer::~DeviceLostRestorer() { Unregister(this); }

void DeviceLostRestorer::Unregister(DeviceLostRestorer* pRestorer) { Restorers().remove(pRestorer); }

} // namespace Vistra
