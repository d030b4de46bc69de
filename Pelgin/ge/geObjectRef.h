// References to game objects in persist streams. Game objects are not
// persistent objects of the stream: they are numbered in the stream's second
// numbering (AddObject, FindObjectIndex, GetObjectAt) under their address, so
// an object is stored in full where it is first met and by number afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crError.h"
#include "Corvel/core/crPersist.h"

namespace Pelgin {

class GameObject;

constexpr uint32_t kObjectRefNone = Corvel::MakePersistTag("inva");
constexpr uint32_t kObjectRefIndex = Corvel::MakePersistTag("esct");
constexpr uint32_t kObjectRefRecord = Corvel::MakePersistTag("gobj");

// Collects the records that ReadObjectRef makes on this thread while it
// lives (the innermost scope when they nest), so that a reader owning what
// it reads can settle every record it made: stored, or destroyed when the
// read fails. A record whose own read fails stays in the scope for that.
class ObjectReadScope
{
public:
  ObjectReadScope();
  ~ObjectReadScope();
  ObjectReadScope(const ObjectReadScope&) = delete;
  ObjectReadScope& operator=(const ObjectReadScope&) = delete;

  const std::vector<GameObject*>& GetCreated() const { return m_Created; }
  // The innermost scope of this thread, or null.
  static ObjectReadScope* Current();
  void Note(GameObject* pObject) { m_Created.push_back(pObject); }

private:
  std::vector<GameObject*> m_Created;
  ObjectReadScope* m_pOuter;
};

// Writes 'inva' for none, 'esct' and the u32 number of an object the stream
// already carries, or 'gobj' and the object's record. Reading takes a record
// from the object pool for 'gobj'; 'esct' past the numbered objects gives
// none; any other tag fails as "File is corrupt". A record whose read fails
// is destroyed, unless a read scope collects it.
Corvel::ErrorCategory ReadObjectRef(Corvel::IPersistStream* pStream, GameObject*& pObject);
// The game object the stream numbers uIndex (reading); null past the
// numbered objects. A damaged save can number another kind of persisted
// object there: that fails as "File is corrupt". Every reader of an
// object's number goes through here.
Corvel::ErrorCategory GetStreamObject(Corvel::IPersistStream* pStream, uint32_t uIndex, GameObject*& pObject);
// A count, then each object as a reference; reading replaces the vector.
Corvel::ErrorCategory PersistObjectVector(Corvel::IPersistStream* pStream, std::vector<GameObject*>& objects);
// A read stream made with flag bit 0 carries the objects' handles.
bool StreamCarriesHandles(Corvel::IPersistStream* pStream);
// The key under which the stream numbers an object (never dereferenced).
Corvel::IPersistent* ObjectKey(GameObject* pObject);

} // namespace Pelgin
