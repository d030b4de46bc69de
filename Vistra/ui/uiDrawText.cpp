// Text drawing objects and the one UI renderer that draws the shown ones.
#include "Vistra/ui/uiDrawText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "Vistra/font/fnFaceRegistry.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiRenderer.h"
#include "Vistra/ui/uiText.h"
#include "Vistra/ui/uiTransition.h"

namespace Vistra {

namespace {

// Lets game code put text on screen through objects that one shared UI renderer draws. The first
// CDrawText registers that renderer; Show adds an object to its set, and Render empties the set
// and draws what was in it, so an object has to be shown again for each Render. The set, the
// renderer pointer and the objects' text are guarded by TextDrawLock. Where the UI lock is needed
// too, it is taken first.
constexpr uint32_t kTextColour = 0xFFFFFFFFu, kShadowColour = 0xFF000000u;
constexpr int32_t kShadowDistance = 2; // pixels right and down

class TextDrawRenderer;

// Outlives the renderer: an object deleted after the UI layer went still locks it.
std::recursive_mutex& TextDrawLock()
{
  static std::recursive_mutex s_lock;
  return s_lock;
}

TextDrawRenderer* g_pTextRenderer = nullptr; // under TextDrawLock

class TextDrawRenderer : public IUILRenderer
{
public:
  ~TextDrawRenderer() override
  {
    std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
    m_Shown.clear();
    // Later Show calls then find no renderer, and the next object constructed registers a new one.
    if (g_pTextRenderer == this)
      g_pTextRenderer = nullptr;
  }
  void Render() override
  {
    std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
    // Taken out first: a once-object's destructor leaves the (now empty) set.
    std::set<CDrawText*> shown;
    // An object shown while this loop runs lands in the emptied set and waits for the next Render.
    shown.swap(m_Shown);
    for (CDrawText* pText : shown) {
      pText->Draw();
      // A once-object is owned by the renderer from ShowOnce on and must have come from new; its
      // pointer is dead after this draw.
      if (pText->IsOnce())
        delete pText;
    }
  }
  std::set<CDrawText*> m_Shown; // ordered by identity: shown twice, drawn once
};

void EnsureTextRenderer()
{
  // The UI lock first, as a rebuild takes them: registering needs it.
  std::lock_guard<std::recursive_mutex> ui(UIL::Lock());
  std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
  // Each constructor comes through here, but only the first finds no renderer and registers one.
  if (g_pTextRenderer)
    return;
  g_pTextRenderer = new TextDrawRenderer;
  UIL::RegisterRenderer(-1, g_pTextRenderer);
}

int32_t BoxHeight(const Corvel::Box& box) { return std::max(0, box.max.y - box.min.y); }
int32_t BoxWidth(const Corvel::Box& box) { return std::max(0, box.max.x - box.min.x); }

} // namespace

CDrawText::CDrawText(const char* pFontName, int32_t nSize, bool bBold)
{
  char desc[256];
  // Builds a face description such as "droid,16,bold"; a longer one than 255 characters is cut.
  std::snprintf(desc, sizeof desc, "%s,%d%s", pFontName ? pFontName : "", int(nSize), bBold ? ",bold" : "");
  m_nFont = GetFontFace(desc);
  EnsureTextRenderer();
}

CDrawText::~CDrawText()
{
  {
    std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
    // Leaving the set keeps Render from meeting a deleted object.
    if (g_pTextRenderer)
      g_pTextRenderer->m_Shown.erase(this);
  }
  delete[] m_pText;
}

void CDrawText::SetText(const char* pText)
{
  {
    std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
    if (!pText || !*pText) {
      // Clearing text that is already empty returns early and causes no redraw.
      if (!m_pText || !*m_pText)
        return;
      m_pText[0] = '\0';
    } else {
      const size_t uLength = std::strlen(pText);
      // Grows with 100 bytes to spare: 10 characters allocate 110 bytes, enough for up to 109
      // later without a new buffer. It never shrinks.
      if (uLength + 1 > size_t(m_nCapacity)) {
        delete[] m_pText;
        m_nCapacity = int32_t(uLength + 100);
        m_pText = new char[size_t(m_nCapacity)];
      }
      std::memcpy(m_pText, pText, uLength + 1);
    }
  }
  // Outside the text lock: the UI lock comes first wherever both are held.
  UIL::Invalidate();
}

void CDrawText::SetPosition(float fX, float fY)
{
  std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
  m_fX = fX;
  m_fY = fY;
}

void CDrawText::Show()
{
  std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
  if (g_pTextRenderer)
    g_pTextRenderer->m_Shown.insert(this);
}

void CDrawText::ShowOnce()
{
  std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
  m_bOnce = true;
  // Show takes the same lock again, which works because it is recursive.
  Show();
}

// Measured from an empty string, so the height does not depend on the text.
int32_t CDrawText::GetLineHeight() const { return BoxHeight(UIL::MeasureText(m_nFont, "")); }

std::string CDrawText::GetText() const
{
  std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
  return m_pText ? std::string(m_pText) : std::string();
}

// The text is copied under the lock and measured after its release, so measuring never runs inside
// the text lock taken here. The whole text is measured in one call, line breaks included.
int32_t CDrawText::GetWidth() const
{
  bool bHasText = false;
  std::string text;
  {
    std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
    bHasText = m_pText != nullptr;
    if (bHasText)
      text = m_pText;
  }
  return bHasText ? BoxWidth(UIL::MeasureText(m_nFont, text.c_str())) : 0;
}

// Under the UI lock and the text lock (the renderer's Render).
void CDrawText::Draw() const
{
  if (!m_pText)
    return;
  const int32_t nLineHeight = GetLineHeight();
  // Positions drop their fraction: 10.9 draws at 10.
  int32_t nX = int32_t(m_fX), nY = int32_t(m_fY);
  // Lifts whatever clip rectangle was left set, so the text may appear anywhere on the screen.
  UIL::SetClipRect(UIL::GetScreenBox());
  const char* pLine = m_pText;
  while (*pLine) {
    const char* pEnd = std::strchr(pLine, '\n');
    const std::string line = pEnd ? std::string(pLine, pEnd) : std::string(pLine);
    Corvel::Box box = UIL::MeasureText(m_nFont, line.c_str());
    box.min.x += nX;
    box.max.x += nX;
    box.min.y += nY;
    box.max.y += nY;
    UIL::SetTransition(0);
    UIL::StretchTextEffect(line.c_str(), box, m_nFont, kTextColour, UIL::kEffectHardShadow, kShadowColour,
                           kShadowDistance, Corvel::Point(1, 1), 0, 0.0f, nullptr);
    // Blank lines move down too: "A", an empty line and "B" from y 20 with height 16 land at 20,
    // 36 and 52.
    nY += nLineHeight;
    if (!pEnd)
      break;
    // A line break at the very end leaves an empty rest, which ends the loop without another line.
    pLine = pEnd + 1;
  }
}

CDrawText* CreateDrawText(const char* pFontName, int32_t nSize, bool bBold)
{
  return new CDrawText(pFontName, nSize, bBold);
}

bool HasTextDrawRenderer()
{
  std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
  return g_pTextRenderer != nullptr;
}

size_t GetShownTextDrawCount()
{
  std::lock_guard<std::recursive_mutex> guard(TextDrawLock());
  return g_pTextRenderer ? g_pTextRenderer->m_Shown.size() : 0;
}

} // namespace Vistra
