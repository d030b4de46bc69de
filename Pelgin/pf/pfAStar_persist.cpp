// The A* pathfinder in save games ('ptfr'): its realm, a null tester (the
// tester is never saved) and its live paths.
#include "Pelgin/pf/pfAStar.h"

#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geRealm.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::IPersistStream;

const Corvel::PersistRegistration<AStarPathfinder> s_Registration;

ErrorCategory Corrupt(const char* pWhat)
{
  return Corvel::SetError(Err::FileCorrupt, "pathfinder: %s", pWhat);
}

// A reference read for a part someone else owns: a new object made by this
// read has no owner and is dropped.
ErrorCategory ReadForeignRef(IPersistStream* s, Corvel::IPersistent*& pObject)
{
  bool bNew = false;
  ErrorCategory err = Corvel::ReadOwnedObject(s, pObject, bNew);
  if (bNew) {
    delete pObject;
    pObject = nullptr;
  }
  return err;
}

} // namespace

ErrorCategory AStarPathfinder::Persist(IPersistStream* pStream)
{
  pStream->Checkpoint("AStarPathfinder");
  bool bWriting = pStream->IsWriting() != 0;
  Corvel::IPersistent* pObject = m_pRealm;
  if (ErrorCategory err = bWriting ? pStream->PersistObject(pObject) : ReadForeignRef(pStream, pObject))
    return err;
  if (!bWriting) {
    m_pRealm = dynamic_cast<Realm*>(pObject);
    if (pObject && !m_pRealm)
      return Corrupt("the realm reference names another kind of object");
  }
  Corvel::IPersistent* pTester = nullptr;
  if (ErrorCategory err = bWriting ? pStream->PersistObject(pTester) : ReadForeignRef(pStream, pTester))
    return err;
  if (!bWriting) {
    m_pTester = nullptr;
    Reinit();
  }
  // The paths of units already taken out of the world stay behind: their
  // objects are not saved, and a path would bring its owner along.
  auto bSaved = [](const CPath* pPath) { return !(pPath->GetOwner() && pPath->GetOwner()->IsDone()); };
  int32_t nCount = 0;
  if (bWriting)
    for (CPath* pPath = m_Live.First(); pPath; pPath = LivePaths::Next(pPath))
      nCount += bSaved(pPath);
  if (ErrorCategory err = pStream->PersistInt(nCount))
    return err;
  if (bWriting) {
    for (CPath* pPath = m_Live.First(); pPath; pPath = LivePaths::Next(pPath)) {
      Corvel::IPersistent* pRef = pPath;
      if (!bSaved(pPath))
        continue;
      if (ErrorCategory err = pStream->PersistObject(pRef))
        return err;
    }
    return nullptr;
  }
  if (nCount < 0)
    return Corrupt("live path count out of range");
  // Reads one reference at a time: a count larger than the stream ends in a
  // read error, never in a large allocation. A path met here first waits on
  // the list for the object that owns it; one that no owner takes is
  // deleted with the pathfinder.
  for (int32_t i = 0; i < nCount; ++i) {
    Corvel::IPersistent* pRef = nullptr;
    bool bNew = false;
    ErrorCategory err = Corvel::ReadOwnedObject(pStream, pRef, bNew);
    CPath* pPath = dynamic_cast<CPath*>(pRef);
    if (pPath)
      pPath->AttachTo(this, &m_Live);
    else if (bNew)
      delete pRef;
    if (err)
      return err;
    if (pRef && !pPath)
      return Corrupt("a live path of another kind");
  }
  return nullptr;
}

} // namespace Pelgin
