/*
 * Times each frame, closes it with the present step, switches frame rate and multisampling,
 * records why the run ends and steps the random generator. MeasureFrame turns timer ticks into
 * stepSeconds, which GetStepFrames scales by the frame rate and timeScale. The rate setters store
 * frameRateMode, and later calls of MeasureFrame and Present read it, so a switch takes full
 * effect over the following frame. The end reason, the quit and reset words, the random state and
 * the trace counter are atomics, because several threads reach them without a lock.
 */
#include "app/application.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "app/app_window.h"
#include "app/event_holder.h"
#include "app/input_config.h"
#include "app/pad_state.h"
#include "app/platform_client.h"
#include "app/system_settings.h"
#include "app/random_run.h"
#include "app/thread.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_thread.h"
#include "platform/win32/win32_window.h"

namespace {

constexpr float kNominal60 = 1.0f / 60.0f;
constexpr float kNominal30 = 1.0f / 30.0f;
// The longest step with Vsync 0; with 1 and 2 the step is capped at one nominal frame of 30 or 60.
constexpr float kFreeStepCap = 0.05f;

CApplication g_application;

// A failed exchange reloads state with the current word, so next is computed again from it and two
// threads never consume the same step. Relaxed order is enough, since no other data is published
// through this word.
std::uint32_t NextRandom() {
    std::uint32_t state = RandomState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = StepRandomState(state);
    } while (!RandomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return next;
}

zuno::CDX9GraphicsDevice* Device() {
    return zuno::CDX9GraphicsDevice::GetDevice();
}

}  // namespace

// The fetch_add gives each caller its own number, and the modulo lets it replace the oldest entry:
// number 130, counted from 0, goes to slot 2.
void CLifecycleTrace::Append(const char* name, std::int32_t value) {
    // The boot state's game start appends from its thread while the main thread may append a transition.
    const std::uint32_t slot = appended.fetch_add(1, std::memory_order_relaxed);
    steps[slot % kCapacity] = {name, value, win32::GetCurrentThreadId()};
}

std::uint32_t CLifecycleTrace::GetCount() const {
    const std::uint32_t count = appended.load(std::memory_order_relaxed);
    return count < kCapacity ? count : kCapacity;
}

const CLifecycleTrace::SStep& CLifecycleTrace::GetStep(std::uint32_t index) const {
    const std::uint32_t count = appended.load(std::memory_order_relaxed);
    // Before the ring wraps, the oldest step is in slot 0; afterwards it is in the slot that the
    // next append will overwrite. With 130 steps appended first is 2, so index 0 reads slot 2 and
    // index 127 reads slot 1.
    const std::uint32_t first = count < kCapacity ? 0 : count % kCapacity;
    return steps[(first + index) % kCapacity];
}

CApplication& GetApplication() {
    return g_application;
}

void ResetApplication() {
    // Rebuilding in place keeps the address, so references from GetApplication stay usable. The
    // destructor does not free raw pointers such as pacer and frameLock, so what they point to
    // must be released before this call.
    std::destroy_at(&g_application);
    std::construct_at(&g_application);
    GlobalResetRequest = 0;
}

void CApplication::RequestQuit() {
    quit = 1;
    exitCode = 1;
    resetRequest = 1;
    GlobalResetRequest = 1;
}

void CApplication::NoteEndReason(const std::string& reason) {
    std::int32_t none = 0;
    // Only the caller that moves the state from 0 to 1 may write the buffer; others return at once
    // without waiting for it.
    if (!endReasonState.compare_exchange_strong(none, 1)) return;
    // One byte is kept for the terminator, so a reason of 400 characters is cut to 319.
    const std::size_t length = std::min(reason.size(), kEndReasonBytes - 1);
    std::memcpy(endReason, reason.data(), length);
    endReason[length] = '\0';
    // Pairs with the acquire load in GetEndReason: a reader that sees 2 also sees the whole text,
    // and one that comes earlier gets an empty string.
    endReasonState.store(2, std::memory_order_release);
}

std::string CApplication::GetEndReason() const {
    return endReasonState.load(std::memory_order_acquire) == 2 ? std::string(endReason) : std::string();
}

void CApplication::FailStartup(const std::string& what) {
    NoteStartupFailure(what);
    // Set before quit is raised, so a thread that sees this quit also sees that the start-up
    // failed.
    startupFailed = true;
    RequestQuit();
}

int CApplication::NoteStartupFailure(const std::string& what) {
    NoteEndReason("start-up failed: " + what);
    return 0;
}

// ---- the frame -------------------------------------------------------------------------------------------

void CApplication::MeasureFrame() {
    zuno::CDX9System* system = zuno::CDX9System::GetSystem();
    if (system == nullptr) return;
    const std::uint64_t now = system->ReadTimer();
    // The ticks are subtracted as 64-bit integers before the conversion, because a float could not
    // hold a large timer value finely enough for one frame's difference.
    float measured = static_cast<float>(now - lastTime) / static_cast<float>(system->GetTimerFrequency());
    measured = std::clamp(measured, 0.0f, 1.0f);
    measuredFraction = measured;
    lastTime = now;

    const float nominal = frameRateMode == kFrameRate30 ? kNominal30 : kNominal60;
    // Removes timer jitter: at 60 frames per second a measured 0.0175 s is about 0.0008 from
    // nominal and becomes exactly 1/60.
    if (std::fabs(measured - nominal) <= kSnapTolerance) {
        stepSeconds = nominal;
        return;
    }
    std::uint32_t vsync = SystemSettings.values[kSettingVsync];
    if (vsync >= 3) vsync = 0;
    const float cap = vsync == 0 ? kFreeStepCap : vsync == 1 ? kNominal30 : kNominal60;
    // A short frame is raised to the nominal step and a long one is cut, so the game slows down
    // instead of taking a large step. At 60 with Vsync 0, 0.010 becomes 1/60, 0.030 stays and
    // 0.080 becomes 0.05.
    stepSeconds = measured >= cap ? cap : std::max(nominal, measured);
}

float CApplication::GetStepFrames() const {
    return stepSeconds * (frameRateMode == kFrameRate30 ? 30.0f : 60.0f) * timeScale;
}

void CApplication::Present() {
    win32::MSG message = {};
    // Takes at most one message per call and does not block when the queue is empty; further
    // messages wait for later frames.
    if (win32::PeekMessageA(&message, nullptr, 0, 0, win32::PM_REMOVE) != 0) {
        win32::TranslateMessage(&message);
        win32::DispatchMessageA(&message);
    }
    RunPlatformCallbacks();
    if (pacer != nullptr) {
        // The wait has no timeout, so a pacer must keep signalling for as long as the pointer is
        // set. Arming follows the wait, so each arm answers one elapsed period.
        win32::WaitForSingleObject(pacer->GetElapsedEvent()->Get(), win32::INFINITE);
        pacer->GetArmEvent()->Set();
    }
    if (frameRateMode != appliedRefreshMode) {
        GetAppWindow().ApplyDisplayMode();
        appliedRefreshMode = frameRateMode;
    }
    if (zuno::CDX9GraphicsDevice* device = Device()) device->Present();
    // Applied after the device's present, so the finished frame is shown before its targets
    // change. The request is cleared even without a device and is not tried again.
    if (pendingMultiSample != kNoPendingMultiSample) {
        if (zuno::CDX9GraphicsDevice* device = Device()) SetMultiSampleLevel(device, pendingMultiSample);
        pendingMultiSample = kNoPendingMultiSample;
    }
    if (pollPads != 0) {
        PollPads(frameRateMode);
        if (CInputConfig* config = GetInputConfig()) config->Update(static_cast<float>(frameRateMode));
    }
    if (stepRandom != 0) StepRandom();
    ++frameCount;
}

void CApplication::SetFrameRate60() {
    frameRateMode = kFrameRate60;
    // Vsync 1 belongs to the 30 mode and would let MeasureFrame accept steps up to 1/30, so it is
    // dropped here; the other values are kept.
    if (SystemSettings.values[kSettingVsync] == 1) SystemSettings.values[kSettingVsync] = 0;
    if (pacer != nullptr) pacer->SetPeriod(CThread::kPeriod60);
    CAppWindow& appWindow = GetAppWindow();
    // The device is created again only when the rate differs, so repeating the call does not
    // repeat that work.
    if (appWindow.refreshRate != 60) {
        appWindow.refreshRate = 60;
        CreateDeviceForMode();
    }
}

void CApplication::SetFrameRate30() {
    frameRateMode = kFrameRate30;
    SystemSettings.values[kSettingVsync] = 1;
    if (pacer != nullptr) pacer->SetPeriod(CThread::kPeriod30);
    CAppWindow& appWindow = GetAppWindow();
    if (appWindow.refreshRate != 30) {
        appWindow.refreshRate = 30;
        CreateDeviceForMode();
    }
}

bool IsMultiSampleSupported(std::uint32_t format, std::uint32_t level, std::uint8_t mode) {
    zuno::CDX9GraphicsDevice* device = Device();
    return device != nullptr && device->IsFormatSupported(format, level, mode);
}

void SetMultiSampleLevel(zuno::CDX9GraphicsDevice* device, std::int32_t level) {
    // The sign is tested before the cast, which would turn a negative level into a huge index.
    if (level < 0 || static_cast<std::uint32_t>(level) == device->GetTargetMultiSample()) return;
    const zuno::S_DX9_GD_DISPLAY_PARAM& display = device->GetDisplayParam();
    if (!IsMultiSampleSupported(display.backBufferFormat, static_cast<std::uint32_t>(level),
                                static_cast<std::uint8_t>(display.backBufferSrgb))) {
        return;
    }
    device->SetTargetMultiSample(static_cast<std::uint32_t>(level));
}

void CApplication::SetRenderTargetFormatMode(std::int32_t mode) {
    // Kept even if the adapter refuses the level, so it can differ from what
    // GetRenderTargetFormatMode reads from the device.
    renderTargetFormatMode = mode;
    if (zuno::CDX9GraphicsDevice* device = Device()) SetMultiSampleLevel(device, mode);
}

std::int32_t CApplication::GetRenderTargetFormatMode() const {
    const zuno::CDX9GraphicsDevice* device = Device();
    return device != nullptr ? static_cast<std::int32_t>(device->GetTargetMultiSample()) : renderTargetFormatMode;
}

// ---- random generator and language ----------------------------------------------------------------------

std::int32_t RandomBelow(std::int32_t n) {
    if (n < 2) return 0;
    // The high half is used because the low bits of such a generator repeat after short periods.
    // It spans 0 to 65535, so a larger n does not widen the results.
    return static_cast<std::int32_t>((NextRandom() >> 16) % static_cast<std::uint32_t>(n));
}

std::uint32_t StepRandom() {
    return NextRandom();
}

void SeedRandom() {
    if (zuno::CDX9System* system = zuno::CDX9System::GetSystem()) {
        RandomState = static_cast<std::uint32_t>(system->ReadTimer());
    }
}

int GetLanguageIndex() {
    const std::uint8_t language = g_application.language;
    // Codes 2 to 5 become 1 to 4, so German, 4, gives 3; kLanguageUnread falls back to 0 like any
    // other code.
    return language >= 2 && language <= 5 ? language - 1 : 0;
}

std::uint8_t ReadPlatformLanguage() {
    std::uint8_t language = 0;
    if (StartPlatformClient()) {
        if (const char* text = GetPlatformInterfaceLanguage()) {
            // The match is exact and case-sensitive, and it is made before the client that
            // supplied the text is shut down.
            if (std::strcmp(text, "french") == 0) language = 2;
            if (std::strcmp(text, "italian") == 0) language = 3;
            if (std::strcmp(text, "german") == 0) language = 4;
            if (std::strcmp(text, "spanish") == 0) language = 5;
        }
    }
    ShutdownPlatformClient();
    return language;
}
