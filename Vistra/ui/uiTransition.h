// UI transitions: records that move, fade, recolour and turn draw commands
// over time without the scripts drawing them again. They live in a table of
// 2048 slots addressed by id; id 0 means none and is never handed out.
//
// Threads: every operation takes the UI lock. Changes and cancellations are
// queued by the script thread and take effect at the next UpdateTransitions.
// Ownership: CreateTransition and ChangeTransition take the record they are
// given and free it when it is refused or used up.
#pragma once

#include <cstdint>
#include <memory>

#include "Corvel/core/crBox.h"

namespace Vistra {

// Bits of m_uFlags: the seven channels (also the bits of m_uStarted and
// m_uFinished), then the start-given, mapping, clip and option bits.
enum TransitionBits : uint32_t
{
  kTrColor = 0x01, kTrAlpha = 0x02, kTrDesat = 0x04, kTrRect = 0x08, kTrRect2 = 0x10, kTrAngle = 0x20,
  kTrAngle2 = 0x40, kTrAllChannels = 0x7F,
  kTrSrcDesat = 0x80, kTrSrcAlpha = 0x100, kTrSrcRect = 0x200, kTrMapRect = 0x400, kTrSrcRect2 = 0x800,
  kTrMapRect2 = 0x1000, kTrClipRect = 0x2000, kTrSrcAngle = 0x4000, kTrSrcAngle2 = 0x8000,
  kTrRepeatMask = 0x15550000, kTrPingPongMask = 0x2AAA0000, kTrKeepApplied = 0x40000000, kTrDone = 0x80000000
};

// Index of each channel in the per-channel arrays.
enum TransitionIndex : int32_t { kTiColor, kTiDesat, kTiAlpha, kTiRect, kTiRect2, kTiAngle, kTiAngle2, kTiCount };

struct alignas(32) UILTransition
{
  UILTransition();

  // What every tick reads and writes comes first: its 96 bytes, aligned to
  // 32, lie in two cache lines (the tick walks up to 2,047 records).
  uint32_t m_uFlags = 0;
  uint32_t m_uStart[kTiCount] = {};    // ms
  uint32_t m_uDuration[kTiCount] = {}; // ms, 0 = jump to the end
  int32_t m_nPauseTime = -1;           // ms, -1 = running
  uint8_t m_uStarted = 0;
  uint8_t m_uFinished = 0;
  float m_fProgress[kTiCount] = {};
  Corvel::Box m_transRect, m_srcRect, m_dstRect, m_clipRect;
  Corvel::Box m_transRect2, m_srcRect2, m_dstRect2;
  uint32_t m_uColorFrom = 0, m_uColorTo = 0; // ARGB
  uint8_t m_nDesatFrom = 0, m_nDesatTo = 0;
  uint8_t m_nAlphaFrom = 0, m_nAlphaTo = 0;
  int16_t m_nAngleFrom = 0, m_nAngleTo = 0;
  int16_t m_nAngle2From = 0, m_nAngle2To = 0;
};

// The channel bit of an index.
uint32_t TransitionChannelBit(int32_t nIndex);
// Progress 0..1 of one channel at time uNow (the pause time while paused).
float TransitionProgress(const UILTransition& t, int32_t nIndex, uint32_t uNow);

namespace UIL {

constexpr int32_t kTransitionSlots = 2048;

// Stores the record; its id, or 0 when the table is full.
int32_t CreateTransition(std::unique_ptr<UILTransition> pRecord);
// Makes the transition current for new commands; none when the id holds no
// transition or it has finished.
void SetTransition(int32_t nId);
// Queues a change for the next tick; dropped when the slot is empty.
void ChangeTransition(int32_t nId, std::unique_ptr<UILTransition> pChange);
// Queues the id for release; nothing when the slot is empty.
void CancelTransition(int32_t nId);
// Freezes every channel at uNow; pausing again moves the pause time.
void PauseTransition(int32_t nId, uint32_t uNow);
// Shifts the start times by the paused span; nothing when not paused.
void ResumeTransition(int32_t nId, uint32_t uNow);
bool IsTransitionFinished(int32_t nId);
// Empty slots from the next free one up to the last.
int32_t CountFreeTransitions();
// The rect channel's rectangle at uNow; false for an empty slot.
bool GetTransitionRect(int32_t nId, uint32_t uNow, Corvel::Box& box);
// The per-tick step: queued changes, queued cancellations, then progress.
void UpdateTransitions(uint32_t uNow);
// Frees every record and empties the queues (layer start and end).
void ClearTransitions();
// The record in a slot, or null (under the UI lock).
UILTransition* GetTransition(int32_t nId);
int32_t GetTransitionId(const void* pTransition);

// Applied by the vertex builder to a command carrying a transition.
void ApplyTransition(uint32_t& uColor, uint8_t& nDesat, Corvel::Box& dest, Corvel::Box& clip, float& fAngle,
                     const UILTransition& t);
// The same for a second-texture box and its angle.
void ApplyTransition2(Corvel::Box& box, float& fAngle, const UILTransition& t);
struct SecondTexture;
// Second-texture record nIndex of the draw list as its transition shows it
// now (copied into scratch when it has one); null for no record.
const SecondTexture* ShownSecondTexture(int32_t nIndex, SecondTexture& scratch);
// Maps box from the reference rectangle onto target, in integers.
Corvel::Box MapBox(const Corvel::Box& box, const Corvel::Box& reference, const Corvel::Box& target);

} // namespace UIL
} // namespace Vistra
