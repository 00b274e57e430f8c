#include "game/sound/sound_system.h"

#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "game/seams/seam_log.h"
#include "game/sound/voice_line_table.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"

namespace {

// A new device core with a limiter and an equaliser on its main submix, on the first output device in
// stereo, with two extra submixes.
constexpr zuno::SoundDeviceDesc kDeviceDesc = {nullptr, kPavoDeviceEqualizer | kPavoDeviceLimiter, 0, 2, 2,
                                               nullptr};
static_assert((kPavoDeviceEqualizer | kPavoDeviceLimiter) == 0x180000);

constexpr float kFocusDistance = 200.0f;
constexpr float kFocusFactor = 1.0f;
constexpr PavoDetectorSettings kDetectorSettings = {-18.0f, 0.1f, -100.0f, 0};
constexpr PavoDuckRecord kMasterEffectDefaults = {0.33333334f, -24.0f, 0.1f, 1.0f, 1.0f, 0.0f};

// At the origin and still, facing +z with +y up; Create sends these four parts only.
constexpr PavoListener kStartListener = {{0.0f, 0.0f, 0.0f, 0.0f},
                                         {0.0f, 0.0f, 0.0f, 0.0f},
                                         {0.0f, 0.0f, 1.0f, 0.0f},
                                         {0.0f, 1.0f, 0.0f, 0.0f},
                                         0.0f,
                                         0.0f,
                                         0.0f};
constexpr std::uint32_t kStartListenerParts =
    kPavoListenerPosition | kPavoListenerVelocity | kPavoListenerFront | kPavoListenerUp;

// Written by Create on "InitializeApp" before start-up hands over to the main thread, which alone uses
// them afterwards.
zuno::IMemoryAllocator* g_allocator = nullptr;
zuno::CSoundDevice* g_device = nullptr;
bool g_initialised = false;
bool g_deviceMissing = false;

std::int32_t g_stageValue = CSoundSystem::kNoStage;
SSoundVolumeOptions g_volumeOptions;

}  // namespace

int CSoundSystem::Create() {
    if (g_initialised) return 1;
    g_allocator = GetPool(4);
    g_device = zuno::CSoundDevice::Create(&kDeviceDesc, g_allocator);
    g_deviceMissing = g_device == nullptr;
    if (g_device == nullptr) {
        ReleasePool();
        return 0;
    }
    // What the core makes of these is its own affair; a refusal leaves its defaults, which still play.
    CPavoDeviceCore* core = g_device->GetDeviceCore();
    core->SetListenerFocus(kFocusDistance, kFocusFactor);
    core->SetDuckDetector(&kDetectorSettings);
    ApplyMasterEffectDefaults();
    core->SetListener(&kStartListener, kStartListenerParts);
    g_initialised = true;
    return 1;
}

void CSoundSystem::Update(float /*step*/) {
    if (!g_initialised) return;
    g_device->Update(0);
}

void CSoundSystem::Shutdown() {
    if (!g_initialised) return;
    g_initialised = false;
    ReleaseVoicePreload();
    // The last reference destroys the device: its core's graph, voices and device thread go with it.
    g_device->Release();
    g_device = nullptr;
    ReleasePool();
}

void CSoundSystem::SetListener(const float* /*position*/, const float* /*front*/, const float* /*up*/) {
    RecordSeamCall("CSoundSystem::SetListener");
}

CPavoDeviceCore* CSoundSystem::GetDeviceCore() {
    return g_device != nullptr ? g_device->GetDeviceCore() : nullptr;
}

void CSoundSystem::SetStageValue(std::int32_t stage) {
    RecordSeamCall("CSoundSystem::SetStageValue");
    g_stageValue = stage;
}

std::int32_t CSoundSystem::GetStageValue() {
    return g_stageValue;
}

void CSoundSystem::SetVolumeOptions(const SSoundVolumeOptions& volumes) {
    RecordSeamCall("CSoundSystem::SetVolumeOptions");
    g_volumeOptions = volumes;
}

SSoundVolumeOptions CSoundSystem::GetVolumeOptions() {
    return g_volumeOptions;
}

void CSoundSystem::ApplyMasterEffectDefaults() {
    if (CPavoDeviceCore* core = GetDeviceCore()) core->SetSubmixDuck(0, &kMasterEffectDefaults);
}

void CSoundSystem::ReleasePool() {
    zuno::CGlobalLock lock;
    g_allocator = nullptr;
}

bool IsSoundDeviceMissing() {
    return g_deviceMissing;
}
