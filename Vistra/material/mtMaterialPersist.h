// Material descriptions in XML: a reader the XML parser calls for every
// element. The reader is itself the first description; each further
// "Material" element appends one to its list. Elements before the first
// "Material" have no description to go to and are ignored. One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crXml.h"

namespace Vistra {

// Texture tags in the order descriptions keep their paths.
enum MaterialXmlTexture
{
  kXmlDiffuseMap,
  kXmlNormalMap,
  kXmlCMaskMap,
  kXmlColorizationMap,
  kXmlEnvMap,
  kXmlEnvMaskMap,
  kXmlAmbientOcclusionMap,
  kXmlSIMap,
  kXmlMTMaskMap,
  kXmlSSMaskMap,
  kXmlTextureCount
};

struct MaterialProperties
{
  int32_t TwoSided = 0, TwoSidedShading = 0, SunFacingShading = 0, ShadowBlob = 0, Anisotropic = 0;
  int32_t Opacity = 100, ViewDependentOpacity = 0, SelfIllum = 0, Wind = 0, NumInstances = 1;
  int32_t CastShadow = 0, Special = 0, AlphaTest = 0, DepthWrite = 1, EnvMapped = 0;
  float UOffset = 0.0f, VOffset = 0.0f, USize = 1.0f, VSize = 1.0f;
  int32_t AlphaBlend = 0, TexScrollTime = 0;
  bool DtmDisable = false;
  int32_t Compression = 0, EyeSpecular = 0;
  uint32_t GlossColor = 0;
  int32_t SpecularPower = 0, SpecularPowerRGB = 0, RimLighting = 0, UnitLighting = 0;
  int32_t FadeRangeMin = 0, FadeRangeMax = 0, Distortion = 0, DepthSmooth = 0;
  float StretchFactor1 = 1.0f, StretchFactor2 = 1.0f;
  int32_t MaskedCM = 0;
};

struct MaterialDescription
{
  std::string Textures[kXmlTextureCount];  // MaterialXmlTexture order; empty: none
  int32_t MapChannel[kXmlTextureCount] = {}; // "mc" per texture, MaterialXmlTexture order, 0 or 1
  std::string ShaderName;
  std::string Name;                         // the "Material" element's "Name", when given
  MaterialProperties Properties;
};

class MaterialPersist final : public Corvel::IXmlReader, public MaterialDescription
{
public:
  Corvel::ErrorCategory OnElementStart(Corvel::IXmlElement* pElement) override;
  Corvel::ErrorCategory OnElementEnd(Corvel::IXmlElement*) override { return nullptr; }

  // The descriptions after the reader's own, in document order.
  const std::vector<std::unique_ptr<MaterialDescription>>& GetMore() const { return m_More; }
  // All descriptions read: the reader first (when a "Material" came), then the list.
  std::vector<const MaterialDescription*> GetAll() const;

private:
  void ReadTexture(Corvel::IXmlElement& element, int nTexture);
  void ReadProperties(Corvel::IXmlElement& element);

  std::vector<std::unique_ptr<MaterialDescription>> m_More;
  MaterialDescription* m_pCurrent = nullptr;
};

// Parses one XML document held in memory into the reader; the parser's error
// category for malformed XML.
Corvel::ErrorCategory ReadMaterialXml(const std::string& text, MaterialPersist& reader);

} // namespace Vistra
