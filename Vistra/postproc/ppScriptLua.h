// The post-processing description read from the script state's PP_*
// functions. The caller holds the game lock (the state is the scripts').
#pragma once

#include "Vistra/postproc/ppStages.h"

struct lua_State;

namespace Vistra {

class LuaPostProcScript final : public IPostProcScript
{
public:
  // Null: the engine's script state, read at each call.
  explicit LuaPostProcScript(lua_State* L = nullptr) : m_L(L) {}
  bool Rebuild() override;
  bool StageCount(int32_t& nCount) override;
  bool RegCount(int32_t& nCount) override;
  bool RegString(int32_t n, const char* pKey, std::string& out) override;
  bool RegInt(int32_t n, const char* pKey, int32_t& nOut) override;
  bool StageString(int32_t n, const char* pKey, std::string& out) override;
  bool StageInt(int32_t n, const char* pKey, int32_t& nOut) override;
  bool StageInput(int32_t n, int32_t nInput, std::string& out) override;

private:
  lua_State* State() const;
  lua_State* m_L;
};

} // namespace Vistra
