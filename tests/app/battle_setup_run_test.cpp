// The battle built from a session request on the sample content: the session start's request decides the
// field, the scenario and the characters of the progress record's battle set-up, and the battle loads the
// scenario it chose.
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "spine/game_session.h"
#include "spine/game_system_manager.h"
#include "spine/load_steps.h"
#include "game/battle/battle_setup_builder.h"
#include "game/event/mission_file_format.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "tests/app/battle_play_fixture.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_mission.h"

namespace {

class BattleSetupRunTest : public CBattlePlayFixture {
protected:
    // The battle set-up that a session started with the seed leaves in the battle section.
    static std::tuple<std::uint32_t, std::uint32_t, std::vector<std::uint16_t>> Start(std::uint32_t seed) {
        CProgressRecord* record = GetProgressRecord();
        record->setup.stageEntry = content::kSampleGiStage;
        RandomState.store(seed);
        StartGameSession();
        const SBattleSetupArea& setup = record->battle.setup;
        std::vector<std::uint16_t> rows;
        for (const auto& array : setup.sideRows) rows.insert(rows.end(), std::begin(array), std::end(array));
        return {setup.byte37, setup.stageId, rows};
    }
};

TEST_F(BattleSetupRunTest, TheSessionRequestDecidesTheSampleBattle) {
    SystemSettings.values[kSettingDispUnit] = 0;
    const auto first = Start(1);
    ASSERT_NE(GetBattleSetupBuilder(), nullptr);
    EXPECT_EQ(Start(1), first) << "the same seed, the same battle";
    EXPECT_EQ(std::get<0>(first), content::kSampleForcedField) << "the stage's GI table forces the field";
    EXPECT_LT(std::get<1>(first), content::kSampleScenarioCount);

    // Another seed draws the sample's other scenario.
    std::uint32_t other = 0;
    for (std::uint32_t seed = 2; seed < 40 && other == 0; ++seed)
        if (std::get<1>(Start(seed)) != std::get<1>(first)) other = seed;
    ASSERT_NE(other, 0u);
    EXPECT_EQ(std::get<0>(Start(other)), content::kSampleForcedField);

    // The battle loads the scenario the request chose, and its load releases the builder.
    ASSERT_EQ(RunLoadSteps(0, 1), 1);
    RunBattleStart();
    if (HasFatalFailure()) return;
    ASSERT_NE(GetBattleMission(), nullptr);
    EXPECT_EQ(GetBattleSetupBuilder(), nullptr);
}

// In game mode 2 the request also draws the sample's additional entries, and the set-up gives their
// placeholders sample characters through their officer rows; the same seed gives the same picks.
TEST_F(BattleSetupRunTest, GameModeTwoFillsTheSampleEntriesPlaceholders) {
    SystemSettings.values[kSettingDispUnit] = 0;
    GetProgressRecord()->setup.gameMode = 2;
    const auto picks = [](std::uint32_t seed) {
        // The session's request takes its leading character from the set-up's byte 37, where the previous
        // build left its field: the same request needs the same byte.
        GetProgressRecord()->setup.byte37 = 0;
        Start(seed);
        std::vector<std::uint16_t> officers;
        const CBattleSetupBuilder* builder = GetBattleSetupBuilder();
        if (builder == nullptr) return officers;
        for (std::uint32_t b = 1; b < CBattleSetupBuilder::kRecordBlocks; ++b) {
            const StageRecordBlock* block = builder->GetRecordBlock(b);
            for (std::uint32_t i = 0; block != nullptr && i < block->counts[0]; ++i) {
                std::uint16_t id = 0;
                std::memcpy(&id, block->GetRecord(0, i) + SMissionOfficerRecord::kCharacter, sizeof id);
                officers.push_back(id);
            }
        }
        return officers;
    };
    const std::vector<std::uint16_t> first = picks(1);
    ASSERT_NE(GetBattleSetupBuilder(), nullptr);
    EXPECT_EQ(GetBattleSetupBuilder()->entryCount, content::kSampleEntryCount);
    EXPECT_EQ(GetProgressRecord()->setup.entryCount, content::kSampleEntryCount);
    ASSERT_EQ(first.size(), 2u * content::kSampleEntryCount) << "two placeholders in each entry";
    // Sample characters, or the generic ones (officer rows 14 and 15), which are candidates too.
    std::size_t sampleCharacters = 0;
    for (const std::uint16_t officer : first) {
        EXPECT_GE(officer, content::kSampleOfficerRowFirst);
        EXPECT_LT(officer, content::kSampleOfficerRowFirst + 6u);
        if (officer < content::kSampleOfficerRowFirst + 4u) ++sampleCharacters;
    }
    EXPECT_GT(sampleCharacters, 0u);
    EXPECT_EQ(picks(1), first) << "the same seed, the same characters";
}

// The battle's load brings in the characters of every officer the fresh set-up made, the reserves that stand
// as their team's generic character among them: each one's model, texture, body and motion set are loaded
// before the battle's first frame.
TEST_F(BattleSetupRunTest, TheLoadBringsInTheSetUpOfficersCharacters) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    const CBattleRoster* roster = GetBattleRoster();
    const CGameSystemManager* manager = GetGameSystemManager();
    const SBattleSetupArea& setup = GetProgressRecord()->battle.setup;
    constexpr std::uint32_t kGenericPicks = 1;
    std::int32_t officers = 0;
    std::int32_t generic = 0;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        const COfficer* officer = roster->GetOfficer(static_cast<std::uint32_t>(i));
        if (officer == nullptr || officer->characterId == COfficer::kNoCharacter) continue;
        ++officers;
        if (officer->team < SBattleSetupArea::kSides &&
            officer->characterId == setup.sideRows[kGenericPicks][officer->team])
            ++generic;
        EXPECT_NE(manager->IsCharacterResident(officer->characterId, 0), 0)
            << "officer " << i << ", character " << officer->characterId;
    }
    EXPECT_GT(officers, 2) << "the players' officers and the set-up's own";
    EXPECT_GT(generic, 0) << "reserves in their team's generic character";
}

}  // namespace
