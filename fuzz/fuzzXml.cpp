// libFuzzer target: the XML parser over the input, with a reader that reads
// every attribute and text of every element it is shown.
#include <cstdint>

#include "Corvel/core/crXml.h"
#include "fuzzCommon.h"

namespace {

struct Reader final : Corvel::IXmlReader
{
  Corvel::ErrorCategory OnElementStart(Corvel::IXmlElement* pElement) override
  {
    for (uint32_t i = 0; i < pElement->GetAttributeCount(); ++i) {
      Corvel::StrID id = pElement->GetAttributeNameID(i);
      pElement->GetAttribute(id);
      pElement->GetAttributeInt(id);
      pElement->GetAttributeFloat(id);
      pElement->GetAttributeValue(i);
    }
    for (Corvel::IXmlElement* p = pElement->GetParent(); p; p = p->GetParent())
      p->GetName();
    return nullptr;
  }
  Corvel::ErrorCategory OnElementEnd(Corvel::IXmlElement* pElement) override
  {
    pElement->GetText();
    return nullptr;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  Corvel::RCPtr<Corvel::IXmlParser> parser = Corvel::CreateXmlParser();
  Reader reader;
  if (parser && parser->Parse(FuzzCommon::BlockOf(pData, uSize), &reader)) {
    parser->GetErrorString();
    parser->GetErrorLine();
  }
  return 0;
}
