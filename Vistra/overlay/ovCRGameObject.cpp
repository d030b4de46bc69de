// Code renderables read real game objects through this adapter: the
// script-table readers, the flags and the object's placement.
#include <cmath>

#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/overlay/ovCodeRenderables.h"

namespace Vistra {

namespace {

class GameObjectCR final : public ICRObject
{
public:
  explicit GameObjectCR(Pelgin::GameObject* p) : m_p(p) {}
  bool IsKindOf(const char* pBase) override
  {
    return m_p->m_pClass && Pelgin::IsKindOf(m_p->m_pClass->m_Name, Corvel::StrID(pBase));
  }
  bool IsWaitingGC() override { return m_p->IsDone(); }
  bool IsVisible() override { return (m_p->GetEnumFlags() & Pelgin::efVisible) != 0; }
  bool HasParent() override { return Parent() != nullptr; }
  bool IsParentVisible() override { return Parent() && (Parent()->GetEnumFlags() & Pelgin::efVisible); }
  int32_t GetInt(const char* pMember) override { return m_p->GetLuaInt(pMember); }
  bool GetBool(const char* pMember) override { return m_p->GetLuaBool(pMember); }
  std::string GetString(const char* pMember, const char* pDefault) override
  {
    const char* pText = m_p->GetLuaString(pMember);
    return pText ? pText : pDefault;
  }
  void GetPoints(const char* pMember, std::vector<Corvel::Point>& out) override { m_p->GetLuaPoints(pMember, out); }
  void GetColors(std::vector<uint32_t>& out) override { m_p->GetLuaColors(out); }
  void SetFalse(const char* pMember) override { m_p->SetLuaFalse(pMember); }
  Corvel::Point GetOffset() override { return m_p->GetLuaOffset(); }
  void GetWorldMatrix(float m[16]) override;
  Corvel::Point GetVisualPos() override { return m_p->GetVisualTransform(m_p->GetTime(), true); }
  Corvel::Point GetPos() override { return Corvel::Point(m_p->m_pos.x, m_p->m_pos.y, m_p->GetPosZ()); }
  Corvel::Point GetAxis() override { return m_p->GetAxis(); }
  int32_t GetAngle() override { return Parent() ? m_p->GetAttachAngle() : m_p->m_angle; }
  bool KeepsPointsOffMap() override { return m_p->m_pClass && (m_p->m_pClass->m_uClassFlags & 0x1000); }
  Corvel::Point GetMapSize() override
  {
    const Pelgin::Terrain* pTerrain = Pelgin::GetTerrain();
    return pTerrain ? Corvel::Point(pTerrain->m_nMapWidth, pTerrain->m_nMapHeight, 0) : Corvel::Point(0, 0, 0);
  }

private:
  Pelgin::GameObject* Parent() const { return m_p->Ex().m_pParent; }
  Pelgin::GameObject* m_p;
};

// Rotation about the object's axis, then its visual position in metres.
// LEAD HOOK: the scene's GetObjectWorldMatrix replaces this when it lands.
void GameObjectCR::GetWorldMatrix(float m[16])
{
  const Corvel::Point axis = GetAxis(), pos = GetVisualPos();
  const Corvel::Vec3F v{axis.x / 4096.0f, axis.y / 4096.0f, axis.z / 4096.0f};
  const Corvel::Mat4F rot = Corvel::Mat4RotationAxis(v, float(GetAngle()) / 60.0f * 0.017453292f);
  for (int32_t i = 0; i < 16; ++i)
    m[i] = rot.m[i / 4][i % 4];
  m[12] = pos.x * 0.01f;
  m[13] = pos.y * 0.01f;
  m[14] = pos.z * 0.01f;
}

} // namespace

std::unique_ptr<ICRObject> MakeGameObjectCR(Pelgin::GameObject* pObject)
{
  return std::make_unique<GameObjectCR>(pObject);
}

} // namespace Vistra
