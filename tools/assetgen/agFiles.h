// Writers of the texture files the demo texture maker produces: DDS files
// of whole levels, TGA files, atlas indexes and DDS header files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace AssetGen {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFourDxt1 = 0x31545844, kFourDxt5 = 0x35545844;

// A DDS of the given levels (each level's bytes, faces one after another
// for a cube); uFourCC 0 means A8R8G8B8 with the pitch flag.
Bytes MakeDds(uint32_t uWidth, uint32_t uHeight, uint32_t uFourCC, const std::vector<Bytes>& levels, bool bCube = false);
// An uncompressed TGA, top row first; pixels are BGR or BGRA.
Bytes MakeTga(uint32_t uWidth, uint32_t uHeight, uint32_t uBits, const Bytes& pixels, bool bBottomUp = false);

// A run-length coded DXT5 file of uWidth x uHeight texels: the 16-byte head,
// then each row of blocks as run words (empty, literal, empty, literal counts
// from the high byte down), each word followed by its literal blocks. A block
// whose flag in empty is set is not stored; blocks hold 16 bytes each.
Bytes MakeRleDxt5(uint32_t uWidth, uint32_t uHeight, const Bytes& blocks, const std::vector<bool>& empty);

struct AtlasRecord
{
  std::string name, file;
  float rect[4];
};
Bytes MakeAtlasIndex(const std::vector<AtlasRecord>& records);
// The ".hdrbin" name file and its ".headers" data for the named DDS files.
void MakeHeaderFiles(const std::vector<std::string>& names, const std::vector<Bytes>& files, Bytes& nameFile,
                     Bytes& dataFile);

// The whole set of demo textures below the root; false after a failed write.
bool WriteDemoTextures(const std::string& root);
// The terrain layers' normal and specular maps, the terrain noise, the water's
// bump maps and foam and the overlay pattern, by path.
std::vector<std::pair<std::string, Bytes>> MakeTerrainTextures();

// The diffuse maps of the demo's models below "Textures/Models/", by path.
std::vector<std::pair<std::string, Bytes>> MakeModelTextures();

// The demo's sky bands, caps and cloud sprite below "Textures/Sky/".
bool WriteSkyTextures(const std::string& root);

// The UI images: the white block, a marked frame, buttons, icons and a large checker.
bool WriteUiImages(const std::string& root);

// The game cursor "Common/ui/cursor.tga" with its ".hotspot" side image and
// the world labels' font "Common/ui/courier.tga"; false after a failed write.
bool WriteCursorAndLabelFont(const std::string& root);

// The particle textures (smoke, drop, a 4 x 2 spark sheet), the particles'
// overdraw texture and the trail gradient; false after a failed write.
bool WriteParticleTextures(const std::string& root);

// The demo's font file below the root; false after a failed write.
bool WriteDemoFonts(const std::string& root);

// Writes the bytes below the root, making folders; false with a message.
bool WriteBelow(const std::string& root, const std::string& path, const Bytes& bytes);

// The XML material descriptions written as the set pSet (".mtlbin" with its
// ".materials" and ".strings"); false with a message.
bool WriteMaterialSetFromXml(const char* pXml, const char* pSet);

} // namespace AssetGen
