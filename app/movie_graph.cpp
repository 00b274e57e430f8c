/*
 * Plays a movie file through a DirectShow filter graph and draws its current picture as a textured
 * rectangle. Open builds the graph and fetches the interfaces that the other methods work through;
 * Run, Pause and Stop pass a request on and record it in the state. PumpEvents has to be called
 * repeatedly, since it is where the end of the movie is noticed. The playback methods test the
 * pointer they need first, so on a closed graph they do nothing or return a fallback value. Close
 * gives everything up, and Open and the destructor both go through it.
 */
#include "app/movie_graph.h"

#include <cmath>

#include "app/memory_pools.h"
#include "app/movie_renderer.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_texture.h"
#include "platform/dshow/dshow.h"
#include "platform/win32/win32_sync.h"

namespace {

// Indexed by level, in uneven steps: level 1 is 30 dB down, level 7 is 5 dB down and level 14 half
// a decibel.
constexpr win32::LONG kVolumeLevels[15] = {-10000, -3000, -2000, -1500, -1000, -800, -600, -500,
                                           -400,   -300,  -250,  -200,  -150,  -100, -50};
// WaitStateSettled polls every millisecond for at most two seconds.
constexpr int kSettlePolls = 2000;
constexpr double kPositionUnitsPerSecond = 10000000.0;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Takes the pointer by reference so that it ends up null, which makes a second release of the same
// member harmless.
template <class T>
void ReleaseInterface(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

win32::LONG GetMovieVolume(std::int32_t level) {
    // Level 15 has no entry and gives 0, full volume. So does every other number outside the
    // table, negative ones included.
    return level >= 0 && level < 15 ? kVolumeLevels[level] : 0;
}

void* CMovieGraph::operator new(std::size_t size) noexcept {
    zuno::IMemoryAllocator* pool = GetPool(6);
    // Because this operator is noexcept, a null answer makes the new expression skip the
    // constructor and yield null, which the caller has to test.
    return pool != nullptr ? pool->AllocateZeroed(static_cast<std::int32_t>(size), &kGameAllocInfo) : nullptr;
}

void CMovieGraph::operator delete(void* memory) {
    // Graphs have to be deleted before FreeMemoryPools takes back the memory of pool 6.
    if (memory != nullptr) GetPool(6)->Free(memory);
}

CMovieGraph::~CMovieGraph() {
    Close();
}

// The state is still kOpening after a successful return; playback begins only with Run. A failing
// step returns at once and leaves the members gathered so far for Close to release.
win32::HRESULT CMovieGraph::Open(float rate, const wchar_t* path) {
    // A graph opened before is given up first, so that nothing of it leaks.
    Close();
    state = kOpening;
    win32::HRESULT result =
        dshow::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr, win32::CLSCTX_INPROC_SERVER,
                                dshow::IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    if (win32::FAILED(result)) return result;

    // Made without an outer object, the renderer cannot refuse its construction.
    auto* created = new CVideoTextureRenderer(&result);
    if (created == nullptr) return win32::E_OUTOFMEMORY;
    created->QueryInterface(dshow::IID_IBaseFilter, reinterpret_cast<void**>(&rendererFilter));
    // Both pointers name the same object. The counted reference belongs to rendererFilter;
    // renderer only gives access to the class's own methods and is never released separately.
    renderer = created;
    // The renderer joins the graph before anything is rendered, because the graph tries filters it
    // already holds before it looks for others. Added later, it could find the picture already
    // connected to a default video window.
    result = graph->AddFilter(rendererFilter, L"VideoTextureRenderer");
    if (win32::FAILED(result)) return result;

    dshow::IBaseFilter* source = nullptr;
    result = dshow::CoCreateInstance(dshow::CLSID_WMAsfReader, nullptr, win32::CLSCTX_INPROC_SERVER,
                                     dshow::IID_IBaseFilter, reinterpret_cast<void**>(&source));
    if (win32::FAILED(result)) return result;
    result = graph->AddFilter(source, L"SOURCE");
    dshow::IFileSourceFilter* file = nullptr;
    if (win32::SUCCEEDED(result)) {
        result = source->QueryInterface(dshow::IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
    }
    if (win32::SUCCEEDED(result)) result = file->Load(path, nullptr);
    dshow::IPin* output = nullptr;
    // The sound-only branch is chosen when the source has no pin of this name. A failing Render
    // does not lead there; its result is returned further down, once the local interfaces are
    // released.
    if (win32::SUCCEEDED(result) && win32::SUCCEEDED(source->FindPin(L"Output", &output))) {
        result = graph->Render(output);
        output->Release();
    } else if (win32::SUCCEEDED(result)) {
        // No picture: the file's sound alone, at full volume.
        dshow::IBasicAudio* audio = nullptr;
        graph->QueryInterface(dshow::IID_IBasicAudio, reinterpret_cast<void**>(&audio));
        result = graph->RenderFile(path, nullptr);
        if (audio != nullptr) {
            audio->put_Volume(dshow::kVolumeFull);
            audio->Release();
        }
    }
    // Released ahead of the result test so that failing paths do not leak them. The graph keeps
    // its own reference to the source filter.
    ReleaseInterface(file);
    ReleaseInterface(source);
    if (win32::FAILED(result)) return result;

    result = graph->QueryInterface(dshow::IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (win32::FAILED(result)) return result;
    result = graph->QueryInterface(dshow::IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (win32::FAILED(result)) return result;
    win32::DWORD capabilities = 0;
    seeking->GetCapabilities(&capabilities);
    result = graph->QueryInterface(dshow::IID_IMediaEvent, reinterpret_cast<void**>(&events));
    if (win32::FAILED(result)) return result;

    frameRate = rate;
    videoWidth = renderer->GetWidth();
    videoHeight = renderer->GetHeight();
    if (videoHeight == 0) {
        videoWidth = 1280;
        videoHeight = 720;
    }
    aspect = static_cast<float>(videoWidth) / static_cast<float>(videoHeight);
    loop = 0;
    return win32::S_OK;
}

// The state records the request, while the graph itself may still be changing over;
// WaitStateSettled waits for that.
void CMovieGraph::Run() {
    if (control == nullptr) return;
    control->Run();
    state = kRunning;
}

void CMovieGraph::Pause() {
    if (control == nullptr) return;
    control->Pause();
    state = kPaused;
}

void CMovieGraph::Stop() {
    if (control == nullptr) return;
    control->Stop();
    state = kStopped;
}

bool CMovieGraph::WaitStateSettled() {
    if (control == nullptr) return true;
    for (int poll = 0; poll < kSettlePolls; ++poll) {
        dshow::OAFilterState filterState = 0;
        // A timeout of 0 makes the call answer at once. The intermediate code counts as a success
        // in COM terms, so it is compared by value instead of being tested with FAILED.
        const win32::HRESULT result = control->GetState(0, &filterState);
        if (result == win32::S_OK) return true;
        if (result != dshow::VFW_S_STATE_INTERMEDIATE) return false;
        win32::Sleep(1);
    }
    return true;
}

void CMovieGraph::PumpEvents() {
    if (events == nullptr) {
        state = kClosed;
        return;
    }
    win32::LONG code = 0;
    dshow::LONG_PTR first = 0;
    dshow::LONG_PTR second = 0;
    // The timeout of 0 keeps the caller from blocking; with no event waiting the call does not
    // answer S_OK.
    if (events->GetEvent(&code, &first, &second, 0) != win32::S_OK) return;
    if (code == dshow::EC_COMPLETE) {
        if (loop != 0) {
            // After completion the position is at the end, so it has to be moved back before
            // running again. Without loop only the state changes, and the control is not called.
            SeekToStart();
            Run();
        } else {
            state = kStopped;
        }
    }
    // Event parameters can own resources, so they are freed for each event fetched, whatever its
    // code.
    events->FreeEventParams(code, first, second);
}

std::int32_t CMovieGraph::GetCurrentFrame() {
    if (seeking == nullptr) return -1;
    win32::LONGLONG position = 0;
    if (win32::FAILED(seeking->GetCurrentPosition(&position))) return -1;
    // Rounds to the nearest frame. At 59.94 frames per second a position of 10000000 is one
    // second, and floor(59.94 + 0.5) gives frame 60.
    return static_cast<std::int32_t>(
        std::floor(static_cast<double>(position) / kPositionUnitsPerSecond * frameRate + 0.5));
}

win32::HRESULT CMovieGraph::SeekToStart() {
    if (seeking == nullptr) return win32::E_FAIL;
    win32::LONGLONG start = 0;
    // Only the current position moves; the stop position is left as it is.
    const win32::HRESULT result = seeking->SetPositions(&start, dshow::AM_SEEKING_AbsolutePositioning,
                                                        nullptr, dshow::AM_SEEKING_NoPositioning);
    return win32::FAILED(result) ? result : win32::S_OK;
}

win32::HRESULT CMovieGraph::SetVolumeLevel(std::int32_t level) {
    if (graph == nullptr) return win32::E_FAIL;
    dshow::IBasicAudio* audio = nullptr;
    const win32::HRESULT found =
        graph->QueryInterface(dshow::IID_IBasicAudio, reinterpret_cast<void**>(&audio));
    if (win32::FAILED(found)) return found;
    const win32::HRESULT result = audio->put_Volume(GetMovieVolume(level));
    audio->Release();
    return result;
}

std::int64_t CMovieGraph::GetDuration() {
    if (seeking == nullptr) return 0;
    win32::LONGLONG duration = 0;
    return win32::SUCCEEDED(seeking->GetDuration(&duration)) ? duration : -1;
}

void CMovieGraph::DrawFrame(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
    if (renderer == nullptr || device == nullptr) return;
    zuno::CDX9Texture* texture = renderer->GetTexture();
    if (texture == nullptr) return;
    // The picture may fill only part of its texture, so the coordinates below are picture size
    // over texture size. A 1280 x 720 picture in a 2048 x 1024 texture would reach 0.625 across
    // and about 0.703 down.
    const zuno::S_TEXTURE_RECORD* record = texture->GetRecord();
    device->SetTexture(0, record);
    // Right and bottom are the last pixels inside: x 0 with width 1280 gives 1279.
    const std::int32_t rect[4] = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                  static_cast<std::int32_t>(x + width - 1),
                                  static_cast<std::int32_t>(y + height - 1)};
    // The rows arrive bottom first: the texture is read upside down.
    const float texCoords[4] = {0.0f, static_cast<float>(renderer->GetHeight()) / record->height,
                                static_cast<float>(renderer->GetWidth()) / record->width, 0.0f};
    device->DrawRect(rect, texCoords, kWhite, 0.0f);
}

void CMovieGraph::Close() {
    // Stopping needs the control interface, so it comes before the releases. A second Close finds
    // the state closed and the pointers null, and does nothing more.
    if (state == kRunning) Stop();
    state = kClosed;
    ReleaseInterface(control);
    ReleaseInterface(events);
    ReleaseInterface(seeking);
    ReleaseInterface(graph);
    ReleaseInterface(rendererFilter);
    renderer = nullptr;
}

// The reported numbers part from the state values after running: paused is state 3 but reports 4,
// and closed is state 4 but reports 7. The state therefore cannot be returned directly.
std::int32_t CMovieGraph::GetStatusNumber() const {
    switch (state) {
        case kOpening:
            return kMovieStatusOpening;
        case kRunning:
            return kMovieStatusRunning;
        case kPaused:
            return kMovieStatusPaused;
        case kClosed:
            return kMovieStatusClosed;
        default:
            return kMovieStatusStopped;
    }
}
