#include "ui/widgets/character_status_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/data/character_progress.h"
#include "game/data/param_database.h"
#include "game/data/text_tables.h"
#include "tests/support/ui_fixture.h"
#include "ui/ui_system.h"

namespace {

using SQuad = CUiFixture::SQuad;

constexpr std::int32_t kX = 100;
constexpr std::int32_t kY = 50;
// Where the bars start: past the 132-pixel label, 7 below the label's top.
constexpr float kBarX = kX + 47 + 132;

float Design(float pixels) {
    return (pixels + 0.5f) / 1.5f;
}

class CharacterStatusWindowTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        UiClock = 0.0f;
        StartOverSampleTables();
        if (HasFatalFailure()) return;
        window.x = kX;
        window.y = kY;
        ASSERT_EQ(window.Create(), 1);
    }
    void TearDown() override {
        window.Destroy();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        CUiFixture::TearDown();
    }

    struct SRow {
        float right = 0.0f;  // of the fill
        int coloured = 0;    // quads of the fill and its segments
    };
    // Per gauge: the coloured quads on its bar's row, which the white label and background are not.
    std::array<SRow, 4> DrawRows() {
        window.Draw(5);
        const std::vector<SQuad> quads = Quads(Finish());
        std::array<SRow, 4> rows;
        for (int gauge = 0; gauge < 4; ++gauge) {
            const float top = static_cast<float>(kY + 165 + 33 * gauge + 7);
            for (const SQuad& quad : quads) {
                if (std::abs(Design(quad.corners[0].y) - top) > 1e-3f) continue;
                if ((quad.corners[0].color & 0x00FFFFFFu) == 0x00FFFFFFu) continue;
                ++rows[gauge].coloured;
                rows[gauge].right = std::max(rows[gauge].right, Design(quad.corners[3].x));
            }
        }
        return rows;
    }

    CCharacterStatusWindow window;
};

TEST_F(CharacterStatusWindowTest, WithoutARecordTheValueBlockFillsTheGauges) {
    window.valueBlock.values[0] = 2000;
    window.valueBlock.values[1] = 3;
    window.valueBlock.values[2] = 50;
    window.valueBlock.values[3] = 400;
    window.valueBlock.maxima[0] = 4000;
    window.valueBlock.maxima[1] = 4;
    window.valueBlock.maxima[2] = 400;
    window.valueBlock.maxima[3] = 400;
    const std::array<SRow, 4> rows = DrawRows();
    // 160 pixels of share on each 172-pixel bar, plus its 12 pixels of ends.
    const float ends[4] = {80 + 12, 120 + 12, 20 + 12, 160 + 12};
    for (int gauge = 0; gauge < 4; ++gauge) {
        SCOPED_TRACE(gauge);
        EXPECT_NEAR(rows[gauge].right, kBarX + ends[gauge], 1e-3f);
    }
    // A cleared block has no maxima and draws no gauge.
    window.valueBlock = {};
    for (const SRow& row : DrawRows()) EXPECT_EQ(row.coloured, 0);
}

TEST_F(CharacterStatusWindowTest, ARecordGivesValuesAndMaximaByWhetherTheCharacterIsOwned) {
    CCharacterProgress record{};
    record.entryRow = 0;
    record.baseValues[0] = 5000;
    record.baseValues[1] = 500;
    record.baseValues[2] = 250;
    record.derivedValueA = 2;
    record.capFlag = 1;
    window.progress = &record;
    // Owned: 10,000, 4, 1,000 and 1,000.
    std::array<SRow, 4> rows = DrawRows();
    const float owned[4] = {80 + 12, 80 + 12, 80 + 12, 40 + 12};
    for (int gauge = 0; gauge < 4; ++gauge) EXPECT_NEAR(rows[gauge].right, kBarX + owned[gauge], 1e-3f);

    // Otherwise the character row's bonuses: 4,000 + 4,000 and 400 + 600.
    CParamDatabase* database = GetParamDatabase();
    ASSERT_LT(database->entryRows[0].character, std::size(database->characterRows));
    CharacterRow* row = &database->characterRows[database->entryRows[0].character];
    row->value24 = 4000;
    row->value26 = 600;
    row->value28 = 600;
    record.capFlag = 0;
    rows = DrawRows();
    EXPECT_NEAR(rows[0].right, kBarX + 100 + 12, 1e-3f);
    EXPECT_NEAR(rows[2].right, kBarX + 80 + 12, 1e-3f);

    // The record's plus amounts are stored in gauge order 0, 2, 3, 1: the last is gauge 1's.
    const int before = rows[1].coloured;
    window.progressPlus[3] = 1;
    rows = DrawRows();
    EXPECT_EQ(rows[1].coloured, before + 1);
    EXPECT_EQ(rows[0].coloured, 3);
}

}  // namespace
