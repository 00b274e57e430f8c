// The base of the program's own video renderer: the graph offers it the movie's picture type, and hands it
// the decoded samples on the graph's streaming thread at the movie's frame rate.
#pragma once

#include <atomic>

#include "platform/dshow/dshow.h"

namespace dshow {

using win32::RECT;
using win32::WORD;

inline constexpr GUID MEDIATYPE_Video = {
    0xAE842182, 0x600B, 0x42B1, {0xA6, 0xC2, 0x04, 0x45, 0xC2, 0x01, 0xDA, 0xFB}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {
    0xF51EB736, 0x101E, 0x4F33, {0xB4, 0x69, 0xD8, 0x76, 0x5A, 0x7E, 0x84, 0x7A}};
inline constexpr GUID FORMAT_VideoInfo = {
    0x1F0028F9, 0x0FD0, 0x4F56, {0xB6, 0x99, 0xA8, 0x30, 0x11, 0x67, 0x30, 0x91}};
inline constexpr GUID IID_IMediaSample = {
    0x20B58746, 0x192E, 0x4C4C, {0xBD, 0x63, 0x64, 0xA7, 0xC0, 0x2A, 0xFE, 0xC6}};

inline constexpr DWORD BI_RGB = 0;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Positive: rows run bottom to top.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    win32::BOOL bFixedSizeSamples;
    win32::BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    win32::IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

// The type the graph offers while connecting; it and its format block live for the call only.
class CMediaType : public AM_MEDIA_TYPE {
public:
    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    BYTE* Format() const { return pbFormat; }
};

// One decoded picture: RGB24 rows bottom to top, each padded to a multiple of 4 bytes.
class IMediaSample : public win32::IUnknown {
public:
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetActualDataLength() = 0;

protected:
    ~IMediaSample() override = default;
};

class CBaseRenderer : public IBaseFilter {
public:
    // The reference count starts at 0: whoever keeps the renderer takes the first reference, and the last
    // Release deletes it. Aggregation is not supported: with an outer object *result is set to
    // CLASS_E_NOAGGREGATION; on success *result is left as it was. The class id and name are not kept.
    CBaseRenderer(REFCLSID classId, const wchar_t* name, win32::IUnknown* outer, HRESULT* result);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // A renderer shows no pins by name: the graph connects to it directly.
    HRESULT FindPin(const wchar_t* id, IPin** pin) override;

    // Called by the graph, on the thread that renders the source, while connecting: whether the type is
    // acceptable (a failure refuses it), then the type accepted (a failure fails the connection).
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT SetMediaType(const CMediaType* type);
    // Called on the graph's streaming thread with each sample when it is due.
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    // Called on the graph's streaming thread with the first sample after a start or a seek while the
    // graph is paused, so that a paused movie can show its picture. Does nothing here.
    virtual void OnReceiveFirstSample(IMediaSample* sample);

protected:
    ~CBaseRenderer() override;

private:
    std::atomic<ULONG> refs{0};
};

// The renderer the graph connects the movie's pictures to.
class CBaseVideoRenderer : public CBaseRenderer {
public:
    using CBaseRenderer::CBaseRenderer;

protected:
    ~CBaseVideoRenderer() override = default;
};

}  // namespace dshow
