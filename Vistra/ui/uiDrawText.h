// Text drawing objects: a line or two of engine text (statistics, debug
// counters) put on screen without scripts, white with a black drop shadow.
// One engine-wide renderer on UI layer -1 draws every shown object at the
// next UI rebuild and then forgets it; show again before each rebuild to stay.
//
// Threads: any thread may create, set, show and delete an object; the shown
// set and each object's text are guarded by the text drawing lock, which is
// taken after the UI lock (a rebuild holds the UI lock while it draws). An
// object deleted by its owner leaves the shown set first, so it is never drawn.
#pragma once

#include <cstdint>
#include <string>

namespace Vistra {

class TextDraw
{
public:
  virtual ~TextDraw() = default;
  // Replaces the text (UTF-8, lines end at "\n"); a change invalidates the UI.
  virtual void SetText(const char* pText) = 0;
  // Top-left corner in screen pixels.
  virtual void SetPosition(float fX, float fY) = 0;
  virtual float GetX() const = 0;
  virtual float GetY() const = 0;
  // Queues the object for the next UI rebuild.
  virtual void Show() = 0;
  // Queues it and hands it over: the rebuild deletes it after drawing.
  virtual void ShowOnce() = 0;
  // One line's height in pixels; 0 when the font has no face.
  virtual int32_t GetLineHeight() const = 0;
  // The current text; empty before the first SetText.
  virtual std::string GetText() const = 0;
  // Width of the whole text in pixels; 0 without text.
  virtual int32_t GetWidth() const = 0;
};

class CDrawText : public TextDraw
{
public:
  CDrawText(const char* pFontName, int32_t nSize, bool bBold);
  ~CDrawText() override;
  CDrawText(const CDrawText&) = delete;
  CDrawText& operator=(const CDrawText&) = delete;

  void SetText(const char* pText) override;
  void SetPosition(float fX, float fY) override;
  float GetX() const override { return m_fX; }
  float GetY() const override { return m_fY; }
  void Show() override;
  void ShowOnce() override;
  int32_t GetLineHeight() const override;
  std::string GetText() const override;
  int32_t GetWidth() const override;

  int32_t GetFont() const { return m_nFont; }
  int32_t GetCapacity() const { return m_nCapacity; } // bytes of the text buffer
  bool IsOnce() const { return m_bOnce; }
  // Appends the object's lines to the UI draw list (the renderer's step).
  void Draw() const;

private:
  int32_t m_nFont = 0;
  char* m_pText = nullptr; // zero-terminated, owned; null before the first text
  int32_t m_nCapacity = 0; // bytes
  float m_fX = 5.0f, m_fY = 1.0f;
  bool m_bOnce = false;
};

// A new object for the font "name,size" (",bold" appended); the caller owns it.
CDrawText* CreateDrawText(const char* pFontName, int32_t nSize, bool bBold);
// Whether the engine's text renderer is registered with the UI layer now.
bool HasTextDrawRenderer();
// How many objects wait for the next rebuild.
size_t GetShownTextDrawCount();

} // namespace Vistra
