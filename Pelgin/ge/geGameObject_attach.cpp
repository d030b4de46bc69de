// Objects carried by objects: attaching a child to a spot of its parent,
// taking it off where it was seen, the world scale down the hierarchy,
// children following their parent's moves and state changes, and where an
// attached object is seen. Lists and links change under g_AttachLock; what
// moves children takes the position lock before it (ChildMoveLock).
#include <algorithm>
#include <mutex>
#include <vector>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::MakeOrientation;
using Corvel::Orientation;
using Corvel::Point;

// The spot's place in the parent's frame, mirrored with the parent.
Point SpotLocalPos(const GameObject& parent, int32_t nSpot)
{
  Entity* pEntity = parent.GetEntity();
  // Without an entity the spot falls back to the parent's own origin.
  return parent.MirrorPoint(pEntity ? pEntity->GetSpotPos(nSpot) : Point(0, 0, 0));
}

// Index -1 stands for no spot, so it has no bone, and neither has a parent without an entity.
bool SpotHasBone(const GameObject& parent, int32_t nSpot)
{
  Entity* pEntity = parent.GetEntity();
  return pEntity && nSpot != -1 && !pEntity->GetSpotBone(nSpot).IsEmpty();
}

// Spot indices beyond 16 bits name no spot.
int16_t StoredSpot(int32_t nSpot)
{
  // For example 40000 is stored as -1, since a plain cast to 16 bits would turn it into another
  // index.
  return nSpot >= -1 && nSpot <= INT16_MAX ? int16_t(nSpot) : int16_t(-1);
}

} // namespace

// The walk starts at the object itself, so an object counts as its own ancestor. Attach refuses
// such children, which keeps the hierarchy free of loops; GetRoot and the other walks up the
// parents rely on that to end.
bool GameObject::IsSelfOrAncestor(const GameObject* pOther) const
{
  for (const GameObject* p = this; p; p = p->m_pEx->m_pParent)
    if (p == pOther)
      return true;
  return false;
}

// Links the child first, then derives its flags, scale and placement from the new link, and enters
// it in the parent's list last. Both extension records are obtained before anything is linked, so
// a refusal leaves the links as they were.
bool GameObject::Attach(GameObject* pChild, int32_t nSpot)
{
  if (!GetEntity() || !pChild || IsSelfOrAncestor(pChild) || !GetEx() || !pChild->GetEx())
    return false;
  RealmBatch batch;
  ChildMoveLock locks;
  // A child sits in one parent's list at a time. Leaving the old parent resets its link and spot,
  // so it has to happen before the new ones are written.
  if (pChild->m_pEx->m_pParent)
    pChild->DetachFromParent();
  GameObjectEx& ex = *pChild->m_pEx;
  ex.m_pParent = this;
  ex.m_idxAttachSpot = StoredSpot(nSpot);
  ex.m_cacheOrientationTime = -1;
  if (SpotHasBone(*this, ex.m_idxAttachSpot))
    pChild->SetFlags(gofAttachedToBone);
  else
    pChild->ClearFlags(gofAttachedToBone);
  pChild->UpdateFadeDistances();
  // Reads the parent and spot set above, so it cannot move ahead of them.
  pChild->UpdateWorldScale();
  // An unplaced parent has no spot in the world to put the child at, so the child's position and
  // orientation stay untouched.
  if (m_pos != InvalidPos) {
    Point target = LocalToWorld(m_scale, SpotLocalPos(*this, ex.m_idxAttachSpot), m_pos, GetAttachAngle(), GetAxis());
    if (pChild->m_gameFlags & gofOnGround)
      target.z = InvalidZ;
    pChild->SetPosNow(target);
    // From now on the child's own orientation is relative to the spot.
    int32_t t = GetTime();
    // The axis straight up, with 4096 as unit length, and angle 0 add no turn of their own to that
    // of the spot.
    pChild->SetAxis(Point(0, 0, 4096), t, 0);
    pChild->SetAngle(0, t, 0);
  }
  m_pEx->m_attaches.push_back(pChild);
  return true;
}

// Takes the child out by its index in the list and leaves it standing where the spot was seen. An
// index outside the list gives null and changes nothing.
GameObject* GameObject::DetachChild(int32_t i)
{
  ChildMoveLock locks;
  std::vector<GameObject*>& children = m_pEx->m_attaches;
  if (i < 0 || size_t(i) >= children.size())
    return nullptr;
  GameObject* pChild = children[size_t(i)];
  GameObjectEx& ex = *pChild->m_pEx;
  // Position, axis and angle of the spot are read while the child still has its spot index, which
  // is reset further down.
  Point pos = GetSpotVisualPos(ex.m_idxAttachSpot);
  Point axis;
  int32_t nAngle = 0;
  GetSpotTransform(ex.m_idxAttachSpot, axis, nAngle);
  // The last child fills the gap, so order is not kept: taking index 0 from A, B, C leaves C, B.
  // Indices held from before the call may then name another child.
  children[size_t(i)] = children.back();
  children.pop_back();
  pChild->RefreshAttachOrientation(GetTime(), true);
  ex.m_pParent = nullptr;
  ex.m_idxAttachSpot = -1;
  pChild->ClearFlags(gofAttachedToBone);
  // An object that has ended is unlinked but gets no new place in the world.
  if (pChild->IsDone())
    return pChild;
  pChild->UpdateFadeDistances();
  Point stored = pChild->m_pos;
  if ((pChild->m_gameFlags & gofOnGround) && stored != InvalidPos && stored.z != InvalidZ) {
    // Its height above the ground becomes an absolute height.
    int32_t nGround = pChild->CalcGroundZ(stored);
    if (nGround != InvalidZ)
      pChild->SetPosNow(Point(stored.x, stored.y, Corvel::WrapAdd(stored.z, nGround)));
  }
  // The position that remains is the one the spot was seen at, read before the link was cut.
  pChild->SetPosNow(pos);
  int32_t t = pChild->GetTime();
  pChild->SetAxis(axis, t, 0);
  pChild->SetAngle(nAngle, t, 0);
  return pChild;
}

// The lock spans both the search and the removal, so the index found still fits the list;
// DetachChild takes it again inside. A pointer that is not in the list is ignored.
void GameObject::Detach(GameObject* pChild)
{
  ChildMoveLock locks;
  const std::vector<GameObject*>& children = m_pEx->m_attaches;
  auto it = std::find(children.begin(), children.end(), pChild);
  if (it != children.end())
    DetachChild(int32_t(it - children.begin()));
}

void GameObject::DetachFromParent()
{
  if (GameObject* pParent = m_pEx->m_pParent) {
    pParent->Detach(this);
    // Runs after the link is cut, so the scale falls back to the object's own.
    UpdateWorldScale();
  }
}

// Multiplies percentages: a parent at 200, a spot at 50 and an own scale of 150 give 200 * 50 /
// 100 = 100, then 100 * 150 / 100 = 150.
void GameObject::UpdateWorldScale()
{
  int32_t nScale = m_scale;
  if (const GameObject* pParent = m_pEx->m_pParent) {
    Entity* pEntity = pParent->GetEntity();
    int64_t nSpotScale = pEntity ? pEntity->GetSpotScale(m_pEx->m_idxAttachSpot) : 100;
    nScale = int32_t(int64_t(pParent->GetScale()) * nSpotScale / 100 * m_scale / 100);
  }
  // A plain 100 is not worth making an own record for, but an existing one must be written, or it
  // would keep an older scale.
  if ((nScale != 100 || OwnsEx()) && GetEx())
    m_pEx->m_WorldScalePercent = nScale;
  if (m_pEx->m_attaches.empty())
    return;
  std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
  // Children come after the object's own value is stored, because they compute theirs from their
  // parent's scale.
  for (GameObject* pChild : m_pEx->m_attaches)
    pChild->UpdateWorldScale();
}

// Gives each child with a spot a new one of the same type for the parent's current state, choosing
// the spot with the fewest children so far. Spot indices must already belong to the current
// entity.
void GameObject::RefitAttaches()
{
  Entity* pEntity = GetEntity();
  if (m_pEx->m_attaches.empty() || !pEntity)
    return;
  ChildMoveLock locks;
  std::vector<int32_t> uses; // by spot index, of the children placed so far
  for (GameObject* pChild : m_pEx->m_attaches) {
    GameObjectEx& ex = *pChild->m_pEx;
    if (ex.m_idxAttachSpot == -1)
      continue;
    int32_t nStart = -1, nEnd = -1;
    pEntity->GetSpotRange(m_state, GetSpotTypeId(pEntity->GetSpotName(ex.m_idxAttachSpot)), nStart, nEnd);
    // When the state has no spot of that type, the origin spots take its place; if those are
    // missing too, the child ends with -1.
    if (nStart < 0 || nStart >= nEnd)
      GetSpotRangeOrDefault(m_state, GetOriginSpotType(), nStart, nEnd);
    int32_t nBest = nStart < nEnd ? nStart : -1;
    for (int32_t i = nStart; i < nEnd; ++i) {
      if (size_t(i) >= uses.size())
        uses.resize(size_t(i) + 1, 0);
      // The strict comparison lets the lowest index win a tie: with spots 4 to 6, four children
      // get 4, 5, 6 and then 4 again.
      if (uses[size_t(i)] < uses[size_t(nBest)])
        nBest = i;
    }
    if (nBest >= 0)
      ++uses[size_t(nBest)];
    ex.m_idxAttachSpot = StoredSpot(nBest);
    ex.m_cacheOrientationTime = -1;
    pChild->SetFlags(gofRefitted);
    if (SpotHasBone(*this, ex.m_idxAttachSpot))
      pChild->SetFlags(gofAttachedToBone);
    else
      pChild->ClearFlags(gofAttachedToBone);
    pChild->UpdateWorldScale();
  }
  MoveAttached(GetTime());
}

void RefitAttachesAfterEntityChange(GameObject& parent, Entity* pOld)
{
  Entity* pNew = parent.GetEntity();
  if (pOld && pNew && pOld != pNew && !parent.Ex().m_attaches.empty()) {
    // This lock ends with the block, before RefitAttaches takes the position lock, which has to
    // come before the attach lock.
    std::lock_guard<std::recursive_mutex> attach(g_AttachLock);
    for (GameObject* pChild : parent.Ex().m_attaches) {
      GameObjectEx& ex = *pChild->m_pEx;
      if (ex.m_idxAttachSpot == -1)
        continue;
      // A spot of the same name in the new entity; RefitAttaches then spreads
      // the children over that name's spots.
      int32_t nStart = -1, nEnd = -1;
      // Indices mean nothing across entities, so the old entity is asked for the name while the
      // stored index is still its own.
      pNew->GetSpotRange(parent.m_state, GetSpotTypeId(pOld->GetSpotName(ex.m_idxAttachSpot)), nStart, nEnd);
      if (nStart < 0 || nStart >= nEnd)
        parent.GetSpotRangeOrDefault(parent.m_state, GetOriginSpotType(), nStart, nEnd);
      ex.m_idxAttachSpot = StoredSpot(nStart < nEnd ? nStart : -1);
    }
  }
  parent.RefitAttaches();
}

void GameObject::MoveAttached(int32_t nStart)
{
  if (m_pEx->m_attaches.empty() || m_pos == InvalidPos)
    return;
  int32_t nEnd = GetLatestInterpolationEnd();
  // Children get the time the hierarchy's root still needs: an end at 5000 and a start at 4200
  // give 800. With nothing running they move at once.
  int32_t nRemaining = nEnd != 0 ? std::max(Corvel::WrapSub(nEnd, nStart), 0) : 0;
  Orientation own = MakeOrientation(GetAxis(), GetAttachAngle());
  ChildMoveLock locks;
  for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
    if (!m_pEx->m_attaches[i]->IsDone())
      MoveAttachedChild(m_pEx->m_attaches[i], nStart, nRemaining, own);
}

void GameObject::MoveAttachedChild(GameObject* pChild, int32_t nStart, int32_t nRemaining, const Orientation& own)
{
  GameObjectEx& ex = *pChild->m_pEx;
  bool bFree = !(pChild->m_gameFlags & gofLockedOrientation);
  Orientation childOwn = MakeOrientation(pChild->GetAxisAtTime(nStart), pChild->GetAngleAtTime(nStart));
  if (pChild->m_gameFlags & gofAttachedToBone) {
    if (bFree)
      Corvel::ComposeOrientations(own, childOwn, ex.m_cachedAttachOrient);
    // A child on a bone just follows the parent's position; GetAttachedVisualPos adds the bone's
    // place when it is seen.
    pChild->SetPos(m_pos, nStart, nRemaining);
    return;
  }
  int32_t nSpot = ex.m_idxAttachSpot;
  Point target = LocalToWorld(m_scale, SpotLocalPos(*this, nSpot), m_pos, own.angle, Point(own.x, own.y, own.z));
  // A child on the ground keeps its own z, a height above the ground, instead of taking the spot's
  // height.
  if (pChild->m_gameFlags & gofOnGround)
    target.z = pChild->m_pos == InvalidPos ? InvalidZ : pChild->m_pos.z;
  if (bFree) {
    Entity* pEntity = GetEntity();
    Orientation spot = pEntity ? MakeOrientation(pEntity->GetSpotAxis(nSpot), pEntity->GetSpotAngle(nSpot))
                               : Orientation{0, 0, 4096, 0};
    Orientation spotInWorld;
    // Turns are combined from the outside in: parent, then spot, then the child's own.
    Corvel::ComposeOrientations(own, spot, spotInWorld);
    Orientation childNow = MakeOrientation(pChild->GetAxisAtTime(GetTime()), pChild->GetAngleAtTime(GetTime()));
    Corvel::ComposeOrientations(spotInWorld, childNow, ex.m_cachedAttachOrient);
  }
  pChild->SetPos(target, nStart, nRemaining);
  ex.m_cacheOrientationTime = Corvel::WrapSub(nStart, 1);
}

// Needs a parent, which is used without a check.
Point GameObject::GetAttachedVisualPos(int32_t t) const
{
  const GameObjectEx& ex = *m_pEx;
  const GameObject& parent = *ex.m_pParent;
  int32_t nSpot = ex.m_idxAttachSpot;
  bool bBone = (m_gameFlags & gofAttachedToBone) != 0;
  Point parentPos = parent.GetVisualTransform(t, false);
  Point p = bBone ? parent.GetSpotVisualPos(nSpot)
                  : LocalToWorld(parent.m_scale, SpotLocalPos(parent, nSpot), parentPos, parent.GetVisualAngle(t),
                                 parent.GetVisualAxis(t));
  if (ex.m_pOffsets && ex.m_pOffsets->pos != Point(0, 0, 0)) {
    Point axis;
    int32_t nAngle = 0;
    parent.GetSpotTransform(nSpot, axis, nAngle);
    Point offset = ex.m_pOffsets->pos;
    if (offset.z == InvalidZ)
      offset.z = 0;
    // The offset lies in the spot's turned frame and is applied at 100 percent, without the
    // parent's scale.
    p = LocalToWorld(100, offset, p, nAngle, axis);
  }
  if (bBone)
    return p;
  if (m_gameFlags & gofOnGround) {
    int32_t nGround = CalcGroundZ(p);
    // A stored z of 50 over ground at 1200 shows at 1250. Without a stored z the object sits on
    // the ground itself.
    p.z = m_pos.z != InvalidZ && nGround != InvalidZ ? Corvel::WrapAdd(nGround, m_pos.z) : nGround;
  } else if (p.z == InvalidZ) {
    p.z = parentPos.z;
  }
  return p;
}

} // namespace Pelgin
