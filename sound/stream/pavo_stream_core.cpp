/*
 * A commit travels from the submitting thread into a one-entry slot under the command lock, and an
 * event wakes the worker, which copies the entry out, frees the slot and applies it. Every worker
 * pass ends by stepping the ramps, and the result decides whether the next wait is short or
 * endless. The voice reports back through a semaphore, and the worker then reads the voice's state
 * for itself. Start and StopNow let go of the command lock partway, so state read before such a
 * call may have changed after it, and a new command may already be in the slot.
 */
#include "sound/stream/pavo_stream_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_kernel.h"
#include "platform/win32/win32_thread.h"
#include "sound/core/pavo_device_core.h"
#include "sound/stream/pavo_str_file.h"

namespace {

constexpr win32::SIZE_T kWorkerStackBytes = 0x10000;
// The worker's wait limit while a ramp is running, so a 100 ms ramp reaches the voice in about 20
// steps at most.
constexpr win32::DWORD kRampWakeMs = 5;
// A waiter for a free slot rechecks after this long in case another waiter took the done signal.
constexpr win32::DWORD kFreeSlotRecheckMs = 100;
// Tells a finished stop fade, which lands on 0, from a finished fade-in, which lands on 1.
constexpr float kSilentLevel = 0.00001f;
constexpr std::uint32_t kVoiceFilterFlags = 8;
// Shared by all cores in the process. Open counts a thread before resuming it and Close takes it
// off only after the join, so a thread that has returned but is not yet joined still counts.
volatile win32::LONG liveWorkerThreads = 0;

// Maps progress u from 0 to 1 onto a weight that also runs from 0 to 1. At u = 0.5 linear and
// S-curve give 0.5, sine about 0.71 and square 0.25; an unknown curve is linear.
float CurveAt(std::uint32_t curve, float u) {
    switch (curve) {
        case kStreamFadeSine:
            return std::sin(u * std::numbers::pi_v<float> / 2.0f);
        case kStreamFadeSquare:
            return u * u;
        case kStreamFadeSCurve:
            return (std::sin((u - 0.5f) * std::numbers::pi_v<float>) + 1.0f) / 2.0f;
        default:
            return u;
    }
}

// A ramp from the fader's value to target over ms starting at t, idle at once when there is nothing to do.
void RampTo(SeFader& fader, float target, std::uint32_t ms, std::uint32_t t) {
    // Starting from the current value lets a new ramp replace one in progress without a jump.
    fader.from = fader.current;
    fader.to = target;
    fader.startMs = t;
    fader.durationMs = fader.current == target ? 0 : ms;
    fader.restart = 0;
}

// Ends any ramp on the fader and marks it for restamping, so ResumeAll gives it a fresh start
// time.
void SetAt(SeFader& fader, float value) {
    fader.from = fader.to = fader.current = value;
    fader.durationMs = 0;
    fader.restart = 1;
}

// A fader without the restart mark keeps its start time, so a ramp already under way is not moved
// in time.
void Restamp(SeFader& fader, std::uint32_t t) {
    if (fader.restart == 0) return;
    fader.startMs = t;
    fader.restart = 0;
}

// Cuts a ramp short by jumping to its target, as if its time had run out.
void Land(SeFader& fader) {
    fader.current = fader.to;
    fader.durationMs = 0;
    fader.startMs = 0;
    fader.restart = 1;
}

}  // namespace

// ---- the fade ----

bool StreamFade::Update(std::uint32_t t) {
    if (!IsRunning() || restart != 0) return false;
    const float before = current;
    // The unsigned difference stays right when the millisecond clock wraps: a start of 0xFFFFFFF0
    // and a t of 0x10 give 32 ms.
    elapsedMs = t - startMs;
    if (static_cast<float>(elapsedMs) < durationMs) {
        const float u = static_cast<float>(elapsedMs) / durationMs;
        // A falling fade runs the curve backwards, which makes it the mirror image of a rising
        // one. With the square curve, a fade from 1 to 0 at a quarter of its time gives 0.75 *
        // 0.75 = 0.5625, the value a rise has at three quarters.
        current =
            to < from ? to + (from - to) * CurveAt(curve, 1.0f - u) : from + (to - from) * CurveAt(curve, u);
    } else {
        // Landing exactly on the target matters, since UpdateRamps compares the final value with
        // kSilentLevel once the fade stops running.
        current = to;
        durationMs = 0.0f;
    }
    return current != before;
}

void StreamFade::Begin(std::uint32_t ms, std::uint32_t fadeCurve) {
    // A stop during a fade-in goes down from the level reached so far, not from full.
    from = current;
    to = 0.0f;
    if (ms == 0) current = 0.0f;
    curve = fadeCurve >= kStreamFadeLinear && fadeCurve <= kStreamFadeSCurve ? fadeCurve : kStreamFadeLinear;
    elapsedMs = 0;
    durationMs = static_cast<float>(ms);
    restart = 1;
}

void StreamFade::Restamp(std::uint32_t t) {
    restart = 0;
    // Moves the start back by the time already used. A 1000 ms fade frozen at 300 ms and restamped
    // at 5000 gets a start of 4700, so an update at 5010 sees 310 ms.
    if (IsRunning()) startMs = t - elapsedMs;
}

// ---- set-up ----

CPavoStreamCore::CPavoStreamCore(CPavoDeviceCore* device) : device(device) {
    win32::InitializeCriticalSection(&commandLock);
    // Unlike the command events, the semaphore lasts for the core's whole life. Its maximum equals
    // the ring size, so it has room for every entry the ring accepts.
    eventSemaphore = win32::CreateSemaphoreA(nullptr, 0, kEventRingSize, nullptr);
    ResetLevels();
}

CPavoStreamCore::~CPavoStreamCore() {
    // Close joins the worker, which waits on the semaphore and takes the command lock, so both
    // must outlive this call.
    Close();
    if (eventSemaphore != nullptr) win32::CloseHandle(eventSemaphore);
    win32::DeleteCriticalSection(&commandLock);
}

void CPavoStreamCore::ResetLevels() {
    SetAt(level, 1.0f);
    SetAt(pauseLevel, 1.0f);
    SetAt(volume, 1.0f);
    SetAt(pitch, 0.0f);
    for (SeFader& group : groups) SetAt(group, 1.0f);
    // An idle fade at full level: no duration, and from, to and current all 1, so it leaves the
    // gain product unchanged.
    fade = StreamFade{kStreamFadeLinear, 0.0f, 0, 0, 1.0f, 1.0f, 1.0f, 1};
    sendLevel = 0.0f;
    std::memset(filters, 0, sizeof(filters));
    mode3D = false;
    emitter.Reset();
}

int CPavoStreamCore::Open(const StreamOpenParams* params) {
    // Opening an open core restarts it, and even a call that then fails on its parameters has
    // closed the old session.
    Close();
    if (params == nullptr || eventSemaphore == nullptr) return -4;
    {
        win32::CCriticalSectionLock guard(&commandLock);
        startStatus = 0;
        stateFlags = 0;
        std::memset(&slot, 0, sizeof(slot));
        ResetLevels();
        defaultRoute = params->defaultRoute;
    }
    if (readerSlot.GetReader() != nullptr || (params->workBuffer != nullptr && params->workBufferSize == 0))
        return -4;
    readerSlot.SetWorkBuffer(params->workBuffer, params->workBufferSize);
    commandEvent = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    commandDoneEvent = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
    // Close copes with a half-built core, as it checks each handle for null and joins only when a
    // worker exists.
    if (commandEvent == nullptr || commandDoneEvent == nullptr || voice.Initialize(device) != 0) {
        Close();
        return -4;
    }
    voice.SetEventHook(&CPavoStreamCore::PushVoiceEvent, this);
    workerPasses = 0;
    // Created suspended so that the handle is stored, the thread counted and its priority set
    // before it runs its first instruction.
    worker = win32::CreateThread(nullptr, kWorkerStackBytes, &CPavoStreamCore::WorkerMain, this,
                                 win32::CREATE_SUSPENDED, &workerId);
    if (worker == nullptr) {
        Close();
        return -4;
    }
    win32::InterlockedIncrement(&liveWorkerThreads);
    win32::SetThreadPriority(worker, win32::THREAD_PRIORITY_ABOVE_NORMAL);
    win32::ResumeThread(worker);
    return 0;
}

// Works in a fixed order: hand the worker a terminate command, join it, shut the voice down,
// detach the reader, then close the events. It can be called on a core that was never opened.
int CPavoStreamCore::Close() {
    {
        win32::CCriticalSectionLock guard(&commandLock);
        // A play nobody will carry out still holds its file.
        if ((slot.flags & kStreamCommandPlay) != 0 && slot.file != nullptr) slot.file->Release();
        std::memset(&slot, 0, sizeof(slot));
        if (worker != nullptr) {
            // Terminate takes the place of whatever command was waiting, so Close does not have to
            // wait for a free slot.
            slot.flags = kStreamCommandTerminate;
            win32::SetEvent(commandEvent);
        }
    }
    if (worker != nullptr) {
        // The command lock must not be held here: the worker takes it on each pass, so it could
        // never reach the terminate command and the join would not end.
        win32::WaitForSingleObject(worker, win32::INFINITE);
        win32::CloseHandle(worker);
        worker = nullptr;
        workerId = 0;
        win32::InterlockedDecrement(&liveWorkerThreads);
    }
    // The voice was prepared with a pointer to the reader slot, so it goes down before the reader
    // is detached.
    voice.Shutdown();
    readerSlot.Close();
    if (commandEvent != nullptr) win32::CloseHandle(commandEvent);
    if (commandDoneEvent != nullptr) win32::CloseHandle(commandDoneEvent);
    commandEvent = commandDoneEvent = nullptr;
    // The status words are cleared only now because the worker could still write them until it was
    // joined.
    win32::CCriticalSectionLock guard(&commandLock);
    std::memset(&slot, 0, sizeof(slot));
    startStatus = 0;
    stateFlags = 0;
    return 0;
}

win32::LONG CPavoStreamCore::GetLiveWorkerThreads() {
    return __atomic_load_n(&liveWorkerThreads, __ATOMIC_SEQ_CST);
}

// ---- the owners' side ----

std::uint32_t CPavoStreamCore::Now() const {
    return device != nullptr ? device->GetClockMs() : 0;
}

// Fills the slot and wakes the worker. The caller holds the command lock and has found the slot
// free.
void CPavoStreamCore::TakeCommand(const StreamCommand* command) {
    stateFlags &= ~kStreamStateFailed;
    // The pending value 3 contains the Playing bit, so an owner polling GetStatus sees the stream
    // as playing from the submission on, before Start has run.
    if ((command->flags & kStreamCommandPlay) != 0) startStatus = kStreamStartPending;
    // Every command leaves 3D mode; SubmitCommand3D turns it on again under the same lock, so the
    // worker cannot see the state in between.
    mode3D = false;
    slot = *command;
    // The pairs live with the submitter; the slot keeps its own copy, at most one per group.
    const std::uint32_t count = std::min(command->play.groupLevelCount, kStreamGroupCount);
    if (command->play.groupLevels != nullptr && count > 0) {
        std::memmove(slot.groupLevelStorage, command->play.groupLevels, count * sizeof(StreamGroupLevel));
        // At most six pairs are kept: a submitted count of 9 is cut to 6.
        slot.play.groupLevelCount = count;
    } else {
        slot.play.groupLevelCount = 0;
    }
    slot.play.groupLevels = slot.groupLevelStorage;
    win32::SetEvent(commandEvent);
}

// The caller must hold the command lock exactly once, since a critical section is recursive and a
// second hold would keep the worker out. Returns with the slot still full if there is no worker,
// so callers that need it free test the flags again.
void CPavoStreamCore::WaitForFreeSlot() {
    while (slot.flags != 0 && worker != nullptr) {
        win32::LeaveCriticalSection(&commandLock);
        win32::WaitForSingleObject(commandDoneEvent, kFreeSlotRecheckMs);
        win32::EnterCriticalSection(&commandLock);
    }
}

// Copies just the placement and distances from the caller's emitter and updates the core's own
// copy, whose attenuation, frequency ratio and pan the apply methods use. The device is not
// checked here, so callers do that first.
void CPavoStreamCore::TakeEmitter(const PavoEmitter* source) {
    emitter.position = source->position;
    emitter.velocity = source->velocity;
    emitter.minDistance = source->minDistance;
    emitter.maxDistance = source->maxDistance;
    emitter.fixedDistances = 0;
    emitter.Update(device->GetPanner());
}

int CPavoStreamCore::SubmitCommand(const StreamCommand* command) {
    return SubmitCommand3D(command, nullptr, false);
}

int CPavoStreamCore::SubmitCommand3D(const StreamCommand* command, PavoEmitter* source, bool wait) {
    if (command == nullptr) return 0;
    win32::CCriticalSectionLock guard(&commandLock);
    // A command without flags cannot be stored, because zero flags are what marks the slot as
    // free.
    if (command->flags == 0) return 0;
    if (slot.flags != 0 && wait) WaitForFreeSlot();
    // Without a worker nothing empties the slot, even for a waiter.
    if (slot.flags != 0) return 1;
    TakeCommand(command);
    if (source != nullptr && device != nullptr) {
        // Set after TakeCommand, which clears it, and within the same lock, so the worker finds
        // the command and its emitter together.
        mode3D = true;
        TakeEmitter(source);
    }
    return 0;
}

int CPavoStreamCore::Update3D(PavoEmitter* source) {
    if (source == nullptr || device == nullptr) return -5;
    win32::CCriticalSectionLock guard(&commandLock);
    if (!mode3D) return 0;
    WaitForFreeSlot();
    TakeEmitter(source);
    // These go to the voice on the caller's own thread under the command lock, without waiting for
    // a worker pass.
    ApplyGain();
    ApplyPitch();
    voice.Set3DPan(emitter.panX, emitter.panY);
    return 0;
}

// A free slot means the worker has taken the command, not that it has finished it. A play still
// opening its file leaves the slot free while GetStatus reports it as pending.
int CPavoStreamCore::IsBusy(bool wait) {
    win32::CCriticalSectionLock guard(&commandLock);
    if (slot.flags != 0 && wait) WaitForFreeSlot();
    return slot.flags != 0 ? 1 : 0;
}

int CPavoStreamCore::GetStatus(StreamStatus* status, float* outputLevel) {
    if (status == nullptr) return -5;
    // With no reader attached, the buffering ratio and start sample keep these zeros.
    std::memset(status, 0, sizeof(*status));
    win32::CCriticalSectionLock guard(&commandLock);
    status->state = startStatus | stateFlags;
    status->level = level.current;
    status->volume = volume.current;
    status->pitch = pitch.current;
    std::uint32_t ratio = 0;
    std::uint64_t samples = 0;
    float voiceLevel = 0.0f;
    voice.GetInfo(&status->loopsLeft, &ratio, &samples, &voiceLevel);
    // The voice counts position in ten-thousandths, so 2500 becomes 0.25.
    status->positionRatio = static_cast<float>(ratio) * 0.0001f;
    status->samplesPlayedLow = static_cast<std::uint32_t>(samples);
    status->samplesPlayedHigh = static_cast<std::uint32_t>(samples >> 32);
    readerSlot.GetStreamInfo(&status->info);
    {
        // Holding the reader slot's lock keeps the reader in place while its values are read.
        win32::CCriticalSectionLock readerGuard(readerSlot.GetLock());
        if (CPavoStrReaderBase* reader = readerSlot.GetReader()) {
            status->bufferingRatio = reader->GetBufferingRatio();
            status->startSample = reader->GetStartSample();
        }
    }
    if (outputLevel != nullptr) *outputLevel = voiceLevel;
    return 0;
}

void CPavoStreamCore::PushVoiceEvent(std::uint32_t kind, std::uint32_t state, void* user) {
    auto* core = static_cast<CPavoStreamCore*>(user);
    const std::uint32_t write = core->ringWrite.load();
    // The counters only grow, and their unsigned difference is the number of unread entries, which
    // holds across a wrap. With write at 18 and read at 2, 16 are unread and the new event is
    // dropped.
    if (write - core->ringRead.load() >= kEventRingSize) return;
    StreamVoiceEvent& entry = core->ring[write % kEventRingSize];
    entry.kind = kind;
    entry.state = state;
    core->ringWrite = write + 1;
    win32::ReleaseSemaphore(core->eventSemaphore, 1, nullptr);
}

// ---- the worker ----

win32::DWORD CPavoStreamCore::WorkerMain(void* parameter) {
    win32::SetCurrentThreadName("PavoStreamCore");
    // CoUninitialize must balance successful initialisations only, so the result is kept until the
    // worker ends.
    const bool com = !win32::FAILED(win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED));
    static_cast<CPavoStreamCore*>(parameter)->RunWorker();
    if (com) win32::CoUninitialize();
    return 0;
}

void CPavoStreamCore::RunWorker() {
    // When both are signalled, the wait reports the lower index, so commands go first. The
    // semaphore keeps its count, and the voice event is picked up on a later pass.
    const win32::HANDLE waits[2] = {commandEvent, eventSemaphore};
    bool ramping = false;
    bool terminated = false;
    while (!terminated) {
        // A timeout matches neither branch below and leads straight to the ramp update.
        const win32::DWORD woken =
            win32::WaitForMultipleObjects(2, waits, win32::FALSE, ramping ? kRampWakeMs : win32::INFINITE);
        ++workerPasses;
        win32::CCriticalSectionLock guard(&commandLock);
        if (woken == win32::WAIT_OBJECT_0 + 1) {
            // One semaphore count stands for one ring entry, so each wake on it frees one entry.
            // Neither the counters nor the semaphore is reset by Open or Close, which keeps them
            // in step.
            ringRead = ringRead.load() + 1;
            OnVoiceEvent();
        }
        if (woken == win32::WAIT_OBJECT_0) {
            // Loops because Start and StopNow release the command lock, and another command can
            // enter the slot while this one is carried out.
            while (slot.flags != 0) {
                StreamCommand command = slot;
                // The copied pointer still aims at the slot's storage, which the next submitter
                // may overwrite, so it is turned to the local copy.
                command.play.groupLevels = command.groupLevelStorage;
                slot.flags = 0;
                // The file reference now belongs to the local command. Clearing the slot's pointer
                // keeps Close from releasing it a second time.
                slot.file = nullptr;
                slot.groupMask = 0;
                slot.filterMask = 0;
                if ((command.flags & kStreamCommandTerminate) != 0) {
                    StopNow();
                    stateFlags = 0;
                    // StopNow opened the lock, so a play may have arrived since; it will not be
                    // carried out, and its file reference is given back here.
                    if ((slot.flags & kStreamCommandPlay) != 0 && slot.file != nullptr) slot.file->Release();
                    std::memset(&slot, 0, sizeof(slot));
                    terminated = true;
                    break;
                }
                ApplyCommand(&command);
            }
            win32::SetEvent(commandDoneEvent);
        }
        ramping = UpdateRamps(Now());
    }
}

void CPavoStreamCore::ApplyCommand(StreamCommand* command) {
    // One clock reading serves the whole command, so ramps set together share a start time.
    const std::uint32_t t = Now();
    if ((command->flags & kStreamCommandPlay) != 0) Start(command, t);
    // Read only after Start, which removes the pan, filter and matrix flags it has handled; an
    // earlier copy would apply them twice.
    const std::uint32_t flags = command->flags;
    if ((flags & kStreamCommandPause) != 0) Pause(command->pauseFadeMs, t);
    if ((flags & kStreamCommandResume) != 0) Resume(command->resumeFadeMs, t);
    if ((flags & kStreamCommandLevel) != 0) SetLevel(command->level, command->levelMs, t);
    if ((flags & kStreamCommandVolume) != 0) SetVolume(command->volume, command->volumeMs, t);
    if ((flags & kStreamCommandPitch) != 0) SetPitch(command->pitch, command->pitchMs, t);
    // A 3D command may bring a new emitter, so gain and pitch are sent even when the command names
    // neither. The emitter's pan takes precedence over a commanded pan.
    if (mode3D) {
        if ((flags & kStreamCommandVolume) == 0) ApplyGain();
        if ((flags & kStreamCommandPitch) == 0) ApplyPitch();
        voice.Set3DPan(emitter.panX, emitter.panY);
    } else if ((flags & kStreamCommandPan) != 0) {
        voice.SetPan(command->pan);
    }
    if ((flags & kStreamCommandLoopCount) != 0) voice.SetLoopCount(command->loopCount);
    if ((flags & kStreamCommandGroupLevels) != 0)
        SetGroupLevels(command->groupMask, command->groupTargets, command->groupMs, t);
    if ((flags & kStreamCommandSendLevel) != 0) {
        sendLevel = command->sendLevel;
        voice.SetSendLevel(sendLevel);
    }
    if ((flags & kStreamCommandFilters) != 0) SetFilters(command->filterMask, command->filters);
    if ((flags & kStreamCommandOutputMatrix) != 0) voice.SetOutputMatrix(&command->outputMatrix[0][0]);
    // Comes last although its bit is low, so a command holding both play and stop starts the sound
    // and then ends it.
    if ((flags & kStreamCommandStop) != 0) Stop(command->stopFadeMs, command->stopCurve, t);
}

// Enters and returns with the command lock held but releases it around the file work and again
// around the voice's preparation. Settings are stored first and reach the voice only once it is
// prepared.
win32::HRESULT CPavoStreamCore::Start(StreamCommand* command, std::uint32_t t) {
    const StreamPlayRequest& request = command->play;
    const std::uint32_t voiceState = voice.GetInfo(nullptr, nullptr, nullptr, nullptr);
    if (voiceState == CPavoXA2Stream::kPlaying || voiceState == CPavoXA2Stream::kPaused) StopNow();

    float pan = 0.0f;
    if ((command->flags & kStreamCommandPan) != 0) {
        pan = command->pan;
        command->flags &= ~kStreamCommandPan;
    }
    // A ramp left from the previous sound is finished at once, so the new sound begins at its
    // target unless the request brings its own value.
    if (volume.durationMs != 0) Land(volume);
    if ((request.playFlags & kStreamPlayVolume) != 0) SetAt(volume, request.volume);
    if (pitch.durationMs != 0) Land(pitch);
    if ((request.playFlags & kStreamPlayPitch) != 0) SetAt(pitch, request.pitch);
    if ((request.playFlags & kStreamPlaySendLevel) != 0) sendLevel = request.sendLevel;
    if ((command->flags & kStreamCommandFilters) != 0) {
        for (std::uint32_t i = 0; i < 2; ++i) {
            if ((command->filterMask & (1u << i)) != 0) filters[i] = command->filters[i];
        }
        command->flags &= ~kStreamCommandFilters;
    }
    // The API accepts groups 0 to 5 only, but a 3D submission reaches the core without it.
    for (std::uint32_t i = 0; i < request.groupLevelCount; ++i) {
        const StreamGroupLevel& pair = request.groupLevels[i];
        if (pair.group < kStreamGroupCount) SetAt(groups[pair.group], pair.level);
    }
    // Without position bits the start position counts samples. With both bits set it is ignored
    // and the stream starts at sample 0.
    std::uint32_t seekKind = StreamReaderSlot::kBySample;
    std::uint32_t position = request.startPosition;
    switch (request.playFlags & kStreamPlayPositionMask) {
        case kStreamPlayPositionMs:
            seekKind = StreamReaderSlot::kByMilliseconds;
            break;
        case kStreamPlayPositionRatio:
            seekKind = StreamReaderSlot::kByRatio;
            break;
        case kStreamPlayPositionMask:
            position = 0;
            break;
        default:
            break;
    }

    // Opening and seeking run without the lock, so owners can still submit and read the status
    // meanwhile.
    win32::LeaveCriticalSection(&commandLock);
    win32::HRESULT result = readerSlot.Open(command->file, command->startOffset);
    // The command's reference ends here whether or not the reader opened.
    if (command->file != nullptr) command->file->Release();
    command->file = nullptr;
    if (!win32::FAILED(result)) result = readerSlot.Seek(seekKind, position);
    win32::EnterCriticalSection(&commandLock);

    const bool startPaused = (request.playFlags & kStreamPlayPaused) != 0;
    if (!win32::FAILED(result)) {
        if (request.fadeInMs != 0) stateFlags |= kStreamStateFadingIn;
        // The fade is set up frozen and ResumeAll sets it going, so a stream started paused keeps
        // its whole fade-in for the later resume.
        fade.restart = 1;
        fade.elapsedMs = 0;
        fade.from = 0.0f;
        fade.to = 1.0f;
        fade.current = request.fadeInMs != 0 ? 0.0f : 1.0f;
        fade.curve = request.fadeCurve >= kStreamFadeLinear && request.fadeCurve <= kStreamFadeSCurve
                         ? request.fadeCurve
                         : kStreamFadeLinear;
        fade.durationMs = static_cast<float>(request.fadeInMs);
        if (request.loopCount != 0) stateFlags |= kStreamStateLooping;
        // A paused start puts the pause level at 0, so a resume with a fade has somewhere to climb
        // from.
        SetAt(pauseLevel, startPaused ? 0.0f : 1.0f);
        if (startPaused) stateFlags |= kStreamStatePaused;

        // The voice is prepared paused so that send level, filters and matrix are in place before
        // ResumeAll lets it sound.
        std::uint32_t voiceMode = CPavoXA2Stream::kModeStayPaused;
        if ((request.playFlags & kStreamPlayMonoCentre) != 0) voiceMode |= CPavoXA2Stream::kModeMonoCentre;
        if ((request.playFlags & kStreamPlayMeter) != 0) voiceMode |= CPavoXA2Stream::kModeMeter;
        if (mode3D) voiceMode |= CPavoXA2Stream::kMode3D;
        const std::uint8_t route = request.route != 0 ? request.route : defaultRoute;
        // The same product as in ApplyGain, handed over so the voice has its level from the
        // outset; a new factor must go into both.
        float gain = volume.current * level.current * fade.current * pauseLevel.current;
        if (mode3D) gain *= emitter.attenuation;

        win32::LeaveCriticalSection(&commandLock);
        result =
            voice.Prepare(&readerSlot, kVoiceFilterFlags, gain, 1.0f, request.loopCount, voiceMode, route);
        win32::EnterCriticalSection(&commandLock);
    }

    if (!win32::FAILED(result)) {
        stateFlags |= kStreamStatePlaying;
        voice.SetSendLevel(sendLevel);
        voice.SetFilterParams(0, &filters[0]);
        voice.SetFilterParams(1, &filters[1]);
        if ((command->flags & kStreamCommandOutputMatrix) != 0) {
            voice.SetOutputMatrix(&command->outputMatrix[0][0]);
            command->flags &= ~kStreamCommandOutputMatrix;
        } else {
            voice.SetOutputMatrix(nullptr);
        }
        if (!startPaused) ResumeAll(t);
        if (mode3D) {
            voice.Set3DPan(emitter.panX, emitter.panY);
        } else {
            voice.SetPan(pan);
        }
    } else {
        {
            win32::CCriticalSectionLock readerGuard(readerSlot.GetLock());
            if (CPavoStrReaderBase* reader = readerSlot.GetReader()) reader->StopBuffering();
        }
        DetachReader();
        // Replaces all the flags, which also drops the fading, looping and paused bits set before
        // the voice was prepared.
        stateFlags = kStreamStateFailed;
    }
    // Pending is dropped only after the real flags are set, so no status read falls between the
    // two.
    startStatus = 0;
    return result;
}

void CPavoStreamCore::DetachReader() {
    readerSlot.Close();
}

// Leaves out the master level, which goes on ramping while nothing plays.
void CPavoStreamCore::LandRamps() {
    fade.current = fade.to;
    fade.durationMs = 0.0f;
    fade.startMs = 0;
    fade.restart = 1;
    Land(pauseLevel);
    Land(volume);
    Land(pitch);
    for (SeFader& group : groups) Land(group);
}

// Enters and returns with the command lock held but opens it while the voice stops. The reader is
// told to stop buffering after the voice has stopped, and is detached last.
void CPavoStreamCore::StopNow() {
    win32::LeaveCriticalSection(&commandLock);
    voice.Stop();
    {
        win32::CCriticalSectionLock readerGuard(readerSlot.GetLock());
        if (CPavoStrReaderBase* reader = readerSlot.GetReader()) reader->StopBuffering();
    }
    win32::EnterCriticalSection(&commandLock);
    DetachReader();
    if (fade.IsRunning()) {
        fade.current = fade.to;
        fade.durationMs = 0.0f;
        fade.startMs = 0;
        fade.restart = 1;
    }
    for (SeFader* fader : {&volume, &pitch}) {
        if (fader->durationMs != 0) Land(*fader);
    }
    for (SeFader& group : groups) {
        if (group.durationMs != 0) Land(group);
    }
    // 0xF00 covers the fading-in, stop-fading, volume-ramp and pitch-ramp bits. Playing and Paused
    // stay set; UpdateRamps, OnVoiceEvent and the terminate path clear them after this call.
    stateFlags &= ~0xF00u;
}

int CPavoStreamCore::Stop(std::uint32_t fadeMs, std::uint32_t curve, std::uint32_t t) {
    if (fadeMs == 0) {
        StopNow();
        return 0;
    }
    if (!IsPlaying()) return 1;
    // The fade length is capped, so a request for 45000 ms fades over 30000.
    fade.Begin(std::min(fadeMs, kMaxStopFadeMs), curve);
    // On a paused stream the fade stays frozen, so the stop completes only after a resume has let
    // it run.
    if (!IsPaused()) {
        fade.Restamp(t);
        ApplyGain();
    }
    stateFlags = (stateFlags & ~kStreamStateFadingIn) | kStreamStateStopFading;
    return 0;
}

void CPavoStreamCore::Pause(std::uint32_t fadeMs, std::uint32_t t) {
    if (!IsPlaying() || IsPaused()) return;
    if (fadeMs == 0) {
        SetAt(pauseLevel, 0.0f);
        PauseNow(t);
        stateFlags &= ~(kStreamStatePausing | kStreamStateResuming);
        return;
    }
    // The voice keeps playing during this ramp; UpdateRamps pauses it when the level has landed.
    RampTo(pauseLevel, 0.0f, fadeMs, t);
    stateFlags = (stateFlags & ~kStreamStateResuming) | kStreamStatePausing;
}

void CPavoStreamCore::Resume(std::uint32_t fadeMs, std::uint32_t t) {
    if (!IsPlaying()) return;
    if (fadeMs != 0) {
        RampTo(pauseLevel, 1.0f, fadeMs, t);
        stateFlags |= kStreamStateResuming;
    } else {
        SetAt(pauseLevel, 1.0f);
        if ((stateFlags & kStreamStateResuming) != 0) {
            stateFlags &= ~kStreamStateResuming;
            ApplyGain();
        }
    }
    // Without this, UpdateRamps would pause the voice again as soon as the pause level came to
    // rest.
    stateFlags &= ~kStreamStatePausing;
    if (IsPaused()) ResumeAll(t);
}

void CPavoStreamCore::PauseNow(std::uint32_t t) {
    // Freezes the fade with the elapsed time of its last update, from which Restamp continues. The
    // master level is not frozen and moves on during a pause.
    fade.restart = 1;
    volume.Freeze(t);
    pitch.Freeze(t);
    for (SeFader& group : groups) group.Freeze(t);
    // The state follows the voice: Paused is set only when the voice accepted the pause.
    if (!win32::FAILED(voice.StartPause(true))) stateFlags |= kStreamStatePaused;
}

// Unfreezes the ramps and sends group levels, gain and pitch before the voice runs, so it resumes
// with current values.
void CPavoStreamCore::ResumeAll(std::uint32_t t) {
    if (fade.restart != 0) fade.Restamp(t);
    Restamp(pauseLevel, t);
    Restamp(volume, t);
    Restamp(pitch, t);
    for (std::uint32_t i = 0; i < kStreamGroupCount; ++i) {
        Restamp(groups[i], t);
        voice.SetGroupLevel(i, groups[i].current);
    }
    ApplyGain();
    ApplyPitch();
    if (!win32::FAILED(voice.StartPause(false))) stateFlags &= ~kStreamStatePaused;
}

void CPavoStreamCore::SetLevel(float target, std::uint32_t ms, std::uint32_t t) {
    if (ms != 0) {
        RampTo(level, target, ms, t);
    } else {
        SetAt(level, target);
    }
    ApplyGain();
}

void CPavoStreamCore::SetVolume(float target, std::uint32_t ms, std::uint32_t t) {
    if (ms == 0) {
        SetAt(volume, target);
        ApplyGain();
        stateFlags &= ~kStreamStateVolumeRamp;
        return;
    }
    RampTo(volume, target, ms, t);
    if (IsPaused()) {
        // A ramp set during a pause waits, and ResumeAll starts its time when the sound goes on.
        volume.restart = 1;
    } else {
        ApplyGain();
    }
    // When the volume is already at its target the ramp has no duration, and UpdateRamps clears
    // this flag again in the same pass.
    stateFlags |= kStreamStateVolumeRamp;
}

void CPavoStreamCore::SetPitch(float target, std::uint32_t ms, std::uint32_t t) {
    if (ms == 0) {
        SetAt(pitch, target);
        ApplyPitch();
        stateFlags &= ~kStreamStatePitchRamp;
        return;
    }
    RampTo(pitch, target, ms, t);
    if (IsPaused()) {
        pitch.restart = 1;
    } else {
        ApplyPitch();
    }
    stateFlags |= kStreamStatePitchRamp;
}

// Bit i of the mask selects group i, so 0x5 changes groups 0 and 2. Group levels go to the voice
// one by one and are not part of ApplyGain's product.
void CPavoStreamCore::SetGroupLevels(std::uint32_t mask, const float* targets, const std::uint32_t* times,
                                     std::uint32_t t) {
    for (std::uint32_t i = 0; i < kStreamGroupCount; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        if (times[i] == 0) {
            SetAt(groups[i], targets[i]);
            voice.SetGroupLevel(i, groups[i].current);
            continue;
        }
        RampTo(groups[i], targets[i], times[i], t);
        if (IsPaused()) {
            groups[i].restart = 1;
        } else {
            voice.SetGroupLevel(i, groups[i].current);
        }
    }
}

// Returns 1 when neither filter is selected. Work stops at the first failure, so filter 0 may
// already be applied when filter 1 is refused.
win32::HRESULT CPavoStreamCore::SetFilters(std::uint32_t mask, const StreamFilterDesc* descriptions) {
    if ((mask & 0x3) == 0) return 1;
    for (std::uint32_t i = 0; i < 2; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        filters[i] = descriptions[i];
        if (!ValidateStreamFilterDesc(&filters[i])) return win32::E_INVALIDARG;
        const win32::HRESULT result = voice.SetFilterParams(i, &filters[i]);
        if (win32::FAILED(result)) return result;
    }
    return 0;
}

bool CPavoStreamCore::UpdateRamps(std::uint32_t t) {
    // Updated outside the playing test, so the master level also moves while the stream is paused
    // or stopped.
    bool changed = level.Update(t);
    if (IsPlaying() && !IsPaused()) {
        changed |= fade.Update(t);
        if ((stateFlags & (kStreamStateFadingIn | kStreamStateStopFading)) != 0 && !fade.IsRunning()) {
            if (fade.current < kSilentLevel) {
                StopNow();
                // StopNow leaves Playing set; keeping just the failure bit is what ends the stream
                // here.
                stateFlags &= kStreamStateFailed;
            } else {
                stateFlags &= ~(kStreamStateFadingIn | kStreamStateStopFading);
            }
        }
        changed |= pauseLevel.Update(t);
        if (pauseLevel.durationMs == 0) {
            // The pause level has come to rest, so a pause that was fading takes effect on the
            // voice now.
            if ((stateFlags & kStreamStatePausing) != 0) {
                PauseNow(t);
                stateFlags &= ~kStreamStatePausing;
            } else {
                stateFlags &= ~kStreamStateResuming;
            }
        }
        changed |= volume.Update(t);
        if (pitch.Update(t)) ApplyPitch();
        for (std::uint32_t i = 0; i < kStreamGroupCount; ++i) {
            if (groups[i].Update(t)) voice.SetGroupLevel(i, groups[i].current);
        }
    }
    // Ramps without a sound are finished at once; otherwise their durations would keep the worker
    // waking every 5 ms.
    if (!IsPlaying()) LandRamps();
    // Changes of level, fade, pause level and volume are gathered so that one pass sends the gain
    // once for them.
    if (changed) ApplyGain();
    bool running = level.durationMs != 0 || fade.IsRunning() || pauseLevel.durationMs != 0 ||
                   volume.durationMs != 0 || pitch.durationMs != 0;
    for (const SeFader& group : groups) running = running || group.durationMs != 0;
    if (volume.durationMs == 0) stateFlags &= ~kStreamStateVolumeRamp;
    if (pitch.durationMs == 0) stateFlags &= ~kStreamStatePitchRamp;
    return running;
}

void CPavoStreamCore::OnVoiceEvent() {
    std::uint32_t loops = 0;
    // Reads the voice's present state rather than the event's, so late or dropped events do no
    // harm to the result.
    const std::uint32_t state = voice.GetInfo(&loops, nullptr, nullptr, nullptr);
    if (loops != 0 && IsPlaying()) {
        stateFlags |= kStreamStateLooping;
    } else {
        stateFlags &= ~kStreamStateLooping;
    }
    // Set before the stop below, whose mask keeps this bit, so owners can still read that the
    // stream failed.
    if (state == CPavoXA2Stream::kError) stateFlags |= kStreamStateFailed;
    if ((state == CPavoXA2Stream::kStopped || state == CPavoXA2Stream::kError) && IsPlaying()) {
        StopNow();
        stateFlags &= kStreamStateFailed;
    }
}

void CPavoStreamCore::ApplyGain() {
    // For example, volume 0.5, level 0.8, fade 0.5 and pause level 1 give 0.2, and an emitter
    // attenuation of 0.5 makes it 0.1.
    float gain = volume.current * level.current * fade.current * pauseLevel.current;
    if (mode3D) gain *= emitter.attenuation;
    voice.SetVolume(gain);
}

void CPavoStreamCore::ApplyPitch() {
    if (mode3D) {
        // Pitch is in octaves, so it becomes a factor before the emitter's ratio is applied: -1
        // gives 0.5, and with an emitter ratio of 1.1 the voice gets 0.55.
        voice.SetFrequencyRatio(std::exp2(pitch.current) * emitter.frequencyRatio);
    } else {
        voice.SetPitch(pitch.current);
    }
}
