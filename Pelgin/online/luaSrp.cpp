// The "srp" script module over the login contexts of Corvel/srp. Contexts are
// full userdata of type "srp.context", freed by done_client/done_server or
// by the collector; the group (N, g) is one record for the whole process.
#include "Pelgin/online/luaSrp.h"

#include <new>
#include <string>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/os/osRandom.h"
#include "Corvel/srp/srpConf.h"
#include "Corvel/srp/srpContext.h"
#include "Corvel/srp/srpSecret.h"
#include "Corvel/srp/srpSha1.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/online/luaOnlineGuard.h"

namespace Pelgin {

namespace {

using Corvel::srp::Context;

// The registry name of the contexts' metatable: luaopen_srp creates it, NewContext attaches it and
// ContextSlot checks against it, so the three have to use the same text.
const char kContextType[] = "srp.context";
const char kGroupFile[] = "srp-tpasswd.conf";
// Also the size of the stack buffer in l_random_key, so raising it costs stack there.
constexpr int32_t kMaxRandomBytes = 1024;

struct GroupRecord
{
  std::string prime, generator;
  bool bLoaded = false;
  bool bAttempted = false;  // a read of the file failed: it is not read again
};
GroupRecord s_Group;

bool LoadGroup()
{
  if (s_Group.bLoaded)
    return true;
  if (s_Group.bAttempted)
    return false;
  // Set before the read and cleared only after a success, so a read that returns false and one
  // that throws both leave it set.
  s_Group.bAttempted = true;
  if (!Corvel::srp::ReadGroupFile(kGroupFile, s_Group.prime, s_Group.generator)) {
    CR_PRINT(Corvel::g_chDebug, "srp: no group could be read from \"%s\"", kGroupFile);
    return false;
  }
  s_Group.bLoaded = true;
  s_Group.bAttempted = false;
  return true;
}

// The userdata holds a pointer to the context, not the context itself, so l_done can free the
// context and null the slot while a script still holds the value.
Context** ContextSlot(lua_State* L, int nIndex)
{
  return static_cast<Context**>(LuaCheckNamedUserdata(nIndex, L, kContextType));
}

// Null for a value without a slot and also for a context that was already freed, so callers have
// to test the result before using it.
Context* ToContext(lua_State* L, int nIndex)
{
  Context** ppContext = ContextSlot(L, nIndex);
  return ppContext ? *ppContext : nullptr;
}

// A string argument (a number taken as its text); null for other values.
const char* ToBytes(lua_State* L, int nIndex, size_t* pSize)
{
  int nType = lua_type(L, nIndex);
  if (nType != LUA_TSTRING && nType != LUA_TNUMBER)
    return nullptr;
  // A number is converted in place on the stack. The pointer belongs to Lua and holds only while
  // the value stays there, and the bytes may contain zeros, so the size has to travel with it.
  return lua_tolstring(L, nIndex, pSize);
}

bool GetBytes(lua_State* L, int nIndex, std::string& out)
{
  size_t uSize = 0;
  const char* p = ToBytes(L, nIndex, &uSize);
  if (!p)
    return false;
  out.assign(p, uSize);
  return true;
}

// Returns the number of values pushed, so that a binding can return it directly or add it to its
// own count.
int PushBytes(lua_State* L, const std::string& bytes)
{
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

int NewContext(lua_State* L, Corvel::srp::Role role)
{
  // The slot is nulled and given its metatable before the context is created: if the creation
  // throws, the collector's l_done finds a null pointer and has nothing to free.
  Context** ppContext = static_cast<Context**>(lua_newuserdata(L, sizeof(Context*)));
  *ppContext = nullptr;
  luaL_getmetatable(L, kContextType);
  lua_setmetatable(L, -2);
  *ppContext = new Context(role);
  return 1;
}

int l_init_client(lua_State* L)
{
  return NewContext(L, Corvel::srp::Role::Client);
}

int l_init_server(lua_State* L)
{
  return NewContext(L, Corvel::srp::Role::Server);
}

// done_client, done_server and the collector: frees the context once.
int l_done(lua_State* L)
{
  if (Context** ppContext = ContextSlot(L, 1)) {
    // Deleting null does nothing, so an explicit done followed by the collector's call frees the
    // context once.
    delete *ppContext;
    *ppContext = nullptr;
  }
  return 0;
}

// Name and password are arguments 2 and 3; argument 1 is not looked at. Returns the verifier and
// then the salt, or no results when an argument, the group, the random bytes or the verifier is
// lacking.
int l_generate_account_data(lua_State* L)
{
  size_t uPassword = 0;
  std::string name;
  const char* pPassword = ToBytes(L, 3, &uPassword);
  if (!GetBytes(L, 2, name) || !pPassword || !LoadGroup())
    return 0;
  // Each call draws a new salt, which goes into the verifier. The two have to be kept together,
  // since l_set_account_data asks for both.
  uint8_t aSalt[Corvel::srp::kSaltBytes];
  if (!Corvel::OS::GetRandomBytes(aSalt, sizeof(aSalt)))
    return 0;
  std::string salt(reinterpret_cast<const char*>(aSalt), sizeof(aSalt));
  std::string verifier =
      Corvel::srp::ComputeVerifier(s_Group.prime, s_Group.generator, salt, name, pPassword, uPassword);
  if (verifier.empty())
    return 0;
  PushBytes(L, verifier);
  return 1 + PushBytes(L, salt);
}

int l_set_account_data(lua_State* L)
{
  Context* pContext = ToContext(L, 1);
  std::string name, verifier, salt;
  // The chain stops at the first failure, so the context is not touched until all the arguments
  // are read and the group is loaded.
  bool bOk = pContext && GetBytes(L, 2, name) && GetBytes(L, 3, verifier) && GetBytes(L, 4, salt) && LoadGroup();
  if (bOk) {
    pContext->SetUsername(name);
    // SetVerifier runs only once the group is accepted. If either fails, the script gets false but
    // the user name stays set.
    bOk = pContext->SetGroup(s_Group.prime, s_Group.generator, salt) && pContext->SetVerifier(verifier);
  }
  lua_pushboolean(L, bOk);
  return 1;
}

int l_set_username(lua_State* L)
{
  Context* pContext = ToContext(L, 1);
  std::string name;
  if (pContext && GetBytes(L, 2, name))
    pContext->SetUsername(name);
  return 0;
}

int l_set_password(lua_State* L)
{
  Context* pContext = ToContext(L, 1);
  size_t uSize = 0;
  const char* pPassword = ToBytes(L, 2, &uSize);
  if (pContext && pPassword)
    pContext->SetPassword(pPassword, uSize);
  return 0;
}

// The group comes from the arguments and not from s_Group, so this needs neither the group file
// nor init_mod_gen.
int l_set_params(lua_State* L)
{
  Context* pContext = ToContext(L, 1);
  std::string prime, generator, salt;
  if (pContext && GetBytes(L, 2, prime) && GetBytes(L, 3, generator) && GetBytes(L, 4, salt))
    pContext->SetGroup(prime, generator, salt);
  return 0;
}

int l_get_params(lua_State* L)
{
  Context* pContext = ToContext(L, 1);
  if (!pContext)
    return 0;
  std::string prime, generator;
  pContext->GetGroup(prime, generator);
  PushBytes(L, prime);
  return 1 + PushBytes(L, generator);
}

int l_generate_keys(lua_State* L)
{
  Context* pContext = ToContext(L, 1);
  std::string publicValue;
  if (!pContext || !pContext->GenerateKeys(publicValue))
    return 0;
  return PushBytes(L, publicValue);
}

int l_get_session_key(lua_State* L)
{
  Context* pContext = ToContext(L, 1);
  if (!pContext)
    return 0;
  std::string peer, key;
  // A missing peer value or a failed ComputeKey gives nil, while a freed context gives no result
  // at all.
  if (!GetBytes(L, 2, peer) || !pContext->ComputeKey(peer, key)) {
    lua_pushnil(L);
    return 1;
  }
  return PushBytes(L, key);
}

int l_get_key_verifier(lua_State* L)
{
  Context* pContext = ToContext(L, 1);
  if (!pContext)
    return 0;
  std::string proof;
  pContext->GetProof(proof);
  return PushBytes(L, proof);
}

int l_verify_key(lua_State* L)
{
  Context* pContext = ToContext(L, 1);
  if (!pContext)
    return 0;
  std::string proof;
  // A missing proof answers false without reaching VerifyProof.
  lua_pushboolean(L, GetBytes(L, 2, proof) && pContext->VerifyProof(proof));
  return 1;
}

int l_random_key(lua_State* L)
{
  int64_t nBits = lua_isnumber(L, 1) ? lua_tointeger(L, 1) : 0;
  // Rounds bits to the nearest whole byte: 256 gives 260 / 8 = 32 bytes, 11 gives 15 / 8 = 1 and
  // 12 gives 16 / 8 = 2. Below 4 bits nothing is left.
  int64_t nBytes = (nBits + 4) / 8;
  if (nBytes > kMaxRandomBytes)
    nBytes = kMaxRandomBytes;
  uint8_t aBytes[kMaxRandomBytes];
  if (nBytes <= 0 || !Corvel::OS::GetRandomBytes(aBytes, size_t(nBytes)))
    nBytes = 0;
  std::string text = Corvel::srp::ToHex(aBytes, size_t(nBytes));
  // The whole buffer is cleared once the text is made, so the key's raw bytes do not stay on the
  // stack.
  Corvel::srp::SecureZero(aBytes, sizeof(aBytes));
  return PushBytes(L, text);
}

// A number is hashed as its text; a missing argument or another type is hashed as zero bytes and
// raises no error.
std::string HashArgument(lua_State* L)
{
  size_t uSize = 0;
  const char* pData = ToBytes(L, 1, &uSize);
  return Corvel::srp::Sha1Bytes(pData ? pData : "", pData ? uSize : 0);
}

int l_hash(lua_State* L)
{
  return PushBytes(L, Corvel::srp::ToHex(HashArgument(L)));
}

int l_hash_bin(lua_State* L)
{
  return PushBytes(L, HashArgument(L));
}

// Reads the file anew on each call and leaves s_Group alone, so it neither loads the group for the
// logins nor lifts an earlier failed read.
int l_read_conf_info(lua_State* L)
{
  std::string prime, generator;
  if (!Corvel::srp::ReadGroupFile(kGroupFile, prime, generator)) {
    lua_pushboolean(L, 0);
    lua_pushstring(L, "error reading srp-tpasswd.conf");
    return 2;
  }
  PushBytes(L, prime);
  return 1 + PushBytes(L, generator);
}

int l_init_mod_gen(lua_State* L)
{
  std::string prime, generator;
  // The first group wins: once one is loaded, from the file or from here, the arguments are
  // ignored and the answer is still true. An earlier failed read does not matter, because
  // LoadGroup tests bLoaded first.
  if (!s_Group.bLoaded && GetBytes(L, 1, prime) && GetBytes(L, 2, generator) && !prime.empty() &&
      !generator.empty()) {
    // Swapping allocates nothing, so the record can't end up with a new prime beside an old
    // generator.
    s_Group.prime.swap(prime);
    s_Group.generator.swap(generator);
    s_Group.bLoaded = true;
  }
  lua_pushboolean(L, s_Group.bLoaded);
  return 1;
}

// luaL_register stops at the null pair, which has to stay last.
const luaL_Reg s_Functions[] = {
    {"init_client", &LuaGuarded<l_init_client>},
    {"init_server", &LuaGuarded<l_init_server>},
    {"done_client", &l_done},
    {"done_server", &l_done},
    {"generate_account_data", &LuaGuarded<l_generate_account_data>},
    {"set_account_data", &LuaGuarded<l_set_account_data>},
    {"set_username", &LuaGuarded<l_set_username>},
    {"set_password", &LuaGuarded<l_set_password>},
    {"set_params", &LuaGuarded<l_set_params>},
    {"get_params", &LuaGuarded<l_get_params>},
    {"generate_keys", &LuaGuarded<l_generate_keys>},
    {"get_session_key", &LuaGuarded<l_get_session_key>},
    {"get_key_verifier", &LuaGuarded<l_get_key_verifier>},
    {"verify_key", &LuaGuarded<l_verify_key>},
    {"random_key", &LuaGuarded<l_random_key>},
    {"hash", &LuaGuarded<l_hash>},
    {"hash_bin", &LuaGuarded<l_hash_bin>},
    {"read_conf_info", &LuaGuarded<l_read_conf_info>},
    {"init_mod_gen", &LuaGuarded<l_init_mod_gen>},
    {nullptr, nullptr},
};

} // namespace

void RegisterSrpLua(lua_State* L)
{
  // The call asks for no results, so the module table is dropped from the stack; scripts reach it
  // through the global.
  lua_pushcfunction(L, &luaopen_srp);
  lua_call(L, 0, 0);
}

void SrpResetGroup()
{
  s_Group = GroupRecord();
}

} // namespace Pelgin

extern "C" int luaopen_srp(lua_State* L)
{
  // On a repeated opening this pushes the metatable that already exists, and the same __gc is set
  // again.
  luaL_newmetatable(L, Pelgin::kContextType);
  lua_pushcfunction(L, &Pelgin::l_done);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  luaL_register(L, "srp", Pelgin::s_Functions);
  return 1;
}
