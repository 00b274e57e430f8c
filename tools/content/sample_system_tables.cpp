#include "tools/content/sample_system_tables.h"

#include <vector>

#include "tools/content/battle_param_table_writer.h"
#include "tools/content/character_shader_tables_writer.h"
#include "tools/content/content_index_writer.h"
#include "tools/content/effect_table_writer.h"
#include "tools/content/motion_mask_writer.h"
#include "tools/content/sample_stage.h"
#include "tools/content/lighting_preset_writer.h"
#include "tools/content/stage_table_writer.h"

namespace content {

namespace {
// The sample battle parameters: the morale gauge's thresholds (0..5, times the gauge scale 12: 25, 50, 100,
// 200, 300 and 400 points), of which 1 and 2 are also the gauge share of a plain and of a focused officer
// that the roster's snapshot reads; a linked player's gauge penalty (10), a squad's follower capacity (16),
// the special state's seconds (64), the regeneration per second (67), an area's regeneration per second in
// thousandths of its maximum (85, and 89 more per team-0 officer), the rally's seconds (93), the percentage of
// a target-tagged officer's point gains (95) and the health an area loses to a heavy hit, a light hit and an
// officer's defeat inside it (96, 97, 98). The squads' fights: base damage (17), the engage interval in
// seconds (28), the leader's damage scale (29), the attacker and defender factors of commanders and kinds
// (42..51) and of officer kinds (52..63), the side-state factors (65, 66), the last body's factor (80) and the
// rallied defender's percentage (92).
const std::vector<std::pair<std::uint32_t, float>> kSampleBattleParams = {
    {0, 0.25f}, {1, 0.5f},  {2, 1.0f},   {3, 2.0f},   {4, 3.0f},   {5, 4.0f},  {10, 0.5f},
    {12, 100.0f}, {16, 8.0f}, {64, 60.0f}, {67, 20.0f}, {85, 10.0f}, {89, 5.0f}, {93, 30.0f}, {95, 50.0f},
    {96, 10.0f}, {97, 5.0f}, {98, 50.0f},
    {17, 10.0f}, {28, 2.0f}, {29, 0.5f}, {42, 1.5f}, {43, 1.2f}, {44, 1.0f}, {45, 1.2f}, {46, 1.5f}, {47, 0.8f},
    {48, 0.8f}, {49, 1.0f}, {50, 0.9f}, {51, 0.7f}, {52, 1.0f}, {53, 1.0f}, {54, 1.1f}, {55, 1.2f}, {56, 1.3f},
    {57, 1.5f}, {58, 1.0f}, {59, 1.0f}, {60, 1.1f}, {61, 1.2f}, {62, 1.3f}, {63, 1.5f}, {65, 1.2f}, {66, 1.0f},
    {80, 2.0f}, {92, 50.0f}};
}  // namespace

void AddSampleSystemTables(ArchiveContent& archives) {
    archives[kBattleParamTableFileId] = {WriteBattleParamTable(kSampleBattleParams)};
    archives[kMotionMaskFileId] = {CMotionMaskWriter(1).Image()};
    archives[kContentIndexFileId] = {WriteContentIndex({})};
    // The sample stage's areas are numbered 1 (the west half) and 2 (the east half): presets 1 and 2 light
    // them in different colours, preset 0 (the fog of a view that looks at no area yet) is area 1's.
    // Their lights shine straight down, as a view's lights do before any preset.
    std::vector<SLightingPreset> presets = {MakeLightingPreset(1.0f), MakeLightingPreset(1.0f), MakeLightingPreset(2.0f)};
    for (SLightingPreset& preset : presets)
        for (std::uint32_t offset : {SLightingPresetLayout::kSet0Light0Direction, SLightingPresetLayout::kSet0Light1Direction,
                                     SLightingPresetLayout::kLight0Direction, SLightingPresetLayout::kLight1Direction})
            preset.SetFloats(offset, {0.0f, -1.0f, 0.0f});
    archives[kLightingPresetFileId] = {WriteLightingPresets(presets)};
    archives[kStageCameraTableFileId] = {WriteStageCameraTable(1)};
    // The effect tables: table 0's rows 0 and 1 name effects 0 and 1 of its slot, the smoke (effect 1)
    // is also the stage's area row and the gauges' full-bar flash, and the fountain (effect 0) the units'
    // status effect; its other rows name none. The other
    // tables are empty.
    std::vector<EffectTableRow> rows(kSampleGaugeFlashRow + 1);
    rows[0].column = 0;
    rows[1].column = 1;
    rows[kSampleRowEffectRow].column = 1;
    rows[kSampleGaugeFlashRow].column = 1;
    // The objective and locked-target guides, the unit definitions' gauge effect and the target indicators
    // show the fountain.
    for (const std::uint32_t row : {20u, 21u, 129u, 130u, 135u}) rows[row].column = 0;
    rows[kSampleStatusEffectRow].column = 0;
    // The props' first glow is the fountain too.
    rows[kSamplePropGlowRow].column = 0;
    archives[kEffectTableFileIds[0]] = {WriteEffectTable(rows)};
    for (std::uint32_t table = 1; table < 5; ++table)
        archives[kEffectTableFileIds[table]] = {WriteEffectTable({})};
    // The character shaders' tables: parameter row 1 and rim colour 1, the first rows a part can name.
    CCharacterShaderTablesWriter shaderTables;
    shaderTables.SetParameterRow(1, {0.1f, 0.2f, 0.3f, 0.0f});
    shaderTables.SetRimColour(1, {1.0f, 0.0f, 0.0f, 1.0f});
    shaderTables.AddTo(archives);
}

}  // namespace content
