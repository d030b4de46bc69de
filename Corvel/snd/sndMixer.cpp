// The mixer: commands, voices, groups and the output.
#include "Corvel/snd/sndMixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "Corvel/snd/sndMovieStream.h"
#include "Corvel/snd/sndStream.h"

namespace Corvel {

namespace {

// Control calls are packed into Command values and queued; the audio side pops them in order and
// Apply turns them into mixer state, so neither side takes a lock. A voice only borrows its
// stream: Detach lets go of it by setting m_bRetired. The serial given to StartVoice comes back
// through m_auFinished once that voice has played out. TargetGains derives the levels from a
// voice's settings and the listener, both at a start and while mixing.
constexpr size_t kCommandCapacity = 8192;

} // namespace

CSoundMixer::CSoundMixer(int nOutChannels)
    : m_nOutChannels(std::clamp(nOutChannels, 1, 8)), m_Commands(kCommandCapacity),
      m_Bus(size_t(kGroupCount) * 2 * kMaxBlock, 0.0f), m_Reverb(kRate), m_Compressor(kRate)
{
  // Before C++20 a default-constructed atomic holds no defined value, so each needs a store.
  // Relaxed order is enough while no other thread can see the mixer.
  for (std::atomic<uint32_t>& uFinished : m_auFinished)
    uFinished.store(0, std::memory_order_relaxed);
}

CSoundMixer::~CSoundMixer() = default;

bool CSoundMixer::Send(const Command& command)
{
  // The audio side drains the queue every block; a full queue means it has
  // stalled, and a short wait lets it catch up before the command is dropped.
  for (int nTry = 0; nTry < 100; ++nTry) {
    if (m_Commands.Push(command))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The caller has been held for at least 100 ms by now, and nothing was queued.
  return false;
}

// When this returns false the mixer has not seen pStream, so it will not set m_bRetired on it.
bool CSoundMixer::StartVoice(int nChannel, SoundStream* pStream, uint32_t uSerial, const VoiceStart& start)
{
  Command command;
  command.op = Op::Start;
  command.nChannel = nChannel;
  command.uSerial = uSerial;
  command.pObject = pStream;
  command.start = start;
  return Send(command);
}

bool CSoundMixer::SendValues(Op op, int nChannel, std::initializer_list<float> values, void* pObject)
{
  Command command;
  command.op = op;
  command.nChannel = nChannel;
  command.pObject = pObject;
  // At most six values fit; those not given stay 0 from the Command defaults.
  std::copy(values.begin(), values.begin() + std::min<size_t>(values.size(), 6), command.af);
  return Send(command);
}

bool CSoundMixer::StopVoice(int nChannel)
{
  return SendValues(Op::Stop, nChannel, {});
}

bool CSoundMixer::SetVolume(int nChannel, float fVolume)
{
  return SendValues(Op::Volume, nChannel, {fVolume});
}

bool CSoundMixer::SetPaused(int nChannel, bool bPaused)
{
  return SendValues(Op::Pause, nChannel, {bPaused ? 1.0f : 0.0f});
}

bool CSoundMixer::SetPosition(int nChannel, const float* pPos)
{
  return SendValues(Op::Position, nChannel, {pPos[0], pPos[1], pPos[2]});
}

bool CSoundMixer::SetListener(const float* pPos, const float* pForward)
{
  return SendValues(Op::Listener, 0, {pPos[0], pPos[1], pPos[2], pForward[0], pForward[1], pForward[2]});
}

bool CSoundMixer::SetMaster(float fVolume, bool bMute)
{
  return SendValues(Op::Master, 0, {fVolume, bMute ? 1.0f : 0.0f});
}

bool CSoundMixer::SetRolloff(float fRolloff)
{
  return SendValues(Op::Rolloff, 0, {fRolloff});
}

bool CSoundMixer::SetReverbParam(int nIndex, float fValue)
{
  // The parameter index travels in the command's nChannel, and Apply hands it to the reverb from
  // there.
  return SendValues(Op::Reverb, nIndex, {fValue});
}

bool CSoundMixer::SetCompressor(const float* pParams)
{
  return SendValues(Op::Compressor, 0, {pParams[0], pParams[1], pParams[2], pParams[3]});
}

bool CSoundMixer::AddMovie(CMovieStream* pStream)
{
  return SendValues(Op::Movie, 0, {}, pStream);
}

uint32_t CSoundMixer::GetFinishedSerial(int nChannel) const
{
  // The acquire pairs with the release store in Detach. nChannel must be from 0 to kMaxVoices - 1.
  return m_auFinished[nChannel].load(std::memory_order_acquire);
}

void CSoundMixer::Detach(Voice& voice, int nChannel, bool bFinished)
{
  if (!voice.pStream)
    return;
  if (bFinished)
    m_auFinished[nChannel].store(voice.uSerial, std::memory_order_release);
  // This has to be the mixer's last access to the stream, because the flag tells other threads
  // that it has let go.
  voice.pStream->m_bRetired.store(true, std::memory_order_release);
  voice.pStream = nullptr;
}

void CSoundMixer::ApplyVoice(const Command& command)
{
  Voice& voice = m_Voices[command.nChannel];
  switch (command.op) {
  case Op::Start:
    // A stream replaced by a new start is retired without its serial being reported, since it did
    // not play to its end.
    Detach(voice, command.nChannel, false);
    voice.pStream = static_cast<SoundStream*>(command.pObject);
    voice.uSerial = command.uSerial;
    voice.settings = command.start;
    // Sets the gains straight to their targets; otherwise the first block would fade from the
    // levels of the channel's previous voice.
    TargetGains(voice, voice.pStream->GetRing().GetChannels(), voice.afGain);
    break;
  case Op::Stop:
    Detach(voice, command.nChannel, false);
    break;
  case Op::Volume:
    // Only the setting changes here; afGain keeps the old level, so the next mixed block ramps to
    // the new one.
    voice.settings.fVolume = command.af[0];
    break;
  case Op::Pause:
    voice.settings.bPaused = command.af[0] != 0.0f;
    break;
  default:
    std::copy(command.af, command.af + 3, voice.settings.afPos);
    break;
  }
}

void CSoundMixer::Apply(const Command& command)
{
  switch (command.op) {
  case Op::Listener:
    std::copy(command.af, command.af + 3, m_afListener);
    std::copy(command.af + 3, command.af + 6, m_afForward);
    break;
  case Op::Master:
    m_fMaster = command.af[0];
    m_bMute = command.af[1] != 0.0f;
    break;
  case Op::Rolloff:
    m_fRolloff = command.af[0];
    break;
  case Op::Reverb:
    m_Reverb.SetParam(command.nChannel, command.af[0]);
    break;
  case Op::Compressor:
    m_Compressor.SetParams(command.af);
    break;
  case Op::Movie: {
    auto* pMovie = static_cast<CMovieStream*>(command.pObject);
    // With all slots taken the stream is marked detached at once, as it will not be read.
    CMovieStream** ppSlot = std::find(std::begin(m_apMovies), std::end(m_apMovies), nullptr);
    if (ppSlot != std::end(m_apMovies))
      *ppSlot = pMovie;
    else
      pMovie->m_bDetached.store(true, std::memory_order_release);
    break;
  }
  default:
    if (command.nChannel >= 0 && command.nChannel < kMaxVoices)
      ApplyVoice(command);
  }
}

// Per source side and output side: the voice volume, for 3D voices with the
// distance attenuation and a constant-power pan along the listener's right.
void CSoundMixer::TargetGains(const Voice& voice, int nSourceChannels, float (*pGains)[2]) const
{
  const VoiceStart& s = voice.settings;
  bool bStereo = nSourceChannels > 1;
  if (!s.b3D) {
    // A mono sound reaches both front sides at the full volume.
    pGains[0][0] = s.fVolume;
    pGains[0][1] = bStereo ? 0.0f : s.fVolume;
    pGains[1][0] = 0.0f;
    pGains[1][1] = bStereo ? s.fVolume : 0.0f;
    return;
  }
  float d[3] = {s.afPos[0] - m_afListener[0], s.afPos[1] - m_afListener[1], s.afPos[2] - m_afListener[2]};
  float fDistance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The floor keeps the divisor below above zero even when the minimum distance is 0.
  float fMin = std::max(s.fMinDistance, 0.01f);
  // Full level up to the minimum distance, silence from the maximum on. With minimum 1, rolloff 1
  // and distance 4 the gain is 1 / (1 + 3) = 0.25.
  float fGain = fDistance <= fMin ? 1.0f
                : fDistance >= s.fMaxDistance ? 0.0f
                                              : fMin / (fMin + std::max(m_fRolloff, 0.0f) * (fDistance - fMin));
  // Both sides of a stereo source get the same pan gains and are summed, so each is halved to keep
  // the level of a mono sound.
  fGain *= s.fVolume * (bStereo ? 0.5f : 1.0f);
  float fLeft = fGain, fRight = fGain;
  // With a single output channel both sides keep the full gain, and RenderBlock's average of the
  // two restores it.
  if (m_nOutChannels > 1) {
    // right = up x forward, with up = (0, 1, 0)
    float fPan = fDistance > 1e-4f ? (d[0] * m_afForward[2] - d[2] * m_afForward[0]) / fDistance : 0.0f;
    // Maps the pan from -1..1 to an angle of 0 to 90 degrees, where the squares of cosine and sine
    // add up to 1. A centred sound gets about 0.707 on each side, one fully to the right gets 0
    // and 1.
    float fAngle = (std::clamp(fPan, -1.0f, 1.0f) + 1.0f) * 0.78539816f;
    fLeft *= std::cos(fAngle);
    fRight *= std::sin(fAngle);
  }
  pGains[0][0] = pGains[1][0] = fLeft;
  pGains[0][1] = pGains[1][1] = fRight;
  if (!bStereo)
    pGains[1][0] = pGains[1][1] = 0.0f;
}

} // namespace Corvel
