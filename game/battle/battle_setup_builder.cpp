#include "game/battle/battle_setup_builder.h"

#include <cstring>

#include "app/game_object.h"
#include "app/game_session.h"
#include "game/seams/seam_log.h"

namespace {
CBattleSetupBuilder* g_builder = nullptr;
constexpr int kBuilderPool = 6;
}  // namespace

CBattleSetupBuilder::~CBattleSetupBuilder() {
    RecordSeamCall("CBattleSetupBuilder::~CBattleSetupBuilder");
}

void CBattleSetupBuilder::Build(const CGameSessionParam& param) {
    RecordSeamCall("CBattleSetupBuilder::Build");
    std::memcpy(params, param.words, sizeof(params));
}

CBattleSetupBuilder* CreateBattleSetupBuilder(const CGameSessionParam& param) {
    RecordSeamCall("CreateBattleSetupBuilder");
    if (g_builder == nullptr) {
        zuno::IMemoryAllocator* pool = GetPool(kBuilderPool);
        g_builder = NewGameObject<CBattleSetupBuilder>(pool);
        if (g_builder == nullptr) return nullptr;
        g_builder->owner = pool;
    }
    g_builder->Build(param);
    return g_builder;
}

void ReleaseBattleSetupBuilder() {
    if (g_builder != nullptr) {
        DeleteGameObject(g_builder, g_builder->owner);
        g_builder = nullptr;
    }
    if (StageSetup.loaded != 0) ReleaseStageSetup();
}

CBattleSetupBuilder* GetBattleSetupBuilder() {
    return g_builder;
}

void ReleaseStageSetup() {
    RecordSeamCall("ReleaseStageSetup");
    StageSetup.loaded = 0;
}
