// The UI renderer that calls a global script function every UI frame, under
// the global game lock. A failing call prints its error on the console and
// the next frame calls the function again.
#pragma once

#include <string>

#include "Vistra/ui/uiRenderer.h"

struct lua_State;

namespace Pelgin {

class CUilLuaRenderer final : public Vistra::IUILRenderer
{
public:
  CUilLuaRenderer(lua_State* L, const char* pFunction) : m_pState(L), m_Function(pFunction ? pFunction : "") {}
  void Render() override;
  const std::string& GetFunction() const { return m_Function; }
  lua_State* GetState() const { return m_pState; }

private:
  lua_State* m_pState;    // not owned
  std::string m_Function;
};

} // namespace Pelgin
