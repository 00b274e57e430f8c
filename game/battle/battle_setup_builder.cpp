#include "game/battle/battle_setup_builder.h"

#include <cstring>

#include "app/game_session_param.h"
#include "app/game_singleton.h"
#include "game/battle/gi_override_table.h"
#include "game/battle/stage_setup.h"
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
    CBattleSetupBuilder* builder = CreateGameSingleton<CBattleSetupBuilder>(g_builder, GetPool(kBuilderPool));
    if (builder != nullptr) builder->Build(param);
    return builder;
}

void ReleaseBattleSetupBuilder() {
    ReleaseGameSingleton<CBattleSetupBuilder>(g_builder);
    ReleaseGiTables();
    if (IsStageSetupLoaded() != 0) ReleaseStageSetup();
}

CBattleSetupBuilder* GetBattleSetupBuilder() {
    return g_builder;
}
