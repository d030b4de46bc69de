// The game-pad service and its polling thread.
#include "Corvel/core/crXInput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crCrash.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/os/osPad.h"

namespace Corvel {

namespace {

// Polls up to four controllers through a back end and turns their records into per-frame
// snapshots. PollPad filters a new record with the dead zones, stores it as raw and folds it into
// accumulated; Update, called by the game, copies both into latest and current, which the getters
// read. The game-pad lock covers that hand-over, while atomic flags carry connection, enabling and
// restart between the two sides. Until Start has loaded the back end, polling and Update do
// nothing. The process-wide service sits behind a lock of its own.
constexpr uint32_t kPads = 4;
// CXInput's getters in the header return 30, 11849 and 12689 as literals, so a change to these
// three constants has to be made there too.
constexpr uint8_t kTriggerThreshold = 30;
constexpr int16_t kLeftDeadZone = 11849;   // 4000 above the library's suggested 7849
constexpr int16_t kRightDeadZone = 12689;  // 4000 above the library's suggested 8689

std::atomic<int32_t> s_nXInputSetting{1};
std::atomic<int32_t> s_nVibrationSetting{1};
std::atomic<int32_t> s_nRefreshTime{5};

std::mutex s_ServiceLock;
RCPtr<IXInput>* s_pService = nullptr;  // under s_ServiceLock

static_assert(sizeof(XInputPadState) == 16, "the pad record is the controller library's 16-byte record");
static_assert(sizeof(OS::PadState) == sizeof(XInputPadState), "back end and service share the record layout");

// The 12 bytes after the packet number.
bool SameControls(const XInputPadState& a, const XInputPadState& b)
{
  // Buttons take 2 bytes, triggers 2 and the four stick axes 8; reordering the fields would break
  // this compare.
  return memcmp(&a.uButtons, &b.uButtons, 12) == 0;
}

void ApplyDeadZones(XInputPadState& s)
{
  if (s.uLeftTrigger < kTriggerThreshold)
    s.uLeftTrigger = 0;
  if (s.uRightTrigger < kTriggerThreshold)
    s.uRightTrigger = 0;
  // Both bounds are exclusive: with 11849, a value of 11848 is inside and 11849 is not.
  auto inside = [](int16_t v, int16_t dz) { return v > -dz && v < dz; };
  // Both axes must be inside before either is zeroed, so (12000, 100) keeps its small y and its
  // direction.
  if (inside(s.nLeftX, kLeftDeadZone) && inside(s.nLeftY, kLeftDeadZone))
    s.nLeftX = s.nLeftY = 0;
  if (inside(s.nRightX, kRightDeadZone) && inside(s.nRightY, kRightDeadZone))
    s.nRightX = s.nRightY = 0;
}

int64_t LengthSq(int16_t x, int16_t y)
{
  // Two axes at -32768 give 2147483648, one more than int32_t holds, hence the 64-bit sum.
  return int64_t(x) * x + int64_t(y) * y;
}

// The accumulation keeps every button pressed, the strongest trigger pulls
// and the farthest stick deflections (the older one on a tie).
void Accumulate(XInputPadState& acc, const XInputPadState& s)
{
  acc.uPacket = s.uPacket;
  acc.uButtons |= s.uButtons;
  acc.uLeftTrigger = std::max(acc.uLeftTrigger, s.uLeftTrigger);
  acc.uRightTrigger = std::max(acc.uRightTrigger, s.uRightTrigger);
  // The axes are taken as a pair, so the result is a position the stick really reported: (15000,
  // 15000) with 450000000 replaces (20000, 0) with 400000000.
  if (LengthSq(s.nLeftX, s.nLeftY) > LengthSq(acc.nLeftX, acc.nLeftY)) {
    acc.nLeftX = s.nLeftX;
    acc.nLeftY = s.nLeftY;
  }
  if (LengthSq(s.nRightX, s.nRightY) > LengthSq(acc.nRightX, acc.nRightY)) {
    acc.nRightX = s.nRightX;
    acc.nRightY = s.nRightY;
  }
}

void StopAllVibration()
{
  if (RCPtr<IXInput> pPads = GetXInput()) {
    for (uint32_t i = 0; i < pPads->GetPadCount(); ++i)
      pPads->SetVibration(i, 0, 0);
  }
}

} // namespace

const XInputPadState* XInputDisconnected()
{
  // This address is a marker with no record behind it: compare with it, never read through it.
  return reinterpret_cast<const XInputPadState*>(intptr_t(-1));
}

struct CXInput::Impl
{
  struct Pad
  {
    XInputPadState raw, accumulated, current, latest;
    // PollPad uses this without the lock, so one pad must not be polled from two threads at once.
    uint32_t uLastPacket = 0;
    std::atomic<bool> bEnabled{true};
    std::atomic<bool> bConnected{true};
    bool bConnectedAtUpdate = true;  // under the lock
    // Set by Update and by a connection change; it tells PollPad to begin a fresh accumulation at
    // the next new packet.
    std::atomic<bool> bRestart{false};
  };

  std::unique_ptr<OS::IPadBackend> pBackend;
  bool bPollThread;
  std::atomic<bool> bLoaded{false};
  std::atomic<bool> bStop{false};
  std::thread thread;
  std::mutex lock;  // the game-pad lock: records of all pads
  Pad pads[kPads];

  void ThreadMain(CXInput* pOwner)
  {
    SetThreadName("XInput");
    // Read once per thread, so a new refresh time waits for the next thread. The default of 5 ms
    // gives 200 passes per cycle; 2000 ms would give 0, which is raised to 1 because uPasses is a
    // divisor below.
    int32_t nInterval = s_nRefreshTime.load();
    uint32_t uPasses = nInterval > 0 ? uint32_t(1000 / nInterval) : 1000;
    if (uPasses == 0)
      uPasses = 1;
    // Disconnected pads are asked about in the first pass of each second.
    for (uint32_t uPass = 0; !bStop.load(); uPass = (uPass + 1) % uPasses) {
      pOwner->PollPass(uPass == 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(nInterval, 0)));
    }
  }
};

CXInput::CXInput(std::unique_ptr<OS::IPadBackend> pBackend, bool bPollThread) : m_pImpl(std::make_unique<Impl>())
{
  m_pImpl->pBackend = pBackend ? std::move(pBackend) : OS::CreateSystemPadBackend();
  m_pImpl->bPollThread = bPollThread;
}

CXInput::~CXInput()
{
  Stop();
}

void CXInput::Start()
{
  Impl& m = *m_pImpl;
  if (m.bLoaded.load() || !m.pBackend->Load())
    return;
  // Set before the thread exists: PollPad returns at once while this is false, and the first pass,
  // which asks all pads, would be lost.
  m.bLoaded = true;
  if (m.bPollThread) {
    m.bStop = false;
    m.thread = std::thread([this] {
      Debug::RunWorkerProtected([](void* p) { static_cast<CXInput*>(p)->m_pImpl->ThreadMain(static_cast<CXInput*>(p)); },
                                this);
    });
  }
}

void CXInput::Stop()
{
  Impl& m = *m_pImpl;
  if (m.thread.joinable()) {
    m.bStop = true;
    CR_PRINT(Debug::g_chDebug, "%s", "Waiting for the XBox 360 Controller refresh thread to end...");
    m.thread.join();
    m.bStop = false;
    CR_PRINT(Debug::g_chDebug, "%s", "XBox 360 Controller refresh thread closed!");
  }
  // Unloading follows the join, so the polling thread has left the back end by then. The exchange
  // lets a second Stop, such as the destructor's, skip the unload.
  if (m.bLoaded.exchange(false))
    m.pBackend->Unload();
}

uint32_t CXInput::GetPadCount()
{
  return m_pImpl->bLoaded.load() ? kPads : 0;
}

bool CXInput::IsConnected(uint32_t uPad)
{
  return m_pImpl->bLoaded.load() && uPad < kPads && m_pImpl->pads[uPad].bConnected.load();
}

void CXInput::SetEnabled(uint32_t uPad, bool bEnabled)
{
  if (uPad < kPads)
    m_pImpl->pads[uPad].bEnabled = bEnabled;
}

bool CXInput::IsEnabled(uint32_t uPad)
{
  return uPad < kPads && m_pImpl->pads[uPad].bEnabled.load();
}

void CXInput::SetVibration(uint32_t uPad, uint16_t uLeft, uint16_t uRight)
{
  if (s_nVibrationSetting.load() != 0 && m_pImpl->bLoaded.load() && uPad < kPads)
    m_pImpl->pBackend->SetVibration(uPad, uLeft, uRight);
}

void CXInput::PollPad(uint32_t uPad)
{
  Impl& m = *m_pImpl;
  if (!m.bLoaded.load() || uPad >= kPads || !m.pads[uPad].bEnabled.load())
    return;
  Impl::Pad& pad = m.pads[uPad];
  OS::PadState os;
  bool bConnected = m.pBackend->GetState(uPad, os);
  if (bConnected != pad.bConnected.load()) {
    pad.bConnected = bConnected;
    pad.bRestart = true;
  }
  if (!bConnected || os.uPacket == pad.uLastPacket)
    return;
  pad.uLastPacket = os.uPacket;
  XInputPadState s;
  s.uPacket = os.uPacket;
  s.uButtons = os.uButtons;
  s.uLeftTrigger = os.uLeftTrigger;
  s.uRightTrigger = os.uRightTrigger;
  s.nLeftX = os.nLeftX;
  s.nLeftY = os.nLeftY;
  s.nRightX = os.nRightX;
  s.nRightY = os.nRightY;
  std::lock_guard<std::mutex> guard(m.lock);
  if (pad.bRestart.exchange(false))
    pad.accumulated = XInputPadState();
  ApplyDeadZones(s);
  // Jitter inside the dead zones changes the packet number but not the filtered controls. raw then
  // keeps its old packet number, so Update sees no new packet.
  if (SameControls(s, pad.raw))
    return;
  pad.raw = s;
  Accumulate(pad.accumulated, s);
}

void CXInput::PollPass(bool bAllPads)
{
  for (uint32_t i = 0; i < kPads; ++i) {
    if (bAllPads || m_pImpl->pads[i].bConnected.load())
      PollPad(i);
  }
}

// Hands one frame's input to the game. If bit 0x1000 is pressed and then released between two
// calls, raw ends without it while accumulated still holds it, so IsButtonDown reports the press
// and IsButtonHeld does not.
bool CXInput::Update(uint32_t uPad)
{
  Impl& m = *m_pImpl;
  if (!m.bLoaded.load() || uPad >= kPads)
    return false;
  Impl::Pad& pad = m.pads[uPad];
  std::lock_guard<std::mutex> guard(m.lock);
  uint32_t uOldPacket = pad.latest.uPacket;
  bool bOldConnected = pad.bConnectedAtUpdate;
  // With the restart flag still set nothing changed since the last Update:
  // its accumulation was taken already.
  pad.current = pad.bRestart.load() ? pad.raw : pad.accumulated;
  pad.latest = pad.raw;
  // Marks the accumulation as taken. The polling side clears it at the next new packet; until then
  // a further Update copies raw instead.
  pad.bRestart = true;
  pad.bConnectedAtUpdate = pad.bConnected.load();
  return pad.latest.uPacket != uOldPacket || pad.bConnectedAtUpdate != bOldConnected;
}

const XInputPadState* CXInput::GetState(uint32_t uPad)
{
  if (!m_pImpl->bLoaded.load() || uPad >= kPads)
    return nullptr;
  // No lock is taken, as Update alone writes current. The pointer stays the same and its contents
  // change with the next Update.
  return &m_pImpl->pads[uPad].current;
}

const XInputPadState* CXInput::GetLatestState(uint32_t uPad)
{
  if (!m_pImpl->bLoaded.load() || uPad >= kPads)
    return nullptr;
  std::lock_guard<std::mutex> guard(m_pImpl->lock);
  Impl::Pad& pad = m_pImpl->pads[uPad];
  return pad.bConnectedAtUpdate ? &pad.latest : XInputDisconnected();
}

bool CXInput::IsButtonHeld(uint32_t uPad, uint16_t uMask)
{
  const XInputPadState* p = GetLatestState(uPad);
  return p && p != XInputDisconnected() && (p->uButtons & uMask) != 0;
}

bool CXInput::IsButtonDown(uint32_t uPad, uint16_t uMask)
{
  const XInputPadState* p = GetState(uPad);
  return p && (p->uButtons & uMask) != 0;
}

uint8_t CXInput::GetLatestLeftTrigger(uint32_t uPad)
{
  const XInputPadState* p = GetLatestState(uPad);
  return p && p != XInputDisconnected() ? p->uLeftTrigger : 0;
}

uint8_t CXInput::GetLeftTrigger(uint32_t uPad)
{
  const XInputPadState* p = GetState(uPad);
  return p ? p->uLeftTrigger : 0;
}

uint8_t CXInput::GetLatestRightTrigger(uint32_t uPad)
{
  const XInputPadState* p = GetLatestState(uPad);
  return p && p != XInputDisconnected() ? p->uRightTrigger : 0;
}

uint8_t CXInput::GetRightTrigger(uint32_t uPad)
{
  const XInputPadState* p = GetState(uPad);
  return p ? p->uRightTrigger : 0;
}

Point CXInput::GetLatestLeftStick(uint32_t uPad)
{
  // The two checks differ in age: IsConnected gives the polling side's present view, the marker
  // the one at the last Update. A pad plugged in since then passes the first and still yields (0,
  // 0).
  if (!IsConnected(uPad))
    return Point(0, 0);
  const XInputPadState* p = GetLatestState(uPad);
  return p != XInputDisconnected() ? Point(p->nLeftX, p->nLeftY) : Point(0, 0);
}

Point CXInput::GetLeftStick(uint32_t uPad)
{
  if (!IsConnected(uPad))
    return Point(0, 0);
  const XInputPadState* p = GetState(uPad);
  return Point(p->nLeftX, p->nLeftY);
}

Point CXInput::GetLatestRightStick(uint32_t uPad)
{
  if (!IsConnected(uPad))
    return Point(0, 0);
  const XInputPadState* p = GetLatestState(uPad);
  return p != XInputDisconnected() ? Point(p->nRightX, p->nRightY) : Point(0, 0);
}

Point CXInput::GetRightStick(uint32_t uPad)
{
  if (!IsConnected(uPad))
    return Point(0, 0);
  const XInputPadState* p = GetState(uPad);
  return Point(p->nRightX, p->nRightY);
}

void CreateXInput()
{
  // A setting of 0 leaves an already installed service in place.
  if (s_nXInputSetting.load() == 0)
    return;
  RCPtr<IXInput> pNew(new CXInput());
  RCPtr<IXInput> pOld;
  {
    std::lock_guard<std::mutex> guard(s_ServiceLock);
    if (!s_pService)
      s_pService = new RCPtr<IXInput>();
    pOld = *s_pService;
    *s_pService = pNew;
  }
  // Stopped outside s_ServiceLock, since Stop waits for a thread, and before the new service
  // starts, so the two do not poll side by side.
  if (pOld)
    pOld->Stop();
  Debug::SetStopVibrationHook(&StopAllVibration);
  pNew->Start();
}

RCPtr<IXInput> GetXInput()
{
  std::lock_guard<std::mutex> guard(s_ServiceLock);
  return s_pService ? *s_pService : RCPtr<IXInput>();
}

void ReleaseXInput()
{
  // Declared outside the locked block, so if this is the last reference, the service is destroyed
  // after the lock is free.
  RCPtr<IXInput> pOld;
  {
    std::lock_guard<std::mutex> guard(s_ServiceLock);
    if (s_pService)
      pOld = std::move(*s_pService);
  }
  if (pOld)
    pOld->Stop();
}

void SetXInput(RCPtr<IXInput> pService)
{
  RCPtr<IXInput> pOld;
  {
    std::lock_guard<std::mutex> guard(s_ServiceLock);
    if (!s_pService)
      s_pService = new RCPtr<IXInput>();
    pOld = *s_pService;
    *s_pService = pService;
  }
  // Installing the service that is already there must not stop it. A new one is not started here;
  // that is left to the caller.
  if (pOld && pOld != pService)
    pOld->Stop();
}

void SetXInputSetting(int32_t nValue) { s_nXInputSetting = nValue; }
void SetVibrationSetting(int32_t nValue) { s_nVibrationSetting = nValue; }
void SetXInputRefreshTime(int32_t nMs) { s_nRefreshTime = nMs; }
int32_t GetXInputSetting() { return s_nXInputSetting.load(); }
int32_t GetVibrationSetting() { return s_nVibrationSetting.load(); }
int32_t GetXInputRefreshTime() { return s_nRefreshTime.load(); }

} // namespace Corvel
