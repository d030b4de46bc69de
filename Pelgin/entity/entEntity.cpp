// Entity records: construction, destruction and the derived fields of a
// state's surfaces record.
#include "Pelgin/entity/entEntity.h"

#include <algorithm>

#include "Corvel/fs/fsFacade.h"

namespace Pelgin {

// The index of a name is its surface type number, which FindSurfaceType returns and the type mask
// uses as a bit number, so the order must match the st constants: "road" is 5.
const char* const g_SurfaceTypeNames[stCount] = {
  "collision", "occluder", "walk", "blockpass", "sail", "road", "terrain", "build",
  "clear_road", "height", "gate", "service", "selection", "minheight", "maxheight", "scafheight",
};

EntityServices& GetEntityServices()
{
  static EntityServices s_services;
  return s_services;
}

Entity::Entity() = default;

Entity::~Entity()
{
  // Render data belongs to the entity, the mesh pseudo-states' included: the
  // renderer attaches it to whatever view it asked for.
  auto release = [](State* pState) {
    if (pState) {
      delete pState->m_pRenderData;
      pState->m_pRenderData = nullptr;
    }
  };
  // Runs while the states still exist; their own destructor is defaulted and does not delete the
  // render data.
  release(m_pDefaultState.get());
  for (State& state : m_States)
    release(&state);
  for (std::unique_ptr<State>& pState : m_SlotStates)
    release(pState.get());
}

// Both answers are kept, so a file that appears after a negative answer is not seen while its
// entry stays in m_ExistCache.
bool Entity::FileExistsCached(const std::string& path)
{
  auto it = m_ExistCache.find(path);
  if (it != m_ExistCache.end())
    return it->second;
  bool bExists = Corvel::FS::Exists(path.c_str());
  m_ExistCache.emplace(path, bExists);
  return bExists;
}

Entity::State::State() = default;
Entity::State::~State() = default;
Entity::State::State(State&&) noexcept = default;
Entity::State& Entity::State::operator=(State&&) noexcept = default;

// Bit i stands for a non-empty list i: lists 2 and 5 alone give 0x24. The mask must be rebuilt
// after a list is filled or emptied.
void Entity::State::Surfaces::UpdateTypeMask()
{
  m_uTypeMask = 0;
  for (int32_t i = 0; i < stCount; ++i)
    if (!m_Lists[i].empty())
      m_uTypeMask |= 1u << i;
}

// Takes the distance in the x, y plane from the origin to the farthest corner: a box from -30, -40
// to 10, 20 gives 50. m_nExtent only grows here, so a larger earlier value stays.
void Entity::State::Surfaces::UpdateExtent()
{
  const Corvel::Point corners[4] = {{m_Box.max.x, m_Box.min.y}, {m_Box.min.x, m_Box.max.y},
                                    {m_Box.max.x, m_Box.max.y}, {m_Box.min.x, m_Box.min.y}};
  for (const Corvel::Point& corner : corners)
    m_nExtent = std::max(m_nExtent, corner.Len2D());
}

void Entity::State::Surfaces::AddSphereBounds()
{
  for (const CollisionSphere& sphere : m_Spheres) {
    Corvel::Point r(sphere.nRadius, sphere.nRadius, sphere.nRadius);
    Corvel::Point low = sphere.centre - r, high = sphere.centre + r;
    if (m_Box.IsEmpty()) {
      m_Box = Corvel::Box(low, high);
    } else {
      m_Box.AddPoint(low);
      m_Box.AddPoint(high);
    }
  }
  UpdateExtent();
}

namespace {

Corvel::Vec3F ToVec(const Corvel::Point& p) { return {float(p.x), float(p.y), float(p.z)}; }

// Truncates toward zero; values beyond 32 bits saturate.
int32_t EntityTruncToInt(float f)
{
  if (!(f == f))
    return 0;
  // As a float the upper limit is 2 to the power 31, so only values that fit reach the cast, which
  // is undefined beyond that range.
  return f >= 2147483647.0f ? INT32_MAX : f <= -2147483648.0f ? INT32_MIN : int32_t(f);
}

} // namespace

void Entity::State::Surfaces::AddBoxBounds()
{
  static const float s_corners[8][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, -0.5f},
                                        {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f},
                                        {0.5f, -0.5f, 0.5f},   {-0.5f, 0.5f, -0.5f}};
  for (const CollisionBox& box : m_Boxes) {
    Corvel::Mat4F m;
    // The rows are the full edges and the centre, so each corner is the centre plus or minus half
    // of every edge. With edges 100,0,0 and 0,60,0 and 0,0,40 around 10,0,20, the corner
    // 0.5,0.5,0.5 lands on 60,30,40.
    const Corvel::Vec3F rows[4] = {ToVec(box.edgeA), ToVec(box.edgeB), ToVec(box.edgeC), ToVec(box.centre)};
    for (int r = 0; r < 4; ++r) {
      m.m[r][0] = rows[r].x;
      m.m[r][1] = rows[r].y;
      m.m[r][2] = rows[r].z;
    }
    m.m[3][3] = 1.0f;
    Corvel::Point corners[8];
    for (int i = 0; i < 8; ++i) {
      Corvel::Vec3F v = Corvel::Vec3TransformCoord({s_corners[i][0], s_corners[i][1], s_corners[i][2]}, m);
      corners[i] = Corvel::Point(EntityTruncToInt(v.x), EntityTruncToInt(v.y), EntityTruncToInt(v.z));
    }
    if (m_Box.IsEmpty())
      m_Box = Corvel::Box(corners[0], corners[1]);
    for (const Corvel::Point& corner : corners)
      m_Box.AddPoint(corner);
  }
  UpdateExtent();
}

} // namespace Pelgin
