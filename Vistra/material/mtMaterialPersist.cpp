// Reading material descriptions from XML elements.
#include "Vistra/material/mtMaterialPersist.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsMemBlock.h"

namespace Vistra {

namespace {

struct TextureTag
{
  const char* pName;
  MaterialXmlTexture eSlot;
};

// Each row names its slot, so the order of the rows is free.
const TextureTag kTextureTags[] = {
  {"DiffuseMap", kXmlDiffuseMap},   {"NormalMap", kXmlNormalMap},   {"CMaskMap", kXmlCMaskMap},
  {"AmbientOcclusionMap", kXmlAmbientOcclusionMap},                 {"SIMap", kXmlSIMap},
  {"ColorizationMap", kXmlColorizationMap},                         {"EnvMap", kXmlEnvMap},
  {"EnvMaskMap", kXmlEnvMaskMap},   {"MTMaskMap", kXmlMTMaskMap},   {"SSMaskMap", kXmlSSMaskMap},
};

// Selects both how the attribute text is converted and which C++ type StoreProperty writes.
enum class PropType { Int, Float, Bool, Hex, Special, Blend, Compression };

// One XML attribute and the place of its value, as a byte offset into MaterialProperties.
struct PropertyField
{
  const char* pName;
  PropType eType;
  size_t uOffset;
};

// The member's name doubles as the attribute's spelling, so renaming a member changes which XML is
// understood. The type given must fit the member's real type, because StoreProperty writes through
// a cast that the compiler cannot check.
#define MT_PROP(name, type) {#name, PropType::type, offsetof(MaterialProperties, name)}
const PropertyField kProperties[] = {
  MT_PROP(TwoSided, Int),         MT_PROP(TwoSidedShading, Int),  MT_PROP(SunFacingShading, Int),
  MT_PROP(ShadowBlob, Int),       MT_PROP(Anisotropic, Int),      MT_PROP(Opacity, Int),
  MT_PROP(ViewDependentOpacity, Int), MT_PROP(SelfIllum, Int),    MT_PROP(Wind, Int),
  MT_PROP(NumInstances, Int),     MT_PROP(CastShadow, Int),       MT_PROP(Special, Special),
  MT_PROP(AlphaTest, Int),        MT_PROP(DepthWrite, Int),       MT_PROP(EnvMapped, Int),
  MT_PROP(UOffset, Float),        MT_PROP(VOffset, Float),        MT_PROP(USize, Float),
  MT_PROP(VSize, Float),          MT_PROP(AlphaBlend, Blend),     MT_PROP(TexScrollTime, Int),
  MT_PROP(DtmDisable, Bool),      MT_PROP(Compression, Compression), MT_PROP(EyeSpecular, Int),
  MT_PROP(GlossColor, Hex),       MT_PROP(SpecularPower, Int),    MT_PROP(SpecularPowerRGB, Int),
  MT_PROP(RimLighting, Int),      MT_PROP(UnitLighting, Int),     MT_PROP(FadeRangeMin, Int),
  MT_PROP(FadeRangeMax, Int),     MT_PROP(Distortion, Int),       MT_PROP(DepthSmooth, Int),
  MT_PROP(StretchFactor1, Float), MT_PROP(StretchFactor2, Float), MT_PROP(MaskedCM, Int),
};
#undef MT_PROP

// The position in these three lists is the value stored, so reordering them changes what existing
// text means: "Road" gives 3 and "dxt3" gives 2.
const char* const kSpecialNames[] = {"None", "Water", "Decal", "Road", "OilSpill"};
const char* const kBlendNames[] = {"", "Blend", "Additive", "AdditiveLight", "Premultiplied", "2pass"};
const char* const kCompressionNames[] = {"default", "argb", "dxt3"};

// The match is exact, including case, and text that is not in the list gives 0. For blend names
// the search starts at 1, because entry 0 only holds the place of "no blend mode": "Additive"
// gives 2, an unknown word 0.
template <size_t N> int32_t EnumValue(const char* pText, const char* const (&names)[N], size_t uFirst)
{
  for (size_t i = uFirst; i < N; ++i)
    if (strcmp(pText, names[i]) == 0)
      return int32_t(i);
  return 0;
}

// Writes one property at its offset. Numbers are converted by the element from the attribute id,
// while the named values are looked up from pText, which must not be null.
void StoreProperty(MaterialProperties& props, const PropertyField& field, Corvel::IXmlElement& element,
                   const Corvel::StrID& id, const char* pText)
{
  char* pField = reinterpret_cast<char*>(&props) + field.uOffset;
  switch (field.eType) {
  case PropType::Int: *reinterpret_cast<int32_t*>(pField) = element.GetAttributeInt(id); break;
  case PropType::Float: *reinterpret_cast<float*>(pField) = element.GetAttributeFloat(id); break;
  case PropType::Bool: *reinterpret_cast<bool*>(pField) = element.GetAttributeInt(id) != 0; break;
  case PropType::Hex: *reinterpret_cast<uint32_t*>(pField) = uint32_t(strtoul(pText, nullptr, 10)); break;
  case PropType::Special: *reinterpret_cast<int32_t*>(pField) = EnumValue(pText, kSpecialNames, 0); break;
  case PropType::Blend: *reinterpret_cast<int32_t*>(pField) = EnumValue(pText, kBlendNames, 1); break;
  case PropType::Compression: *reinterpret_cast<int32_t*>(pField) = EnumValue(pText, kCompressionNames, 0); break;
  }
}

} // namespace

// Called by the parser for each opening tag, and keeps its place in m_pCurrent. A texture,
// Property or shader tag applies to the Material started last.
Corvel::ErrorCategory MaterialPersist::OnElementStart(Corvel::IXmlElement* pElement)
{
  const char* pTag = pElement->GetName();
  if (strcmp(pTag, "Material") == 0) {
    // The first Material fills the reader itself and later ones get descriptions of their own.
    // These are allocated singly, so m_pCurrent stays valid when m_More grows.
    if (!m_pCurrent)
      m_pCurrent = this;
    else
      m_pCurrent = m_More.emplace_back(std::make_unique<MaterialDescription>()).get();
    m_pCurrent->Name = pElement->GetAttributeString(Corvel::StrID("Name"));
    return nullptr;
  }
  // Tags before the first Material, such as an enclosing root element, have nothing to fill and
  // are passed over.
  if (!m_pCurrent)
    return nullptr;
  for (const TextureTag& tag : kTextureTags)
    if (strcmp(pTag, tag.pName) == 0) {
      ReadTexture(*pElement, tag.eSlot);
      return nullptr;
    }
  if (strcmp(pTag, "Property") == 0)
    ReadProperties(*pElement);
  else if (strcmp(pTag, "Shader") == 0 || strcmp(pTag, "ShaderNoShadow") == 0) {
    // Both shader tags write the same field, so the last one that has a name wins; one without a
    // name leaves the field as it was.
    if (const char* pName = pElement->GetAttribute(Corvel::StrID("Name")))
      m_pCurrent->ShaderName = pName;
    else
      CR_PRINT(Corvel::g_chDebug, "Missing 'Name' attribute in the <'ShaderShadow'> tag!\n");
  }
  return nullptr;
}

void MaterialPersist::ReadTexture(Corvel::IXmlElement& element, int nTexture)
{
  const char* pName = element.GetAttribute(Corvel::StrID("Name"));
  if (!pName) {
    m_pCurrent->Textures[nTexture].clear();
    CR_PRINT(Corvel::g_chDebug, "Missing 'Name' attribute in the <'%s'> tag!\n", element.GetName());
  } else
    m_pCurrent->Textures[nTexture] = pName[0] == '/' ? pName + 1 : pName;
  Corvel::StrID mc("mc");
  if (element.GetAttribute(mc)) {
    int32_t n = element.GetAttributeInt(mc);
    // The channel is clamped to 0 or 1, so -3 becomes 0 and 5 becomes 1. Without the attribute the
    // slot keeps the channel it had.
    m_pCurrent->MapChannel[nTexture] = n < 0 ? 0 : n > 1 ? 1 : n;
  }
}

// Walks the table and not the element's attributes, so unknown attributes are ignored without a
// message. Absent ones leave their field alone, which lets several Property tags add up; where
// they repeat an attribute, the later one wins.
void MaterialPersist::ReadProperties(Corvel::IXmlElement& element)
{
  for (const PropertyField& field : kProperties) {
    Corvel::StrID id(field.pName);
    if (const char* pText = element.GetAttribute(id))
      StoreProperty(m_pCurrent->Properties, field, element, id, pText);
  }
}

// Gives the materials in document order, or an empty list when no Material was seen. The pointers
// lead into the reader, so they are good only while it lives.
std::vector<const MaterialDescription*> MaterialPersist::GetAll() const
{
  std::vector<const MaterialDescription*> all;
  if (m_pCurrent)
    all.push_back(this);
  for (const auto& more : m_More)
    all.push_back(more.get());
  return all;
}

// The parser reads from a block, so the text is first copied into one in memory. The reader is not
// reset: parsing a second text with it appends that text's materials to the first's. After a parse
// error it may hold the materials met up to that point.
Corvel::ErrorCategory ReadMaterialXml(const std::string& text, MaterialPersist& reader)
{
  Corvel::RCPtr<Corvel::IXmlParser> parser = Corvel::CreateXmlParser();
  if (!parser)
    return Corvel::Err::OutOfMemory;
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  if (Corvel::ErrorCategory err = block->SetSize(uint32_t(text.size())))
    return err;
  if (Corvel::ErrorCategory err = block->Write(0, text.data(), uint32_t(text.size())))
    return err;
  return parser->Parse(block, &reader);
}

} // namespace Vistra
