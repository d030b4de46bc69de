// The game's mouse cursor, drawn from an image file and its ".hotspot" side
// image: a system cursor (moves at the system's speed, never lags a frame)
// or, without system cursors or when "config.UseDXCursor" asks, a quad the
// renderer draws after the UI layer.
//
// Threads: SetImage runs on any thread (the scripts' cursor functions);
// Update, InitCursor and DoneCursors on the render thread. The pending image
// is handed over whole: a SetImage racing an Update is applied now or at the
// next frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crStrID.h"

namespace Vistra {

class TextureManager;

namespace vd3d {
class IDirect3DDevice9;
}

class Cursor
{
public:
  virtual ~Cursor() = default;
  // Applies (system) or draws (renderer) the current image; once per presented frame.
  virtual void Update() = 0;
  // The image to show from the next Update on; null or "" shows none.
  virtual void SetImage(const char* pName) = 0;
};

class WINCursor final : public Cursor
{
public:
  void Update() override;
  void SetImage(const char* pName) override;
  // Frees every cached cursor (shutdown, render thread).
  void Free();
  void* GetCurrent() const { return m_pCurrent; }
  size_t GetCacheSize() const { return m_Cache.size(); }
  uint32_t GetBuildCount() const { return m_uBuilds; }
  // A cursor built elsewhere (InitCursor's probe) kept under its image's name.
  void Adopt(Corvel::StrID name, void* pCursor);

private:
  std::unordered_map<Corvel::StrID, void*> m_Cache; // every cursor built so far
  void* m_pCurrent = nullptr;                        // null shows no cursor
  std::atomic<Corvel::StrID> m_Pending{Corvel::StrID()};
  uint32_t m_uBuilds = 0; // image builds tried, for tests
};

// The six pre-transformed vertices of the renderer cursor's quad.
struct CursorVertex
{
  float x, y, z, rhw, u, v;
};

class DXCursor final : public Cursor
{
public:
  void Update() override;
  void SetImage(const char* pName) override;
  // The textures the cursor images come from (null: none, nothing drawn).
  void SetTextureManager(TextureManager* pTextures) { m_pTextures.store(pTextures); }
  // The quad of an image of W x H with its hotspot pixel on the mouse position.
  void BuildQuad(int32_t nMouseX, int32_t nMouseY, int32_t nWidth, int32_t nHeight, CursorVertex out[6]) const;
  int32_t GetTexture() const { return m_nTexture; }
  uint32_t GetHotspotX() const { return m_uHotX; }
  uint32_t GetHotspotY() const { return m_uHotY; }
  uint32_t GetHotspotReads() const { return m_uHotspotReads; }
  uint32_t GetDrawCount() const { return m_uDraws; }
  // Back to no texture and no pending image (tests, shutdown).
  void Reset();

private:
  void TakePending(TextureManager& textures);
  void Draw(vd3d::IDirect3DDevice9* pDevice, TextureManager& textures, const CursorVertex quad[6]);

  std::atomic<TextureManager*> m_pTextures{nullptr};
  int32_t m_nTexture = -1, m_nPrevious = -1; // texture handles; -1 none
  uint32_t m_uHotX = 0, m_uHotY = 0;         // pixels from the image's top-left
  std::mutex m_PendingLock;
  std::string m_strPending; // under m_PendingLock; emptied once taken
  uint32_t m_uHotspotReads = 0, m_uDraws = 0;
};

// The side file that holds an image's hotspot: ".tga" or ".dds" (exact
// case) replaced by ".hotspot"; any other name is its own side file.
std::string GetHotspotFileName(const char* pImage);
// The average column and row of the side image's pixels whose colour is not
// black; (0, 0) when it is missing, unreadable or all black.
void GetCursorHotspot(const char* pImage, uint32_t& uX, uint32_t& uY);
// The same over ARGB pixels already decoded.
void FindHotspot(const uint32_t* pArgb, int32_t nWidth, int32_t nHeight, uint32_t& uX, uint32_t& uY);
// A monochrome transparency mask: 1 where alpha < 128, bit 7 leftmost, rows
// padded to 16 bits. False (and nothing written) when it needs over 1024 bytes.
bool CreateAlphaMask(const uint32_t* pArgb, int32_t nWidth, int32_t nHeight, std::vector<uint8_t>& mask);
// Bytes 0, 1 and 2 (blue, green, red) of every ARGB pixel, row after row.
std::vector<uint8_t> PackRGB24(const uint32_t* pArgb, int32_t nWidth, int32_t nHeight);
// A system cursor made from the image file, or null: a colour cursor, or a
// two-colour one when the system refuses colour.
void* CreateCursorFromImage(const char* pImage);

// Whether the renderer cursor may draw: the main window has the focus and
// is not minimised. Tests and the headless shell may replace the test.
using CursorActivityTest = bool (*)();
void SetCursorActivityTest(CursorActivityTest test);

WINCursor& GetWINCursor();
DXCursor& GetDXCursor();
// Picks the engine's cursor at renderer start-up (see the file comment).
Cursor* InitCursor(TextureManager* pTextures);
// The cursor InitCursor picked, null before.
Cursor* GetEngineCursor();
// The application's chosen image: handed to the engine's cursor now, or
// when InitCursor picks one. Any thread.
void SetGameCursorImage(const char* pName);
// Frees the system cursors and forgets the choice.
void DoneCursors();

extern const char* const kDefaultCursorImage; // "Common/ui/cursor.tga"

} // namespace Vistra
