// The UI transition table, its per-tick step and the way a transition bends
// a command's colour, boxes and angle.
#include "Vistra/ui/uiTransition.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Vistra/ui/uiLayerData.h"

namespace Vistra {

namespace {

// Indexed by channel number, so the order must match the channel indices. The same bits are kept
// in the byte-wide started and finished masks and must fit in eight bits.
constexpr uint32_t kTrBits[kTiCount] = {kTrColor, kTrDesat, kTrAlpha, kTrRect, kTrRect2, kTrAngle, kTrAngle2};

// Each channel has two option bits from bit 16 up: channel 0 repeats with 0x10000, channel 3 with
// 0x400000.
uint32_t RepeatBit(int32_t i) { return 0x10000u << (2 * i); }
uint32_t PingPongBit(int32_t i) { return 0x20000u << (2 * i); }

const Corvel::Box kNoHeightBox(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ));

// Owns the transitions; commands, second textures and the drawing state only point at them. Slot 0
// stays empty because id 0 means none. No slot from 1 up to nNextFree is free, and nMaxUsed is the
// highest slot in use. Changes and cancels queue here until UpdateTransitions, with changeIds and
// changes matched by position.
struct TransitionTable
{
  std::unique_ptr<UILTransition> slots[UIL::kTransitionSlots];
  int32_t nNextFree = 1;
  int32_t nMaxUsed = 0;
  std::vector<int32_t> changeIds;
  std::vector<std::unique_ptr<UILTransition>> changes;
  std::vector<int32_t> cancels;
};

// The table has no lock of its own: callers hold the UI lock, which is recursive because the
// public functions call each other.
TransitionTable& Table()
{
  static TransitionTable s_Table;
  return s_Table;
}

using Guard = std::lock_guard<std::recursive_mutex>;

bool ValidId(int32_t nId) { return nId > 0 && nId < UIL::kTransitionSlots; }

// Milliseconds into the channel; before its start counts as 0.
uint32_t Elapsed(const UILTransition& t, int32_t i, uint32_t uNow)
{
  // While paused, the clock stands still at the pause time; -1 means not paused.
  uint32_t uAt = t.m_nPauseTime != -1 ? uint32_t(t.m_nPauseTime) : uNow;
  // The difference is read as signed: a start at 100 seen at 40 gives -60 and counts as 0. This
  // also holds when the millisecond counter wraps.
  return int32_t(uAt - t.m_uStart[i]) < 0 ? 0u : uAt - t.m_uStart[i];
}

// The difference is taken in 64 bits so that far-apart values can't overflow. The fraction is
// dropped: a quarter of the way from 10 to 20 gives 12.
int32_t Lerp(int32_t a, int32_t b, float p) { return int32_t(float(a) + float(int64_t(b) - a) * p); }

Corvel::Box LerpBox(const Corvel::Box& a, const Corvel::Box& b, float p)
{
  return Corvel::Box(Corvel::Point(Lerp(a.min.x, b.min.x, p), Lerp(a.min.y, b.min.y, p), Corvel::InvalidZ),
                     Corvel::Point(Lerp(a.max.x, b.max.x, p), Lerp(a.max.y, b.max.y, p), Corvel::InvalidZ));
}

// One of the two rectangle channels of a change, onto the running transition.
struct RectChannel
{
  int32_t nIndex;
  uint32_t uSrcBit, uMapBit;
  Corvel::Box UILTransition::*trans, UILTransition::*src, UILTransition::*dst;
};

const RectChannel kRectChannels[2] = {
    {kTiRect, kTrSrcRect, kTrMapRect, &UILTransition::m_transRect, &UILTransition::m_srcRect,
     &UILTransition::m_dstRect},
    {kTiRect2, kTrSrcRect2, kTrMapRect2, &UILTransition::m_transRect2, &UILTransition::m_srcRect2,
     &UILTransition::m_dstRect2}};

void ChangeRect(UILTransition& t, const UILTransition& c, const RectChannel& r, float fProgress)
{
  uint32_t uBit = kTrBits[r.nIndex];
  // The start is the change's own source if it names one, else the place the box has reached, else
  // the source the change carries along.
  if (c.m_uFlags & r.uSrcBit)
    t.*r.src = c.*r.src;
  else if (t.m_uFlags & r.uMapBit)
    t.*r.src = LerpBox(t.*r.src, t.*r.dst, fProgress); // on from where it shows now
  else if (c.m_uFlags & uBit)
    t.*r.src = c.*r.src;
  if (c.m_uFlags & r.uMapBit) {
    t.*r.trans = c.*r.trans;
    t.m_uFlags |= r.uMapBit;
  }
  if (c.m_uFlags & uBit) {
    t.m_uStart[r.nIndex] = c.m_uStart[r.nIndex];
    t.*r.dst = c.*r.dst;
    t.m_uFlags |= uBit;
    // Clearing the finished bit makes a channel that had ended run again.
    t.m_uFinished = uint8_t(t.m_uFinished & ~uBit);
  } else if (t.m_uFlags & r.uMapBit) {
    // A change without a new target makes the start the target as well, so the box stays where it
    // is.
    t.*r.dst = t.*r.src;
  }
}

// Desaturation, alpha and the two angles: start where the value shows now
// unless the change names its own start.
template <typename T>
void ChangeValue(UILTransition& t, const UILTransition& c, int32_t i, uint32_t uSrcBit, T UILTransition::*from,
                 T UILTransition::*to, uint32_t uNow)
{
  uint32_t uBit = kTrBits[i];
  if (!(c.m_uFlags & uBit))
    return;
  // Must be read before the start and duration are overwritten, or it would measure the new run
  // instead of the old one.
  float p = TransitionProgress(t, i, uNow);
  t.m_uStart[i] = c.m_uStart[i];
  t.m_uDuration[i] = c.m_uDuration[i];
  t.m_fProgress[i] = c.m_uDuration[i] ? 0.0f : 1.0f;
  if (c.m_uFlags & uSrcBit) {
    t.*from = c.*from;
    t.m_uFlags |= uSrcBit;
  } else if (t.m_uFlags & uSrcBit) {
    // Alpha halfway from 0 to 200 that is sent to 50 starts again from 100, so the value doesn't
    // jump.
    t.*from = T(float(t.*from) + (float(t.*to) - float(t.*from)) * p);
  }
  t.m_uFlags |= uBit;
  t.m_uFinished = uint8_t(t.m_uFinished & ~uBit);
  t.*to = c.*to;
}

void ApplyChange(UILTransition& t, const UILTransition& c, uint32_t uNow)
{
  // Both positions are taken first because the next lines replace the durations they depend on.
  float fRect[2] = {TransitionProgress(t, kTiRect, uNow), TransitionProgress(t, kTiRect2, uNow)};
  t.m_uDuration[kTiRect] = c.m_uDuration[kTiRect];
  t.m_uDuration[kTiRect2] = c.m_uDuration[kTiRect2];
  // SetTransition refuses a transition marked as done, so a changed one must lose the mark to be
  // usable again.
  t.m_uFlags &= ~uint32_t(kTrDone);
  ChangeRect(t, c, kRectChannels[0], fRect[0]);
  ChangeRect(t, c, kRectChannels[1], fRect[1]);
  if (c.m_uFlags & kTrClipRect) {
    t.m_clipRect = c.m_clipRect;
    t.m_uFlags |= kTrClipRect;
  }
  ChangeValue(t, c, kTiDesat, kTrSrcDesat, &UILTransition::m_nDesatFrom, &UILTransition::m_nDesatTo, uNow);
  ChangeValue(t, c, kTiAlpha, kTrSrcAlpha, &UILTransition::m_nAlphaFrom, &UILTransition::m_nAlphaTo, uNow);
  ChangeValue(t, c, kTiAngle, kTrSrcAngle, &UILTransition::m_nAngleFrom, &UILTransition::m_nAngleTo, uNow);
  ChangeValue(t, c, kTiAngle2, kTrSrcAngle2, &UILTransition::m_nAngle2From, &UILTransition::m_nAngle2To, uNow);
  constexpr uint32_t kOptions = kTrKeepApplied | kTrRepeatMask | kTrPingPongMask;
  // Options are replaced, not added: a change that doesn't ask for repeat ends a running repeat.
  t.m_uFlags = (t.m_uFlags & ~kOptions) | (c.m_uFlags & kOptions);
  t.m_fProgress[kTiRect] = t.m_uDuration[kTiRect] ? 0.0f : 1.0f;
  t.m_fProgress[kTiRect2] = t.m_uDuration[kTiRect2] ? 0.0f : 1.0f;
}

// Commands and second textures hold plain pointers, which are cleared here. The slot itself stays
// taken until a cancel or ClearTransitions frees it.
void Drop(UIL::LayerData& d, const UILTransition* p)
{
  for (UIL::Command& c : d.commands)
    if (c.m_pTransition == p)
      c.m_pTransition = nullptr;
  for (UIL::SecondTexture& s : d.seconds)
    if (s.m_pTransition == p)
      s.m_pTransition = nullptr;
}

void ApplyChanges(TransitionTable& tt, uint32_t uNow)
{
  // Changes run in the order they were queued, so two for the same id in one tick build on each
  // other.
  for (size_t i = 0; i < tt.changeIds.size(); ++i)
    if (UILTransition* t = tt.slots[tt.changeIds[i]].get())
      ApplyChange(*t, *tt.changes[i], uNow);
  tt.changeIds.clear();
  tt.changes.clear();
}

// The transitions commands and second-texture records carry, sorted.
std::vector<const UILTransition*> CarriedTransitions(const UIL::LayerData& d)
{
  std::vector<const UILTransition*> carried;
  for (const UIL::Command& c : d.commands)
    if (c.m_pTransition)
      carried.push_back(static_cast<const UILTransition*>(c.m_pTransition));
  for (const UIL::SecondTexture& s : d.seconds)
    if (s.m_pTransition)
      carried.push_back(static_cast<const UILTransition*>(s.m_pTransition));
  // Sorted for the binary search in ReleaseCancelled; duplicates do no harm there.
  std::sort(carried.begin(), carried.end());
  return carried;
}

// Frees what no command carries any more; the rest waits for a rebuild.
void ReleaseCancelled(TransitionTable& tt, UIL::LayerData& d)
{
  if (tt.cancels.empty())
    return;
  // One pass over the list for all cancels: a cancel per command would be quadratic.
  const std::vector<const UILTransition*> carried = CarriedTransitions(d);
  std::vector<int32_t> waiting;
  for (int32_t nId : tt.cancels) {
    // An id cancelled twice finds its slot already empty the second time and drops out of the
    // queue.
    UILTransition* t = tt.slots[nId].get();
    if (!t)
      continue;
    // A command still points at this one, so freeing it would leave a dangling pointer. It stays
    // queued and is tried again next tick.
    if (std::binary_search(carried.begin(), carried.end(), t)) {
      waiting.push_back(nId);
      continue;
    }
    // The drawing state isn't among the carried pointers, so it must let go before the slot is
    // freed.
    if (d.state.pTransition == t)
      d.state.pTransition = nullptr;
    d.bDirty = true;
    tt.slots[nId].reset();
    // Starting the search from 1 again keeps the rule that no free slot lies below nNextFree.
    tt.nNextFree = 1;
    // Freeing the top slot moves the mark down past empty ones: with 1, 2 and 5 in use, freeing 5
    // gives 2.
    if (nId == tt.nMaxUsed)
      while (tt.nMaxUsed > 0 && !tt.slots[tt.nMaxUsed])
        --tt.nMaxUsed;
  }
  tt.cancels = std::move(waiting);
}

// The channel bits whose start time has come.
uint32_t DueChannels(const UILTransition& t, uint32_t uNow)
{
  // Channels nobody asked for are included; StepTransition masks them out with the flags.
  uint32_t uDue = 0;
  for (int32_t i = 0; i < kTiCount; ++i)
    uDue |= t.m_uStart[i] <= uNow ? kTrBits[i] : 0u;
  return uDue;
}

// Every channel, asked for or not, whose time is up: asked for with no
// duration, or past its end.
uint32_t EndedChannels(const UILTransition& t, uint32_t uFlags, uint32_t uNow)
{
  uint32_t uEnded = 0;
  for (int32_t i = 0; i < kTiCount; ++i) {
    bool bAsked = uFlags & kTrBits[i];
    // The end itself counts: a start of 1000 with a duration of 250 has ended at 1250.
    if ((bAsked && t.m_uDuration[i] == 0) || t.m_uStart[i] + t.m_uDuration[i] <= uNow)
      uEnded |= kTrBits[i];
  }
  return uEnded;
}

// The step works on copies of the flag bytes: a store through a byte field
// may alias any other field, and the compiler would read them all again.
void EndChannels(UILTransition& t, uint32_t uFlags, uint8_t& uStarted, uint8_t& uFinished, uint32_t uNow)
{
  const uint32_t uEnded = EndedChannels(t, uFlags, uNow);
  for (int32_t i = 0; uEnded && i < kTiCount; ++i) {
    uint32_t uBit = kTrBits[i];
    if (!(uEnded & uBit))
      continue;
    if (uFlags & RepeatBit(i)) {
      // The new round starts now, not at the exact end: an end at 1250 noticed at 1260 restarts
      // from 1260.
      t.m_uStart[i] = uNow;
    } else if (!(uFlags & PingPongBit(i))) {
      // A ping-pong channel never gets here, so it is never marked as finished. With
      // kTrKeepApplied the channel stays marked as started after its end.
      if (!(uFlags & kTrKeepApplied))
        uStarted = uint8_t(uStarted & ~uBit);
      uFinished = uint8_t(uFinished | uBit);
      t.m_fProgress[i] = 1.0f;
    }
  }
}

void UpdateProgress(UILTransition& t, uint32_t uFlags, uint8_t uFinished, uint32_t uNow)
{
  for (int32_t i = 0; i < kTiCount; ++i) {
    // EndChannels has already set a finished channel to 1, and it must stay there.
    if (uFinished & kTrBits[i])
      continue;
    float p = TransitionProgress(t, i, uNow);
    uint32_t uDuration = t.m_uDuration[i];
    if ((uFlags & PingPongBit(i)) && uDuration && (Elapsed(t, i, uNow) / uDuration) % 2 == 1)
      p = 1.0f - p;
    t.m_fProgress[i] = p;
  }
}

// One transition's step; true when what the vertices show has moved. The
// caller marks the layer dirty once per tick: the flag is an atomic, and a
// store per transition would cost more than the step itself.
bool StepTransition(UILTransition& t, UIL::LayerData& d, uint32_t uNow)
{
  const uint32_t uFlags = t.m_uFlags;
  // The result is judged by the state before this step, so the tick in which the last channel ends
  // still counts as a move.
  const uint8_t uFinishedBefore = t.m_uFinished;
  // A channel starts once it is asked for, due and not yet finished; earlier starts are kept.
  uint8_t uStarted = uint8_t(t.m_uStarted | (uFlags & ~uint32_t(uFinishedBefore) & DueChannels(t, uNow)));
  if (!uStarted)
    return false;
  uint8_t uFinished = uFinishedBefore;
  EndChannels(t, uFlags, uStarted, uFinished, uNow);
  t.m_uStarted = uStarted;
  t.m_uFinished = uFinished;
  // Once everything has ended and nothing is to stay applied, the commands are unhooked. With
  // kTrKeepApplied they keep their pointers and the done mark is never set.
  if (uFinished == kTrAllChannels && !(uFlags & kTrKeepApplied)) {
    Drop(d, &t);
    t.m_uFlags |= kTrDone;
    return true;
  }
  UpdateProgress(t, uFlags, uFinished, uNow);
  // A second box or angle alone does not move anything the vertices show by themselves.
  return (uFinishedBefore & 0x2F) != 0x2F;
}

} // namespace

UILTransition::UILTransition()
{
  m_transRect = m_srcRect = m_dstRect = m_clipRect = kNoHeightBox;
  m_transRect2 = m_srcRect2 = m_dstRect2 = kNoHeightBox;
}

uint32_t TransitionChannelBit(int32_t nIndex) { return nIndex >= 0 && nIndex < kTiCount ? kTrBits[nIndex] : 0; }

float TransitionProgress(const UILTransition& t, int32_t i, uint32_t uNow)
{
  uint32_t uDuration = t.m_uDuration[i];
  // No duration means already at the end, which also avoids dividing by zero.
  if (uDuration == 0)
    return 1.0f;
  return float(std::min(Elapsed(t, i, uNow), uDuration)) / float(uDuration);
}

namespace UIL {

int32_t CreateTransition(std::unique_ptr<UILTransition> pRecord)
{
  if (!pRecord)
    return 0;
  Guard guard(Data().lock);
  UILTransition& t = *pRecord;
  for (int32_t i = kTiColor; i <= kTiRect2; ++i)
    t.m_fProgress[i] = t.m_uDuration[i] ? 0.0f : 1.0f;
  // Channels not asked for count as finished from the start, so the mask fills up once the
  // requested ones end. A record that asks for nothing is finished at once.
  t.m_uFinished = uint8_t(~t.m_uFlags & kTrAllChannels);
  TransitionTable& tt = Table();
  for (int32_t i = std::max(tt.nNextFree, 1); i < kTransitionSlots; ++i) {
    if (tt.slots[i])
      continue;
    tt.slots[i] = std::move(pRecord);
    tt.nNextFree = i + 1;
    tt.nMaxUsed = std::max(tt.nMaxUsed, i);
    return i;
  }
  // With the table full, the caller gets 0 and the record is destroyed along with the parameter.
  return 0;
}

// The pointer lasts only until a cancel is carried out or the table is cleared, so callers here
// hold the lock while they use it.
UILTransition* GetTransition(int32_t nId)
{
  Guard guard(Data().lock);
  return ValidId(nId) ? Table().slots[nId].get() : nullptr;
}

int32_t GetTransitionId(const void* pTransition)
{
  Guard guard(Data().lock);
  TransitionTable& tt = Table();
  // Only addresses are compared; the pointer is never followed, and one not in the table gives 0.
  for (int32_t i = 1; pTransition && i <= tt.nMaxUsed; ++i)
    if (tt.slots[i].get() == pTransition)
      return i;
  return 0;
}

void SetTransition(int32_t nId)
{
  Guard guard(Data().lock);
  UILTransition* t = GetTransition(nId);
  // An unknown id or a finished-and-dropped transition clears the current one instead of keeping
  // the last.
  Data().state.pTransition = t && !(t->m_uFlags & kTrDone) ? t : nullptr;
}

void ChangeTransition(int32_t nId, std::unique_ptr<UILTransition> pChange)
{
  Guard guard(Data().lock);
  if (!pChange || !GetTransition(nId))
    return;
  // Only queued: UpdateTransitions applies it with its own time, so the two lists must always grow
  // together.
  Table().changeIds.push_back(nId);
  Table().changes.push_back(std::move(pChange));
}

void CancelTransition(int32_t nId)
{
  Guard guard(Data().lock);
  // Only queued, because commands may still point at the record. Until it is released the id keeps
  // its slot and still answers queries.
  if (GetTransition(nId))
    Table().cancels.push_back(nId);
}

void PauseTransition(int32_t nId, uint32_t uNow)
{
  Guard guard(Data().lock);
  // Elapsed measures against this time, and UpdateTransitions skips the transition while it is
  // set.
  if (UILTransition* t = GetTransition(nId))
    t->m_nPauseTime = int32_t(uNow);
}

void ResumeTransition(int32_t nId, uint32_t uNow)
{
  Guard guard(Data().lock);
  UILTransition* t = GetTransition(nId);
  if (!t || t->m_nPauseTime == -1)
    return;
  // Shifting all starts by the length of the pause keeps the progress. A start at 1000, paused at
  // 1100 and resumed at 1500, becomes 1400, still 100 in.
  uint32_t uSpan = uNow - uint32_t(t->m_nPauseTime);
  for (uint32_t& uStart : t->m_uStart)
    uStart += uSpan;
  t->m_nPauseTime = -1;
}

bool IsTransitionFinished(int32_t nId)
{
  Guard guard(Data().lock);
  UILTransition* t = GetTransition(nId);
  // The second test is needed for transitions that stay applied, as they never get the done mark.
  // An unknown id is not finished.
  return t && ((t->m_uFlags & kTrDone) || t->m_uFinished == kTrAllChannels);
}

int32_t CountFreeTransitions()
{
  Guard guard(Data().lock);
  TransitionTable& tt = Table();
  int32_t nFree = 0;
  // Slots below nNextFree are all taken, so counting can start there.
  for (int32_t i = std::max(tt.nNextFree, 1); i < kTransitionSlots; ++i)
    nFree += tt.slots[i] ? 0 : 1;
  return nFree;
}

bool GetTransitionRect(int32_t nId, uint32_t uNow, Corvel::Box& box)
{
  Guard guard(Data().lock);
  UILTransition* t = GetTransition(nId);
  // The box is left untouched for an unknown id, so the caller's initial value stands.
  if (!t)
    return false;
  // Computed for the time passed in and not from the stored progress, so scripts can ask about
  // other moments. A pause time overrides it.
  box = LerpBox(t->m_srcRect, t->m_dstRect, TransitionProgress(*t, kTiRect, uNow));
  return true;
}

void UpdateTransitions(uint32_t uNow)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  TransitionTable& tt = Table();
  if (tt.nMaxUsed == 0)
    return;
  // Changes go first, while every queued id still has its own record; a release could empty the
  // slot.
  ApplyChanges(tt, uNow);
  ReleaseCancelled(tt, d);
  bool bDirty = false;
  for (int32_t i = 1; i <= tt.nMaxUsed; ++i) {
    UILTransition* t = tt.slots[i].get();
    if (t && t->m_nPauseTime == -1 && t->m_uFinished != kTrAllChannels)
      bDirty |= StepTransition(*t, d, uNow);
  }
  if (bDirty)
    d.bDirty = true;
}

void ClearTransitions()
{
  LayerData& d = Data();
  Guard guard(d.lock);
  TransitionTable& tt = Table();
  // All pointers must be gone before the slots are freed below.
  for (UIL::Command& c : d.commands)
    c.m_pTransition = nullptr;
  for (UIL::SecondTexture& s : d.seconds)
    s.m_pTransition = nullptr;
  d.state.pTransition = nullptr;
  for (auto& slot : tt.slots)
    slot.reset();
  tt.nNextFree = 1;
  tt.nMaxUsed = 0;
  // Queued ids would otherwise hit whatever new transitions take over the same slots.
  tt.changeIds.clear();
  tt.changes.clear();
  tt.cancels.clear();
}

} // namespace UIL
} // namespace Vistra
