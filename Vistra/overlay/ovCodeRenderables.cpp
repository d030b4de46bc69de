// The code-renderable registry and the kinds that draw in the world: wire
// sphere, flat circle, area cylinder, axes, free mesh and terrain outline.
#include "Vistra/overlay/ovCodeRenderables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/overlay/ovCRKinds.h"
#include "Vistra/overlay/ovCRPainter.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "Vistra/overlay/ovDebugShapes.h"
#include "Vistra/overlay/ovGrSink.h"

namespace Vistra {

namespace {

// The lock guards live and dropped. uCount repeats live.size() after each change, so the count can
// be read without the lock.
struct CRRegistry
{
  // Creation and destruction also need it recursive: CreateCodeRenderable and
  // DestroyCodeRenderable hold it while the constructor, the destructor and DropCRTexture take it
  // again. A plain mutex would deadlock there.
  std::recursive_mutex lock; // a destruction may run inside a pass's caller
  std::vector<ICodeRenderable*> live;
  std::atomic<size_t> uCount{0};
  CRView view;
  // Textures of destroyed renderables. The frame builder destroys them (an
  // object leaves the world) and device objects go only on the render
  // thread: its next draw pass, or the shutdown, releases them.
  std::vector<vd3d::IDirect3DTexture9*> dropped;
};

// Never destroyed: renderables may outlive static destruction's order.
CRRegistry& Registry()
{
  static CRRegistry* s_pRegistry = new CRRegistry;
  return *s_pRegistry;
}

void Translation(const float m[16], float out[3])
{
  // Row-vector matrices keep the translation in the fourth row, elements 12 to 14.
  out[0] = m[12];
  out[1] = m[13];
  out[2] = m[14];
}

// The kind for the object's class: the last of the tests in this order that
// matches ("Mesh" only when "TerrainRect" did not).
std::unique_ptr<ICodeRenderable> MakeKind(ICRObject& o)
{
  // An index into kBases that the switch repeats, so the two must keep the same order; -1 means no
  // match.
  int32_t nKind = -1;
  const char* kBases[] = {"Sphere", "Circle", "Text", "TerrainRect", "Mesh", "Orientation", "AreaCylinder",
                          "ProgressBar"};
  for (int32_t i = 0; i < 8; ++i) {
    // An object that is both "TerrainRect" (3) and "Mesh" (4) stays at 3 and gets the outline. One
    // that is both "Sphere" (0) and "Text" (2) ends at 2, a label.
    if (i == 4 && nKind == 3)
      continue;
    if (o.IsKindOf(kBases[i]))
      nKind = i;
  }
  switch (nKind) {
  case 0: return std::make_unique<SphereCR>();
  case 1: return std::make_unique<CircleCR>();
  case 2: return std::make_unique<TextCR>();
  case 3: return std::make_unique<TerrainRectCR>();
  case 4: return std::make_unique<MeshCR>();
  case 5: return std::make_unique<OrientationCR>();
  case 6: return std::make_unique<AreaCylinderCR>();
  case 7: return std::make_unique<ProgressBarCR>();
  default: return nullptr;
  }
}

// Render thread, under the registry lock.
void ReleaseDropped(CRRegistry& r)
{
  for (vd3d::IDirect3DTexture9* p : r.dropped)
    p->Release();
  r.dropped.clear();
}

} // namespace

ICodeRenderable::ICodeRenderable()
{
  CRRegistry& r = Registry();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  // The entry is listed before the derived part is built and before it has an object. The lock
  // held by CreateCodeRenderable keeps both passes from meeting it in that state.
  r.live.push_back(this);
  r.uCount.store(r.live.size());
}

ICodeRenderable::~ICodeRenderable()
{
  CRRegistry& r = Registry();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  auto it = std::find(r.live.begin(), r.live.end(), this);
  // Not found after ShutdownCodeRenderables has emptied the list. Otherwise the last entry fills
  // the gap, so drawing order is not kept: removing A from A, B, C leaves C, B.
  if (it != r.live.end()) {
    *it = r.live.back();
    r.live.pop_back();
  }
  r.uCount.store(r.live.size());
}

bool ICodeRenderable::ReadCommon(bool bParentToo)
{
  if (!m_pObject || m_pObject->IsWaitingGC())
    return false;
  // A hidden parent hides the object too, unless bParentToo is false; without a parent only the
  // object's own flag counts.
  m_bVisible = m_pObject->IsVisible() && (!bParentToo || !m_pObject->HasParent() || m_pObject->IsParentVisible());
  return true;
}

void InitCodeRenderables()
{
  CRRegistry& r = Registry();
  r.live.clear();
  // Room to avoid early regrowth, not a limit.
  r.live.reserve(256);
  r.uCount.store(0);
  LoadBillboardShader();
}

void ShutdownCodeRenderables()
{
  CRRegistry& r = Registry();
  {
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    // The last chance for textures dropped since the final draw pass, as no later pass will
    // release them.
    ReleaseDropped(r);
    r.live.clear(); // the renderables stay with their render objects
    r.uCount.store(0);
  }
  ReleaseBillboardShader();
}

ICodeRenderable* CreateCodeRenderable(std::unique_ptr<ICRObject> pObject)
{
  if (!pObject)
    return nullptr;
  std::lock_guard<std::recursive_mutex> hold(Registry().lock);
  std::unique_ptr<ICodeRenderable> p = MakeKind(*pObject);
  if (!p)
    return nullptr;
  p->SetObject(std::move(pObject));
  // The caller now owns the renderable and gives it back through DestroyCodeRenderable. For a
  // class without a kind, the adapter is freed with the parameter and null is returned.
  return p.release();
}

ICodeRenderable* CreateCodeRenderable(Pelgin::GameObject* pObject)
{
  return pObject ? CreateCodeRenderable(MakeGameObjectCR(pObject)) : nullptr;
}

void DestroyCodeRenderable(ICodeRenderable* pRenderable)
{
  // Held around the whole delete, so no pass can reach an entry whose derived part is already gone
  // but which is still listed.
  std::lock_guard<std::recursive_mutex> hold(Registry().lock);
  delete pRenderable;
}

// Takes over the caller's reference and only queues it, so it needs no device call on this thread.
// Null, from a label that never got a texture, is ignored.
void DropCRTexture(vd3d::IDirect3DTexture9* pTexture)
{
  if (!pTexture)
    return;
  CRRegistry& r = Registry();
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  r.dropped.push_back(pTexture);
}

void UpdateCodeRenderables()
{
  CRRegistry& r = Registry();
  // Skips the lock when nothing is registered; a renderable added just after this test waits for
  // the next update.
  if (r.uCount.load() == 0)
    return;
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  // No Update may create or destroy a renderable: the recursive lock would let the same thread
  // through, and the change to the vector would break this loop.
  for (ICodeRenderable* p : r.live)
    p->Update();
}

void DrawCodeRenderables(const CRView& view)
{
  CRRegistry& r = Registry();
  // Stored ahead of the early return, so GetCodeRenderableView is current even when nothing is
  // drawn.
  r.view = view; // the render thread alone reads and writes the view
  std::lock_guard<std::recursive_mutex> hold(r.lock);
  // Also ahead of that return, so dropped textures are freed while drawing is switched off or the
  // list is empty.
  ReleaseDropped(r);
  if (r.live.empty() || Pelgin::Var::vistra::RenderCodeRenderables == 0)
    return;
  for (ICodeRenderable* p : r.live)
    if (p->IsVisible() && p->GetObject())
      p->Draw();
}

const CRView& GetCodeRenderableView()
{
  // The reference stays valid, but the next draw pass overwrites its contents.
  return Registry().view;
}

size_t CountCodeRenderables()
{
  return Registry().uCount.load();
}

void SphereCR::Update()
{
  if (!ReadCommon())
    return;
  m_uColor = uint32_t(m_pObject->GetInt("color"));
  // World units to metres: a radius of 250 becomes 2.5.
  m_fRadius = float(m_pObject->GetInt("radius")) * 0.01f;
  float m[16];
  m_pObject->GetWorldMatrix(m);
  Translation(m, m_Centre);
  m_bDepthTest = m_pObject->GetBool("ztest");
}

void SphereCR::Draw()
{
  // Set on the sink first, because the sphere call takes no depth flag.
  OvGr().SetDepthTest(m_bDepthTest);
  DebugDrawSphere(m_Centre, m_fRadius, m_uColor, 0);
}

void CircleCR::Update()
{
  if (!ReadCommon())
    return;
  m_uColor = uint32_t(m_pObject->GetInt("color"));
  m_fRadius = float(m_pObject->GetInt("radius")) * 0.01f;
  // The position at render time, not GetPos, so the circle follows the object as it is drawn.
  const Corvel::Point p = m_pObject->GetVisualPos();
  m_Centre[0] = p.x * 0.01f;
  m_Centre[1] = p.y * 0.01f;
  m_Centre[2] = p.z * 0.01f;
}

void CircleCR::Draw()
{
  DebugDrawCircle(m_Centre, m_fRadius, m_uColor);
}

void AreaCylinderCR::Update()
{
  if (!ReadCommon())
    return;
  m_uColor = uint32_t(m_pObject->GetInt("color"));
  m_fRadius = float(m_pObject->GetInt("radius")) * 0.01f;
  // Angle example for the next lines: 5400 arc-minutes give 90 degrees, about 1.5708 radians,
  // while 5459 still give 90.
  const Corvel::Point axis = m_pObject->GetAxis();
  // Whole degrees: arc-minutes / 60 truncated toward zero.
  const float fAngle = float(m_pObject->GetAngle() / 60) * 0.017453292f;
  // The axis is fixed point with 4096 as 1, so (0, 0, 4096) becomes (0, 0, 1).
  const Corvel::Vec3F v{int16_t(axis.x) / 4096.0f, int16_t(axis.y) / 4096.0f, int16_t(axis.z) / 4096.0f};
  const Corvel::Mat4F rot = Corvel::Mat4RotationAxis(v, fAngle);
  // Copied as 16 floats, so Draw works from members alone and does not touch the game object.
  std::copy(&rot.m[0][0], &rot.m[0][0] + 16, m_Rotation);
  const Corvel::Point p = m_pObject->GetVisualPos();
  m_Centre[0] = p.x * 0.01f;
  m_Centre[1] = p.y * 0.01f;
  m_Centre[2] = p.z * 0.01f;
}

void AreaCylinderCR::Draw()
{
  // The 20.0f is fixed here; of the size, only the radius comes from the script.
  DebugDrawCylinder(m_Centre, m_fRadius, 20.0f, m_uColor, m_Rotation);
}

void OrientationCR::Update()
{
  if (!ReadCommon())
    return;
  m_fSize = float(m_pObject->GetInt("radius")) * 0.01f;
  m_bDepthTest = m_pObject->GetBool("ztest");
  m_pObject->GetWorldMatrix(m_World);
}

void OrientationCR::Draw()
{
  // The depth flag goes along with the queued axes rather than being set on the sink, as the
  // sphere does.
  QueueDebugAxes(m_World, m_fSize, m_bDepthTest);
}

} // namespace Vistra
