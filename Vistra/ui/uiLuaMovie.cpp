// The movie and debug functions of the "UIL" script table.
#include "Vistra/ui/uiLuaMovie.h"

#include <mutex>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/texture/txDynamicTextureManager.h"
#include "Vistra/texture/txTextureManager.h"
#include "Vistra/ui/uiBinkObject.h"
#include "Vistra/ui/uiBinkPlayer.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiLayerData.h"
#include "Vistra/ui/uiText.h"
#include "lua.hpp"

namespace Vistra {

namespace {

constexpr const char* kOverlayFont = "droid, 12";

// Appends the overview's fills as solid rectangles and the slots' textures
// by handle; the texts wait in the painter until the texture manager's lock
// is let go, since laying them out reads the font faces.
class UISlotPainter final : public IDtmOverlayPainter
{
public:
  void Fill(float x0, float y0, float x1, float y1, uint32_t uArgb) override
  {
    UIL::AddSolidRect(Corvel::Box({int32_t(x0), int32_t(y0)}, {int32_t(x1), int32_t(y1)}), uArgb, 0);
  }
  void Texture(float x0, float y0, float x1, float y1, int32_t nTexture) override
  {
    UIL::AddTexture(nullptr, nTexture, 0xFFFFFFFFu, 0, 0.0f,
                    Corvel::Box({int32_t(x0), int32_t(y0)}, {int32_t(x1), int32_t(y1)}));
  }
  void Text(float x, float y, uint32_t uArgb, const char* pText) override
  {
    m_Texts.push_back({Corvel::Point(int32_t(x), int32_t(y), Corvel::InvalidZ), uArgb, pText ? pText : ""});
  }
  // The texts at their natural size in the overlay font.
  void AppendTexts() const
  {
    const int32_t nFont = m_Texts.empty() ? 0 : GetFontFace(kOverlayFont);
    for (const Label& label : m_Texts)
      UIL::StretchText(label.text.c_str(), Corvel::Box(label.at, label.at), nFont, label.uArgb, 0, 0.0f, nullptr, 0,
                       nullptr);
  }

private:
  struct Label
  {
    Corvel::Point at;
    uint32_t uArgb;
    std::string text;
  };
  std::vector<Label> m_Texts;
};

// The slots of one edge inside the rectangle; under the texture manager's lock.
void DrawSlotOverview(CDynamicTextureManager& dtm, const Corvel::Box& rect, uint32_t uEdge, UISlotPainter& painter)
{
  const float r[4] = {float(rect.min.x), float(rect.min.y), float(rect.max.x), float(rect.max.y)};
  dtm.DrawSlots(r, uEdge, painter);
}

template <class... Outs> bool ReadDebug(lua_State* L, const char* pName, Outs*... outs)
{
  Pelgin::LuaArgsResult r = Pelgin::LuaReadArgs<Outs...>(L, outs...);
  if (r.pError)
    Pelgin::LuaReportFuncError(L, pName, r.pError);
  return !r.pError;
}

int PushNil(lua_State* L)
{
  lua_pushnil(L);
  return 1;
}

// A number, or a string that holds one; anything else is 0.
double NumberOr0(lua_State* L, int i)
{
  return lua_isnumber(L, i) ? lua_tonumber(L, i) : 0.0;
}

} // namespace

namespace UIL {

int l_OpenBink(lua_State* L)
{
  return PushBinkFromScript(L);
}

// A name is a string or a number; without one the call does nothing.
int l_PlayBink(lua_State* L)
{
  if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) {
    Pelgin::LuaReportError(L, 1, "missing argument #1 in function PlayBink");
    return 0;
  }
  std::string name = lua_tostring(L, 1);
  bool bLoop = lua_toboolean(L, 2) != 0;
  int32_t nVolume = lua_isnoneornil(L, 3) ? 100 : int32_t(NumberOr0(L, 3));
  BinkPlayer::RequestPlay(name.c_str(), bLoop, nVolume);
  return 0;
}

int l_StopBink(lua_State*)
{
  BinkPlayer::RequestStop();
  return 0;
}

int l_PauseBink(lua_State*)
{
  BinkPlayer::RequestPause();
  return 0;
}

int l_ResumeBink(lua_State*)
{
  BinkPlayer::RequestResume();
  return 0;
}

int l_SetBinkDesaturaion(lua_State* L)
{
  double fTarget = NumberOr0(L, 1), fMs = NumberOr0(L, 2);
  BinkPlayer::SetDesaturation(float(fTarget * 0.001), fMs > 0 ? uint32_t(fMs) : 0u);
  return 0;
}

int l_IsBinkPlaying(lua_State* L)
{
  lua_pushboolean(L, BinkPlayer::IsPlaying());
  return 1;
}

int l_GetBinkPlaying(lua_State* L)
{
  lua_pushstring(L, BinkPlayer::GetPlayingName().c_str());
  return 1;
}

int l_SetBinkVolume(lua_State* L)
{
  BinkPlayer::SetVolume(int32_t(NumberOr0(L, 1)));
  return 0;
}

int l_dbgDraw(lua_State* L)
{
  int32_t nSlot = 0;
  const Corvel::Box* pRect = nullptr;
  return ReadDebug(L, "Pelgin::l_dbgDraw", &nSlot, &pRect) ? 0 : PushNil(L);
}

int l_dbgLoad(lua_State* L)
{
  int32_t nSlot = 0;
  const char* pName = nullptr;
  return ReadDebug(L, "Pelgin::l_dbgLoad", &nSlot, &pName) ? 0 : PushNil(L);
}

int l_dbgSlotDesc(lua_State* L)
{
  int32_t nSlot = 0;
  return ReadDebug(L, "Pelgin::l_dbgSlotDesc", &nSlot) ? 0 : PushNil(L);
}

int l_dbgSlotCount(lua_State*)
{
  return 0;
}

int l_dbgListUsedSlots(lua_State*)
{
  return 0;
}

int l_dbgSetDebugTextures(lua_State* L)
{
  int32_t nFlag = 0;
  if (!ReadDebug(L, "Pelgin::l_dbgSetDebugTextures", &nFlag))
    return PushNil(L);
  if (TextureManager* pTextures = Data().pTextures) {
    std::lock_guard<std::recursive_mutex> guard(pTextures->Lock());
    if (pTextures->Streaming())
      pTextures->Streaming()->SetDebugTextures(nFlag != 0);
  }
  return 0;
}

int l_dbgDrawSlots(lua_State* L)
{
  const Corvel::Box* pRect = nullptr;
  int32_t nEdge = 0;
  if (!ReadDebug(L, "Pelgin::l_dbgDrawSlots", &pRect, &nEdge))
    return PushNil(L);
  Corvel::Box rect = *pRect;
  // Lock order: the UI lock before the texture manager's.
  std::lock_guard<std::recursive_mutex> ui(Lock());
  UISlotPainter painter;
  if (TextureManager* pTextures = Data().pTextures) {
    std::lock_guard<std::recursive_mutex> guard(pTextures->Lock());
    if (pTextures->IsStreaming() && pTextures->Streaming())
      DrawSlotOverview(*pTextures->Streaming(), rect, uint32_t(nEdge), painter);
  }
  painter.AppendTexts();
  return 0;
}

} // namespace UIL
} // namespace Vistra
