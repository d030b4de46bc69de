// Code renderables read real game objects through this adapter: the
// script-table readers, the flags and the object's placement.
#include <cmath>

#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "Vistra/scene/scObjectWorld.h"

namespace Vistra {

namespace {

// The renderable may outlive its object by a build or two (the scene drops
// it only when a build gets the game lock), so it keeps the object's handle
// and looks the object up on each read: a destroyed object, or a slot handed
// to a new one, reads as waiting for collection and is never touched.
class GameObjectCR final : public ICRObject
{
public:
  explicit GameObjectCR(Pelgin::GameObject* p) : m_uHandle(p->m_handle) {}
  bool IsKindOf(const char* pBase) override
  {
    Pelgin::GameObject* p = Obj();
    return p && p->m_pClass && Pelgin::IsKindOf(p->m_pClass->m_Name, Corvel::StrID(pBase));
  }
  bool IsWaitingGC() override
  {
    Pelgin::GameObject* p = Obj();
    return !p || p->IsDone();
  }
  bool IsVisible() override { return Obj() && (Obj()->GetEnumFlags() & Pelgin::efVisible) != 0; }
  bool HasParent() override { return Parent() != nullptr; }
  bool IsParentVisible() override { return Parent() && (Parent()->GetEnumFlags() & Pelgin::efVisible); }
  int32_t GetInt(const char* pMember) override { return Obj() ? Obj()->GetLuaInt(pMember) : 0; }
  bool GetBool(const char* pMember) override { return Obj() && Obj()->GetLuaBool(pMember); }
  std::string GetString(const char* pMember, const char* pDefault) override
  {
    const char* pText = Obj() ? Obj()->GetLuaString(pMember) : nullptr;
    return pText ? pText : pDefault;
  }
  void GetPoints(const char* pMember, std::vector<Corvel::Point>& out) override
  {
    if (Pelgin::GameObject* p = Obj())
      p->GetLuaPoints(pMember, out);
  }
  void GetColors(std::vector<uint32_t>& out) override
  {
    if (Pelgin::GameObject* p = Obj())
      p->GetLuaColors(out);
  }
  void SetFalse(const char* pMember) override
  {
    if (Pelgin::GameObject* p = Obj())
      p->SetLuaFalse(pMember);
  }
  Corvel::Point GetOffset() override
  {
    return Obj() ? Obj()->GetLuaOffset() : Corvel::Point(int32_t(0x80000000), int32_t(0x80000000), Corvel::InvalidZ);
  }
  void GetWorldMatrix(float m[16]) override;
  Corvel::Point GetVisualPos() override
  {
    Pelgin::GameObject* p = Obj();
    return p ? p->GetVisualTransform(p->GetTime(), true) : Corvel::Point(0, 0, 0);
  }
  Corvel::Point GetPos() override
  {
    Pelgin::GameObject* p = Obj();
    return p ? Corvel::Point(p->m_pos.x, p->m_pos.y, p->GetPosZ()) : Corvel::Point(0, 0, 0);
  }
  Corvel::Point GetAxis() override { return Obj() ? Obj()->GetAxis() : Corvel::Point(0, 0, 4096); }
  int32_t GetAngle() override
  {
    Pelgin::GameObject* p = Obj();
    return !p ? 0 : Parent() ? p->GetAttachAngle() : p->m_angle;
  }
  bool KeepsPointsOffMap() override
  {
    Pelgin::GameObject* p = Obj();
    return p && p->m_pClass && (p->m_pClass->m_uClassFlags & 0x1000);
  }
  Corvel::Point GetMapSize() override
  {
    const Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
    return pTerrain ? Corvel::Point(pTerrain->m_nMapWidth, pTerrain->m_nMapHeight, 0) : Corvel::Point(0, 0, 0);
  }

private:
  // Null once the object is gone or its handle went stale.
  Pelgin::GameObject* Obj() const
  {
    Pelgin::HandleManager* pHandles = Pelgin::HandleManager::Get();
    return pHandles && m_uHandle ? pHandles->Resolve(m_uHandle) : nullptr;
  }
  Pelgin::GameObject* Parent() const
  {
    Pelgin::GameObject* p = Obj();
    return p ? p->Ex().m_pParent : nullptr;
  }
  Pelgin::Handle m_uHandle;
};

// Where the object's model stands: its shapes sit on it.
void GameObjectCR::GetWorldMatrix(float m[16])
{
  Pelgin::GameObject* p = Obj();
  const Corvel::Mat4F world = p ? GetObjectWorldMatrix(*p, true) : Corvel::Mat4Identity();
  for (int32_t i = 0; i < 16; ++i)
    m[i] = world.m[i / 4][i % 4];
}

} // namespace

std::unique_ptr<ICRObject> MakeGameObjectCR(Pelgin::GameObject* pObject)
{
  return std::make_unique<GameObjectCR>(pObject);
}

} // namespace Vistra
