// Remembered device state and the accounted draw with its statistics.
#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

HRESULT RenderDevice::SetViewport(const D3DVIEWPORT9& viewport)
{
  IDirect3DDevice9* pDevice = GetDevice();
  HRESULT hr = pDevice ? pDevice->SetViewport(&viewport) : D3DERR_INVALIDCALL;
  if (hr == S_OK)
    m_Viewport = viewport;
  return hr;
}

void RenderDevice::BeginScene()
{
  IDirect3DDevice9* pDevice = GetDevice();
  pDevice->BeginScene();
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The depth test too: the effects drawn over the last frame (the
  // interface, the minimap, the shadow passes) switch it off and are begun
  // without saving state, and the terrain and the sky set none of their own.
  pDevice->SetRenderState(D3DRS_ZENABLE, 1);
  pDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // Opaque into every channel of both targets, as the render queue leaves
  // the device after its own draws: the interface leaves blending on, the
  // shadow passes leave it on (multiplying) or mask the colour writes, and
  // the G-buffer draws mask the second target's.
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  pDevice->SetRenderState(D3DRS_COLORWRITEENABLE1, 0xF);
}

void RenderDevice::EndScene() { GetDevice()->EndScene(); }

void RenderDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, uint32_t uVertices, uint32_t uInstances,
                                        uint32_t uPrimitives, uint32_t uStartIndex)
{
  if (HasResourceFailed())
    return;
  if (Pelgin::Var::vistra::RenderSingleTriangle != 0 && uPrimitives > 1)
    uPrimitives = 1;
  // Every draw starts at base vertex 0 and minimum index 0; its result is
  // not looked at. The device's count of it is passed over: it is counted
  // here, with its instances as given.
  TakeDeviceDraws();
  if (IDirect3DDevice9* pDevice = GetDevice())
    pDevice->DrawIndexedPrimitive(type, 0, 0, uVertices, uStartIndex, uPrimitives);
  m_DeviceTaken = DeviceTotals();
  m_Frame.uDraws += 1;
  m_Frame.uVertices += uVertices * uInstances;
  m_Frame.uTriangles += uPrimitives * uInstances;
}

void RenderDevice::AddDrawCounts(uint32_t uDraws, uint32_t uVertices, uint32_t uTriangles)
{
  m_Frame.uDraws += uDraws;
  m_Frame.uVertices += uVertices;
  m_Frame.uTriangles += uTriangles;
}

RenderDevice::Counters RenderDevice::DeviceTotals() const
{
  Counters c;
  if (const DeviceCounters* p = m_pDeviceCounts) {
    // Only differences are used, so the totals may wrap.
    c.uDraws = uint32_t(p->uDraws);
    c.uTriangles = uint32_t(p->uPrimitives);
    c.uVertices = uint32_t(p->uVertices);
  }
  return c;
}

RenderDevice::Counters RenderDevice::FrameCounts() const
{
  const Counters now = DeviceTotals();
  Counters c = m_Frame;
  c.uDraws += now.uDraws - m_DeviceTaken.uDraws;
  c.uTriangles += now.uTriangles - m_DeviceTaken.uTriangles;
  c.uVertices += now.uVertices - m_DeviceTaken.uVertices;
  return c;
}

void RenderDevice::TakeDeviceDraws()
{
  m_Frame = FrameCounts();
  m_DeviceTaken = DeviceTotals();
}

void RenderDevice::MarkCounters() { m_Mark = FrameCounts(); }

void RenderDevice::GetCountersSinceMark(uint32_t* pDraws, uint32_t* pVertices, uint32_t* pTriangles) const
{
  const Counters now = FrameCounts();
  if (pDraws)
    *pDraws = now.uDraws - m_Mark.uDraws;
  if (pVertices)
    *pVertices = now.uVertices - m_Mark.uVertices;
  if (pTriangles)
    *pTriangles = now.uTriangles - m_Mark.uTriangles;
}

void RenderDevice::GetRenderStatistics(uint32_t& uDraws, uint32_t& uKTris, uint32_t& uKVerts) const
{
  uDraws = uKTris = uKVerts = 0;
  if (m_uPeriodFrames == 0)
    return;
  uDraws = m_Period.uDraws / m_uPeriodFrames;
  uKTris = m_Period.uTriangles / m_uPeriodFrames / 1024;
  uKVerts = m_Period.uVertices / m_uPeriodFrames / 1024;
}

void RenderDevice::Tick()
{
  TakeDeviceDraws();
  ++m_uPeriodFrames;
  m_Period.uDraws += m_Frame.uDraws;
  m_Period.uTriangles += m_Frame.uTriangles;
  m_Period.uVertices += m_Frame.uVertices;
}

uint32_t RenderDevice::PrintStats(float fSeconds, uint32_t, int32_t nLevel, char* pBuffer, uint32_t uSize)
{
  uint32_t uUsed = 0;
  auto put = [&](uint32_t uWritten) { uUsed = std::min(uSize, uUsed + uWritten); };
  double dFrames = m_uPeriodFrames, dSeconds = fSeconds;
  bool bAny = m_uPeriodFrames > 0;
  put(FormatStats(pBuffer, uSize, "%0.2f fps %0.2f ms   %d DIPs/frame %d KTris/frame %d KVerts/frame\n",
                  dSeconds > 0 ? dFrames / dSeconds : 0.0, bAny ? dSeconds / dFrames * 1000.0 : 0.0,
                  bAny ? int(m_Period.uDraws / m_uPeriodFrames) : 0,
                  bAny ? int(m_Period.uTriangles / m_uPeriodFrames / 1024) : 0,
                  bAny ? int(m_Period.uVertices / m_uPeriodFrames / 1024) : 0));
  if (nLevel > 0 && uUsed < uSize && dSeconds > 0)
    put(FormatStats(pBuffer + uUsed, uSize - uUsed,
                    "    per-second:  %6.0f DIPs/sec   %6.2f MTris/sec   %6.2f MVerts/sec\n",
                    m_Period.uDraws / dSeconds, m_Period.uTriangles / dSeconds / 1048576.0,
                    m_Period.uVertices / dSeconds / 1048576.0));
  if (Pelgin::Var::vistra::PrintRT != 0 && uUsed < uSize) {
    put(FormatStats(pBuffer + uUsed, uSize - uUsed, "Render targets:  %d\n", int(m_Targets.size())));
    for (RenderTarget* p : m_Targets) {
      if (!p || uUsed >= uSize)
        continue;
      const RenderTargetDesc& d = p->Desc();
      put(FormatStats(pBuffer + uUsed, uSize - uUsed, "    %s,", d.name.c_str()));
      if (d.uWidth != 0 && uUsed < uSize)
        put(FormatStats(pBuffer + uUsed, uSize - uUsed, " color=%dx%d", int(d.uWidth), int(d.uHeight)));
      if (d.uWidth != 0 && d.uDepthKind != 0 && uUsed < uSize)
        put(FormatStats(pBuffer + uUsed, uSize - uUsed, " depth=%dx%d", int(d.uWidth), int(d.uHeight)));
      if (uUsed + 1 < uSize)
        put(FormatStats(pBuffer + uUsed, uSize - uUsed, "\n"));
    }
  }
  m_uPeriodFrames = 0;
  m_Period = Counters();
  return uUsed;
}

} // namespace Vistra
