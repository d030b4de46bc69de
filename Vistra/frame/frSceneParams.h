// A view's scene parameters: a fixed table of 74 named values (fog, sun,
// sky and water colours, grading, fade distances, depth of field, vectors
// for post-processing, reverb) whose every change can be a linear
// transition over game time, and the name of the view's colour look-up
// texture with the game time at which it is wanted.
//
// Each set has its own lock; script-thread writers take it through
// LockCurrent, the frame side around its reads and copies. Slot numbers are
// part of the interface: engine readers index the table by slot.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Pelgin {

class SceneParams
{
public:
  // One transition: its value at t runs linearly from from to to between
  // the two times, with t clamped to them.
  struct SceneParamRamp
  {
    int32_t nFrom = 0, nTo = 0, nStartTime = 0, nEndTime = 0;
    int32_t Get(int32_t nTime) const;
    // Duration 0 jumps; otherwise the ramp starts from its value at now.
    void Set(int32_t nValue, int32_t nNow, int32_t nDuration);
  };

  class SceneParam
  {
  public:
    explicit SceneParam(const char* pName) : m_pName(pName) {}
    virtual ~SceneParam() = default;
    // Gives back where the new ramp starts; a vector parameter asked for a
    // component it lacks gives back its size.
    virtual int32_t Set(int32_t nIndex, int32_t nValue, int32_t nNow, int32_t nDuration) = 0;
    virtual int32_t Get(int32_t nIndex, int32_t nNow) const = 0;
    // Colours fill R, G, B, A in 0..1 (raised to 2.2 when linear); the others do nothing.
    virtual void GetColor(int32_t nNow, float* pOut, bool bLinear) const;
    // Copies the transitions of a parameter of the same kind.
    virtual void CopyFrom(const SceneParam& other) = 0;
    const char* GetName() const { return m_pName; }

  private:
    const char* m_pName; // a static text
  };
  class SceneValueParam;
  class SceneColorParam;
  class SceneVectorParam;

  static constexpr int kParamCount = 74;

  SceneParams();
  ~SceneParams();
  SceneParams(const SceneParams&) = delete;
  SceneParams& operator=(const SceneParams&) = delete;

  // An unknown name changes nothing.
  void SetParam(const char* pName, int32_t nIndex, int32_t nValue, int32_t nNow, int32_t nDuration);
  // 0 for an unknown name.
  int32_t GetParam(const char* pName, int32_t nIndex, int32_t nNow) const;
  // Copies every slot's transitions under both locks, this set's first.
  void CopyFrom(SceneParams& source);
  SceneParam* GetSlot(int nSlot) const;
  // The slot of the name, or -1.
  static int FindSlot(const char* pName);

  // The set of the view (negative: the current view), locked; null without
  // a views layout. The caller unlocks it (Locked does).
  static SceneParams* LockCurrent(int32_t nView);

  // A held lock on a set, empty when there is none.
  class Locked
  {
  public:
    explicit Locked(int32_t nView) : m_pSet(LockCurrent(nView)) {}
    ~Locked()
    {
      if (m_pSet)
        m_pSet->m_Lock.unlock();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    SceneParams* operator->() const { return m_pSet; }
    explicit operator bool() const { return m_pSet != nullptr; }

  private:
    SceneParams* m_pSet;
  };

  std::string m_LookupName;    // the colour look-up texture; empty at first
  int32_t m_nLookupTime = -1;  // game ms at which to request it; -1 = none
  std::recursive_mutex m_Lock; // guards the whole set

private:
  std::unique_ptr<SceneParam> m_Params[kParamCount];
};

} // namespace Pelgin
