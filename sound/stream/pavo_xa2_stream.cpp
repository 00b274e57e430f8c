/*
 * Plays one stream on an XAudio2 source voice from a thread of its own. Public calls put a command
 * in a single mailbox, signal jobEvent and block until the thread sets doneEvent, so commands run
 * one at a time. Prepare creates the voice and queues the first buffers; PlaybackLoop then refills
 * a buffer whenever the voice callback reports one finished, and answers commands in between.
 * voiceLock guards the mailbox and the event hook, while positionLock covers the published values
 * that GetInfo and GetPosition read without waiting for a command.
 */
#include "sound/stream/pavo_xa2_stream.h"

#include <cmath>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_thread.h"
#include "sound/core/pavo_filter_design.h"
#include "sound/stream/stream_reader_slot.h"

namespace {

constexpr win32::SIZE_T kVoiceStackBytes = 0x10000;
// Wait limits of PlaybackLoop: the short one sets how soon a refill is tried again when the reader
// had no data, the longer one how far apart the sample counter is compared while the last sound
// drains.
constexpr win32::DWORD kBehindRetryMs = 10;
constexpr win32::DWORD kDrainCheckMs = 50;
constexpr win32::DWORD kFillRetryMs = 2;
constexpr win32::LONG kSemaphoreMaximum = 5;
constexpr std::uint32_t kQueuedBeforeStart = 3;
// Shared by all streams, so it is changed with interlocked operations and read atomically.
volatile win32::LONG liveVoiceThreads = 0;

}  // namespace

// ---- the voice callback ----

void CPavoXA2Stream::StreamingVoiceContext::OnBufferStart(void* bufferContext) {
    if (bufferContext != nullptr)
        static_cast<StreamBufferDesc*>(bufferContext)->state = StreamBufferDesc::kPlaying;
}

// The state is written before the semaphore is released, because PlaybackLoop checks for kFinished
// as soon as it wakes and treats another state as an error.
void CPavoXA2Stream::StreamingVoiceContext::OnBufferEnd(void* bufferContext) {
    if (bufferContext != nullptr)
        static_cast<StreamBufferDesc*>(bufferContext)->state = StreamBufferDesc::kFinished;
    win32::ReleaseSemaphore(semaphore, 1, nullptr);
}

// ---- set-up ----

CPavoXA2Stream::CPavoXA2Stream() {
    win32::InitializeCriticalSection(&voiceLock);
    win32::InitializeCriticalSection(&positionLock);
    win32::InitializeCriticalSection(&postLock);
}

CPavoXA2Stream::~CPavoXA2Stream() {
    Shutdown();
    win32::DeleteCriticalSection(&postLock);
    win32::DeleteCriticalSection(&positionLock);
    win32::DeleteCriticalSection(&voiceLock);
}

// Can be called again: the old thread and handles are shut down first. The device is stored before
// the thread exists, because Post refuses commands without it, including the exit that Shutdown
// sends.
win32::HRESULT CPavoXA2Stream::Initialize(CPavoDeviceCore* newDevice) {
    Shutdown();
    if (newDevice == nullptr) return win32::E_POINTER;
    device = newDevice;
    SetEventHook(nullptr, nullptr);
    // Both events are manual-reset. jobEvent has to stay set when PlaybackLoop leaves a command
    // for Run to answer, and doneEvent starts set so that the first Post does not block.
    jobEvent = win32::CreateEventA(nullptr, win32::TRUE, win32::FALSE, nullptr);
    doneEvent = win32::CreateEventA(nullptr, win32::TRUE, win32::TRUE, nullptr);
    // One for the stream's life: a looping track prepares its voice again at every lap.
    context.semaphore = win32::CreateSemaphoreA(nullptr, 0, kSemaphoreMaximum, nullptr);
    if (jobEvent != nullptr && doneEvent != nullptr && context.semaphore != nullptr) {
        thread = win32::CreateThread(nullptr, kVoiceStackBytes, &CPavoXA2Stream::ThreadMain, this,
                                     win32::CREATE_SUSPENDED, nullptr);
    }
    if (thread == nullptr) {
        Shutdown();
        return win32::E_FAIL;
    }
    // Counted only once the thread exists, as Shutdown counts down only for a thread it has
    // joined. The thread is created suspended, so its handle and priority are in place before it
    // runs.
    win32::InterlockedIncrement(&liveVoiceThreads);
    win32::SetThreadPriority(thread, win32::THREAD_PRIORITY_HIGHEST);
    win32::ResumeThread(thread);
    return 0;
}

// The thread must have ended before the handles are closed, since it waits on them until then.
// This also works after a failed Initialize, where some handles are still null.
void CPavoXA2Stream::Shutdown() {
    if (thread != nullptr) {
        StreamVoiceMailbox exit;
        exit.code = kExit;
        Post(exit);
        win32::WaitForSingleObject(thread, win32::INFINITE);
        win32::CloseHandle(thread);
        thread = nullptr;
        win32::InterlockedDecrement(&liveVoiceThreads);
    }
    if (jobEvent != nullptr) win32::CloseHandle(jobEvent);
    if (doneEvent != nullptr) win32::CloseHandle(doneEvent);
    if (context.semaphore != nullptr) win32::CloseHandle(context.semaphore);
    jobEvent = doneEvent = context.semaphore = nullptr;
    device = nullptr;
}

win32::LONG CPavoXA2Stream::GetLiveVoiceThreads() {
    return __atomic_load_n(&liveVoiceThreads, __ATOMIC_SEQ_CST);
}

// Taking voiceLock keeps the hook and its user pointer from changing in the middle of a call,
// because the voice thread holds that lock when it calls the hook.
void CPavoXA2Stream::SetEventHook(EventHook newHook, void* user) {
    win32::CCriticalSectionLock guard(&voiceLock);
    hook = newHook;
    hookUser = user;
}

// ---- posting ----

win32::HRESULT CPavoXA2Stream::Post(const StreamVoiceMailbox& command) {
    if (device == nullptr || thread == nullptr) return win32::CO_E_NOTINITIALIZED;
    win32::CCriticalSectionLock posting(&postLock);
    win32::WaitForSingleObject(doneEvent, win32::INFINITE);
    {
        win32::CCriticalSectionLock guard(&voiceLock);
        mailbox = command;
        win32::ResetEvent(doneEvent);
        win32::SetEvent(jobEvent);
    }
    win32::WaitForSingleObject(doneEvent, win32::INFINITE);
    win32::CCriticalSectionLock guard(&voiceLock);
    return mailbox.result;
}

win32::HRESULT CPavoXA2Stream::Prepare(StreamReaderSlot* readerSlot, std::uint32_t voiceFlags, float gain,
                                       float ratio, std::uint32_t loopCount, std::uint32_t prepareMode,
                                       std::uint8_t route) {
    if (device == nullptr) return win32::CO_E_NOTINITIALIZED;
    if (readerSlot == nullptr) return win32::E_INVALIDARG;
    StreamVoiceMailbox command;
    command.code = kPrepare;
    command.slot = readerSlot;
    command.voiceFlags = voiceFlags;
    command.gain = gain;
    command.ratio = ratio;
    command.loopCount = loopCount;
    command.mode = prepareMode;
    command.route = route;
    return Post(command);
}

namespace {

CPavoXA2Stream::StreamVoiceMailbox Command(std::uint32_t code) {
    CPavoXA2Stream::StreamVoiceMailbox command;
    command.code = code;
    return command;
}

}  // namespace

win32::HRESULT CPavoXA2Stream::Stop() {
    return Post(Command(kStop));
}

win32::HRESULT CPavoXA2Stream::StartPause(bool pause) {
    StreamVoiceMailbox command = Command(kStartPause);
    command.pause = pause;
    return Post(command);
}

win32::HRESULT CPavoXA2Stream::SetVolume(float gain) {
    StreamVoiceMailbox command = Command(kSetVolume);
    command.value = gain;
    return Post(command);
}

win32::HRESULT CPavoXA2Stream::SetGroupLevel(std::uint32_t track, float level) {
    StreamVoiceMailbox command = Command(kSetGroupLevel);
    command.index = track;
    command.value = level;
    return Post(command);
}

win32::HRESULT CPavoXA2Stream::SetPitch(float octaves) {
    StreamVoiceMailbox command = Command(kSetPitch);
    command.value = octaves;
    return Post(command);
}

win32::HRESULT CPavoXA2Stream::SetFrequencyRatio(float ratio) {
    StreamVoiceMailbox command = Command(kSetFrequencyRatio);
    command.value = ratio;
    return Post(command);
}

win32::HRESULT CPavoXA2Stream::SetPan(float pan) {
    StreamVoiceMailbox command = Command(kSetPan);
    command.value = pan;
    return Post(command);
}

win32::HRESULT CPavoXA2Stream::Set3DPan(float x, float y) {
    StreamVoiceMailbox command = Command(kSet3DPan);
    command.value = x;
    command.y = y;
    return Post(command);
}

win32::HRESULT CPavoXA2Stream::SetLoopCount(std::uint32_t loops) {
    StreamVoiceMailbox command = Command(kSetLoopCount);
    command.count = loops;
    return Post(command);
}

win32::HRESULT CPavoXA2Stream::SetSendLevel(float level) {
    StreamVoiceMailbox command = Command(kSetSendLevel);
    command.value = level;
    return Post(command);
}

// The filter is designed on the caller's thread, so a bad description is refused without
// disturbing the voice thread.
win32::HRESULT CPavoXA2Stream::SetFilterParams(std::uint32_t index, const StreamFilterDesc* description) {
    if (device == nullptr) return win32::CO_E_NOTINITIALIZED;
    StreamVoiceMailbox command = Command(kSetFilterParams);
    command.index = index;
    if (!PavoDesignFilter(&command.filter, description)) return win32::E_INVALIDARG;
    return Post(command);
}

win32::HRESULT CPavoXA2Stream::SetOutputMatrix(const float* matrix) {
    StreamVoiceMailbox command = Command(kSetOutputMatrix);
    // Only the pointer travels in the mailbox. Post returns after the command is answered, so the
    // caller's array still exists when DoCommand passes it on.
    command.matrix = matrix;
    return Post(command);
}

// ---- published values ----

std::uint32_t CPavoXA2Stream::GetInfo(std::uint32_t* loops, std::uint32_t* ratio, std::uint64_t* samples,
                                      float* level) {
    win32::CCriticalSectionLock guard(&positionLock);
    if (loops != nullptr) *loops = publishedLoops;
    if (level != nullptr) *level = outputLevel;
    if (samples != nullptr) *samples = samplesPlayed;
    if (ratio != nullptr) {
        *ratio = totalSamples == 0
                     ? 0
                     : static_cast<std::uint32_t>(std::uint64_t{position} * 10000 / totalSamples);
    }
    return state;
}

std::uint32_t CPavoXA2Stream::GetPosition() {
    win32::CCriticalSectionLock guard(&positionLock);
    return position;
}

// Runs on the voice thread with voiceLock held. A hook must not send a command to this stream, as
// Post would wait for the very thread the hook is running on; GetInfo and GetPosition are fine.
void CPavoXA2Stream::CallHook(std::uint32_t kind, std::uint32_t value) {
    if (hook != nullptr) hook(kind, value, hookUser);
}

// The state is written on the voice thread alone, so the comparison needs no lock; the write takes
// positionLock for GetInfo. The hook is called after that lock is released.
void CPavoXA2Stream::SetState(std::uint32_t newState) {
    if (newState == state) return;
    {
        win32::CCriticalSectionLock guard(&positionLock);
        state = newState;
    }
    CallHook(kHookState, newState);
}

// Maps the voice's running sample count onto the sound, folding completed laps back into the loop.
// With start 0, loop start 1000 and 5000 samples in all, 6000 played samples give 1000 + (6000 -
// 1000) % 4000 = 2000. An empty loop range gives the end of the sound and avoids a division by
// zero.
std::uint32_t CPavoXA2Stream::CurrentPosition(std::uint64_t* played) {
    *played = 0;
    xaudio2::XAUDIO2_VOICE_STATE voiceState{};
    if (!source.GetState(&voiceState)) return 0;
    *played = voiceState.SamplesPlayed;
    const std::uint64_t p = voiceState.SamplesPlayed + startSample;
    if (p < totalSamples) return static_cast<std::uint32_t>(p);
    if (totalSamples <= loopStart) return totalSamples;
    return loopStart + static_cast<std::uint32_t>((p - loopStart) % (totalSamples - loopStart));
}

// The voice is queried before positionLock is taken, so readers are not held up by those calls.
void CPavoXA2Stream::Publish() {
    std::uint64_t played = 0;
    const std::uint32_t at = CurrentPosition(&played);
    float level = 0.0f;
    source.GetMeterLevel(&level);
    win32::CCriticalSectionLock guard(&positionLock);
    position = at;
    samplesPlayed = played;
    outputLevel = level;
    publishedLoops = loopsLeft;
}

// ---- the voice thread ----

win32::DWORD CPavoXA2Stream::ThreadMain(void* parameter) {
    win32::SetCurrentThreadName("PavoStreamVoice");
    // CoUninitialize has to balance a successful CoInitializeEx, so the outcome is remembered.
    const bool com = !win32::FAILED(win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED));
    static_cast<CPavoXA2Stream*>(parameter)->Run();
    if (com) win32::CoUninitialize();
    return 0;
}

// voiceLock is released only while waiting, which is when Post can fill the mailbox. The result is
// stored before doneEvent is set, and the caller reads it once the thread next gives up the lock.
// A command that broke off PlaybackLoop is still signalled, so the next pass picks it up here.
void CPavoXA2Stream::Run() {
    win32::EnterCriticalSection(&voiceLock);
    for (;;) {
        win32::LeaveCriticalSection(&voiceLock);
        win32::WaitForSingleObject(jobEvent, win32::INFINITE);
        win32::EnterCriticalSection(&voiceLock);
        win32::ResetEvent(jobEvent);
        if (mailbox.code == kExit) break;
        mailbox.result = mailbox.code == kPrepare ? DoPrepare() : DoCommand();
        win32::SetEvent(doneEvent);
        if (state == kPlaying || state == kPaused) PlaybackLoop();
    }
    source.Destroy();
    mailbox.result = 0;
    win32::SetEvent(doneEvent);
    win32::LeaveCriticalSection(&voiceLock);
}

// Fills and submits the next buffer. 0 means queued, 1 means the reader has nothing ready yet, and
// a negative value means it failed. The indices advance only on 0, so a retry uses the same buffer
// and descriptor.
win32::HRESULT CPavoXA2Stream::ReadNext() {
    win32::HRESULT result;
    StreamBufferDesc& descriptor = descriptors[descriptorIndex];
    {
        // The slot's lock is held through the whole read, so the reader cannot be exchanged by
        // another holder of that lock while it fills the buffer.
        win32::CCriticalSectionLock guard(slot->GetLock());
        CPavoStrReaderBase* reader = slot->GetReader();
        result = reader == nullptr ? win32::E_FAIL
                                   : reader->ReadBlock(source.GetVoice(), buffers[writeIndex], kBufferBytes,
                                                       &descriptor, &loopsLeft);
    }
    if (result != 0) return result;
    ++buffersOut;
    {
        win32::CCriticalSectionLock published(&positionLock);
        publishedLoops = loopsLeft;
    }
    writeIndex = (writeIndex + 1) % kBufferCount;
    descriptorIndex = (descriptorIndex + 1) % kBufferCount;
    if (descriptor.flags & StreamBufferDesc::kLastBuffer) endOfData = true;
    if (descriptor.flags & StreamBufferDesc::kLoopPassed) CallHook(kHookLoop, state);
    return 0;
}

// Clears the published values and gives up the voice. The voice is kept idle for reuse only if the
// caller asks and every buffer end has been counted, as a late callback would otherwise be taken
// for one of the next playback.
void CPavoXA2Stream::EndPlayback(bool stopped, bool keepVoice) {
    if (stopped && state != kStopped) SetState(kStopped);
    {
        win32::CCriticalSectionLock guard(&positionLock);
        position = 0;
        samplesPlayed = 0;
        outputLevel = 0.0f;
        totalSamples = 0;
    }
    if (keepVoice && buffersOut == 0) {
        source.SetIdle();
    } else {
        source.Destroy();
    }
}

win32::HRESULT CPavoXA2Stream::DoPrepare() {
    slot = mailbox.slot;
    mode = mailbox.mode;
    stoppedForCommand = false;
    const xaudio2::WAVEFORMATEX* format = nullptr;
    std::uint32_t channels = 0;
    bool vorbisOrder = false;
    std::uint32_t tracks = 1;
    bool memory = false;
    {
        win32::CCriticalSectionLock guard(slot->GetLock());
        CPavoStrReaderBase* reader = slot->GetReader();
        win32::CCriticalSectionLock published(&positionLock);
        position = 0;
        samplesPlayed = 0;
        outputLevel = 0.0f;
        totalSamples = reader != nullptr ? reader->GetTotalSamples() : 0;
        if (reader != nullptr) {
            loopStart = reader->GetLoopStart();
            startSample = reader->GetRequestedStartSample();
            format = reader->GetFormat();
            channels = reader->GetChannelCount();
            vorbisOrder = reader->UsesVorbisChannelOrder();
            tracks = reader->GetTrackCount();
            loopable = reader->GetLoopLength() != 0;
            memory = reader->IsMemoryResident();
        }
    }
    if (format == nullptr || channels == 0) return win32::E_UNEXPECTED;
    // The override is for a mono sound outside 3D mode. In 3D mode DoCommand gives the centre flag
    // to Set3DPan instead.
    const std::uint32_t maskOverride =
        channels == 1 && (mode & kModeMonoCentre) && !(mode & kMode3D) ? 0x4 : 0;

    win32::HRESULT result =
        source.Create(device, format, maskOverride, vorbisOrder, tracks, mailbox.voiceFlags, &context,
                      mailbox.route, (mode & kModeMeter) != 0);
    if (result != 0) {
        EndPlayback(false);
        return result;
    }
    // The ends of the last playback's buffers are no news for this one: its voice is gone, so none comes
    // any more, or it was kept after every end had come; and this one has no buffer yet.
    while (win32::WaitForSingleObject(context.semaphore, 0) == win32::WAIT_OBJECT_0) {
    }
    buffersOut = 0;
    source.SetVolume(mailbox.gain);
    source.SetFrequencyRatio(mailbox.ratio);

    loopsLeft = loopable ? mailbox.loopCount : 0;
    endOfData = false;
    writeIndex = descriptorIndex = doneIndex = 0;
    for (StreamBufferDesc& descriptor : descriptors) descriptor = {};
    {
        win32::CCriticalSectionLock published(&positionLock);
        publishedLoops = loopsLeft;
    }

    bool whole = false;
    // A sound in memory that does not loop is first offered as one buffer. If the reader declines,
    // it is queued in pieces below like any other.
    if (memory && !loopable && slot->SubmitWhole(source.GetVoice(), &descriptors[0]) == 0) {
        buffersOut = 1;
        descriptorIndex = 1;
        endOfData = true;
        whole = true;
    }
    if (!whole) {
        std::uint32_t queued = 0;
        // Up to three buffers are queued before the start; a short sound may end sooner. When
        // nothing is ready, a file source is given time to fill its ring, while a memory source
        // starts with what it has.
        while (queued < kQueuedBeforeStart && !endOfData) {
            result = ReadNext();
            if (result < 0) {
                EndPlayback(false);
                return result;
            }
            if (result == 0) {
                ++queued;
            } else if (memory) {
                break;
            } else {
                win32::Sleep(kFillRetryMs);
            }
        }
        if (!memory && queued == kQueuedBeforeStart) {
            // Playback waits until the reader reports itself ready. The slot's lock is released
            // before each sleep so that others can get at the reader, and a reader that has gone
            // away ends the wait.
            for (;;) {
                {
                    win32::CCriticalSectionLock guard(slot->GetLock());
                    CPavoStrReaderBase* reader = slot->GetReader();
                    if (reader == nullptr || reader->IsReady()) break;
                    reader->WakeDecoder();
                }
                win32::Sleep(kFillRetryMs);
            }
        }
    }

    // The buffers are queued but the voice is not started. Run enters PlaybackLoop for a paused
    // stream too, and StartPause(false) starts it from there.
    if (mode & kModeStayPaused) {
        SetState(kPaused);
        return 0;
    }
    result = source.Start();
    if (result != 0) {
        EndPlayback(false);
        return result;
    }
    SetState(kPlaying);
    return 0;
}

win32::HRESULT CPavoXA2Stream::DoCommand() {
    switch (mailbox.code) {
        case kStop:
            // PlaybackLoop has already stopped the voice and left this flag. Without it nothing
            // was playing, and Stop returns 1.
            if (!stoppedForCommand) return 1;
            stoppedForCommand = false;
            return 0;
        case kSetVolume:
            return source.SetVolume(mailbox.value);
        case kSetGroupLevel:
            return source.SetGroupLevel(mailbox.index, mailbox.value);
        case kSetPitch:
            return source.SetPitch(mailbox.value);
        case kSetFrequencyRatio:
            return source.SetFrequencyRatio(mailbox.value);
        case kSetPan:
            return (mode & kMode3D) ? 1 : source.SetPan(mailbox.value);
        case kSet3DPan:
            return (mode & kMode3D) ? source.Set3DPan(mailbox.value, mailbox.y, (mode & kModeMonoCentre) != 0)
                                    : 1;
        case kSetLoopCount:
            if (!loopable) return 1;
            loopsLeft = mailbox.count;
            {
                win32::CCriticalSectionLock published(&positionLock);
                publishedLoops = loopsLeft;
            }
            CallHook(kHookLoop, state);
            return 0;
        case kSetSendLevel:
            return source.SetSendLevel(mailbox.value);
        case kSetFilterParams:
            return source.SetFilterParams(mailbox.index, &mailbox.filter);
        case kSetOutputMatrix:
            return source.SetOutputMatrix(mailbox.matrix);
        default:
            return 1;
    }
}

// The order matters: XAudio2 keeps the buffer being played when a running voice is flushed, so the
// voice is stopped first.
void CPavoXA2Stream::StopAndFlush() {
    source.Stop();
    source.FlushSourceBuffers();
}

// Called once no more data will be read; returns false when playback has ended. XAudio2 sets
// SamplesPlayed back to 0 after a buffer marked as end of stream, so 0 means the marked end was
// reached. An empty queue with a count above 0 means the data stopped without that mark, and
// draining begins.
bool CPavoXA2Stream::PlayOutEnd(bool* draining, std::uint64_t* lastPlayed) {
    xaudio2::XAUDIO2_VOICE_STATE voiceState{};
    source.GetState(&voiceState);
    if (voiceState.SamplesPlayed == 0) {
        EndPlayback(true, true);
        return false;
    }
    if (voiceState.BuffersQueued == 0) {
        *draining = true;
        *lastPlayed = voiceState.SamplesPlayed;
    }
    return true;
}

// Runs until the stream ends, fails or is broken off by a command. debt counts finished buffers
// that could not be refilled at once: if two ends find the reader behind, debt is 2, and later
// timeouts queue two extra buffers to catch up.
void CPavoXA2Stream::PlaybackLoop() {
    std::uint32_t debt = 0;
    bool draining = false;
    std::uint64_t lastPlayed = 0;
    for (;;) {
        // When both are signalled the wait reports the lower index, so finished buffers are
        // handled ahead of commands.
        const win32::HANDLE waits[2] = {context.semaphore, jobEvent};
        win32::LeaveCriticalSection(&voiceLock);
        const win32::DWORD woke =
            win32::WaitForMultipleObjects(2, waits, win32::FALSE, draining ? kDrainCheckMs : kBehindRetryMs);
        win32::EnterCriticalSection(&voiceLock);
        Publish();

        if (draining) {
            if (woke == win32::WAIT_OBJECT_0) --buffersOut;
            xaudio2::XAUDIO2_VOICE_STATE voiceState{};
            source.GetState(&voiceState);
            // The sound has died away when the sample counter no longer moves between two looks. A
            // command that comes in meanwhile stays signalled and is answered by Run after the
            // return.
            if (voiceState.SamplesPlayed <= lastPlayed) {
                source.Stop();
                EndPlayback(true, true);
                return;
            }
            lastPlayed = voiceState.SamplesPlayed;
            continue;
        }

        if (woke == win32::WAIT_TIMEOUT) {
            bool failed = false;
            while (debt > 0 && !endOfData) {
                const win32::HRESULT result = ReadNext();
                failed = result < 0;
                if (result != 0) break;
                --debt;
            }
            // A failed retry ends the data as a failed read does below; with nothing queued no buffer end
            // would come to notice it, and the voice would play silence for ever.
            if (failed) {
                endOfData = true;
                if (!PlayOutEnd(&draining, &lastPlayed)) return;
            }
            continue;
        }

        if (woke == win32::WAIT_OBJECT_0) {
            --buffersOut;
            StreamBufferDesc& descriptor = descriptors[doneIndex];
            doneIndex = (doneIndex + 1) % kBufferCount;
            // Buffers end in the order they were queued, so doneIndex points at the one that was
            // just reported. If its callback has not marked it finished, the bookkeeping no longer
            // matches the voice and playback stops with an error.
            if (descriptor.state != StreamBufferDesc::kFinished) {
                StopAndFlush();
                SetState(kError);
                EndPlayback(false);
                return;
            }
            descriptor.state = StreamBufferDesc::kFree;
            if (!endOfData) {
                const win32::HRESULT result = ReadNext();
                // A reader that failed has no more data: what is queued plays out, then the stream stops.
                if (result < 0) endOfData = true;
                if (result == 1) ++debt;
            }
            if (endOfData && !PlayOutEnd(&draining, &lastPlayed)) return;
            continue;
        }

        if (woke != win32::WAIT_OBJECT_0 + 1) continue;
        const std::uint32_t code = mailbox.code;
        // These three end the playback. jobEvent is left set and the mailbox unanswered, so Run
        // wakes at once and carries the command out.
        if (code == kExit || code == kPrepare || code == kStop) {
            StopAndFlush();
            stoppedForCommand = code == kStop;
            EndPlayback(true);
            return;
        }
        // 1 stays the answer when there is nothing to change, such as pausing a stream that is
        // already paused.
        win32::HRESULT result = 1;
        bool failed = false;
        if (code == kStartPause) {
            if (mailbox.pause && state == kPlaying) {
                result = source.Stop();
                failed = win32::FAILED(result);
                if (!failed) SetState(kPaused);
            } else if (!mailbox.pause && state == kPaused) {
                result = source.Start();
                failed = win32::FAILED(result);
                if (!failed) SetState(kPlaying);
            }
        } else {
            result = DoCommand();
        }
        // The command is answered before the error clean-up below, so the caller gets the failing
        // result and is not kept waiting for a reply.
        mailbox.result = result;
        win32::ResetEvent(jobEvent);
        win32::SetEvent(doneEvent);
        if (failed) {
            StopAndFlush();
            SetState(kError);
            EndPlayback(false);
            return;
        }
    }
}
