#include "game/sound/sound_system.h"

#include "app/game_object.h"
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
    if (g_system != nullptr) return 1;
    g_system = NewGameObject<SSoundSystem>(GetPool(4));
    if (g_system == nullptr) return 0;
    g_system->owner = GetPool(4);
    return 1;
}

void CSoundSystem::Update(float /*step*/) {
    RecordSeamCall("CSoundSystem::Update");
}

void CSoundSystem::Shutdown() {
    if (g_system == nullptr) return;
    RecordSeamCall("CSoundSystem::Shutdown");
    ReleaseVoicePreload();
    DeleteGameObject(g_system, g_system->owner);
    g_system = nullptr;
}

void CSoundSystem::SetListener(const float* /*position*/, const float* /*front*/, const float* /*up*/) {
    RecordSeamCall("CSoundSystem::SetListener");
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
