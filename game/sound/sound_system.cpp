#include "game/sound/sound_system.h"

#include "app/game_singleton.h"
#include "game/seams/seam_log.h"
#include "game/sound/voice_line_table.h"

namespace {

struct SSoundSystem {
    zuno::IMemoryAllocator* owner;
};

SSoundSystem* g_system = nullptr;
bool g_deviceMissing = false;
bool g_failNextCreate = false;
std::int32_t g_stageValue = CSoundSystem::kNoStage;
SSoundVolumeOptions g_volumeOptions;

}  // namespace

int CSoundSystem::Create() {
    RecordSeamCall("CSoundSystem::Create");
    g_deviceMissing = g_failNextCreate;
    if (g_deviceMissing) return 0;
    return CreateGameSingleton<SSoundSystem>(g_system, GetPool(4)) != nullptr ? 1 : 0;
}

void CSoundSystem::Update(float /*step*/) {
    RecordSeamCall("CSoundSystem::Update");
}

void CSoundSystem::Shutdown() {
    ReleaseGameSingleton<SSoundSystem>(g_system, [](SSoundSystem*) {
        RecordSeamCall("CSoundSystem::Shutdown");
        ReleaseVoicePreload();
    });
}

void CSoundSystem::SetListener(const float* /*position*/, const float* /*front*/, const float* /*up*/) {
    RecordSeamCall("CSoundSystem::SetListener");
}

CPavoDeviceCore* CSoundSystem::GetDeviceCore() {
    return nullptr;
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

bool IsSoundDeviceMissing() {
    return g_deviceMissing;
}

void SetSoundDeviceMissingForTest(bool missing) {
    g_failNextCreate = missing;
}
