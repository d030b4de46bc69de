// The tracer's records of buffers, streams and the draws that read them.
#include <cstdio>
#include <string>

#include "Vistra/device/vdBuffers.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdStates.h"
#include "Vistra/device/vdTracingDevice.h"

namespace Vistra::vd3d {

namespace {

// Names only these two flags: both give "WRITEONLY|DYNAMIC", and DYNAMIC alone gets no leading
// bar. Other bits are left out, so a usage made only of them reads "0", the same as no usage.
std::string BufferUsageText(DWORD uUsage)
{
  std::string text;
  if (uUsage & D3DUSAGE_WRITEONLY)
    text = "WRITEONLY";
  if (uUsage & D3DUSAGE_DYNAMIC)
    text += text.empty() ? "DYNAMIC" : "|DYNAMIC";
  return text.empty() ? "0" : text;
}

// "INDEXEDDATA|3", "INSTANCEDATA|1" or the plain number.
std::string FreqText(DWORD uSetting)
{
  // Clears both flag bits to leave the count: INDEXEDDATA|3 becomes 3.
  DWORD uCount = uSetting & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
  std::string text = std::to_string(uCount);
  if (uSetting & D3DSTREAMSOURCE_INDEXEDDATA)
    return "INDEXEDDATA|" + text;
  if (uSetting & D3DSTREAMSOURCE_INSTANCEDATA)
    return "INSTANCEDATA|" + text;
  return text;
}

} // namespace

// The cast is unchecked, so p must be null or a DeviceVertexBuffer; another implementation of the
// interface must not be passed.
std::string TraceName(IDirect3DVertexBuffer9* p) { return p ? static_cast<DeviceVertexBuffer*>(p)->Name() : "-"; }
std::string TraceName(IDirect3DIndexBuffer9* p) { return p ? static_cast<DeviceIndexBuffer*>(p)->Name() : "-"; }

// Describes what the wrapped device holds now, not what the last Set calls asked for. Each part
// brings its own leading space, so the result can be appended to other text, and it is empty when
// nothing is bound and all frequencies are 1.
std::string TracingDevice::StreamsText() const
{
  const DeviceState& s = m_pInner->State();
  std::string text;
  // Walking the streams by number makes equal bindings give equal text, whatever order they were
  // set in.
  for (DWORD i = 0; i < kStreamCount; ++i) {
    const StreamSource& stream = s.streams[i];
    if (stream.pBuffer)
      text += " s" + std::to_string(i) + "=" + stream.pBuffer->Name() + "+" + std::to_string(stream.uOffset) + "/" +
              std::to_string(stream.uStride);
    // Tested apart from the buffer, so a frequency shows even on an empty stream. INSTANCEDATA|1
    // also differs from 1 because of its flag bit, and gives " f1=INSTANCEDATA|1" on stream 1.
    if (s.streamFreq[i] != 1)
      text += " f" + std::to_string(i) + "=" + FreqText(s.streamFreq[i]);
  }
  if (s.pIndices)
    text += " ib=" + s.pIndices->Name();
  return text;
}

HRESULT TracingDevice::CreateVertexBuffer(UINT uLength, DWORD uUsage, DWORD uFVF, D3DPOOL pool,
                                          IDirect3DVertexBuffer9** ppBuffer, void* pShared)
{
  // Creation runs before Record because the buffer has no name until it exists.
  HRESULT hr = m_pInner->CreateVertexBuffer(uLength, uUsage, uFVF, pool, ppBuffer, pShared);
  // *ppBuffer is read only on success; a failed creation is recorded with "-" as its name. uFVF is
  // passed on but is not part of the record.
  Record("CreateVertexBuffer %s %u %s %s", TraceName(SUCCEEDED(hr) ? *ppBuffer : nullptr).c_str(), unsigned(uLength),
         BufferUsageText(uUsage).c_str(), PoolName(pool));
  return Done(hr);
}

HRESULT TracingDevice::CreateIndexBuffer(UINT uLength, DWORD uUsage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DIndexBuffer9** ppBuffer, void* pShared)
{
  HRESULT hr = m_pInner->CreateIndexBuffer(uLength, uUsage, format, pool, ppBuffer, pShared);
  Record("CreateIndexBuffer %s %u %s %s %s", TraceName(SUCCEEDED(hr) ? *ppBuffer : nullptr).c_str(),
         unsigned(uLength), BufferUsageText(uUsage).c_str(),
         format == D3DFMT_INDEX16 ? "INDEX16" : FormatName(format), PoolName(pool));
  return Done(hr);
}

HRESULT TracingDevice::SetStreamSource(UINT uStream, IDirect3DVertexBuffer9* pBuffer, UINT uOffset, UINT uStride)
{
  // Recorded before the call is forwarded, so a binding that the back end rejects still has its
  // record, and Done gets the failure code.
  Record("SetStreamSource %u %s %u %u", unsigned(uStream), TraceName(pBuffer).c_str(), unsigned(uOffset),
         unsigned(uStride));
  return Done(m_pInner->SetStreamSource(uStream, pBuffer, uOffset, uStride));
}

HRESULT TracingDevice::SetStreamSourceFreq(UINT uStream, UINT uSetting)
{
  Record("SetStreamSourceFreq %u %s", unsigned(uStream), FreqText(uSetting).c_str());
  return Done(m_pInner->SetStreamSourceFreq(uStream, uSetting));
}

HRESULT TracingDevice::SetIndices(IDirect3DIndexBuffer9* pIndices)
{
  // Unbinding with null is recorded as "SetIndices -".
  Record("SetIndices %s", TraceName(pIndices).c_str());
  return Done(m_pInner->SetIndices(pIndices));
}

HRESULT TracingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT uStartVertex, UINT uPrimitives)
{
  // Must come before Record: StateRef may write a state record of its own, which has to be
  // complete before the draw's record is opened and refers to it. It also has to see the state
  // this draw will use.
  std::string ref = StateRef();
  Record("DrawPrimitive %s %u %u @%s", PrimitiveName(type), unsigned(uStartVertex), unsigned(uPrimitives),
         ref.c_str());
  return Done(m_pInner->DrawPrimitive(type, uStartVertex, uPrimitives));
}

HRESULT TracingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t nBaseVertex, UINT uMinIndex,
                                            UINT uVertices, UINT uStartIndex, UINT uPrimitives)
{
  std::string ref = StateRef();
  // The base vertex is printed with %d because it may be negative; the other numbers are unsigned.
  Record("DrawIndexedPrimitive %s %d %u %u %u %u @%s", PrimitiveName(type), int(nBaseVertex), unsigned(uMinIndex),
         unsigned(uVertices), unsigned(uStartIndex), unsigned(uPrimitives), ref.c_str());
  return Done(m_pInner->DrawIndexedPrimitive(type, nBaseVertex, uMinIndex, uVertices, uStartIndex, uPrimitives));
}

} // namespace Vistra::vd3d
