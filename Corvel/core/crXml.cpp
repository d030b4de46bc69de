// The XML parser over expat and its transient elements.
#include "Corvel/core/crXml.h"

#include <cstring>
#include <new>
#include <vector>

#include <expat.h>

#include "Corvel/core/crIni_numbers.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/mem/memAlloc.h"

namespace Corvel {

namespace Err {
// Runs expat over a document held in memory and shows it to a reader as short-lived elements.
// Parse copies the block and feeds it to expat in one call; expat calls back into OnStart, OnText
// and OnEnd, which push, fill and pop elements on m_Stack. A failure in a callback is kept in
// m_pCallbackError, and the callbacks then ignore further events until Parse returns it. Failures
// that expat finds itself are mapped by code to an error category. Expat's own memory comes from
// the engine allocator through three wrappers.
const char XmlInvalidPointer[] = "XML Invalid Pointer";
const char XmlStackError[] = "XML Stack Error";
const char XmlError[] = "XML Error";
const char XmlNoElements[] = "XML No Elements";
const char XmlTagMismatch[] = "XML Tag Mismatch";
} // namespace Err

namespace {

// Categories by expat error code, 1 to 27.
const char kNoMemory[] = "XML No Memory";
const char kSyntax[] = "XML Syntax Error";
const char kInvalidToken[] = "XML Invalid Token";
const char kUnclosedToken[] = "XML Unclosed Token";
const char kPartialChar[] = "XML PartitialChar";
const char kDuplicateAttribute[] = "XML Duplicate Attribute";
const char kJunkAfterDoc[] = "XML Junk After Doc Element";
const char kParamEntityRef[] = "XML Param Entity Ref";
const char kUndefinedEntity[] = "XML Undefined Entity";
const char kRecursiveEntityRef[] = "XML Recursive Entity Ref";
const char kAsyncEntity[] = "XML Async Entity";
const char kBadCharRef[] = "XML Bad Char Ref";
const char kBinaryEntityRef[] = "XML Binary Entity Ref";
const char kAttrExternalEntityRef[] = "XML Attr Extrn Entity Ref";
const char kMisplacedXmlPi[] = "XML Misplaced Xml Pi";
const char kUnknownEncoding[] = "XML Unknown Encoding";
const char kIncorrectEncoding[] = "XML Incorect Encoding";
const char kUnclosedCData[] = "XML Unclosed CData Section";
const char kExternalEntityHandling[] = "XML External Entity Handling";
const char kNotStandalone[] = "XML Not Stand alone";
const char kUnexpectedState[] = "XML Unexpected State";
const char kEntityDeclaredInPe[] = "XML Entity Declared In Pe";
const char kFeatureRequiresDtd[] = "XML Feature Requested In Dtdm";
const char kCantChangeFeature[] = "XML Can't Change Feature Once Parsing";
const char kUnboundPrefix[] = "XML Unbound Prefix";

// Indexed directly by expat's error code, so the order must follow its XML_Error enum: a
// mismatched tag is code 7 and gives XmlTagMismatch. Code 0, no error, has no category.
const char* const kCategories[28] = {
    nullptr,          kNoMemory,          kSyntax,           Err::XmlNoElements,     kInvalidToken,
    kUnclosedToken,   kPartialChar,       Err::XmlTagMismatch, kDuplicateAttribute,  kJunkAfterDoc,
    kParamEntityRef,  kUndefinedEntity,   kRecursiveEntityRef, kAsyncEntity,         kBadCharRef,
    kBinaryEntityRef, kAttrExternalEntityRef, kMisplacedXmlPi, kUnknownEncoding,     kIncorrectEncoding,
    kUnclosedCData,   kExternalEntityHandling, kNotStandalone, kUnexpectedState,     kEntityDeclaredInPe,
    kFeatureRequiresDtd, kCantChangeFeature, kUnboundPrefix,
};

// Deeper documents fail instead of holding an element per level.
constexpr size_t kMaxDepth = 1000;
// String-ID store bytes a document's names must leave to the engine.
constexpr uint32_t kStoreReserve = 65536;

// Expat's memory comes from the engine allocator with the size in a header
// of 16 bytes, which keeps the blocks 16-byte aligned on x86-64.
constexpr size_t HeaderSize = 16;

void* XmlAlloc(size_t uSize)
{
  // The limit keeps the size plus the 16 header bytes within 32 bits: 0xFFFFFFEF still fits, as
  // 0xFFFFFFFF, and one more would wrap to 0 in the cast.
  if (uSize == 0 || uSize > 0xFFFFFFFFu - HeaderSize)
    return nullptr;
  char* p = static_cast<char*>(MemAlloc(uint32_t(uSize + HeaderSize)));
  if (!p)
    return nullptr;
  std::memcpy(p, &uSize, sizeof(uSize));
  return p + HeaderSize;
}

void XmlFree(void* p)
{
  // Expat holds the address after the header; the allocator must get back the one it gave out.
  if (p)
    MemFree(static_cast<char*>(p) - HeaderSize);
}

void* XmlRealloc(void* pOld, size_t uSize)
{
  if (uSize == 0) {
    XmlFree(pOld);
    return nullptr;
  }
  // A non-zero size is met with a new block. If that allocation fails, pOld stays untouched and
  // still belongs to expat, as with realloc.
  void* pNew = XmlAlloc(uSize);
  if (pNew && pOld) {
    size_t uOld;
    std::memcpy(&uOld, static_cast<char*>(pOld) - HeaderSize, sizeof(uOld));
    // Going from 100 to 40 bytes copies 40, and so does going from 40 to 100.
    std::memcpy(pNew, pOld, uOld < uSize ? uOld : uSize);
    XmlFree(pOld);
  }
  return pNew;
}

const StrID& NullStrID()
{
  static const StrID s_id("___null_string___");
  return s_id;
}

class CXmlParser;

// One open element. It copies its name, text and attributes because expat's strings need not
// outlast the callback that delivers them. The parser creates and deletes it, and the character
// pointers it returns end with it.
class CXmlElement : public IXmlElement
{
public:
  struct Attribute
  {
    StrID id;
    std::string name, value;
  };

  CXmlElement(const char* pName, StrID nameID, CXmlElement* pParent, CXmlParser* pParser,
              std::vector<Attribute>&& attributes);

  IXmlParser* GetParser() override;
  const char* GetName() override { return m_Name.c_str(); }
  const StrID& GetNameID() override { return m_NameID; }
  IXmlElement* GetParent() override { return m_pParent; }
  StrID GetAttributeNameID(uint32_t uIndex) override
  {
    return uIndex < m_Attributes.size() ? m_Attributes[uIndex].id : NullStrID();
  }
  const char* GetAttribute(const StrID& id) override
  {
    for (const Attribute& a : m_Attributes)
      if (a.id == id)
        return a.value.c_str();
    return nullptr;
  }
  int32_t GetAttributeInt(const StrID& id) override
  {
    const char* p = GetAttribute(id);
    return p ? TextNum::ReadLeadingInt(p) : 0;
  }
  float GetAttributeFloat(const StrID& id) override
  {
    const char* p = GetAttribute(id);
    if (!p)
      return 0.0f;
    // Works on a copy: "1,5" is read as 1.5 while GetAttribute keeps returning the comma.
    std::string text = p;
    size_t uComma = text.find(',');
    if (uComma != std::string::npos)
      text[uComma] = '.';
    return TextNum::ReadLeadingFloat(text.c_str());
  }
  std::string GetAttributeString(const StrID& id) override
  {
    const char* p = GetAttribute(id);
    return p ? std::string(p) : std::string();
  }
  uint32_t GetAttributeCount() override { return uint32_t(m_Attributes.size()); }
  const char* GetAttributeName(uint32_t uIndex) override
  {
    return uIndex < m_Attributes.size() ? m_Attributes[uIndex].name.c_str() : nullptr;
  }
  const char* GetAttributeValue(uint32_t uIndex) override
  {
    return uIndex < m_Attributes.size() ? m_Attributes[uIndex].value.c_str() : nullptr;
  }
  const char* GetText() override { return m_Text.c_str(); }
  uint32_t GetTextLength() override { return uint32_t(m_Text.size()); }

  // Expat may deliver one run of text in several pieces, without a terminating zero, so each piece
  // is appended by its length.
  void AppendText(const char* p, int nLen) { m_Text.append(p, size_t(nLen)); }

private:
  std::string m_Name;
  StrID m_NameID;
  std::string m_Text;
  // Not owned. While the reader is handed this element, the parent is still open and on the
  // parser's stack.
  CXmlElement* m_pParent;
  CXmlParser* m_pParser;
  std::vector<Attribute> m_Attributes;
};

class CXmlParser : public IXmlParser, public CRefCounted
{
public:
  CXmlParser();
  ~CXmlParser() override;
  bool IsValid() const { return m_pExpat != nullptr; }

  ErrorCategory Parse(RCPtr<IBlock> block, IXmlReader* pReader) override;
  const char* GetErrorString() override
  {
    // Expat has messages for codes beyond the 27 that have a category here, so this range is wider
    // than the table's.
    return m_nErrorCode >= 1 && m_nErrorCode <= 40 ? XML_ErrorString(XML_Error(m_nErrorCode)) : nullptr;
  }
  int32_t GetErrorLine() override { return m_nErrorLine; }
  int32_t GetErrorColumn() override { return m_nErrorColumn; }

private:
  static void XMLCALL OnStart(void* pUser, const XML_Char* pName, const XML_Char** ppAttributes);
  static void XMLCALL OnEnd(void* pUser, const XML_Char* pName);
  static void XMLCALL OnText(void* pUser, const XML_Char* p, int nLen);
  // The element's name and attribute IDs; false (and the parse stopped) when
  // the document nests too deep or its names would fill the string-ID store.
  bool MakeIDs(const XML_Char* pName, const XML_Char** ppAttributes, StrID& nameID,
               std::vector<CXmlElement::Attribute>& attributes);

  void Stop(ErrorCategory err);
  void InstallHandlers();
  void DropOpenElements();
  ErrorCategory ExpatFailure();

  XML_Memory_Handling_Suite m_Memory{XmlAlloc, XmlRealloc, XmlFree};
  XML_Status m_eLastStatus = XML_STATUS_OK;
  // Code and position describe expat's own failures; a callback error leaves them unchanged and a
  // successful parse resets them.
  int32_t m_nErrorCode = 0;
  int32_t m_nErrorLine = -1;
  int32_t m_nErrorColumn = -1;
  XML_Parser m_pExpat = nullptr;
  IXmlReader* m_pReader = nullptr;
  // Owns the open elements; its size is the current depth.
  std::vector<CXmlElement*> m_Stack;  // innermost last
  ErrorCategory m_pCallbackError = nullptr;
  bool m_bUsed = false;
};

CXmlElement::CXmlElement(const char* pName, StrID nameID, CXmlElement* pParent, CXmlParser* pParser,
                         std::vector<Attribute>&& attributes)
    : m_Name(pName), m_NameID(nameID), m_pParent(pParent), m_pParser(pParser), m_Attributes(std::move(attributes))
{
}

IXmlParser* CXmlElement::GetParser() { return m_pParser; }

CXmlParser::CXmlParser()
{
  m_Stack.reserve(8);
  // A null result is what IsValid reports and CreateXmlParser turns into a null parser.
  m_pExpat = XML_ParserCreate_MM(nullptr, &m_Memory, nullptr);
  if (m_pExpat)
    InstallHandlers();
}

CXmlParser::~CXmlParser()
{
  DropOpenElements();
  if (m_pExpat)
    XML_ParserFree(m_pExpat);
}

void CXmlParser::InstallHandlers()
{
  XML_SetUserData(m_pExpat, this);
  XML_SetElementHandler(m_pExpat, &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(m_pExpat, &OnText);
}

void CXmlParser::DropOpenElements()
{
  for (CXmlElement* pElement : m_Stack)
    delete pElement;
  m_Stack.clear();
}

void CXmlParser::Stop(ErrorCategory err)
{
  m_pCallbackError = err;
  // XML_FALSE makes the stop final, and XML_Parse then returns an error status. Expat may still
  // deliver some events after this call, which is why the callbacks test m_pCallbackError before
  // doing their work.
  XML_StopParser(m_pExpat, XML_FALSE);
}

bool CXmlParser::MakeIDs(const XML_Char* pName, const XML_Char** ppAttributes, StrID& nameID,
                         std::vector<CXmlElement::Attribute>& attributes)
{
  // The stack holds the open ancestors, so an element at level 1000 sees 999 and passes, while one
  // at level 1001 fails.
  if (m_Stack.size() >= kMaxDepth) {
    Stop(SetError(Err::XmlError, "elements nested deeper than %u", unsigned(kMaxDepth)));
    return false;
  }
  bool bRoom = nameID.TryCreate(pName, kStoreReserve);
  attributes.reserve(8);
  // Expat passes names and values in turn, ended by a null pointer. Once a name finds no room the
  // loop ends and no further ID is requested.
  for (const XML_Char** pp = ppAttributes; bRoom && pp && pp[0]; pp += 2) {
    attributes.push_back(CXmlElement::Attribute{StrID(), pp[0], pp[1]});
    bRoom = attributes.back().id.TryCreate(pp[0], kStoreReserve);
  }
  if (!bRoom)
    Stop(SetError(Err::XmlError, "no room left for the names of element %.128s", pName));
  return bRoom;
}

void XMLCALL CXmlParser::OnStart(void* pUser, const XML_Char* pName, const XML_Char** ppAttributes)
{
  CXmlParser* pThis = static_cast<CXmlParser*>(pUser);
  if (pThis->m_pCallbackError)
    return;
  StrID nameID;
  std::vector<CXmlElement::Attribute> attributes;
  if (!pThis->MakeIDs(pName, ppAttributes, nameID, attributes))
    return;
  CXmlElement* pParent = pThis->m_Stack.empty() ? nullptr : pThis->m_Stack.back();
  CXmlElement* pElement = new (std::nothrow) CXmlElement(pName, nameID, pParent, pThis, std::move(attributes));
  if (!pElement) {
    pThis->Stop(SetError(kNoMemory, "element %s", pName));
    return;
  }
  // Pushed before the reader sees it, so that DropOpenElements frees it if the reader returns an
  // error.
  pThis->m_Stack.push_back(pElement);
  if (ErrorCategory err = pThis->m_pReader->OnElementStart(pElement))
    pThis->Stop(err);
}

void XMLCALL CXmlParser::OnEnd(void* pUser, const XML_Char*)
{
  CXmlParser* pThis = static_cast<CXmlParser*>(pUser);
  // Expat still reports the end of an empty element whose start stopped the parse.
  if (pThis->m_pCallbackError)
    return;
  if (pThis->m_Stack.empty()) {
    pThis->Stop(SetError(Err::XmlStackError, nullptr));
    return;
  }
  CXmlElement* pElement = pThis->m_Stack.back();
  // The element stays on the stack during the call. On an error it is left there for
  // DropOpenElements; only success pops and deletes it here.
  if (ErrorCategory err = pThis->m_pReader->OnElementEnd(pElement)) {
    pThis->Stop(err);
    return;
  }
  pThis->m_Stack.pop_back();
  delete pElement;
}

void XMLCALL CXmlParser::OnText(void* pUser, const XML_Char* p, int nLen)
{
  CXmlParser* pThis = static_cast<CXmlParser*>(pUser);
  // Text goes to the innermost open element. With x before a child and z after it, the parent ends
  // up with xz, and the child's text stays its own.
  if (!pThis->m_pCallbackError && !pThis->m_Stack.empty())
    pThis->m_Stack.back()->AppendText(p, nLen);
}

ErrorCategory CXmlParser::ExpatFailure()
{
  m_nErrorCode = int32_t(XML_GetErrorCode(m_pExpat));
  m_nErrorLine = int32_t(XML_GetCurrentLineNumber(m_pExpat));
  m_nErrorColumn = int32_t(XML_GetCurrentColumnNumber(m_pExpat));
  // Codes outside the table fall back to the general category.
  ErrorCategory category = m_nErrorCode >= 1 && m_nErrorCode <= 27 ? kCategories[m_nErrorCode] : Err::XmlError;
  return SetError(category, nullptr);
}

ErrorCategory CXmlParser::Parse(RCPtr<IBlock> block, IXmlReader* pReader)
{
  if (!block || !pReader)
    return SetError(Err::XmlInvalidPointer, nullptr);
  if (m_bUsed) {
    // One document per parser is the rule; a second parse starts over.
    XML_ParserReset(m_pExpat, nullptr);
    // The reset clears user data and handlers; without this call expat would read the document and
    // report no element.
    InstallHandlers();
  }
  m_bUsed = true;
  m_pReader = pReader;
  uint32_t uSize = block->GetSize();
  // XML_Parse takes the length as an int, so a larger size could not be passed on.
  if (uSize > 0x7FFFFFFFu)
    return SetError(Err::XmlError, "document of %u bytes", uSize);
  // An empty block still gets 1 byte, so the allocator is not asked for zero. Expat then receives
  // length 0 and reports code 3, XmlNoElements.
  char* pBuffer = static_cast<char*>(MemAlloc(uSize ? uSize : 1));
  if (!pBuffer)
    return SetError(Err::OutOfMemory, "XML buffer of %u bytes", uSize);
  if (ErrorCategory err = uSize ? block->Read(0, pBuffer, uSize) : nullptr) {
    MemFree(pBuffer);
    return err;
  }
  // An error left from an earlier parse would make the callbacks ignore this document.
  m_pCallbackError = nullptr;
  m_eLastStatus = XML_Parse(m_pExpat, pBuffer, int(uSize), XML_TRUE);
  ErrorCategory result = nullptr;
  if (m_eLastStatus == XML_STATUS_OK) {
    m_nErrorCode = 0;
    m_nErrorLine = m_nErrorColumn = -1;
  } else if (m_pCallbackError) {
    // Tested ahead of expat's own code, which after a stop would say only that parsing was aborted
    // and hide the reader's error.
    result = m_pCallbackError;
  } else {
    result = ExpatFailure();
  }
  // Already empty after a success; after a failure it can still hold elements whose end was not
  // completed.
  DropOpenElements();
  MemFree(pBuffer);
  return result;
}

} // namespace

RCPtr<IXmlParser> CreateXmlParser()
{
  CXmlParser* pParser = new (std::nothrow) CXmlParser();
  if (pParser && !pParser->IsValid()) {
    // Deleted directly, since no reference has taken the parser over yet.
    delete pParser;
    return nullptr;
  }
  return pParser;
}

} // namespace Corvel
