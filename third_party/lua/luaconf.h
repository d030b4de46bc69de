/*
** Configuration of the engine's script language: Lua 5.1 whose numbers are
** signed 32-bit integers. The build puts this file in place of the one in
** the unpacked Lua tree.
**
** Number rules:
** - Addition, subtraction, multiplication, negation and powers wrap modulo
**   2^32 and never invoke undefined behaviour.
** - Division and modulo truncate toward zero, as the C operators do, so
**   7/2 == 3, -7/2 == -3 and -7%2 == -1.
** - x/0 == 0 and x%0 == 0; INT_MIN/-1 == INT_MIN and INT_MIN%-1 == 0.
**   None of them traps the process.
** - a^b for b < 0 is 0, except 1^b == 1 and (-1)^b == +-1.
** - Numbers print with "%d" and parse as decimal; "0x" starts a hexadecimal
**   number as in stock Lua 5.1. A fraction or exponent is a malformed number.
** - A decimal text outside -2147483648..2147483647 is malformed (a literal
**   fails to compile, tonumber gives nil); a hexadecimal text, and a text in
**   another base given to tonumber, may reach 0xFFFFFFFF and is read as that
**   32-bit pattern (0xFFFFFFFF is -1), and is malformed beyond. The one
**   exception is the literal 2147483648 right after a minus sign, so that
**   -2147483648 can be written (the build patches the lexer for it).
** - string.format's integer conversions see a 32-bit int: "%x" of -1 is
**   "ffffffff".
**
** The core is compiled as C++ (errors unwind with C++ exceptions and run
** destructors); its API keeps C linkage so that the C libraries built beside
** it (LuaSocket, LuaFileSystem, compiled with -fexceptions) link against it.
*/

#ifndef lconfig_h
#define lconfig_h

#include <limits.h>
#include <stddef.h>
#include <stdlib.h>

#define LUA_USE_POSIX

/* Search paths of the stock package library; the engine installs its own
** module searcher over the virtual file system. */
#define LUA_ROOT "/usr/local/"
#define LUA_LDIR LUA_ROOT "share/lua/5.1/"
#define LUA_CDIR LUA_ROOT "lib/lua/5.1/"
#define LUA_PATH_DEFAULT "./?.lua"
#define LUA_CPATH_DEFAULT ""
#define LUA_PATH "LUA_PATH"
#define LUA_CPATH "LUA_CPATH"
#define LUA_INIT "LUA_INIT"
#define LUA_DIRSEP "/"
#define LUA_PATHSEP ";"
#define LUA_PATH_MARK "?"
#define LUA_EXECDIR "!"
#define LUA_IGMARK "-"

#define LUA_INTEGER ptrdiff_t

#if defined(__cplusplus)
#define LUA_API extern "C"
#else
#define LUA_API extern
#endif
#define LUALIB_API LUA_API

#if defined(__GNUC__) && defined(__ELF__)
#define LUAI_FUNC __attribute__((visibility("hidden"))) extern
#define LUAI_DATA LUAI_FUNC
#else
#define LUAI_FUNC extern
#define LUAI_DATA extern
#endif

/*
** The host's call around the string table's bucket allocation: the build
** patches lstring.c's resize to make it with 1 just before the new bucket
** array is allocated and with 0 just after, also when the allocation raises
** an error. One hook for the whole process; none (the default) calls nothing.
*/
typedef void (*lua_BucketHook)(int entering);
LUA_API void lua_setbuckethook(lua_BucketHook hook);

#define LUA_QL(x) "'" x "'"
#define LUA_QS LUA_QL("%s")
#define LUA_IDSIZE 60

#define LUAI_GCPAUSE 200
#define LUAI_GCMUL 200

#define LUA_COMPAT_LOADLIB
#define LUA_COMPAT_VARARG
#define LUA_COMPAT_MOD
#define LUA_COMPAT_LSTR 1
#define LUA_COMPAT_GFIND
#define LUA_COMPAT_OPENLIB

#if defined(LUA_USE_APICHECK)
#include <assert.h>
#define luai_apicheck(L, o) { (void)L; assert(o); }
#else
#define luai_apicheck(L, o) { (void)L; }
#endif

#define LUAI_BITSINT 32
#define LUAI_UINT32 unsigned int
#define LUAI_INT32 int
#define LUAI_MAXINT32 INT_MAX
#define LUAI_UMEM size_t
#define LUAI_MEM ptrdiff_t

#define LUAI_MAXCALLS 20000
#define LUAI_MAXCSTACK 8000
#define LUAI_MAXCCALLS 200
#define LUAI_MAXVARS 200
#define LUAI_MAXUPVALUES 60
#define LUAL_BUFFERSIZE BUFSIZ

/* Numbers. */
#define LUA_NUMBER int
#define LUAI_UACNUMBER int
#define LUA_NUMBER_SCAN "%d"
#define LUA_NUMBER_FMT "%d"
#define lua_number2str(s, n) sprintf((s), LUA_NUMBER_FMT, (n))
#define LUAI_MAXNUMBER2STR 32
#define lua_str2number(s, p) luai_str2number((s), (p))

#define LUA_INTFRMLEN ""
#define LUA_INTFRM_T int

#if defined(LUA_CORE) || defined(lbaselib_c)
#include <ctype.h>
#include <errno.h>

/* Reads the digits of a number in the given base after its optional blanks
** and sign; the magnitude must fit 32 bits unsigned (bLimitInt: the int
** range of a decimal text). On failure *endp is s. */
static inline unsigned int luai_str2bits(const char *s, char **endp, int base, int bLimitInt) {
  const char *p = s;
  char *e;
  int neg;
  unsigned long long u;
  while (isspace((unsigned char)*p)) p++;
  neg = (*p == '-');
  if (*p == '-' || *p == '+') p++;
  *endp = (char *)s;
  if (!isalnum((unsigned char)*p)) return 0;
  errno = 0;
  u = strtoull(p, &e, base);
  if (e == p || errno == ERANGE) return 0;
  if (u > (bLimitInt ? (neg ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull)) return 0;
  *endp = e;
  return neg ? 0u - (unsigned int)u : (unsigned int)u;
}

/* The core's number reader: decimal, or hexadecimal after "0x". */
static inline int luai_str2number(const char *s, char **endp) {
  const char *p = s;
  while (isspace((unsigned char)*p)) p++;
  if (*p == '-' || *p == '+') p++;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    if (!isxdigit((unsigned char)p[2])) { *endp = (char *)s; return 0; }
    return (int)luai_str2bits(s, endp, 16, 0);
  }
  if (!isdigit((unsigned char)*p)) { *endp = (char *)s; return 0; }
  return (int)luai_str2bits(s, endp, 10, 1);
}
#endif

#if defined(LUA_CORE)
static inline int luai_iwrap(long long v) { return (int)(unsigned int)(unsigned long long)v; }
static inline int luai_iadd(int a, int b) { return (int)((unsigned int)a + (unsigned int)b); }
static inline int luai_isub(int a, int b) { return (int)((unsigned int)a - (unsigned int)b); }
static inline int luai_imul(int a, int b) { return (int)((unsigned int)a * (unsigned int)b); }
static inline int luai_iunm(int a) { return (int)(0u - (unsigned int)a); }
static inline int luai_idiv(int a, int b) {
  if (b == 0) return 0;
  if (b == -1) return luai_iunm(a);
  return a / b;
}
static inline int luai_imod(int a, int b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}
static inline int luai_ipow(int a, int b) {
  unsigned int r = 1, base = (unsigned int)a;
  if (b < 0) {
    if (a == 1) return 1;
    if (a == -1) return (b & 1) ? -1 : 1;
    return 0;
  }
  while (b) {
    if (b & 1) r *= base;
    base *= base;
    b >>= 1;
  }
  return (int)r;
}
/* Whether a numeric for loop goes on after its index moves from prev by
** step: the next index must not pass the limit, nor wrap around. */
static inline int luai_forcontinue(int prev, int step, int limit) {
  long long next = (long long)prev + step;
  return step > 0 ? next <= limit : next >= limit;
}
/* Whether a numeric for loop runs its body at least once. */
static inline int luai_forenter(int init, int step, int limit) {
  return step > 0 ? init <= limit : init >= limit;
}
#define luai_numadd(a, b) luai_iadd((a), (b))
#define luai_numsub(a, b) luai_isub((a), (b))
#define luai_nummul(a, b) luai_imul((a), (b))
#define luai_numdiv(a, b) luai_idiv((a), (b))
#define luai_nummod(a, b) luai_imod((a), (b))
#define luai_numpow(a, b) luai_ipow((a), (b))
#define luai_numunm(a) luai_iunm((a))
#define luai_numeq(a, b) ((a) == (b))
#define luai_numlt(a, b) ((a) < (b))
#define luai_numle(a, b) ((a) <= (b))
#define luai_numisnan(a) (!luai_numeq((a), (a)))
#endif

#define lua_number2int(i, d) ((i) = (int)(d))
#define lua_number2integer(i, d) ((i) = (lua_Integer)(d))

#define LUAI_USER_ALIGNMENT_T union { double u; void *s; long long l; }

#if defined(__cplusplus)
#define LUAI_THROW(L, c) throw(c)
#define LUAI_TRY(L, c, a) \
  try { a } catch (...) { if ((c)->status == 0) (c)->status = -1; }
#define luai_jmpbuf int
#else
#include <setjmp.h>
#define LUAI_THROW(L, c) longjmp((c)->b, 1)
#define LUAI_TRY(L, c, a) if (setjmp((c)->b) == 0) { a }
#define luai_jmpbuf jmp_buf
#endif

#define LUA_MAXCAPTURES 32

#define LUAI_EXTRASPACE 0
#define luai_userstateopen(L) ((void)L)
#define luai_userstateclose(L) ((void)L)
#define luai_userstatethread(L, L1) ((void)L)
#define luai_userstatefree(L) ((void)L)
#define luai_userstateresume(L, n) ((void)L)
#define luai_userstateyield(L, n) ((void)L)

#endif
