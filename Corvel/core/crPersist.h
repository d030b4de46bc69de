// Object persistence: persistable objects visit their fields in a fixed order
// and hand each to a persist stream, which writes them (CStreamPSWrite) or
// overwrites them with what it reads (CStreamPSRead). Object references are
// written once and later as back references; reading creates objects from
// their four-character tags through the class factory.
//
// Format: every value is its little-endian bytes, no header, padding or type
// marks. A reference is the tag 'inva' (null), 'esca' and a number (an object
// already met on this stream), or the object's own tag and its data. Objects
// are numbered in the order they are first met, before their own Persist runs.
//
// Streams are not shared: one thread drives a stream from start to end. The
// class factory is written only by static initialisers and is read-only later. Every operation that
// returns an error category returns null on success; the first error ends a
// Persist chain.
#pragma once

#include <cstdint>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/fs/fsStream.h"

namespace Corvel {

namespace Err {
extern const char PersistError[];  // "Persist Error"
} // namespace Err

// A four-character tag, first character in the most significant byte.
constexpr uint32_t MakePersistTag(const char (&text)[5])
{
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
         uint32_t(uint8_t(text[3]));
}

// Reserved by the format; never the tag of a class.
constexpr uint32_t PersistTagNull = MakePersistTag("inva");
constexpr uint32_t PersistTagBackRef = MakePersistTag("esca");

class IPersistStream;

class IPersistent
{
public:
  // Visits the fields in a fixed order; the same code reads and writes.
  virtual ErrorCategory Persist(IPersistStream* pStream) = 0;
  virtual uint32_t GetTag() const = 0;
  virtual ~IPersistent() = default;
};

class IPersistStream : public virtual IRefCounted
{
public:
  // The referenced object (written, or created and read; null allowed).
  virtual ErrorCategory PersistObject(IPersistent*& pObject) = 0;
  virtual ErrorCategory PersistFloat(float& f) = 0;
  virtual ErrorCategory PersistInt(int32_t& n) = 0;
  virtual ErrorCategory PersistShort(int16_t& n) = 0;
  virtual ErrorCategory PersistChar(int8_t& n) = 0;
  virtual ErrorCategory PersistUInt(uint32_t& u) = 0;
  virtual ErrorCategory PersistUShort(uint16_t& u) = 0;
  virtual ErrorCategory PersistUChar(uint8_t& u) = 0;
  // One byte 0 or 1 written; any nonzero byte reads as true.
  virtual ErrorCategory PersistBool(bool& b) = 0;
  // The bytes themselves, nothing before or after them.
  virtual ErrorCategory PersistBytes(void* p, uint32_t uSize) = 0;
  // Marks a section; moves no byte.
  virtual ErrorCategory Checkpoint(const char* pName) = 0;
  // Writing: the number given by AddObject, -1 when never added. Reading: 0.
  virtual int32_t FindObjectIndex(IPersistent* pObject) = 0;
  // Reading: the object added under that number, null when out of range.
  virtual IPersistent* GetObjectAt(uint32_t uIndex) = 0;
  // A second numbering that callers manage themselves.
  virtual void AddObject(IPersistent* pObject) = 0;
  virtual int IsWriting() = 0;
};

// Allocates a default object of one persistable class.
using PersistCreator = IPersistent* (*)();

class IPersistFactory
{
public:
  // Replaces any creator registered under the tag before.
  virtual void Register(uint32_t uTag, PersistCreator pCreator) = 0;
  // A new object, or null for an unknown or reserved tag.
  virtual IPersistent* Create(uint32_t uTag) = 0;
  virtual ~IPersistFactory() = default;
};

class CPersistFactory : public IPersistFactory
{
public:
  CPersistFactory();
  void Register(uint32_t uTag, PersistCreator pCreator) override;
  IPersistent* Create(uint32_t uTag) override;

  // The process-wide factory, built on first use and never destroyed.
  static CPersistFactory* Instance();

private:
  std::map<uint32_t, PersistCreator> m_Creators;
};

// Registers class T during static initialisation:
//   static Corvel::PersistRegistration<CMyClass> s_reg;
template <class T>
struct PersistRegistration
{
  PersistRegistration()
  {
    T temp;
    CPersistFactory::Instance()->Register(temp.GetTag(), &Create);
  }
  static IPersistent* Create() { return new (std::nothrow) T(); }
};

class CStreamPSWrite : public IPersistStream, public virtual CFSRefCounted
{
public:
  explicit CStreamPSWrite(RCPtr<IWriteStream> stream) : m_pStream(stream) {}

  ErrorCategory PersistObject(IPersistent*& pObject) override;
  ErrorCategory PersistFloat(float& f) override { return Put(&f, 4); }
  ErrorCategory PersistInt(int32_t& n) override { return Put(&n, 4); }
  ErrorCategory PersistShort(int16_t& n) override { return Put(&n, 2); }
  ErrorCategory PersistChar(int8_t& n) override { return Put(&n, 1); }
  ErrorCategory PersistUInt(uint32_t& u) override { return Put(&u, 4); }
  ErrorCategory PersistUShort(uint16_t& u) override { return Put(&u, 2); }
  ErrorCategory PersistUChar(uint8_t& u) override { return Put(&u, 1); }
  ErrorCategory PersistBool(bool& b) override;
  ErrorCategory PersistBytes(void* p, uint32_t uSize) override { return Put(p, uSize); }
  ErrorCategory Checkpoint(const char*) override { return nullptr; }
  int32_t FindObjectIndex(IPersistent* pObject) override;
  IPersistent* GetObjectAt(uint32_t) override { return nullptr; }
  void AddObject(IPersistent* pObject) override;
  int IsWriting() override { return 1; }

private:
  ErrorCategory Put(const void* p, uint32_t uSize) { return m_pStream->Write(p, uSize); }

  RCPtr<IWriteStream> m_pStream;
  std::unordered_map<const IPersistent*, uint32_t> m_RefNumbers;
  std::unordered_map<const IPersistent*, uint32_t> m_AddedNumbers;
};

class CStreamPSRead : public IPersistStream, public virtual CFSRefCounted
{
public:
  CStreamPSRead(RCPtr<IReadStream> stream, uint8_t uFlag);

  ErrorCategory PersistObject(IPersistent*& pObject) override;
  ErrorCategory PersistFloat(float& f) override { return Get(&f, 4); }
  ErrorCategory PersistInt(int32_t& n) override { return Get(&n, 4); }
  ErrorCategory PersistShort(int16_t& n) override { return Get(&n, 2); }
  ErrorCategory PersistChar(int8_t& n) override { return Get(&n, 1); }
  ErrorCategory PersistUInt(uint32_t& u) override { return Get(&u, 4); }
  ErrorCategory PersistUShort(uint16_t& u) override { return Get(&u, 2); }
  ErrorCategory PersistUChar(uint8_t& u) override { return Get(&u, 1); }
  ErrorCategory PersistBool(bool& b) override;
  ErrorCategory PersistBytes(void* p, uint32_t uSize) override { return Get(p, uSize); }
  ErrorCategory Checkpoint(const char*) override { return nullptr; }
  int32_t FindObjectIndex(IPersistent*) override { return 0; }
  IPersistent* GetObjectAt(uint32_t uIndex) override;
  void AddObject(IPersistent* pObject) override { m_Added.push_back(pObject); }
  int IsWriting() override { return 0; }

  uint8_t GetFlag() const { return m_uFlag; }
  // How many objects the stream has made so far, and each of them.
  uint32_t GetMadeCount() const { return uint32_t(m_Refs.size()); }
  IPersistent* GetMadeAt(uint32_t uIndex) const { return m_Refs[uIndex]; }
  // Only these classes are made from now on; another tag fails as a
  // persist error before anything is made. Empty: every class.
  void LimitClasses(std::vector<uint32_t> tags) { m_AllowedTags = std::move(tags); }

private:
  ErrorCategory Get(void* p, uint32_t uSize) { return m_pStream->Read(p, uSize); }

  RCPtr<IReadStream> m_pStream;
  std::vector<IPersistent*> m_Refs;   // not owned; index = number
  std::vector<IPersistent*> m_Added;  // not owned
  std::vector<uint32_t> m_AllowedTags;
  uint8_t m_uFlag;
};

// Reads a reference for a caller that will own what it gets: bNew tells
// whether the stream made the object in this call (a back reference or null
// is not new, and its object has another owner). The object comes back even
// when its read failed, so that the caller can delete a new one.
ErrorCategory ReadOwnedObject(IPersistStream* pStream, IPersistent*& pObject, bool& bNew);

// Persist streams over a block: at offset 0 for reading or writing. out is
// null when memory runs out.
void CreatePersistWriter(RCPtr<IPersistStream>& out, RCPtr<IBlock> block);
void CreatePersistReader(RCPtr<IPersistStream>& out, RCPtr<IBlock> block, uint8_t uFlag = 0);

} // namespace Corvel
