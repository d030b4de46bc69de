// Memory statistics of game objects: objects and extension records per class,
// and the members by which an extension record differs from the default.
#include "Pelgin/ge/geGameObject.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectStats.h"
#include "Pelgin/ge/geWorld.h"

namespace Pelgin {

namespace {

// Produces two independent diagnostics. GatherGameObjectStats sends one ClassCounter through three
// object walks of the realm map; each visit adds to the same gather, and the text is formatted
// only after the walks end. CompareExWithDefault carries one ExComparer through the helper
// functions, which test an extension record against the default one. The comparer prints each
// difference as it is found and remembers that there was one, so a comparison runs to its end
// instead of stopping at the first mismatch.
class ClassCounter : public IMapEnum
{
public:
  int32_t Visit(GameObject* pObject) override
  {
    // An object without a class is counted under a default-constructed name instead of being
    // skipped, so it still appears in the totals.
    m_Gather.Count(pObject->m_pClass ? pObject->m_pClass->m_Name : Corvel::StrID(), pObject->OwnsEx());
    return kContinue;
  }

  std::string Report() const { return m_Gather.Format(); }

private:
  GameObjectStatsGather m_Gather;
};

class ExComparer
{
public:
  void Check(bool bDifferent, const char* pName)
  {
    if (!bDifferent)
      return;
    // The flag is set here and not cleared by later equal members, so one difference anywhere
    // decides the final answer.
    m_bDifferent = true;
    CR_PRINT(Corvel::g_chDebug, "\t%s member is different", pName);
  }

  void CheckChannel(const AnimState& a, const AnimState& b, const std::string& prefix)
  {
    // All comparisons are evaluated while the table is built. A field of AnimState without a row
    // here goes unreported, so a new field needs its own row.
    const std::pair<bool, const char*> fields[] = {
        {a.state != b.state, "state"},         {a.flags != b.flags, "flags"},
        {a.start != b.start, "start"},         {a.speed[0] != b.speed[0], "speed[0]"},
        {a.speed[1] != b.speed[1], "speed[1]"}, {a.tSpeed[0] != b.tSpeed[0], "tSpeed[0]"},
        {a.tSpeed[1] != b.tSpeed[1], "tSpeed[1]"}, {a.weight[0] != b.weight[0], "weight[0]"},
        {a.weight[1] != b.weight[1], "weight[1]"}, {a.tWeight[0] != b.tWeight[0], "tWeight[0]"},
        {a.tWeight[1] != b.tWeight[1], "tWeight[1]"}};
    // The prefix tells channels apart in the output: "m_pChannels[2]" with "speed[0]" prints as
    // "m_pChannels[2].speed[0]". The joined string is a temporary that lives until Check returns,
    // which is long enough for its c_str().
    for (const auto& [bDifferent, pField] : fields)
      Check(bDifferent, (prefix + "." + pField).c_str());
  }

  bool IsDifferent() const { return m_bDifferent; }

private:
  bool m_bDifferent = false;
};

// Compares the stored numbers, not the rotation they describe: the same axis with angles a full
// turn apart counts as different.
bool operator!=(const Corvel::Orientation& a, const Corvel::Orientation& b)
{
  return a.x != b.x || a.y != b.y || a.z != b.z || a.angle != b.angle;
}

void CompareTimes(ExComparer& c, const GameObjectEx& a, const GameObjectEx& d)
{
  c.Check(a.m_timePos != d.m_timePos, "m_timePos");
  c.Check(a.m_timeAngle != d.m_timeAngle, "m_timeAngle");
  c.Check(a.m_timeAxis != d.m_timeAxis, "m_timeAxis");
  c.Check(a.m_timeColorModifier != d.m_timeColorModifier, "m_timeColorModifier");
  c.Check(a.m_timeOpacity != d.m_timeOpacity, "m_timeOpacity");
  c.Check(a.m_timePosDelta != d.m_timePosDelta, "m_timePosDelta");
  c.Check(a.m_timeAngleDelta != d.m_timeAngleDelta, "m_timeAngleDelta");
  c.Check(a.m_timeAxisDelta != d.m_timeAxisDelta, "m_timeAxisDelta");
  c.Check(a.m_timeColorModifierDelta != d.m_timeColorModifierDelta, "m_timeColorModifierDelta");
  c.Check(a.m_timeOpacityDelta != d.m_timeOpacityDelta, "m_timeOpacityDelta");
}

void CompareChannels(ExComparer& c, const GameObjectEx& a, const GameObjectEx& d)
{
  c.CheckChannel(a.m_BaseChannel, d.m_BaseChannel, "m_BaseChannel");
  // Compares the array addresses, so a record with its own channel array is reported even when the
  // contents equal the default's.
  c.Check(a.m_pChannels != d.m_pChannels, "m_pChannels");
  // The elements can be compared only when both arrays exist. If just one is null, the pointer
  // check above has already recorded the difference.
  if (a.m_pChannels && d.m_pChannels)
    for (int i = 0; i < kAnimChannels; ++i)
      c.CheckChannel(a.m_pChannels[i], d.m_pChannels[i], "m_pChannels[" + std::to_string(i) + "]");
}

} // namespace

std::string GatherGameObjectStats()
{
  ClassCounter counter;
  // Without a realm map the walks are skipped and the report of an empty gather is returned.
  if (IMap* pMap = GetRealmMap()) {
    pMap->EnumAllObjects(counter);
    pMap->EnumOutsideObjects(counter);
    pMap->EnumUnplacedObjects(counter);
  }
  return counter.Report();
}

bool CompareExWithDefault(const GameObjectEx& a)
{
  // The default record is dereferenced without a test, so it must exist before this is called.
  const GameObjectEx& d = *GetDefaultEx();
  ExComparer c;
  // For the raw pointer members this is an identity test: two separate records with equal contents
  // still differ.
  c.Check(a.m_pSoundState != d.m_pSoundState, "m_pSoundState");
  c.Check(a.m_pPath != d.m_pPath, "m_pPath");
  c.Check(a.m_idMisc != d.m_idMisc, "m_idMisc");
  c.Check(a.m_tBorn != d.m_tBorn, "m_tBorn");
  c.Check(a.m_tBornAnim != d.m_tBornAnim, "m_tBornAnim");
  c.Check(a.m_attaches != d.m_attaches, "m_attaches");
  c.Check(a.m_pParent != d.m_pParent, "m_pParent");
  c.Check(a.m_idxAttachSpot != d.m_idxAttachSpot, "m_idxAttachSpot");
  c.Check(a.m_ptPrevPos != d.m_ptPrevPos, "m_ptPrevPos");
  c.Check(a.m_PrevOrientation != d.m_PrevOrientation, "m_PrevOrientation");
  CompareTimes(c, a, d);
  c.Check(a.m_color != d.m_color, "m_color");
  c.Check(a.m_siModulation != d.m_siModulation, "m_siModulation");
  c.Check(a.m_animSpeedModifier != d.m_animSpeedModifier, "m_animSpeedModifier");
  c.Check(a.m_idMaterial != d.m_idMaterial, "m_idMaterial");
  c.Check(a.m_pShapeshifterEntity != d.m_pShapeshifterEntity, "m_pShapeshifterEntity");
  c.Check(a.m_cacheOrientationTime != d.m_cacheOrientationTime, "m_cacheOrientationTime");
  c.Check(a.m_cachedAttachOrient != d.m_cachedAttachOrient, "m_cachedAttachOrient");
  CompareChannels(c, a, d);
  c.Check(a.m_ChannelMask != d.m_ChannelMask, "m_ChannelMask");
  c.Check(a.m_cookie != d.m_cookie, "m_cookie");
  c.Check(a.m_pLookatData != d.m_pLookatData, "m_pLookatData");
  c.Check(a.m_WorldScalePercent != d.m_WorldScalePercent, "m_WorldScalePercent");
  c.Check(a.m_pTweakVisualData != d.m_pTweakVisualData, "m_pTweakVisualData");
  return c.IsDifferent();
}

} // namespace Pelgin
