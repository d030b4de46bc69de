// Localisation functions of the scripts: bracketed texts, translation with
// arguments, the user's languages and the entangle pass-throughs.
#include <string>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/loc/locTranslate.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaLib/luaUtilInternal.h"

namespace Pelgin {

namespace {

// The one text argument; null after the failure report.
const char* ReadText(lua_State* L, const char* pName)
{
  const char* pText = nullptr;
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pText);
  if (r.pError) {
    LuaUtilFail(L, pName, r.pError);
    // The null return tells callers that the report has already been made, so they only choose a
    // fallback value.
    return nullptr;
  }
  return pText;
}

int PushText(lua_State* L, const std::string& text)
{
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Entangle and Disentangle: the text itself; the empty text after a failure.
int PassThrough(lua_State* L, const char* pName)
{
  const char* pText = ReadText(L, pName);
  // Null becomes the empty text here, so a script gets exactly one string back on either path.
  lua_pushstring(L, pText ? pText : "");
  return 1;
}

// The failure text of Translatef's arguments, or null.
const char* CheckFormatArgs(lua_State* L, int nArgs)
{
  if (nArgs < 1)
    return "iArgs > 0";
  // The strict type test refuses a number as the format, and it must precede the bracket test,
  // which needs a real string from lua_tostring.
  if (lua_type(L, 1) != LUA_TSTRING)
    return "lua_type(L, 1) == LUA_TSTRING";
  for (int i = 2; i <= nArgs; ++i)
    if (!lua_isstring(L, i) && !lua_isnumber(L, i))
      return "lua_isstring(L, i) || lua_isnumber(L, i)";
  if (!Corvel::Loc::IsBracketed(lua_tostring(L, 1)))
    return "Corvel::Loc::IsBracketed(strFormat.c_str())";
  return nullptr;
}

} // namespace

int l_IsBracketed(lua_State* L)
{
  const char* pText = ReadText(L, "Pelgin::l_IsBracketed");
  // The null test comes first, so IsBracketed is not reached after a failed read and the script
  // gets false.
  return LuaPushBool(L, pText && Corvel::Loc::IsBracketed(pText));
}

int l_Translate(lua_State* L)
{
  const char* pText = ReadText(L, "Pelgin::l_Translate");
  if (!pText)
    return PushText(L, "");
  if (!Corvel::Loc::IsBracketed(pText)) {
    LuaUtilFail(L, "Pelgin::l_Translate", "Corvel::Loc::IsBracketed(pchStr)");
    // A text without brackets is reported but handed back unchanged, while an argument that can't
    // be read gives the empty text above.
    lua_pushvalue(L, 1);
    return 1;
  }
  return PushText(L, Corvel::Loc::Translate(pText));
}

int l_Translatef(lua_State* L)
{
  int nArgs = lua_gettop(L);
  if (const char* pError = CheckFormatArgs(L, nArgs)) {
    LuaUtilFail(L, "Pelgin::l_Translatef", pError);
    return PushText(L, "");
  }
  std::vector<std::string> args;
  // The check above refuses zero arguments, so nArgs - 1 can't wrap to a huge size.
  args.reserve(static_cast<size_t>(nArgs - 1));
  for (int i = 2; i <= nArgs; ++i) {
    size_t uSize = 0;
    // Numbers are turned into strings in their stack slots. Script argument 2 becomes args[0], and
    // the explicit length keeps embedded zero bytes.
    const char* p = lua_tolstring(L, i, &uSize);
    args.emplace_back(p, uSize);
  }
  return PushText(L, Corvel::Loc::FormatTextArgs(lua_tostring(L, 1), args));
}

int l_Entangle(lua_State* L) { return PassThrough(L, "Pelgin::l_Entangle"); }
int l_Disentangle(lua_State* L) { return PassThrough(L, "Pelgin::l_Disentangle"); }

int l_IsEntangled(lua_State* L) { return LuaPushBool(L, ReadText(L, "Pelgin::l_IsEntangled") != nullptr); }

int l_ContainsEntangleCharacter(lua_State* L)
{
  // Called only for its failure report; the answer is false whether or not the text could be read.
  ReadText(L, "Pelgin::l_ContainsEntangleCharacter");
  return LuaPushBool(L, false);
}

int l_GetLanguage(lua_State* L) { return PushText(L, Corvel::GetCurrentLanguage()); }
int l_GetVoiceLanguage(lua_State* L) { return PushText(L, Corvel::GetEffectiveLanguage()); }
// Pushes no result, so a script that assigns the call gets nil.
int l_GetLocale(lua_State*) { return 0; }

} // namespace Pelgin
