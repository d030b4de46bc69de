// Texture streaming: the per-frame update, its plans and the slot moves.
#include <algorithm>
#include <cstring>

#include "Vistra/device/vdFormats.h"
#include "Vistra/texture/txDynamicTextureManager.h"

namespace Vistra {

using namespace vd3d;

// Streams textures once a frame into a pool of slots grouped by edge length. Finished reads are
// collected first, then stale textures are uncached, priorities decayed and requests sorted, so
// planning sees settled slots. Planning only writes actions into the chosen slots; a later pass
// carries them out from small edges to large. Two tables from texture to slot, displayed and
// loading, tie the steps together: planning reads the displayed one, so it is emptied only
// afterwards and refilled as the actions are applied.
void CDynamicTextureManager::Update()
{
  if (m_Settings.nForceFallbacks || m_Settings.nSuspend)
    return;
  int nActive = 0;
  for (uint32_t i = 0; i < m_Slots.size(); ++i) {
    if (m_Slots[i].uState == DtmSlot::Loading) {
      PollLoad(i);
      nActive += m_Slots[i].uState == DtmSlot::Loading ? 1 : 0;
    } else if (m_Slots[i].uAction == DtmSlot::Load) {
      ++nActive;
    }
  }
  uint32_t uNow = m_Services.TickMs();
  ProcessUncache();
  DecayPriorities();
  BuildRequests();
  // A load held back a frame has its texture out of the requests (it counts
  // as loading): without this it would never start when nothing else is wanted.
  bool bPending = std::any_of(m_Slots.begin(), m_Slots.end(), [](const DtmSlot& s) { return s.uAction == DtmSlot::Load; });
  if (m_Requests.empty() && !bPending)
    return;
  m_Planned.assign(m_Requested.size(), false);
  for (const Request& r : m_Requests) {
    // Requests come highest priority first, so the limit leaves out the least wanted ones. Copies
    // of displaced textures use none of it.
    if (nActive >= m_Settings.nMaxActiveLoads)
      break;
    uint32_t uWidth = 0, uFourCC = 0;
    int32_t nKind = -1;
    m_Services.Describe(r.nTexture, &uWidth, &uFourCC, &nKind);
    nActive += PlanSlot(r.nTexture, r.fPriority, WantedSize(r.fPriority, uWidth, nKind), uFourCC, uNow, -1);
  }
  m_Settings.nNumActiveLoads = nActive;
  std::fill(m_Displayed.begin(), m_Displayed.end(), -1);
  ApplyPlans();
}

// A queued texture waits while a slot loads it; one requested again this frame stays.
void CDynamicTextureManager::ProcessUncache()
{
  std::vector<int32_t> keep;
  for (int32_t nTexture : m_Uncache) {
    if (LoadingSlot(nTexture) != -1) {
      keep.push_back(nTexture);
      continue;
    }
    bool bRequested = nTexture >= 0 && size_t(nTexture) < m_Requested.size() && m_Requested[size_t(nTexture)] >= 0;
    for (uint32_t i = 0; !bRequested && i < m_Slots.size(); ++i) {
      if (m_Slots[i].nTexture == nTexture)
        ClearSlot(i);
    }
  }
  m_Uncache = std::move(keep);
}

void CDynamicTextureManager::DecayPriorities()
{
  uint32_t t = m_Services.TickMs() - m_uStartTick;
  // A gap of over a second moves the clock without decay, so a pause does not wipe the priorities.
  // Otherwise each 200 ms passed multiplies once: clock 1000 and t 1450 give two steps, the clock
  // stops at 1400 and the other 50 ms count next time.
  if (t > m_uDecayClock + 1000)
    m_uDecayClock = t;
  float fFactor = 1.0f;
  while (t > m_uDecayClock + 200) {
    m_uDecayClock += 200;
    fFactor *= m_Settings.fDecayFactor;
  }
  for (uint32_t i = 0; i < m_Slots.size(); ++i) {
    DtmSlot& s = m_Slots[i];
    if (s.uState == DtmSlot::Loading)
      continue;
    if (s.nTexture >= 0 && DisplayedSlot(s.nTexture) == int32_t(i)) {
      float fRequested = size_t(s.nTexture) < m_Requested.size() ? m_Requested[size_t(s.nTexture)] : 0.0f;
      s.fPriority = std::max(s.fPriority * fFactor, fRequested);
    } else {
      // A slot that is not the displayed one for its texture, such as a small copy once a larger
      // slot is ready, drops to 0 and loses its reload delay, so FindCandidate can hand it out.
      s.fPriority = 0.0f;
      s.uNotBefore = m_Services.TickMs();
    }
  }
}

void CDynamicTextureManager::BuildRequests()
{
  m_Requests.clear();
  for (size_t i = 0; i < m_Requested.size(); ++i) {
    if (m_Requested[i] <= 0.0f || LoadingSlot(int32_t(i)) != -1)
      continue;
    if (WantedFor(int32_t(i), m_Requested[i]) >= uint32_t(std::max(m_Settings.nMinSlotSize, 0)))
      m_Requests.push_back({int32_t(i), m_Requested[i]});
  }
  std::stable_sort(m_Requests.begin(), m_Requests.end(),
                   [](const Request& a, const Request& b) { return a.fPriority > b.fPriority; });
}

// The best slot of one edge for the texture, or -1; *pHolds when a slot already holds it (then kept).
int32_t CDynamicTextureManager::FindCandidate(int32_t nTexture, float fPriority, uint32_t uEdge, uint32_t uFourCC,
                                              uint32_t uNow, bool* pHolds)
{
  float fThreshold = float(m_Settings.nOverridePriorityThreshold) * 0.01f;
  int32_t nBest = -1;
  auto it = m_SlotsBySize.find(uEdge);
  if (it == m_SlotsBySize.end())
    return -1;
  for (uint32_t i : it->second) {
    DtmSlot& s = m_Slots[i];
    // The slot's own priority must be low enough: with a threshold of 50, a request of 8 can take
    // a slot of at most 4.
    if (s.uState == DtmSlot::Loading || s.uAction != DtmSlot::None || s.uFormat != uFourCC ||
        s.fPriority > fThreshold * fPriority || s.uNotBefore > uNow)
      continue;
    if (s.nTexture == nTexture) {
      *pHolds = true;
      return int32_t(i);
    }
    if (nBest < 0) {
      nBest = int32_t(i);
      continue;
    }
    const DtmSlot& best = m_Slots[size_t(nBest)];
    if ((best.nTexture >= 0 && s.nTexture < 0) || best.fPriority > s.fPriority)
      nBest = int32_t(i);
  }
  return nBest;
}

int CDynamicTextureManager::PlanSlot(int32_t nTexture, float fPriority, uint32_t uEdge, uint32_t uFourCC,
                                     uint32_t uNow, int32_t nExclude)
{
  if (nTexture < 0)
    return 0;
  if (m_Planned.size() <= size_t(nTexture))
    m_Planned.resize(size_t(nTexture) + 1, false);
  if (m_Planned[size_t(nTexture)])
    return 0;
  // Marked before the search, so a texture displaced earlier in the frame is not planned again
  // when its own request comes up.
  m_Planned[size_t(nTexture)] = true;
  int32_t nShown = DisplayedSlot(nTexture);
  if (nShown >= 0 && m_Slots[size_t(nShown)].uEdge >= uEdge && nShown != nExclude) {
    m_Slots[size_t(nShown)].uAction = DtmSlot::Keep;
    m_Slots[size_t(nShown)].fActionPriority = fPriority;
    return 0;
  }
  int32_t nFound = -1;
  // Tries the wanted edge, then smaller ones; m_uMinRequestEdge itself is left out. From 512 with
  // a minimum of 64 the edges are 512, 256 and 128.
  for (; uEdge > m_uMinRequestEdge && nFound < 0; uEdge /= 2) {
    bool bHolds = false;
    nFound = FindCandidate(nTexture, fPriority, uEdge, uFourCC, uNow, &bHolds);
    if (bHolds) {
      m_Slots[size_t(nFound)].uAction = DtmSlot::Keep;
      m_Slots[size_t(nFound)].fActionPriority = fPriority;
      return 0;
    }
    // Breaking here skips the loop's halving: a slot found at 512 sends its old texture to 256,
    // not 128.
    if (nFound >= 0)
      break;
  }
  if (nFound < 0)
    return 0;
  DtmSlot& c = m_Slots[size_t(nFound)];
  // A texture pushed out of the slot tries to stay in one of half the edge, by copy.
  if (c.nTexture >= 0 && c.fPriority > 0.0f)
    PlanSlot(c.nTexture, c.fPriority, uEdge / 2, uFourCC, uNow, nFound);
  // nExclude is set only by the call above, for a displaced texture: its pixels come from the slot
  // it loses, so no load is counted. Each such call starts at half the edge, which ends the
  // recursion.
  if (nExclude != -1) {
    c.uAction = DtmSlot::Copy;
    c.nActionArg = nExclude;
    c.fActionPriority = m_Slots[size_t(nExclude)].fPriority;
    return 0;
  }
  c.uAction = DtmSlot::Load;
  c.nActionArg = nTexture;
  c.fActionPriority = fPriority;
  return 1;
}

// Small edges first: a copy into a smaller slot reads its source before that slot is cleared.
void CDynamicTextureManager::ApplyPlans()
{
  // Starts from at least 1, as doubling 0 would never end. With chained moves from 1024 to 512 and
  // from 512 to 256, the 256 slot copies first, while the 512 slot still holds its old texture.
  for (uint32_t uEdge = uint32_t(std::max(m_Settings.nMinSlotSize, 1)); uEdge <= uint32_t(m_Settings.nMaxSlotSize);
       uEdge *= 2) {
    auto it = m_SlotsBySize.find(uEdge);
    if (it == m_SlotsBySize.end())
      continue;
    for (uint32_t i : it->second)
      ApplySlot(i);
  }
}

void CDynamicTextureManager::ApplySlot(uint32_t uSlot)
{
  DtmSlot& s = m_Slots[uSlot];
  if (s.uAction == DtmSlot::Copy) {
    CopySlot(uSlot, s.nActionArg);
    s.fPriority = s.fActionPriority;
  } else if (s.uAction == DtmSlot::Load && s.nTexture >= 0) {
    // The old content may still be drawn this frame: the load starts in a later update.
    uint32_t uAction = s.uAction;
    int32_t nArg = s.nActionArg;
    float fPriority = s.fActionPriority;
    // ClearSlot wipes the action, so it is saved and put back. It reserves the slot until the next
    // pass, when the now empty slot takes the StartLoad branch.
    ClearSlot(uSlot);
    s.uAction = uAction;
    s.nActionArg = nArg;
    s.fActionPriority = fPriority;
    GrowTables(nArg);
    m_Loading[size_t(nArg)] = int32_t(uSlot);
    return;
  } else if (s.uAction == DtmSlot::Load) {
    StartLoad(uSlot, s.nActionArg);
    if (s.uState != DtmSlot::Idle)
      s.fPriority = s.fActionPriority;
  } else if (s.uAction == DtmSlot::Keep) {
    s.fPriority = s.fActionPriority;
  }
  if (s.uState == DtmSlot::Ready && s.nTexture >= 0) {
    GrowTables(s.nTexture);
    int32_t& nShown = m_Displayed[size_t(s.nTexture)];
    // Edges arrive in ascending order, so the largest ready slot ends up displayed; on equal edges
    // the first stays.
    if (nShown < 0 || m_Slots[size_t(nShown)].uEdge < s.uEdge)
      nShown = int32_t(uSlot);
  }
  s.uAction = DtmSlot::None;
  s.nActionArg = -1;
  s.fActionPriority = 0.0f;
}

void CDynamicTextureManager::StartLoad(uint32_t uSlot, int32_t nTexture)
{
  DtmSlot& s = m_Slots[uSlot];
  s.uState = DtmSlot::Idle;
  s.nTexture = -1;
  s.fPriority = 0.0f;
  s.nRead = m_Services.StartRead(nTexture, s.pTexture, m_Settings.nUseManagedPool != 0);
  s.nTexture = nTexture;
  s.uNotBefore = m_Services.TickMs() + uint32_t(m_Settings.nReloadDelayMs);
  if (s.nRead == -1) {
    ClearSlot(uSlot);
    return;
  }
  s.uState = DtmSlot::Loading;
  GrowTables(nTexture);
  m_Loading[size_t(nTexture)] = int32_t(uSlot);
}

void CDynamicTextureManager::PollLoad(uint32_t uSlot)
{
  DtmSlot& s = m_Slots[uSlot];
  int32_t nResult = m_Services.PollRead(s.nRead);
  if (nResult == 1)
    return;
  GrowTables(s.nTexture);
  // Must come before ClearSlot, which sets nTexture to -1 and leaves m_Loading alone.
  m_Loading[size_t(s.nTexture)] = -1;
  if (nResult == 2) {
    s.uState = DtmSlot::Ready;
    // Entered at once, since DecayPriorities runs later in the same update and would zero the
    // priority of a slot not displayed.
    m_Displayed[size_t(s.nTexture)] = int32_t(uSlot);
  } else {
    ClearSlot(uSlot);
  }
  s.nRead = -1;
}

void CDynamicTextureManager::ClearSlot(uint32_t uSlot)
{
  DtmSlot& s = m_Slots[uSlot];
  if (s.nTexture >= 0 && DisplayedSlot(s.nTexture) == int32_t(uSlot))
    m_Displayed[size_t(s.nTexture)] = -1;
  s.uState = DtmSlot::Idle;
  s.nTexture = -1;
  s.fPriority = 0.0f;
  s.nRead = -1;
  s.uNotBefore = m_Services.TickMs();
  s.uAction = DtmSlot::None;
  s.nActionArg = -1;
  s.fActionPriority = 0.0f;
}

// Level by level from the first source level that fits the destination.
void CDynamicTextureManager::CopySlot(uint32_t uDest, int32_t nSource)
{
  if (nSource < 0 || size_t(nSource) >= m_Slots.size() || uDest >= m_Slots.size())
    return;
  DtmSlot& to = m_Slots[uDest];
  DtmSlot& from = m_Slots[size_t(nSource)];
  if (from.uFormat != to.uFormat || from.uEdge < to.uEdge || from.uState == DtmSlot::Loading ||
      to.uState == DtmSlot::Loading || from.nTexture < 0 || !from.pTexture || !to.pTexture)
    return;
  uint32_t i = 0, j = 0;
  while (i < from.pTexture->GetLevelCount() && j < to.pTexture->GetLevelCount()) {
    D3DSURFACE_DESC a, b;
    from.pTexture->GetLevelDesc(i, &a);
    to.pTexture->GetLevelDesc(j, &b);
    // Copying 512 to 256 skips source level 0 and pairs level 1 with destination level 0; from
    // there both go down together.
    if (a.Width > b.Width) {
      ++i;
      continue;
    }
    D3DLOCKED_RECT src, dst;
    if (from.pTexture->LockRect(i, &src, nullptr, D3DLOCK_READONLY) == S_OK) {
      if (to.pTexture->LockRect(j, &dst, nullptr, D3DLOCK_DISCARD) == S_OK) {
        // Pitch spans a row of 4x4 blocks, so a height of 256 is 64 rows. Levels under 4 high
        // still hold one block row, hence the minimum of 1.
        std::memcpy(dst.pBits, src.pBits, size_t(src.Pitch) * std::max(1u, a.Height / 4));
        to.pTexture->UnlockRect(j);
      }
      from.pTexture->UnlockRect(i);
    }
    ++i;
    ++j;
  }
  if (to.nTexture >= 0 && DisplayedSlot(to.nTexture) == int32_t(uDest))
    m_Displayed[size_t(to.nTexture)] = -1;
  to.uState = DtmSlot::Ready;
  to.nTexture = from.nTexture;
  to.fPriority = from.fPriority;
}

} // namespace Vistra
