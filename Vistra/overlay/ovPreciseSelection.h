// Precise selection: objects whose bounding sphere the mouse ray touches are
// entered into a small table while a frame is built and get a one-byte id;
// the scene writes their ids into the stencil; after the scene, the stencil
// under the mouse is read back as one pixel, and the object under the cursor
// is its table entry. The frame builder registers and swaps, the render
// thread reads back, the script thread asks; the two tables keep the frame
// being filled apart from the one being read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

class PreciseSelection
{
public:
  static constexpr uint32_t kTableSize = 127;
  static constexpr uint8_t kNotUnderRay = 255, kTableFull = 0;

  static PreciseSelection& Instance();

  // The mouse ray in metres (unit direction); false keeps the previous ray.
  using RaySource = std::function<bool(Corvel::Vec3F& origin, Corvel::Vec3F& dir)>;
  void SetRaySource(RaySource source) { m_RaySource = std::move(source); }

  // What the developer's label shows of a candidate, copied by the frame
  // builder from the object's render-side mirror: the point above its head
  // (metres) and its class name.
  struct Label
  {
    Corvel::Vec3F top;
    Corvel::StrID className;
  };
  void RegisterCandidate(Pelgin::GameObject* pObject, uint8_t& uId, const Corvel::Vec3F& centre, float fRadius,
                         const Label* pLabel = nullptr);
  void SwapTables();
  // Stores the code read back for the current table (the pixel's top bits).
  void StoreReadBack(uint32_t uPixel) { m_Codes[m_uCurrent.load()].store(uPixel >> 26); }
  Pelgin::GameObject* GetCursorObject();
  // The label copy and handle of the object under the cursor, as the frame
  // that drew it registered them; no game object is touched, so the render
  // thread may ask without the game lock. False when none (or no copy).
  bool GetCursorLabel(Label& label, uint32_t& uHandle) const;
  uint32_t GetCount(uint32_t uTable) const { return m_Counts[uTable].load(); }
  uint32_t GetCurrent() const { return m_uCurrent.load(); }
  void Reset();

  int32_t m_nCursorFilter = 0; // scripts set and read it

private:
  bool Enabled() const;
  RaySource m_RaySource;
  uint32_t m_Tables[2][kTableSize] = {}; // object handles
  Label m_Labels[2][kTableSize] = {};    // beside them; empty class name: no copy
  std::atomic<uint32_t> m_Counts[2] = {0, 0};
  std::atomic<uint32_t> m_Codes[2] = {0, 0};
  std::atomic<uint32_t> m_uCurrent{0};
  std::atomic<bool> m_bFrameStart{true};
  Corvel::Vec3F m_RayOrigin, m_RayDir{0, 0, 1};
};

// The stencil value the scene writes for a candidate's id byte: the 1-based
// index in bits 3..7; ids that can't be told apart there (index 32 or more,
// a full table, no candidate) write 0.
// The queue's draw writes it for each op that carries a selection id.
uint8_t StencilForCandidate(uint8_t uId);

} // namespace Vistra
