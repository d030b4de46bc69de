// The XML reader. expat parses a file loaded whole into memory, and the
// caller's reader sees every element at two moments: after its opening tag
// (attributes known, no text yet) and after its closing tag (text known).
// An element lives only between those two calls, so the reader keeps copies
// of anything it wants later. Attribute names are string IDs compared as
// pointers. Parser, elements and reader all belong to the thread in Parse.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"

namespace Corvel {

class IBlock;
class IXmlReader;

namespace Err {
extern const char XmlInvalidPointer[];  // "XML Invalid Pointer"
extern const char XmlStackError[];      // "XML Stack Error"
extern const char XmlError[];           // "XML Error"
extern const char XmlNoElements[];      // "XML No Elements"
extern const char XmlTagMismatch[];     // "XML Tag Mismatch"
} // namespace Err

class IXmlParser : public virtual IRefCounted
{
public:
  // Parses the whole block. Returns the first error of a reader callback
  // unchanged, or the category of a malformed document.
  virtual ErrorCategory Parse(RCPtr<IBlock> block, IXmlReader* pReader) = 0;
  // Expat's message for the last error, or null.
  virtual const char* GetErrorString() = 0;
  // Position of the last expat error; -1 after success.
  virtual int32_t GetErrorLine() = 0;
  virtual int32_t GetErrorColumn() = 0;
};

class IXmlElement
{
public:
  virtual ~IXmlElement() = default;
  virtual IXmlParser* GetParser() = 0;
  virtual const char* GetName() = 0;
  virtual const StrID& GetNameID() = 0;
  // Null for the root.
  virtual IXmlElement* GetParent() = 0;
  // The null string ID ("___null_string___") when out of range.
  virtual StrID GetAttributeNameID(uint32_t uIndex) = 0;
  // The first attribute of that name, null when there is none.
  virtual const char* GetAttribute(const StrID& id) = 0;
  // Leading decimal integer; 0 when missing.
  virtual int32_t GetAttributeInt(const StrID& id) = 0;
  // Leading decimal float, the first ',' read as the decimal point; 0 when missing.
  virtual float GetAttributeFloat(const StrID& id) = 0;
  // Empty when missing.
  virtual std::string GetAttributeString(const StrID& id) = 0;
  virtual uint32_t GetAttributeCount() = 0;
  // Null when out of range.
  virtual const char* GetAttributeName(uint32_t uIndex) = 0;
  virtual const char* GetAttributeValue(uint32_t uIndex) = 0;
  // All character data directly inside the element so far.
  virtual const char* GetText() = 0;
  virtual uint32_t GetTextLength() = 0;
};

// Implemented by the readers of the engine's XML formats.
class IXmlReader
{
public:
  // A non-null result stops the parse and becomes its result.
  virtual ErrorCategory OnElementStart(IXmlElement* pElement) = 0;
  virtual ErrorCategory OnElementEnd(IXmlElement* pElement) = 0;

protected:
  ~IXmlReader() = default;
};

// A new parser; one parser parses one document. Null when memory runs out.
RCPtr<IXmlParser> CreateXmlParser();

} // namespace Corvel
