#include "app/input_config.h"

#include "app/game_object.h"
#include "app/keyboard.h"
#include "game/flow/seam_log.h"

namespace {
CInputConfig* g_config = nullptr;
}

void CInputConfig::Update(float /*frameRateMode*/) {
    RecordSeamCall("CInputConfig::Update");
}

CInputConfig* CreateInputConfig(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CreateInputConfig");
    if (g_config != nullptr) return g_config;
    g_config = NewGameObject<CInputConfig>(allocator);
    if (g_config == nullptr) return nullptr;
    g_config->owner = allocator;
    CreateKeyboard(allocator);
    return g_config;
}

void ReleaseInputConfig() {
    if (g_config == nullptr) return;
    RecordSeamCall("ReleaseInputConfig");
    ReleaseKeyboard();
    DeleteGameObject(g_config, g_config->owner);
    g_config = nullptr;
}

CInputConfig* GetInputConfig() {
    return g_config;
}
