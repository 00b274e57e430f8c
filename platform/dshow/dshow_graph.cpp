/*
 * Builds and plays a graph that takes decoded units from a movie source and hands the pictures to
 * a video renderer when a clock reaches their times. The driving thread adds a renderer, renders a
 * source or file while the graph is stopped, and then runs, pauses, seeks and stops it. A
 * streaming thread, started by a run or pause, decodes and presents meanwhile. Both sides share
 * their state under one lock, and a condition variable with a generation counter tells each when
 * the other has changed something or caught up. Time comes from the host's steady clock or from a
 * clock moved by hand, fixed when the graph is created.
 */
#include "platform/dshow/dshow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/dshow_base_renderer.h"
#include "platform/dshow/dshow_local.h"
#include "platform/win32/win32_com.h"

namespace dshow {

namespace {

// Read once per graph, when CoCreateInstance makes it. The graph keeps the value in a const
// member, so a later change affects only graphs created afterwards.
std::atomic<bool> handSteppedClock{false};

// Limits in real time how long Step waits for the streaming thread to catch up; after that Step
// answers false.
constexpr auto kStepSettleTime = std::chrono::seconds(10);
constexpr DWORD kSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                       AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                       AM_SEEKING_CanGetDuration;
// The low two bits of the seeking flags select the positioning mode. SetPositions rejects flags
// with a bit outside this mask.
constexpr DWORD kPositioningMask = 0x3;

using CReferenceDuration = std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10000000>>;

// Steady time in 100 ns units, so 1.5 s is 15,000,000. The starting point of the steady clock is
// unspecified, so only differences between two readings mean anything.
REFERENCE_TIME HostNow() {
    return std::chrono::duration_cast<CReferenceDuration>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A reference-counted buffer holding one picture. It is born with one reference, which belongs to
// its creator, and the private destructor leaves Release as the way to end it.
class CMediaSample final : public IMediaSample {
public:
    explicit CMediaSample(std::vector<BYTE>&& pixels) : pixels(std::move(pixels)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return win32::E_POINTER;
        if (!win32::IsEqualGUID(iid, IID_IMediaSample)) {
            *object = nullptr;
            return win32::E_NOINTERFACE;
        }
        *object = static_cast<IMediaSample*>(this);
        AddRef();
        return win32::S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The result of the decrement is kept in a local: reading refs again could see another
        // thread's change, and after the delete no member may be touched.
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }

    // The pointer is lent, not given: it stays good only while the caller holds a reference to the
    // sample.
    HRESULT GetPointer(BYTE** buffer) override {
        if (buffer == nullptr) return win32::E_POINTER;
        *buffer = pixels.data();
        return win32::S_OK;
    }
    LONG GetActualDataLength() override { return static_cast<LONG>(pixels.size()); }

private:
    ~CMediaSample() override = default;

    std::atomic<ULONG> refs{1};
    std::vector<BYTE> pixels;
};

// Holds what GetEvent hands out, as plain integers that need no cleanup when an event leaves the
// queue.
struct SEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// One graph plays one source: its pictures into the video renderer, its sound into the (for now silent)
// audio output, on a streaming thread of its own that runs between a pause or run and the next stop.
class CFilterGraph final : public IGraphBuilder,
                           public IMediaControl,
                           public IMediaSeeking,
                           public IMediaEvent,
                           public IBasicAudio {
public:
    explicit CFilterGraph(bool handStepped) : handStepped(handStepped) {}

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refs; }
    // The last Release runs the destructor, which joins the streaming thread, so this call can
    // block until a decode or a renderer call in progress returns.
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) override;
    HRESULT Render(IPin* output) override;
    HRESULT RenderFile(const wchar_t* file, const wchar_t* playList) override;

    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG timeoutMs, OAFilterState* state) override;

    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT GetCurrentPosition(LONGLONG* position) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;

    HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override;
    HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) override;

    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;

    bool Step(REFERENCE_TIME step);

private:
    ~CFilterGraph() override;

    HRESULT RenderSource(CMovieSource* source);
    // As with the other Locked methods, the caller holds the graph lock; handClock is written by
    // Step under the same lock.
    REFERENCE_TIME ClockLocked() const { return handStepped ? handClock : HostNow(); }
    REFERENCE_TIME PositionLocked() const;
    void StartStreamingLocked();
    void HaltStreaming(std::unique_lock<std::mutex>& guard);
    void DropPendingLocked();
    void WakeLocked();
    void IdleLocked(std::unique_lock<std::mutex>& guard, bool hasDeadline, REFERENCE_TIME deadline);
    void Stream();

    std::atomic<ULONG> refs{1};
    const bool handStepped;
    // Each holds one reference. Touched only by the thread that drives the graph.
    std::vector<IBaseFilter*> filters;

    // The graph lock: guards everything below. Never held while calling the renderer or the decoder, so
    // that the renderer may take its own lock around a sample while the main thread asks the position.
    mutable std::mutex lock;
    // Serves several waits at once: the streaming thread's idling, GetState, GetEvent and Step.
    // That is why notifications use notify_all and each wait has its own predicate; notify_one
    // could wake the wrong waiter.
    std::condition_variable changed;
    // What plays, set by rendering while the graph is stopped.
    CMovieSource* playing = nullptr;
    // Null for a movie without video. Like playing, it is a borrowed pointer, kept alive by the
    // reference in filters.
    CBaseRenderer* renderer = nullptr;
    SMovieInfo info;
    FILTER_STATE state = State_Stopped;
    // The position at baseClock while running, else the position.
    REFERENCE_TIME basePosition = 0;
    REFERENCE_TIME baseClock = 0;
    REFERENCE_TIME handClock = 0;
    LONG volume = kVolumeFull;
    std::deque<SEvent> events;
    std::thread streaming;
    // Asks the streaming thread to leave its loop. It is checked at the top of each pass and in
    // the idle wait, and cleared again once the thread is joined.
    bool halt = false;
    // The first unit after a start or seek is decoded (or the movie has nothing left).
    bool cued = false;
    // The next picture is the first after a start or seek, to be shown if the graph is paused.
    bool showFirst = false;
    // Limits EC_COMPLETE to one per streaming thread. Starting a new thread clears it, so a movie
    // that is sought back after its end can complete again.
    bool completePosted = false;
    // Every change the streaming thread must look at moves generation; idleGeneration is the one it last
    // found nothing to do for.
    std::uint64_t generation = 0;
    // Equal to generation when the streaming thread has nothing left to do for the current state;
    // Step waits for exactly this.
    std::uint64_t idleGeneration = 0;
    // The next unit to present. The decoder and these belong to the streaming thread while it runs.
    bool hasPending = false;
    REFERENCE_TIME pendingTime = 0;
    // Holds the creator's reference. It is null while hasPending is true if the pending unit is
    // sound.
    CMediaSample* pendingSample = nullptr;
    // Set when the decoder has no further unit or a seek has failed; it keeps Stream from reading
    // on.
    bool endOfStream = false;
};

CFilterGraph::~CFilterGraph() {
    std::unique_lock<std::mutex> guard(lock);
    // The streaming thread uses this object and, through playing and renderer, the filters, so it
    // must be gone before a filter is released.
    HaltStreaming(guard);
    DropPendingLocked();
    guard.unlock();
    for (IBaseFilter* filter : filters) filter->Release();
}

HRESULT CFilterGraph::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return win32::E_POINTER;
    // Each interface is a separate base at its own address, so the pointer must be cast to the
    // matching base before it is stored as void; storing this directly would give callers the
    // wrong method table.
    if (win32::IsEqualGUID(iid, IID_IGraphBuilder)) {
        *object = static_cast<IGraphBuilder*>(this);
    } else if (win32::IsEqualGUID(iid, IID_IMediaControl)) {
        *object = static_cast<IMediaControl*>(this);
    } else if (win32::IsEqualGUID(iid, IID_IMediaSeeking)) {
        *object = static_cast<IMediaSeeking*>(this);
    } else if (win32::IsEqualGUID(iid, IID_IMediaEvent)) {
        *object = static_cast<IMediaEvent*>(this);
    } else if (win32::IsEqualGUID(iid, IID_IBasicAudio)) {
        *object = static_cast<IBasicAudio*>(this);
    } else {
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    AddRef();
    return win32::S_OK;
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, const wchar_t* /*name*/) {
    if (filter == nullptr) return win32::E_POINTER;
    // A filter is listed at most once, and each entry stands for one reference that the destructor
    // gives back.
    if (std::find(filters.begin(), filters.end(), filter) != filters.end()) return win32::E_FAIL;
    filter->AddRef();
    filters.push_back(filter);
    return win32::S_OK;
}

HRESULT CFilterGraph::Render(IPin* output) {
    if (output == nullptr) return win32::E_POINTER;
    // Only pins of this module's own movie source can be rendered, because the graph reads units
    // straight from that source's decoder.
    auto* pin = dynamic_cast<CMovieSourcePin*>(output);
    if (pin == nullptr) return win32::E_INVALIDARG;
    CMovieSource* source = pin->Source();
    // The source must have been added first: the reference in filters is what keeps playing valid
    // for the life of the graph.
    if (std::find(filters.begin(), filters.end(), static_cast<IBaseFilter*>(source)) == filters.end()) {
        return win32::E_INVALIDARG;
    }
    return RenderSource(source);
}

HRESULT CFilterGraph::RenderFile(const wchar_t* file, const wchar_t* playList) {
    if (file == nullptr) return win32::E_POINTER;
    if (playList != nullptr) return win32::E_INVALIDARG;
    auto* source = new CMovieSource();
    HRESULT result = source->Load(file, nullptr);
    if (win32::SUCCEEDED(result)) result = AddFilter(source, file);
    // Gives up the creator's reference. After a successful AddFilter the list still holds one, so
    // the source can be rendered below; after a failure this was the last one and source must not
    // be used again.
    source->Release();
    return win32::SUCCEEDED(result) ? RenderSource(source) : result;
}

// Works in three steps: check the state under the lock, set up renderer and decoder without it,
// then take it again to publish the result. The setup calls stay outside because the renderer may
// take its own lock.
HRESULT CFilterGraph::RenderSource(CMovieSource* source) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (state != State_Stopped) return VFW_E_NOT_STOPPED;
        if (playing == source) return VFW_E_ALREADY_CONNECTED;
        // One movie per graph.
        if (playing != nullptr) return VFW_E_CANNOT_RENDER;
    }
    CMovieDecoder* decoder = source->Decoder();
    const SMovieInfo movie = decoder->Info();
    CBaseRenderer* videoRenderer = nullptr;
    if (movie.hasVideo) {
        for (IBaseFilter* filter : filters) {
            // Takes the first video renderer in the order of adding, so the caller has to add one
            // before rendering a movie with pictures.
            videoRenderer = dynamic_cast<CBaseVideoRenderer*>(filter);
            if (videoRenderer != nullptr) break;
        }
        if (videoRenderer == nullptr) return VFW_E_CANNOT_RENDER;
        const LONG stride = PictureStride(movie.width);
        VIDEOINFOHEADER format{};
        format.rcSource = {0, 0, movie.width, movie.height};
        format.rcTarget = format.rcSource;
        format.AvgTimePerFrame = movie.averageFrameTime;
        format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        format.bmiHeader.biWidth = movie.width;
        // A positive height means rows run bottom to top, which is the order in which the decoder
        // delivers them.
        format.bmiHeader.biHeight = movie.height;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 24;
        format.bmiHeader.biCompression = BI_RGB;
        // Counts padded rows: a picture 5 wide and 4 high has 15 bytes of pixels per row, padded
        // to 16, which makes 64 bytes.
        format.bmiHeader.biSizeImage = static_cast<DWORD>(stride) * static_cast<DWORD>(movie.height);
        CMediaType type{};
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_RGB24;
        type.bFixedSizeSamples = win32::TRUE;
        type.lSampleSize = format.bmiHeader.biSizeImage;
        type.formattype = FORMAT_VideoInfo;
        type.cbFormat = sizeof(format);
        // Points into this stack frame, so the format block is valid only during the two renderer
        // calls below.
        type.pbFormat = reinterpret_cast<BYTE*>(&format);
        if (win32::FAILED(videoRenderer->CheckMediaType(&type))) return VFW_E_CANNOT_RENDER;
        const HRESULT accepted = videoRenderer->SetMediaType(&type);
        if (win32::FAILED(accepted)) return accepted;
    }
    decoder->SelectStreams(movie.hasVideo, movie.hasAudio);
    // Puts the decoder at the start before anything is published, so a file that cannot seek
    // leaves the graph with nothing to play.
    if (!decoder->Seek(0)) return win32::E_FAIL;

    std::lock_guard<std::mutex> guard(lock);
    playing = source;
    renderer = videoRenderer;
    info = movie;
    DropPendingLocked();
    endOfStream = false;
    basePosition = 0;
    return win32::S_OK;
}

// Adds the clock time since baseClock to the base. With basePosition 20,000,000, baseClock
// 500,000,000 and the clock at 505,000,000 the position is 25,000,000, or 2.5 s. The sum runs on
// past the end of the movie; GetCurrentPosition and Stop limit it to the duration.
REFERENCE_TIME CFilterGraph::PositionLocked() const {
    return state == State_Running ? basePosition + (ClockLocked() - baseClock) : basePosition;
}

// Moving generation ends the streaming thread's idle wait and also makes its last idle report out
// of date, so Step cannot mistake an earlier rest for a finished one.
void CFilterGraph::WakeLocked() {
    ++generation;
    changed.notify_all();
}

void CFilterGraph::StartStreamingLocked() {
    // A thread that already exists is kept, so going from paused to running loses neither the
    // decoded unit nor the cued flag.
    if (playing == nullptr || streaming.joinable()) return;
    halt = false;
    cued = false;
    showFirst = true;
    completePosted = false;
    // The new thread first takes the graph lock, which the caller still holds. It therefore sees
    // the state that Run and Pause set after this call.
    streaming = std::thread([this] { Stream(); });
}

// Joins the streaming thread, never from the thread itself.
void CFilterGraph::HaltStreaming(std::unique_lock<std::mutex>& guard) {
    if (!streaming.joinable() || streaming.get_id() == std::this_thread::get_id()) return;
    halt = true;
    WakeLocked();
    // The thread needs the lock to notice halt and to finish, so joining with the lock held would
    // never return. Other callers can get in meanwhile, so values read before this call may be
    // stale after it.
    guard.unlock();
    streaming.join();
    guard.lock();
    halt = false;
}

// Called only while no streaming thread runs, as that thread otherwise owns the pending unit. Safe
// to repeat, since the pointer is cleared.
void CFilterGraph::DropPendingLocked() {
    if (pendingSample != nullptr) pendingSample->Release();
    pendingSample = nullptr;
    hasPending = false;
}

HRESULT CFilterGraph::Run() {
    std::lock_guard<std::mutex> guard(lock);
    // Returning before baseClock is touched matters: resetting it during play would throw the
    // position back to basePosition.
    if (state == State_Running) return win32::S_OK;
    StartStreamingLocked();
    baseClock = ClockLocked();
    state = State_Running;
    // Nothing rendered: the graph has nothing to play and is complete at once.
    if (playing == nullptr) events.push_back({EC_COMPLETE, win32::S_OK, 0});
    WakeLocked();
    // S_FALSE says that the first unit is not decoded yet; GetState can wait for that.
    return cued || playing == nullptr ? win32::S_OK : win32::S_FALSE;
}

HRESULT CFilterGraph::Pause() {
    std::lock_guard<std::mutex> guard(lock);
    // Folds the elapsed time into basePosition while state still says running; once state has
    // changed, PositionLocked would return the old base and the time played would be lost.
    if (state == State_Running) basePosition = PositionLocked();
    StartStreamingLocked();
    state = State_Paused;
    WakeLocked();
    return cued || playing == nullptr ? win32::S_OK : win32::S_FALSE;
}

HRESULT CFilterGraph::Stop() {
    std::unique_lock<std::mutex> guard(lock);
    // Must come before the change of state, for the same reason as in Pause. The pending unit and
    // the decoder stay where they are, so a later Run or Pause goes on from here.
    basePosition = std::min(PositionLocked(), info.duration);
    state = State_Stopped;
    HaltStreaming(guard);
    return win32::S_OK;
}

HRESULT CFilterGraph::GetState(LONG timeoutMs, OAFilterState* filterState) {
    if (filterState == nullptr) return win32::E_POINTER;
    std::unique_lock<std::mutex> guard(lock);
    *filterState = state;
    if (state == State_Stopped || !streaming.joinable()) return win32::S_OK;
    const auto settled = [this] { return cued; };
    // A negative timeout waits without limit, and zero just tests whether the first unit is ready.
    if (timeoutMs < 0) {
        changed.wait(guard, settled);
    } else {
        changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), settled);
    }
    return cued ? win32::S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT CFilterGraph::GetCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return win32::E_POINTER;
    std::lock_guard<std::mutex> guard(lock);
    // Seeking calls answer E_NOTIMPL until a movie has been rendered; the three methods below keep
    // the same rule.
    if (playing == nullptr) return win32::E_NOTIMPL;
    *capabilities = kSeekingCapabilities;
    return win32::S_OK;
}

HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* position) {
    if (position == nullptr) return win32::E_POINTER;
    std::lock_guard<std::mutex> guard(lock);
    if (playing == nullptr) return win32::E_NOTIMPL;
    *position = std::clamp<REFERENCE_TIME>(PositionLocked(), 0, info.duration);
    return win32::S_OK;
}

HRESULT CFilterGraph::GetDuration(LONGLONG* duration) {
    if (duration == nullptr) return win32::E_POINTER;
    std::lock_guard<std::mutex> guard(lock);
    if (playing == nullptr) return win32::E_NOTIMPL;
    *duration = info.duration;
    return win32::S_OK;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* /*stop*/,
                                   DWORD stopFlags) {
    const DWORD positioning = currentFlags & kPositioningMask;
    // Modifier bits and stop positions are refused, which is why the stop argument is not read. Of
    // the modes, none and absolute pass the next check.
    if (currentFlags != positioning || stopFlags != AM_SEEKING_NoPositioning) return win32::E_INVALIDARG;
    if (positioning != AM_SEEKING_NoPositioning && positioning != AM_SEEKING_AbsolutePositioning) {
        return win32::E_INVALIDARG;
    }
    if (positioning == AM_SEEKING_AbsolutePositioning && current == nullptr) return win32::E_POINTER;
    if (positioning == AM_SEEKING_AbsolutePositioning && *current < 0) return win32::E_INVALIDARG;

    std::unique_lock<std::mutex> guard(lock);
    if (playing == nullptr) return win32::E_NOTIMPL;
    if (positioning == AM_SEEKING_NoPositioning) return win32::S_OK;
    // A target past the end becomes the end: 700,000,000 in a movie of 600,000,000 seeks to
    // 600,000,000. Negative targets were refused above.
    const REFERENCE_TIME target = std::min<REFERENCE_TIME>(*current, info.duration);
    // The streaming thread stops while the decoder moves, then starts again from the new position.
    const bool wasStreaming = streaming.joinable();
    // Leaves streaming no longer joinable, so wasStreaming has to be read before this.
    HaltStreaming(guard);
    DropPendingLocked();
    // With the thread joined the decoder belongs to this caller, and the seek can run without
    // blocking those who need the lock.
    guard.unlock();
    const bool moved = playing->Decoder()->Seek(target);
    guard.lock();
    // After a failed seek no more units are read; the position still takes the target, and a
    // running graph completes when it reaches the duration.
    endOfStream = !moved;
    basePosition = target;
    // Read after the seek, so the time the decoder took does not count as time played.
    baseClock = ClockLocked();
    // A stopped graph just keeps the new position. A paused one gets a fresh thread with showFirst
    // set and so shows the picture at the target.
    if (wasStreaming) StartStreamingLocked();
    WakeLocked();
    return moved ? win32::S_OK : win32::E_FAIL;
}

HRESULT CFilterGraph::GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
    if (eventCode == nullptr || param1 == nullptr || param2 == nullptr) return win32::E_POINTER;
    std::unique_lock<std::mutex> guard(lock);
    const auto pending = [this] { return !events.empty(); };
    if (timeoutMs < 0) {
        changed.wait(guard, pending);
    } else {
        changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), pending);
    }
    // The wait ran out with nothing queued. Otherwise events leave in the order they were posted,
    // each going to one caller.
    if (events.empty()) return E_ABORT;
    const SEvent event = events.front();
    events.pop_front();
    *eventCode = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return win32::S_OK;
}

// No event of this graph carries allocated parameters.
HRESULT CFilterGraph::FreeEventParams(LONG /*eventCode*/, LONG_PTR /*param1*/, LONG_PTR /*param2*/) {
    return win32::S_OK;
}

HRESULT CFilterGraph::put_Volume(LONG newVolume) {
    if (newVolume < kVolumeSilent || newVolume > kVolumeFull) return win32::E_INVALIDARG;
    std::lock_guard<std::mutex> guard(lock);
    volume = newVolume;
    return win32::S_OK;
}

HRESULT CFilterGraph::get_Volume(LONG* currentVolume) {
    if (currentVolume == nullptr) return win32::E_POINTER;
    std::lock_guard<std::mutex> guard(lock);
    *currentVolume = volume;
    return win32::S_OK;
}

// Moves the hand clock and waits until the streaming thread has dealt with everything now due.
// While running from position 0 with pictures due at 400,000 and 800,000, a step of 900,000
// delivers both before it returns. Without a streaming thread only the clock moves. False means
// the graph uses the host clock or did not settle in time.
bool CFilterGraph::Step(REFERENCE_TIME step) {
    std::unique_lock<std::mutex> guard(lock);
    if (!handStepped) return false;
    handClock += step;
    WakeLocked();
    if (!streaming.joinable()) return true;
    return changed.wait_for(guard, kStepSettleTime, [this] { return idleGeneration == generation; });
}

// Waits for the next change, or (on the host clock) until the position reaches the deadline.
void CFilterGraph::IdleLocked(std::unique_lock<std::mutex>& guard, bool hasDeadline,
                              REFERENCE_TIME deadline) {
    // Reports the rest under the lock before waiting, and the notification lets a waiting Step see
    // it.
    idleGeneration = generation;
    changed.notify_all();
    const std::uint64_t seen = generation;
    const auto woken = [this, seen] { return halt || generation != seen; };
    // The hand clock does not advance by itself, so a timed wait would wake for nothing; Step
    // moves generation instead.
    if (hasDeadline && !handStepped) {
        // With a deadline of 25,000,000 and a position of 24,600,000 this waits 400,000 units, or
        // 40 ms. The lower bound turns a deadline already passed into no wait.
        const auto wait = CReferenceDuration(std::max<REFERENCE_TIME>(deadline - PositionLocked(), 0));
        changed.wait_for(guard, wait, woken);
    } else {
        changed.wait(guard, woken);
    }
}

// The streaming thread: decodes one unit ahead and presents each at its time; shows the first picture
// while paused; posts EC_COMPLETE once the position passes the end.
void CFilterGraph::Stream() {
    std::unique_lock<std::mutex> guard(lock);
    // A pass does one piece of work and then starts over, because state, position and halt may
    // have changed whenever the lock was released.
    while (!halt) {
        if (!hasPending && !endOfStream) {
            // Decoding can be slow; without the lock, position queries and pauses need not wait
            // for it.
            guard.unlock();
            SMediaUnit unit;
            const bool decoded = playing->Decoder()->ReadUnit(unit);
            guard.lock();
            if (decoded) {
                hasPending = true;
                pendingTime = unit.time;
                pendingSample = unit.picture ? new CMediaSample(std::move(unit.pixels)) : nullptr;
            } else {
                endOfStream = true;
            }
            continue;
        }
        // Reached only with a unit pending or the stream at its end, which is what a waiting
        // GetState needs to know.
        if (!cued) {
            cued = true;
            changed.notify_all();
        }
        if (state == State_Paused) {
            if (showFirst && pendingSample != nullptr) {
                // Cleared before the lock is released so that the picture is shown once per start.
                // The sample stays pending, and a later Run presents it in the normal way; the
                // extra reference covers the call made without the lock.
                showFirst = false;
                CMediaSample* sample = pendingSample;
                sample->AddRef();
                guard.unlock();
                renderer->OnReceiveFirstSample(sample);
                sample->Release();
                guard.lock();
                continue;
            }
            IdleLocked(guard, false, 0);
            continue;
        }
        const REFERENCE_TIME position = PositionLocked();
        if (hasPending) {
            // A unit due exactly now is presented. Late units are not skipped: at position
            // 1,000,000, units for 400,000 and 800,000 are taken one straight after the other.
            if (pendingTime > position) {
                IdleLocked(guard, true, pendingTime);
                continue;
            }
            // Sound blocks are discarded at their time until the audio output exists.
            CMediaSample* sample = pendingSample;
            // The reference passes to the local sample, and the empty slot makes the next pass
            // decode another unit.
            pendingSample = nullptr;
            hasPending = false;
            showFirst = false;
            if (sample != nullptr) {
                guard.unlock();
                // Runs without the graph lock, so the renderer may ask for the position. Stop and
                // seeks join this thread and so wait for the call to return.
                renderer->DoRenderSample(sample);
                sample->Release();
                guard.lock();
            }
        } else if (completePosted) {
            // Nothing more happens until a halt; each other change just leads back here.
            IdleLocked(guard, false, 0);
        } else if (position >= info.duration) {
            completePosted = true;
            // Posted only after the last unit is gone and the clock has reached the duration: with
            // a last picture at 9.96 s in a 10 s movie, it comes at 10 s.
            events.push_back({EC_COMPLETE, win32::S_OK, 0});
            changed.notify_all();
        } else {
            IdleLocked(guard, true, info.duration);
        }
    }
}

}  // namespace

HRESULT CoCreateInstance(REFCLSID classId, win32::IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (object == nullptr) return win32::E_POINTER;
    *object = nullptr;
    // The result was set to null above, so this and the later refusals leave the caller with a
    // null pointer.
    if (!win32::IsComInitializedOnThread()) return win32::CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    win32::IUnknown* created = nullptr;
    if (win32::IsEqualGUID(classId, CLSID_FilterGraph)) {
        // The graph inherits IUnknown through several interfaces, so the conversion needs one of
        // them named to be unambiguous.
        created = static_cast<IGraphBuilder*>(new CFilterGraph(handSteppedClock.load()));
    } else if (win32::IsEqualGUID(classId, CLSID_WMAsfReader)) {
        created = static_cast<IBaseFilter*>(new CMovieSource());
    } else {
        return REGDB_E_CLASSNOTREG;
    }
    const HRESULT result = created->QueryInterface(iid, object);
    // Drops the creator's reference. If QueryInterface succeeded, the caller's own reference
    // remains; if not, this destroys the new object.
    created->Release();
    return result;
}

void SetHandSteppedClock(bool on) {
    handSteppedClock = on;
}

// Answers false for null or for a graph of another class, as the cast then gives null; otherwise
// it blocks as Step does.
bool StepClock(IGraphBuilder* graph, REFERENCE_TIME step) {
    auto* filterGraph = dynamic_cast<CFilterGraph*>(graph);
    return filterGraph != nullptr && filterGraph->Step(step);
}

}  // namespace dshow
