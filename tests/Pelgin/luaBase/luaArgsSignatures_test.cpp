// Every argument-reader signature the engine's bindings use, instantiated at
// compile time from the one variadic reader; each instance then runs once
// with no arguments to show its count rule.
#include "Pelgin/luaBase/luaArgs.h"

#include <string>
#include <tuple>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/luaBase/luaTestState.h"

namespace {

using namespace Pelgin;
using I = int32_t;
using U = uint32_t;
using B = bool;
using S = const char*;
using Id = Corvel::StrID;
using O = GameObject*;
using Pt = Corvel::Point;
using PtP = const Corvel::Point*;
using BxP = const Corvel::Box*;
using Pts = std::vector<Corvel::Point>;
using Nums = std::vector<int>;
using OL = std::vector<GameObject*>;
using IMap = std::map<int, int>;
using SMap = std::map<std::string, std::string>;
using Ent = Entity*;
using St = EntityStateIdx;
using StU = EntityStateIdxUnchecked;
using Sp = EntitySpotIdx;
using Ctrl = SplineControlPoints;
using Grid = CXMGrid*;
using Any = LuaAny;

// Turns a list of types into a tuple of variables. The primary template is only declared, so using
// it with something other than a TypeList fails to compile.
template <class List> struct Outs;
template <class... Os> struct Outs<LuaArgsDetail::TypeList<Os...>>
{
  using Tuple = std::tuple<Os...>;
};

// Calls the instance with default-initialised variables.
template <int N, class... Ks> LuaArgsResult Call(lua_State* L)
{
  // The tuple is built from the kinds left after DropAny, not from Ks directly, so it has one
  // variable for each pointer the reader takes. The braces value-initialise it: numbers start at
  // zero and pointers at null.
  typename Outs<typename LuaArgsDetail::DropAny<LuaArgsDetail::TypeList<>, Ks...>::Type>::Tuple outs{};
  // Unpacks the tuple into references, so the reader gets the addresses of the variables in outs,
  // which outlive the call.
  return std::apply(
      [L](auto&... out) {
        // A negative N selects the exact form. Since the choice is made at compile time, -1 is
        // never passed to ReadAtLeast as a minimum.
        if constexpr (N < 0)
          return LuaArgs<Ks...>::Read(L, &out...);
        else
          return LuaArgs<Ks...>::ReadAtLeast(L, N, &out...);
      },
      outs);
}

// One row of the table. Every Call instance has the same function type whatever its kinds, which
// lets a single loop run them all.
struct Signature
{
  LuaArgsResult (*pfnCall)(lua_State*);
  // Counts all kinds listed, including LuaAny, because the count rule is about arguments and not
  // about variables filled.
  int nKinds;
  int nMin; // -1 for the exact form
};

// Taking the address of Call instantiates it, and with it the reader for these kinds. That makes
// the table a compile-time check: a kind the reader cannot handle stops the build even before a
// test runs.
template <int N, class... Ks> constexpr Signature Make()
{
  return {&Call<N, Ks...>, static_cast<int>(sizeof...(Ks)), N};
}

// Variadic because a signature is a comma-separated list of kinds. EXACT(I, S) becomes Make<-1, I,
// S>(), a row with nKinds 2 and nMin -1.
#define EXACT(...) Make<-1, __VA_ARGS__>()
// The first number is the count of required arguments, and the kinds after it include the optional
// ones. AT_LEAST(2, S, S, B) gives nKinds 3 and nMin 2, so the last argument may be missing.
#define AT_LEAST(n, ...) Make<n, __VA_ARGS__>()

// Order does not matter to the test, but both forms of one kind list are separate rows, as with
// EXACT(I, I) and AT_LEAST(0, I, I). Adding or removing a row means updating the total below, and
// for an AT_LEAST row also the count at the end of the test.
constexpr Signature kSignatures[] = {
    EXACT(B),
    EXACT(BxP),
    EXACT(I),
    AT_LEAST(0, I),
    EXACT(O),
    EXACT(Pt),
    EXACT(PtP),
    EXACT(Pts),
    EXACT(S),
    EXACT(BxP, I),
    EXACT(I, I),
    EXACT(I, S),
    EXACT(O, B),
    EXACT(O, I),
    EXACT(O, O),
    EXACT(O, PtP),
    EXACT(Pt, Pt),
    EXACT(PtP, I),
    EXACT(PtP, PtP),
    EXACT(Id, I),
    EXACT(S, B),
    EXACT(S, BxP),
    EXACT(S, I),
    EXACT(S, S),
    EXACT(I, I, I),
    EXACT(Pt, Pt, I),
    EXACT(PtP, I, I),
    EXACT(PtP, PtP, I),
    EXACT(S, I, I),
    EXACT(PtP, PtP, I, I),
    EXACT(PtP, PtP, PtP, I),
    EXACT(S, I, I, I),
    EXACT(BxP, BxP),
    EXACT(BxP, PtP),
    EXACT(PtP, BxP),
    AT_LEAST(1, S, B),
    AT_LEAST(0, S, I),
    AT_LEAST(1, Any, I, I),
    EXACT(BxP, PtP, I),
    EXACT(I, I, B),
    EXACT(PtP, PtP, BxP),
    EXACT(S, S, B),
    AT_LEAST(2, S, S, B),
    EXACT(S, S, S),
    EXACT(BxP, I, I, I),
    EXACT(I, I, I, I),
    EXACT(I, I, S, B),
    EXACT(PtP, I, PtP, I),
    EXACT(I, I, I, I, I),
    EXACT(PtP, PtP, PtP, PtP, I),
    EXACT(I, I, I, I, I, I),
    EXACT(PtP, PtP, PtP, PtP, I, I, I, I),
    EXACT(Id),
    EXACT(Pts, Pts),
    EXACT(S, IMap),
    EXACT(S, PtP),
    EXACT(I, S, I),
    EXACT(PtP, PtP, PtP),
    EXACT(Pts, PtP, I),
    EXACT(Id, I, I),
    EXACT(BxP, Pts, I, I),
    EXACT(I, S, I, I),
    EXACT(PtP, PtP, PtP, PtP),
    EXACT(S, I, I, BxP),
    AT_LEAST(2, S, S, B, B),
    EXACT(I, S, I, I, I),
    EXACT(Pt, BxP, Pts, I, I),
    EXACT(PtP, PtP, PtP, I, I),
    EXACT(OL, PtP, I, S, I, I),
    AT_LEAST(1, S, BxP, BxP, I, I, I, I, I),
    EXACT(U),
    EXACT(Ent, I),
    EXACT(Ent, Sp),
    EXACT(Ent, St),
    EXACT(Ent, StU),
    EXACT(Ent, S),
    EXACT(O, Sp),
    EXACT(O, St),
    EXACT(O, Id),
    EXACT(O, S),
    EXACT(O, U),
    EXACT(OL, PtP),
    EXACT(Id, St),
    EXACT(U, U),
    EXACT(Ent, St, Sp),
    EXACT(Ent, St, S),
    EXACT(O, I, B),
    EXACT(O, I, I),
    EXACT(O, I, St),
    EXACT(O, I, S),
    EXACT(O, I, U),
    EXACT(O, O, I),
    EXACT(O, PtP, I),
    EXACT(O, PtP, PtP),
    EXACT(O, PtP, U),
    EXACT(O, Sp, PtP),
    EXACT(O, St, I),
    EXACT(O, St, Sp),
    EXACT(O, St, S),
    EXACT(O, S, I),
    EXACT(O, S, S),
    EXACT(O, U, U),
    EXACT(S, PtP, PtP),
    EXACT(Ent, St, S, I),
    EXACT(O, I, I, I),
    EXACT(O, I, St, I),
    EXACT(O, I, S, I),
    EXACT(O, O, I, I),
    EXACT(O, PtP, I, I),
    EXACT(O, PtP, U, U),
    EXACT(O, St, I, I),
    EXACT(O, St, Sp, PtP),
    EXACT(O, St, S, I),
    EXACT(O, S, Pt, I),
    EXACT(O, S, Pt, Pt),
    EXACT(O, S, S, I),
    EXACT(Id, St, I, I),
    EXACT(U, U, U, U),
    EXACT(O, I, I, I, I),
    EXACT(O, I, St, I, I),
    EXACT(O, O, I, I, I),
    EXACT(O, St, I, I, I),
    EXACT(O, St, I, I, S),
    EXACT(O, S, O, Sp, I),
    EXACT(O, I, St, I, I, I),
    EXACT(O, S, I, I, I, I),
    AT_LEAST(0, BxP),
    EXACT(IMap),
    AT_LEAST(0, O),
    EXACT(O, OL),
    EXACT(O, Pts),
    EXACT(OL, I),
    EXACT(PtP, O),
    EXACT(O, OL, B),
    EXACT(O, Pts, I),
    EXACT(S, B, S),
    EXACT(O, PtP, I, B),
    EXACT(OL, OL, I, B),
    EXACT(PtP, I, I, I),
    EXACT(PtP, I, I, S),
    EXACT(I, Grid, I, O, I),
    EXACT(OL, OL, I, B, B),
    AT_LEAST(1, O, PtP, I, I, I, I),
    EXACT(PtP, PtP, I, I, I, I, I, I),
    AT_LEAST(2, I, I),
    EXACT(O, Pt),
    EXACT(O, StU),
    EXACT(Pt, I),
    AT_LEAST(0, Pt, I),
    AT_LEAST(0, PtP, PtP),
    EXACT(O, Pt, Sp),
    EXACT(O, PtP, B),
    EXACT(O, Sp, Pt),
    EXACT(PtP, I, B),
    EXACT(PtP, I, PtP),
    EXACT(PtP, Pts, I),
    EXACT(Pts, Pts, Nums),
    EXACT(O, Pt, I, I),
    EXACT(O, Pt, I, Pt),
    EXACT(O, Pt, Pt, Pt),
    AT_LEAST(0, Pt, I, Pt, B),
    AT_LEAST(0, Pt, I, Pt, Id),
    EXACT(Pt, Pt, I, I),
    EXACT(Pt, Pt, Pts, Nums),
    EXACT(PtP, I, I, PtP),
    EXACT(O, Pt, I, I, Pt),
    EXACT(O, Pt, I, I, PtP),
    EXACT(O, Pt, Pt, I, I),
    EXACT(O, Pt, Pt, Pt, PtP),
    EXACT(OL, PtP, I, PtP, B),
    EXACT(Pt, Pt, I, Pts, Nums),
    EXACT(O, Pt, Pt, I, I, PtP),
    AT_LEAST(1, OL, St, Pts, PtP, PtP, I),
    EXACT(Pt, Pt, I, I, Pts, Nums),
    EXACT(Pt, Pt, I, Pts, Nums, Pts),
    AT_LEAST(0, PtP, I, PtP, I, B, B),
    AT_LEAST(0, PtP, I, PtP, I, Id, B),
    EXACT(Pt, Pt, I, I, Pts, Nums, Pts),
    EXACT(O, St, Pt, I, O, St, Pt, I, I),
    EXACT(B, B),
    EXACT(B, I),
    EXACT(Ctrl, Pt),
    EXACT(I, B),
    AT_LEAST(0, I, I),
    EXACT(Pts, I),
    AT_LEAST(0, Pts, I),
    AT_LEAST(1, Pts, I),
    EXACT(B, B, I),
    EXACT(Ent, I, I),
    EXACT(Ent, St, I),
    EXACT(I, B, I),
    EXACT(I, PtP, PtP),
    AT_LEAST(2, S, I, B),
    EXACT(Ctrl, Pt, I, I),
    EXACT(Ent, St, I, I),
    EXACT(I, PtP, PtP, I),
    EXACT(Pt, I, I, S),
    EXACT(Ctrl, Pt, I, I, I),
    EXACT(Pt, Pt, Pt, Pt, Pt),
    AT_LEAST(4, Grid, S, I, I, B, B),
    EXACT(I, O, O, O, OL, B),
    EXACT(Pt, Pt, Pt, Pt, Pt, I, I),
    EXACT(Pt, Pt, Pt, Pt, Pt, I, I, I),
    EXACT(BxP, S),
    EXACT(I, BxP),
    EXACT(BxP, I, I),
    EXACT(I, BxP, I),
    EXACT(S, BxP, BxP),
    EXACT(S, BxP, BxP, I),
    EXACT(S, BxP, I, I),
    EXACT(S, BxP, BxP, I, I),
    EXACT(S, BxP, I, I, I),
    EXACT(S, BxP, I, I, PtP),
    EXACT(S, BxP, S, I, I),
    EXACT(S, BxP, BxP, B, B, PtP),
    AT_LEAST(0, S, BxP, BxP, I, I, I),
    AT_LEAST(0, S, BxP, I, I, I, I),
    EXACT(S, BxP, I, I, I, PtP),
    AT_LEAST(0, S, BxP, S, I, I, I),
    EXACT(S, BxP, S, I, I, PtP),
    AT_LEAST(0, S, BxP, I, I, I, I, PtP),
    AT_LEAST(0, S, BxP, S, I, I, I, PtP),
    AT_LEAST(0, B),
    EXACT(I, I, I, B),
    EXACT(S, S, S, S),
    EXACT(S, S, S, S, S),
    EXACT(S, SMap, SMap, SMap, I, I, S),
    EXACT(PtP, B),
    EXACT(PtP, I, PtP, I, PtP),
    EXACT(S, PtP, S, S, PtP),
};

#undef EXACT
#undef AT_LEAST

// Stops the build when a row is lost or added without the total being changed as well.
static_assert(std::size(kSignatures) == 230);

TEST_F(LuaStateTest, EverySignatureChecksItsCountFirst)
{
  int nAtLeast = 0;
  for (const Signature& sig : kSignatures) {
    // Empties the Lua stack before each instance, so every one sees zero arguments whatever the
    // call before it left behind.
    lua_settop(L, 0);
    LuaArgsResult r = sig.pfnCall(L);
    // The state has to come back in the result on success and on failure alike.
    EXPECT_EQ(r.L, L);
    if (sig.nMin < 0) {
      // With no arguments given, the count must be reported before any argument is converted.
      // EXACT(I, S) is expected to say "2 expected, got 0" and not to complain about the type of
      // the first argument.
      std::string expected = "Invalid number of arguments - " + std::to_string(sig.nKinds) + " expected, got 0";
      EXPECT_STREQ(r.pError, expected.c_str());
    } else if (sig.nMin == 0) {
      ++nAtLeast;
      // A minimum of zero makes the empty call valid even for kinds such as boxes and objects, so
      // no error text may be set.
      EXPECT_EQ(r.pError, nullptr);
    } else {
      ++nAtLeast;
      // The message names the minimum and not the full number of kinds: AT_LEAST(4, Grid, S, I, I,
      // B, B) lists six kinds but must say "at least 4".
      std::string expected = "Invalid number of arguments - at least " + std::to_string(sig.nMin) + " expected, got 0";
      EXPECT_STREQ(r.pError, expected.c_str());
    }
  }
  // Catches a row moved between the exact and the at-least form, which would leave the total of
  // the table unchanged.
  EXPECT_EQ(nAtLeast, 29);
}

} // namespace
