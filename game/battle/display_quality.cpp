/*
 * Looks up draw budgets and view ranges in one fixed table. A system setting picks the row and the
 * split-screen test picks the column. Nothing is cached, so a changed setting or layout shows in
 * the next call.
 */
#include "game/battle/display_quality.h"

#include "app/system_settings.h"
#include "game/battle/stage_frame_driver.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"

namespace {

// One row per quality: setting 2 reads row 0, 1 row 1, anything else row 2. Each value has its one-view
// and its split-screen column.
struct SQualityRow {
    std::int32_t budgetAMax[2];
    std::int32_t budgetAMin[2];
    std::int32_t budgetBMax[2];
    std::int32_t budgetBMin[2];
    float viewRange1[2];
    float viewRange2[2];
    float viewRange3[2];
    float viewRange4[2];
    float viewRange5[2];
};

// Filled by position, so reordering the fields of SQualityRow means reordering all three rows. Row
// 0 has equal columns, so split screen changes nothing there.
constexpr SQualityRow kQualityRows[3] = {
    {{60, 60},
     {30, 30},
     {30, 30},
     {15, 15},
     {5000.0f, 5000.0f},
     {4800.0f, 4800.0f},
     {1500.0f, 1500.0f},
     {4000.0f, 4000.0f},
     {3000.0f, 3000.0f}},
    {{128, 60},
     {60, 40},
     {128, 35},
     {60, 20},
     {8000.0f, 8000.0f},
     {7500.0f, 7500.0f},
     {4500.0f, 2000.0f},
     {8000.0f, 3000.0f},
     {4000.0f, 2500.0f}},
    {{200, 100},
     {100, 50},
     {200, 50},
     {100, 25},
     {8000.0f, 8000.0f},
     {7500.0f, 7500.0f},
     {4500.0f, 2000.0f},
     {40000.0f, 20000.0f},
     {8000.0f, 6000.0f}},
};

const SQualityRow& QualityRow(int setting) {
    const std::uint32_t value = SystemSettings.values[setting];
    // Larger setting values do not mean higher quality: 2 reads row 0, while 0 or an unexpected 7
    // reads row 2.
    return kQualityRows[value == 2 ? 0 : value == 1 ? 1 : 2];
}

int Column() {
    return IsSplitScreenQuality() ? 1 : 0;
}

}  // namespace

bool IsSplitScreenQuality() {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || (record->battle.progressFlags & kProgressFlagSecondPlayer) == 0) return false;
    const CStageFrameDriver* driver = GetStageFrameDriver();
    // With two players and no driver to ask, split screen is assumed.
    return driver == nullptr || driver->layoutInForce != 0;
}

std::int32_t GetDrawBudgetAMax() {
    // With the setting at 1 in split screen this reads row 1, column 1: 60, against 128 for one
    // view.
    return QualityRow(kSettingDispUnit).budgetAMax[Column()];
}

std::int32_t GetDrawBudgetAMin() {
    return QualityRow(kSettingDispUnit).budgetAMin[Column()];
}

std::int32_t GetDrawBudgetBMax() {
    return QualityRow(kSettingDispUnit).budgetBMax[Column()];
}

std::int32_t GetDrawBudgetBMin() {
    return QualityRow(kSettingDispUnit).budgetBMin[Column()];
}

float GetViewRange1() {
    return QualityRow(kSettingFog).viewRange1[Column()];
}

float GetViewRange2() {
    return QualityRow(kSettingFog).viewRange2[Column()];
}

float GetViewRange3() {
    // Fog at 1 gives 4500 for one view and 2000 in split screen.
    return QualityRow(kSettingFog).viewRange3[Column()];
}

float GetViewRange4() {
    return QualityRow(kSettingFog).viewRange4[Column()];
}

float GetViewRange5() {
    return QualityRow(kSettingFog).viewRange5[Column()];
}
