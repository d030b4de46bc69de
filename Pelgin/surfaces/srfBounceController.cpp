// The bounce controller and its script face.
#include "Pelgin/surfaces/srfBounceController.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "lua.hpp"
#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crMath.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::Point;
using Corvel::Vec3F;

// Registry key of the metatable, whose identity is what TestController checks.
constexpr char kMeta[] = "Pelgin.BounceController";
constexpr int kMaxSecantSteps = 64;
constexpr float kRestSpeed = 50.0f;

int32_t Trunc(float f) { return Corvel::TruncToInt32(f); }
Point ToPoint(const Vec3F& v) { return Point(Trunc(v.x), Trunc(v.y), Trunc(v.z)); }
// A point without a height is taken at height 0.
Vec3F ToVec(const Point& p) { return Vec3F{float(p.x), float(p.y), p.HasZ() ? float(p.z) : 0.0f}; }
Vec3F Lerp(const Vec3F& a, const Vec3F& b, float u) { return Corvel::Vec3Add(a, Corvel::Vec3Scale(Corvel::Vec3Sub(b, a), u)); }

float GroundAt(const Terrain& t, const Vec3F& p) { return float(t.GetHeight(Point(Trunc(p.x), Trunc(p.y)))); }

// The blob's fields, in order, little-endian (the machine's order).
void PutFloats(char* pOut, const float* pIn, int n) { std::memcpy(pOut, pIn, size_t(n) * sizeof(float)); }
void GetFloats(float* pOut, const char* pIn, int n) { std::memcpy(pOut, pIn, size_t(n) * sizeof(float)); }

} // namespace

// Finds the crossing by false position on the height above ground. a stays above the terrain and b
// below it, and each pass replaces one of them with the estimate q.
bool IntersectSegmentTerrain(const Terrain& terrain, const Vec3F& a0, const Vec3F& b0, Vec3F& hit)
{
  Vec3F a = a0, b = b0;
  float hA = GroundAt(terrain, a), hB = GroundAt(terrain, b);
  // A start exactly on the ground is lifted by 2, so that a body lying on the terrain counts as
  // above it and can still hit it.
  if (a.z == hA)
    a.z += 2.0f;
  // Without a start above and an end below the ground there is no bracket to narrow, and hit is
  // left unset.
  if (!(a.z > hA && hB > b.z))
    return false;
  Vec3F q = a;
  for (int nStep = 0; nStep < kMaxSecantSteps; ++nStep) {
    const float dz = b.z - a.z, dh = hB - hA;
    // Solves for where the segment meets the straight line between the two ground heights. From z
    // 100 to -50 over ground 0, u is -100 / -150, about 0.67. Equal slopes would divide by zero,
    // so the middle is used instead.
    const float u = (dz - dh) != 0.0f ? (hA - a.z) / (dz - dh) : 0.5f;
    q = Lerp(a, b, u);
    const float hQ = GroundAt(terrain, q);
    const Vec3F ab = Corvel::Vec3Sub(b, a);
    // Stops within one unit of the ground, or once the bracket itself is shorter than one unit.
    if (std::abs(hQ - q.z) < 1.0f || Corvel::Vec3Dot(ab, ab) < 1.0f)
      break;
    if (hQ > q.z) {
      b = q;
      hB = hQ;
    } else {
      a = q;
      hA = hQ;
    }
  }
  hit = q;
  // Puts the result exactly on the ground, removing the error the loop tolerates.
  hit.z = GroundAt(terrain, q);
  return true;
}

BounceController::BounceController(GameObject* pObject, const Vec3F& velocity, float fGravity, float fDamping,
                                   float fLoss, float fStep)
    : m_fGravity(fGravity), m_fDamping(fDamping), m_fLoss(fLoss), m_fStep(fStep), m_Velocity(velocity)
{
  // Keeps the handle and not the pointer, so GetObject resolves the object anew on each call. With
  // no object the position keeps its default.
  SetObject(pObject);
  if (pObject)
    m_Pos = ToVec(pObject->GetVisualTransform(pObject->GetTime(), false));
}

std::string BounceController::Save() const
{
  // Zeroed so that the three bytes after the bounce flag, 17 to 19, are the same in every save.
  char blob[kBlobSize] = {};
  const float head[4] = {m_fGravity, m_fDamping, m_fLoss, m_fStep};
  PutFloats(blob, head, 4);
  blob[16] = char(m_bBounced);
  // Writes three floats starting at x, which relies on x, y and z lying next to each other. The
  // object is not part of the blob and has to be stored beside it.
  PutFloats(blob + 20, &m_Pos.x, 3);
  PutFloats(blob + 32, &m_Velocity.x, 3);
  PutFloats(blob + 44, &m_Normal.x, 3);
  return std::string(blob, kBlobSize);
}

bool BounceController::Restore(const std::string& blob)
{
  // Checked before anything is assigned, so a blob of the wrong size leaves the controller
  // unchanged.
  if (blob.size() != kBlobSize)
    return false;
  float head[4];
  GetFloats(head, blob.data(), 4);
  m_fGravity = head[0], m_fDamping = head[1], m_fLoss = head[2], m_fStep = head[3];
  m_bBounced = blob[16] != 0 ? 1 : 0;
  GetFloats(&m_Pos.x, blob.data() + 20, 3);
  GetFloats(&m_Velocity.x, blob.data() + 32, 3);
  GetFloats(&m_Normal.x, blob.data() + 44, 3);
  return true;
}

GameObject* BounceController::GetObject() const
{
  HandleManager* pHandles = HandleManager::Get();
  return pHandles && m_hObject ? pHandles->Resolve(m_hObject) : nullptr;
}

void BounceController::SetObject(GameObject* pObject) { m_hObject = pObject ? pObject->m_handle : 0; }

Vec3F BounceController::TerrainNormal(const Terrain& t, const Point& p)
{
  const float h1 = float(t.GetHeight(Point(p.x - 50, p.y))), h2 = float(t.GetHeight(Point(p.x + 50, p.y)));
  const float h3 = float(t.GetHeight(Point(p.x, p.y - 50))), h4 = float(t.GetHeight(Point(p.x, p.y + 50)));
  // Central differences over 100 units, scaled by 10000 so that nothing is divided. Ground rising
  // by 100 from p.x - 50 to p.x + 50 gives (-10000, 0, 10000), a normal leaning 45 degrees back.
  return Corvel::Vec3Normalize(Vec3F{100.0f * (h1 - h2), 100.0f * (h3 - h4), 10000.0f});
}

bool BounceController::IntersectTriangle(const FloatTriangle& t, const Vec3F& p0, const Vec3F& p1, float& u,
                                         Vec3F& hit, Vec3F& normal) const
{
  const Vec3F t0{t[0], t[1], t[2]}, t1{t[3], t[4], t[5]}, t2{t[6], t[7], t[8]};
  const Vec3F b = Corvel::Vec3Normalize(Corvel::Vec3Cross(Corvel::Vec3Sub(t1, t0), Corvel::Vec3Sub(t2, t0)));
  const Vec3F d = Corvel::Vec3Sub(p1, p0);
  // u is the fraction of p0-p1 at which the plane is met. Motion parallel to the plane divides by
  // zero.
  u = Corvel::Vec3Dot(b, Corvel::Vec3Sub(t0, p0)) / Corvel::Vec3Dot(b, d);
  // Written as a negated condition so that a NaN from the division is rejected too.
  if (!(u >= 0.0f && u <= 1.0f))
    return false;
  // After a bounce the body starts on the plane it just hit. A triangle with exactly that normal
  // needs a larger u, so the same contact is not found again at once.
  const bool bSamePlane = m_bBounced && b.x == m_Normal.x && b.y == m_Normal.y && b.z == m_Normal.z;
  if (!(u > (bSamePlane ? 0.00015f : 0.00003f)))
    return false;
  const Vec3F q = Corvel::Vec3Add(p0, Corvel::Vec3Scale(d, u));
  if (!Corvel::IsInsideTriangle(q, t0, t1, t2))
    return false;
  hit = q;
  // Turned against the motion, so either face of a triangle reflects back to the side the body
  // came from.
  normal = Corvel::Vec3Dot(d, b) < 0.0f ? b : Corvel::Vec3Scale(b, -1.0f);
  return true;
}

// Advances one step: cut the motion at the nearest contact, reflect, then apply damping and
// gravity for the time actually used.
bool BounceController::Simulate(Point& out, float& fTimeUsed)
{
  const float T = m_fStep, G = m_fGravity;
  float t = T;
  const Vec3F p0 = m_Pos, M = Corvel::Vec3Scale(m_Velocity, T);
  Vec3F p1 = Corvel::Vec3Add(p0, M), N;
  bool bContact = false;
  const Terrain* pTerrain = GetTerrain();
  if (pTerrain && pTerrain->IsInitialised()) {
    Vec3F hit;
    if (IntersectSegmentTerrain(*pTerrain, p0, p1, hit)) {
      // The shortened end is used for collecting and testing the surfaces, so a triangle counts
      // only if it is met before the terrain.
      p1 = hit;
      N = TerrainNormal(*pTerrain, ToPoint(hit));
      bContact = true;
    }
  }
  std::vector<FloatTriangle> triangles;
  CollectBounceSurfaces(ToPoint(p0), ToPoint(p1), triangles);
  for (const FloatTriangle& tri : triangles) {
    float u = 0.0f;
    Vec3F hit, n;
    if (IntersectTriangle(tri, p0, p1, u, hit, n)) {
      // Each hit shortens the segment for the triangles that follow, so the nearest contact wins
      // without comparing u values.
      p1 = hit;
      N = n;
      bContact = true;
    }
  }
  if (bContact) {
    const float fMotion = Corvel::Vec3Length(M);
    // The share of the motion covered before the contact. With a step of 0.1, a motion of 100 and
    // a hit after 40, f is 0.4 and t is 0.04. A zero motion gives 0 instead of dividing by it.
    const float f = fMotion > 0.0f ? Corvel::Vec3Length(Corvel::Vec3Sub(p0, p1)) / fMotion : 0.0f;
    t = f * T;
    const float s = Corvel::Vec3Length(Vec3F{m_Velocity.x, m_Velocity.y, m_Velocity.z + G * (T - t)});
    const float fN2 = Corvel::Vec3Dot(N, N);
    // Dividing by the squared length mirrors M correctly even if N is not of unit length; a zero
    // normal leaves the motion as it was.
    const Vec3F reflected =
        fN2 > 0.0f ? Corvel::Vec3Sub(M, Corvel::Vec3Scale(N, 2.0f * Corvel::Vec3Dot(M, N) / fN2)) : M;
    // The direction comes from the mirrored motion and the size from s. A loss of 0.2 keeps 80
    // percent of the speed.
    m_Velocity = Corvel::Vec3Scale(Corvel::Vec3Normalize(reflected), s * (1.0f - m_fLoss));
    // Stored only after the triangle loop, because IntersectTriangle compares against the contact
    // of the previous step.
    m_Normal = N;
  }
  m_Pos = p1;
  // Uses t and not the full step, so a step cut short is damped and accelerated only for its own
  // duration. Damping 0.5 over 0.04 scales by 0.98.
  m_Velocity = Corvel::Vec3Scale(m_Velocity, 1.0f - m_fDamping * t);
  m_Velocity.z -= G * t;
  // Gravity may have turned the velocity into the surface again. Removing the part along the
  // normal leaves motion along the surface.
  if (bContact && Corvel::Vec3Dot(m_Velocity, N) < 0.0f) {
    const Vec3F n = Corvel::Vec3Normalize(N);
    m_Velocity = Corvel::Vec3Sub(m_Velocity, Corvel::Vec3Scale(n, Corvel::Vec3Dot(m_Velocity, n)));
  }
  m_bBounced = bContact ? 1 : 0;
  out = ToPoint(m_Pos);
  fTimeUsed = t;
  // Rest is judged by speed alone, after damping, gravity and the contact correction.
  return Corvel::Vec3Length(m_Velocity) < kRestSpeed;
}

// ---- script face

namespace {

BounceController* TestController(lua_State* L, int i)
{
  void* p = lua_touserdata(L, i);
  // The type test excludes light userdata, which lua_touserdata accepts as well. lua_getmetatable
  // pushes nothing when it fails, so this return leaves the stack balanced.
  if (!p || lua_type(L, i) != LUA_TUSERDATA || !lua_getmetatable(L, i))
    return nullptr;
  luaL_getmetatable(L, kMeta);
  const bool bSame = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return bSame ? static_cast<BounceController*>(p) : nullptr;
}

BounceController* LuaCheckBounceController(lua_State* L)
{
  BounceController* p = TestController(L, 1);
  // luaL_argerror does not return, so callers get a non-null controller.
  if (!p)
    luaL_argerror(L, 1, "'BounceController' expected");
  return p;
}

BounceController* PushController(lua_State* L, const BounceController& value)
{
  void* p = lua_newuserdata(L, sizeof(BounceController));
  // Copies the value into memory Lua owns. The metatable is set afterwards, so __gc cannot run on
  // an object that was not yet constructed.
  auto* pController = new (p) BounceController(value);
  luaL_getmetatable(L, kMeta);
  lua_setmetatable(L, -2);
  return pController;
}

int l_CreateBounceController(lua_State* L)
{
  GameObject* pObject = nullptr;
  Point velocity;
  int32_t nGravity = 0, nDamping = 0, nLoss = 0, nStep = 0;
  const char* pError = LuaReadArgs<GameObject*, Point, int32_t, int32_t, int32_t, int32_t>(
                           L, &pObject, &velocity, &nGravity, &nDamping, &nLoss, &nStep)
                           .pError;
  if (!pError && !pObject)
    pError = "no object given";
  if (pError) {
    LuaReportFuncError(L, "Pelgin::l_CreateBounceController", pError);
    return LuaPushNil(L);
  }
  // Scripts give damping, loss and step in thousandths, so a step of 100 becomes 0.1; gravity is
  // taken as it is.
  PushController(L, BounceController(pObject, ToVec(velocity), float(nGravity), float(nDamping) * 0.001f,
                                     float(nLoss) * 0.001f, float(nStep) * 0.001f));
  return 1;
}

int l_UnpersistBounceController(lua_State* L)
{
  GameObject* pObject = nullptr;
  // Without an object the script gets no value at all, whereas a bad blob below is reported and
  // gives nil.
  if (lua_gettop(L) < 1 || LuaGetGameObject(L, 1, &pObject) || !pObject)
    return 0;
  size_t uLen = 0;
  // The type is tested first because lua_tolstring would also accept a number and convert it in
  // place.
  const char* pBlob = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &uLen) : nullptr;
  BounceController controller(nullptr, Vec3F{}, 0.0f, 0.0f, 0.0f, 0.0f);
  // The length is passed along because the blob may contain zero bytes.
  if (!pBlob || !controller.Restore(std::string(pBlob, uLen))) {
    LuaReportFuncError(L, "Pelgin::l_UnpersistBounceController", "the blob must be a string of 56 bytes");
    return LuaPushNil(L);
  }
  // Done after Restore, since the blob carries no object.
  controller.SetObject(pObject);
  PushController(L, controller);
  return 1;
}

int l_GetBounceControllerMeta(lua_State* L)
{
  luaL_getmetatable(L, kMeta);
  return 1;
}

int l_Simulate(lua_State* L)
{
  BounceController* p = LuaCheckBounceController(L);
  Point out;
  float t = 0.0f;
  const bool bRest = p->Simulate(out, t);
  LuaPushBool(L, bRest);
  LuaReturnPoint(L, out);
  // Back to thousandths, the unit in which the step was given.
  LuaPushInt(L, Trunc(t * 1000.0f));
  return 3;
}

int l_GetVelocity(lua_State* L)
{
  BounceController* p = LuaCheckBounceController(L);
  return LuaReturnPoint(L, ToPoint(p->m_Velocity));
}

int l_GetPersistInfo(lua_State* L)
{
  BounceController* p = LuaCheckBounceController(L);
  // Object first, then blob: the order in which UnpersistBounceController takes its arguments.
  LuaPushGameObject(L, p->GetObject());
  const std::string blob = p->Save();
  lua_pushlstring(L, blob.data(), blob.size());
  return 2;
}

int l_Gc(lua_State* L)
{
  // Uses the test that raises no error, so a wrong argument is ignored. Only the destructor runs
  // here; Lua frees the memory.
  if (BounceController* p = TestController(L, 1))
    p->~BounceController();
  return 0;
}

const luaL_Reg s_Globals[] = {{"UnpersistBounceController", &l_UnpersistBounceController},
                              {"CreateBounceController", &l_CreateBounceController},
                              {"GetBounceControllerMeta", &l_GetBounceControllerMeta},
                              {nullptr, nullptr}};

const luaL_Reg s_Methods[] = {{"Simulate", &l_Simulate},
                              {"GetVelocity", &l_GetVelocity},
                              {"GetPersistInfo", &l_GetPersistInfo},
                              {"__gc", &l_Gc},
                              {nullptr, nullptr}};

} // namespace

void LuaRegisterBounceController(lua_State* L)
{
  luaL_newmetatable(L, kMeta);
  // The metatable serves as its own __index, so the methods are found directly in it.
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  for (const luaL_Reg* r = s_Methods; r->name; ++r) {
    lua_pushcfunction(L, r->func);
    lua_setfield(L, -2, r->name);
  }
  // Drops the metatable from the stack; the registry keeps it under kMeta.
  lua_pop(L, 1);
  for (const luaL_Reg* r = s_Globals; r->name; ++r)
    lua_register(L, r->name, r->func);
}

} // namespace Pelgin
