// The movie filter graph: a graph that plays one movie file from its source filter into the program's own
// video renderer (dshow_base_renderer.h), with control, seeking, events and sound volume. Movies are
// decoded on the graph's own streaming thread; the sound track is decoded and, until the audio output
// exists, discarded, with its volume kept.
#pragma once

#include <cstdint>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_types.h"
#include "platform/win32/win32_unknown.h"

namespace dshow {

using win32::BYTE;
using win32::DWORD;
using win32::GUID;
using win32::HRESULT;
using win32::LONG;
using win32::LONGLONG;
using win32::REFCLSID;
using win32::REFIID;
using win32::ULONG;

using LONG_PTR = std::intptr_t;
// Stream times and positions, in 100-ns units.
using REFERENCE_TIME = LONGLONG;
using OAFilterState = LONG;

enum FILTER_STATE : LONG {
    State_Stopped = 0,
    State_Paused = 1,
    State_Running = 2,
};

// Result codes.
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
using win32::CLASS_E_NOAGGREGATION;
using win32::E_ABORT;
using win32::REGDB_E_CLASSNOTREG;
// What a movie file that is missing, or does not open or decode, answers.
inline constexpr HRESULT kMovieFileNotFound = win32::HRESULT_FROM_WIN32(win32::ERROR_FILE_NOT_FOUND);

// Graph events.
inline constexpr LONG EC_COMPLETE = 1;

// Sound volume in hundredths of a decibel.
inline constexpr LONG kVolumeSilent = -10000;
inline constexpr LONG kVolumeFull = 0;

// IMediaSeeking capabilities and positioning flags.
inline constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;

using win32::CLSCTX_INPROC_SERVER;

// Class ids: the filter graph (ours) and the movie file source, which keeps the ASF reader's id.
inline constexpr GUID CLSID_FilterGraph = {
    0xDE448B62, 0x13AF, 0x4659, {0x8B, 0xA3, 0x60, 0x73, 0xC4, 0xFE, 0x0E, 0xC6}};
inline constexpr GUID CLSID_WMAsfReader = {
    0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}};

// Interface ids (our own values: nothing stored depends on them).
inline constexpr GUID IID_IGraphBuilder = {
    0x701BFB58, 0x035B, 0x41F5, {0x8C, 0xD8, 0x8A, 0xF7, 0xCA, 0x3A, 0x57, 0x9D}};
inline constexpr GUID IID_IBaseFilter = {
    0xF8F2A40D, 0x6017, 0x4E0D, {0xB8, 0x27, 0x5E, 0xAF, 0x7C, 0x7B, 0x59, 0xD8}};
inline constexpr GUID IID_IPin = {
    0x7A6FE96A, 0xBB23, 0x4747, {0x98, 0x06, 0x80, 0x57, 0x5B, 0xD8, 0x93, 0xA3}};
inline constexpr GUID IID_IFileSourceFilter = {
    0x3299AF27, 0xCF5B, 0x45B1, {0xB6, 0x01, 0xCE, 0xFE, 0x87, 0x62, 0xAA, 0xE4}};
inline constexpr GUID IID_IMediaControl = {
    0x1D1F4A99, 0xBA39, 0x424A, {0xBC, 0x64, 0x7C, 0x7B, 0xCE, 0x26, 0xEA, 0xC7}};
inline constexpr GUID IID_IMediaSeeking = {
    0xB4B0EA66, 0x8C87, 0x463F, {0x8F, 0xC8, 0x80, 0x01, 0x67, 0x73, 0x0B, 0x65}};
inline constexpr GUID IID_IMediaEvent = {
    0x8FDB1572, 0x17F4, 0x4112, {0xB5, 0x7B, 0xEF, 0x74, 0xEE, 0x33, 0x98, 0x86}};
inline constexpr GUID IID_IBasicAudio = {
    0x1559947C, 0x08AF, 0x496C, {0xA5, 0xFA, 0xDA, 0xB2, 0x7D, 0x5D, 0x38, 0x96}};

struct AM_MEDIA_TYPE;

// A connection point of a filter; the source's "Output" pin carries the movie's pictures (and its sound).
class IPin : public win32::IUnknown {
protected:
    ~IPin() override = default;
};

class IBaseFilter : public win32::IUnknown {
public:
    // The pin with this name; VFW_E_NOT_FOUND (and null) when the filter has none.
    virtual HRESULT FindPin(const wchar_t* id, IPin** pin) = 0;

protected:
    ~IBaseFilter() override = default;
};

class IFileSourceFilter : public win32::IUnknown {
public:
    // Opens a movie by its Windows-form path; the media type is ignored and may be null. A file that is
    // missing, or does not open or decode, answers kMovieFileNotFound; a second load E_UNEXPECTED.
    virtual HRESULT Load(const wchar_t* fileName, const AM_MEDIA_TYPE* type) = 0;

protected:
    ~IFileSourceFilter() override = default;
};

class IGraphBuilder : public win32::IUnknown {
public:
    // The graph holds a reference to each filter until it is released; names are not looked up.
    virtual HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) = 0;
    // Connects a source's output: the pictures to the video renderer in the graph (which may refuse
    // them: VFW_E_CANNOT_RENDER) and the sound track to the audio output.
    virtual HRESULT Render(IPin* output) = 0;
    // Adds a source for the file and renders every stream it has; the play list must be null.
    virtual HRESULT RenderFile(const wchar_t* file, const wchar_t* playList) = 0;

protected:
    ~IGraphBuilder() override = default;
};

class IMediaControl : public win32::IUnknown {
public:
    // Run and Pause answer S_FALSE while the first sample is still on its way.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    // Joins the streaming thread; the position stays where it was.
    virtual HRESULT Stop() = 0;
    // VFW_S_STATE_INTERMEDIATE while a pause or run has not got its first sample within the time-out.
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;

protected:
    ~IMediaControl() override = default;
};

class IMediaSeeking : public win32::IUnknown {
public:
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* position) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    // Current: no positioning or absolute (0 .. duration); stop: no positioning only.
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;

protected:
    ~IMediaSeeking() override = default;
};

class IMediaEvent : public win32::IUnknown {
public:
    // Waits up to the time-out (-1: for ever) for the next event; E_ABORT when none came.
    virtual HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
    virtual HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEvent() override = default;
};

class IBasicAudio : public win32::IUnknown {
public:
    // kVolumeSilent .. kVolumeFull, else E_INVALIDARG.
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;

protected:
    ~IBasicAudio() override = default;
};

// Creates the filter graph or the movie source. COM must be initialised on the calling thread
// (CO_E_NOTINITIALIZED); no aggregation; any other class is REGDB_E_CLASSNOTREG.
HRESULT CoCreateInstance(REFCLSID classId, win32::IUnknown* outer, DWORD context, REFIID iid, void** object);

// Hand stepping, for tests: graphs created while it is on follow a clock of their own that moves only
// when StepClock moves it.
void SetHandSteppedClock(bool on);

// Moves a hand-stepped graph's clock on by `step` and returns once its streaming thread has delivered
// every sample and event due by then. False when the graph is not hand-stepped, or when the thread did
// not settle within a few seconds.
bool StepClock(IGraphBuilder* graph, REFERENCE_TIME step);

}  // namespace dshow
