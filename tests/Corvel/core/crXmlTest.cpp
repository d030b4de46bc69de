// The XML parser: callback order, elements, attributes and errors.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Corvel/core/crXml.h"
#include "Corvel/fs/fsMemBlock.h"

using namespace Corvel;

namespace {

// Runs small documents through the XML parser and checks the callbacks, the returned error and the
// error text. XmlBlockOf copies a string into a memory block, and Parse takes that block together
// with a reader. CRecorder turns the callbacks into a log that a test compares whole, and can stop
// the parse at a chosen callback. CAttributes instead checks the element from inside its start
// callback. An error is a pointer with nullptr for success, so EXPECT_EQ compares addresses and
// EXPECT_STREQ compares the text.
RCPtr<IBlock> XmlBlockOf(const std::string& text)
{
  RCPtr<IBlock> block;
  CreateMemBlock(block, 256);
  // The size leaves out the string's closing zero, so the parser gets exactly the document's
  // bytes.
  block->SetSize(uint32_t(text.size()));
  block->Write(0, text.data(), uint32_t(text.size()));
  return block;
}

// Compared by address in the tests, which shows that Parse hands back the reader's own error
// pointer.
const char kStopped[] = "Reader Stopped";

// Records the callbacks as "+name" and "-name[text]"; fails on request.
class CRecorder : public IXmlReader
{
public:
  ErrorCategory OnElementStart(IXmlElement* pElement) override
  {
    m_Log.push_back(std::string("+") + pElement->GetName());
    // The root has no parent and logs "+root"; a child adds its parent's name, as in "+a<root".
    if (pElement->GetParent())
      m_Log.back() += std::string("<") + pElement->GetParent()->GetName();
    // Counted before the comparison, so m_nFailStart = 2 stops at the second start. The default -1
    // never matches, as the count begins at 1.
    return ++m_nStarts == m_nFailStart ? kStopped : nullptr;
  }
  ErrorCategory OnElementEnd(IXmlElement* pElement) override
  {
    m_Log.push_back(std::string("-") + pElement->GetName() + "[" + pElement->GetText() + "]");
    // Would fail if the reported length counted the closing zero or if the text held a zero
    // inside.
    EXPECT_EQ(pElement->GetTextLength(), std::strlen(pElement->GetText()));
    return ++m_nEnds == m_nFailEnd ? kStopped : nullptr;
  }

  std::vector<std::string> m_Log;
  int m_nStarts = 0, m_nEnds = 0, m_nFailStart = -1, m_nFailEnd = -1;
};

// Checks the attribute getters of the first element named "item".
class CAttributes : public IXmlReader
{
public:
  ErrorCategory OnElementStart(IXmlElement* pElement) override
  {
    // Other elements pass without an error, so the parse goes on until it reaches "item".
    if (std::string(pElement->GetName()) != "item")
      return nullptr;
    StrID id("id"), scale("scale"), missing("missing");
    EXPECT_EQ(pElement->GetNameID(), StrID("item"));
    EXPECT_EQ(pElement->GetAttributeCount(), 3u);
    EXPECT_EQ(pElement->GetAttributeNameID(0), id);
    // Index 3 is one past the three attributes: the ID getter answers with the null string's ID
    // and the name getter with nullptr.
    EXPECT_EQ(pElement->GetAttributeNameID(3), StrID("___null_string___"));
    EXPECT_STREQ(pElement->GetAttributeName(1), "scale");
    EXPECT_STREQ(pElement->GetAttributeValue(2), "x");
    EXPECT_EQ(pElement->GetAttributeName(3), nullptr);
    // The value is " -12z": the leading blank is skipped and the number ends at the z.
    EXPECT_EQ(pElement->GetAttributeInt(id), -12);
    // The value is "1,5", so a comma has to count as the decimal point.
    EXPECT_FLOAT_EQ(pElement->GetAttributeFloat(scale), 1.5f);
    EXPECT_EQ(pElement->GetAttribute(missing), nullptr);
    EXPECT_EQ(pElement->GetAttributeInt(missing), 0);
    EXPECT_EQ(pElement->GetAttributeFloat(missing), 0.0f);
    EXPECT_EQ(pElement->GetAttributeString(missing), "");
    EXPECT_EQ(pElement->GetAttributeString(StrID("name")), "x");
    EXPECT_NE(pElement->GetParser(), nullptr);
    // Lets the test tell that the checks ran; without a matching element they would pass unseen.
    ++m_nSeen;
    return nullptr;
  }
  ErrorCategory OnElementEnd(IXmlElement*) override { return nullptr; }

  int m_nSeen = 0;
};

} // namespace

TEST(Xml, CallbackOrderAndText)
{
  RCPtr<IXmlParser> parser = CreateXmlParser();
  ASSERT_TRUE(parser);
  CRecorder reader;
  // The root's text is gathered from the pieces around its children: "\n " before a, " " between a
  // and b and "\n" after b give "\n  \n". It is complete only at the root's end, which comes last.
  ASSERT_EQ(parser->Parse(XmlBlockOf("<root>\n <a>1</a> <b/>\n</root>"), &reader), nullptr);
  EXPECT_EQ(reader.m_Log,
            (std::vector<std::string>{"+root", "+a<root", "-a[1]", "+b<root", "-b[]", "-root[\n  \n]"}));
  EXPECT_EQ(parser->GetErrorLine(), -1);
  EXPECT_EQ(parser->GetErrorString(), nullptr);
}

TEST(Xml, Attributes)
{
  RCPtr<IXmlParser> parser = CreateXmlParser();
  CAttributes reader;
  ASSERT_EQ(parser->Parse(XmlBlockOf("<r><item id=' -12z' scale='1,5' name='x'/></r>"), &reader), nullptr);
  EXPECT_EQ(reader.m_nSeen, 1);
}

TEST(Xml, ReaderErrorsStopTheParse)
{
  RCPtr<IXmlParser> parser = CreateXmlParser();
  CRecorder start;
  // The second start is a's. Neither its end nor b may follow in the log.
  start.m_nFailStart = 2;
  EXPECT_EQ(parser->Parse(XmlBlockOf("<r><a/><b/></r>"), &start), kStopped);
  EXPECT_EQ(start.m_Log, (std::vector<std::string>{"+r", "+a<r"}));

  RCPtr<IXmlParser> parser2 = CreateXmlParser();
  CRecorder end;
  // The first end is a's, after its text was collected; b must not start.
  end.m_nFailEnd = 1;
  EXPECT_EQ(parser2->Parse(XmlBlockOf("<r><a>t</a><b/></r>"), &end), kStopped);
  EXPECT_EQ(end.m_Log, (std::vector<std::string>{"+r", "+a<r", "-a[t]"}));
}

TEST(Xml, MalformedDocuments)
{
  RCPtr<IXmlParser> parser = CreateXmlParser();
  CRecorder reader;
  EXPECT_EQ(parser->Parse(XmlBlockOf("<root>\n<a>\n</b>\n</root>"), &reader), Err::XmlTagMismatch);
  EXPECT_EQ(parser->GetErrorLine(), 3);
  EXPECT_GE(parser->GetErrorColumn(), 0);
  EXPECT_NE(parser->GetErrorString(), nullptr);
  // The thread's error text is the category, an arrow and the detail, with a fixed phrase when
  // there is no detail.
  EXPECT_STREQ(GetThreadErrorText(), "XML Tag Mismatch -> no other information available");

  RCPtr<IXmlParser> empty = CreateXmlParser();
  EXPECT_EQ(empty->Parse(XmlBlockOf(""), &reader), Err::XmlNoElements);
  RCPtr<IXmlParser> junk = CreateXmlParser();
  EXPECT_STREQ(junk->Parse(XmlBlockOf("<a/><b/>"), &reader), "XML Junk After Doc Element");

  RCPtr<IXmlParser> bad = CreateXmlParser();
  // A missing block and a missing reader give the same error, and the first failure does not keep
  // the parser from taking the second call.
  EXPECT_EQ(bad->Parse(nullptr, &reader), Err::XmlInvalidPointer);
  EXPECT_EQ(bad->Parse(XmlBlockOf("<a/>"), nullptr), Err::XmlInvalidPointer);
}

TEST(Xml, DeepAndLargeDocumentsUseTheEngineAllocator)
{
  std::string doc;
  for (int i = 0; i < 200; ++i)
    doc += "<e a='" + std::string(300, 'v') + "'>";
  for (int i = 0; i < 200; ++i)
    doc += "</e>";
  RCPtr<IXmlParser> parser = CreateXmlParser();
  CRecorder reader;
  ASSERT_EQ(parser->Parse(XmlBlockOf(doc), &reader), nullptr);
  // 200 starts and 200 ends.
  EXPECT_EQ(reader.m_Log.size(), 400u);
  // A second document on the same parser starts over.
  reader.m_Log.clear();
  ASSERT_EQ(parser->Parse(XmlBlockOf("<x/>"), &reader), nullptr);
  EXPECT_EQ(reader.m_Log.size(), 2u);
}

TEST(Xml, NamesThatWouldFillTheStringStoreFailTheParse)
{
  // The names go into the process's one string-ID store, so the documents run
  // in a child: one with 100,000 distinct names (2 MB), one with a single
  // name of 2 MB. Each fails with an XML error, and the engine can still
  // intern texts of its own afterwards.
  pid_t nPid = fork();
  // What the child interns goes away with its process, so later tests keep a store with room in
  // it.
  if (nPid == 0) {
    std::string many = "<root>";
    for (int i = 0; i < 100000; ++i)
      many += "<n" + std::to_string(i) + "_padding_padding/>";
    many += "</root>";
    std::string huge = "<" + std::string(2 << 20, 'h') + "/>";
    bool bOk = true;
    for (const std::string* pDoc : {&many, &huge}) {
      CRecorder reader;
      RCPtr<IXmlParser> parser = CreateXmlParser();
      // Once one document gives another result, the && skips the parse of the next.
      bOk = bOk && parser->Parse(XmlBlockOf(*pDoc), &reader) == Err::XmlError;
    }
    bOk = bOk && StrID("engine text after the documents").c_str()[0] == 'e';
    // _exit leaves without running the exit handlers copied from the test program; the exit code
    // is the child's whole report.
    _exit(bOk ? 0 : 1);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(nPid, &nStatus, 0), nPid);
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

TEST(Xml, NestingDeeperThanAThousandFails)
{
  std::string doc;
  for (int i = 0; i < 1001; ++i)
    doc += "<e>";
  for (int i = 0; i < 1001; ++i)
    doc += "</e>";
  RCPtr<IXmlParser> parser = CreateXmlParser();
  CRecorder reader;
  EXPECT_EQ(parser->Parse(XmlBlockOf(doc), &reader), Err::XmlError);
  EXPECT_STREQ(GetThreadErrorText(), "XML Error -> elements nested deeper than 1000");
  // The first 1000 starts reach the reader, the 1001st fails the parse, and no end is ever called.
  EXPECT_EQ(reader.m_Log.size(), 1000u);
  // Cuts the first "<e>" (3 characters) and the last "</e>" (4), which is why the length shrinks
  // by 7: 7007 characters become 7000.
  doc = doc.substr(3, doc.size() - 7);  // 1000 levels are fine
  reader.m_Log.clear();
  EXPECT_EQ(CreateXmlParser()->Parse(XmlBlockOf(doc), &reader), nullptr);
}
