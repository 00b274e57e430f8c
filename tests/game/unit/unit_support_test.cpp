#include "game/unit/unit_support.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "game/battle/player_support_state.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/data/resource_pools.h"
#include "game/stage/stage_manager.h"
#include "game/battle/battle_mission.h"
#include "game/roster/officer.h"
#include "game/unit/called_units.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/roster_fixture.h"
#include "tests/support/unit_battle_fixture.h"
#include "game/roster/unit_controller.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_line_table.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/voice_line_writer.h"

namespace {

// A partner is the local player's own only for a player's unit of one local player, online the local
// player's, outside its focus mode.
TEST(UnitSupportTest, ThePartnerOfALocalPlayersUnitIsLocal) {
    CFailingAllocator heap{8 << 20};
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    CProgressRecord* record = GetProgressRecord();
    const struct {
        const char* name;
        std::function<void(CUnit&)> set;
        std::uint32_t progressFlags;
        bool online;
        std::uint32_t localPlayer;
        bool local;
    } cases[] = {
        {"player 0", [](CUnit&) {}, 0, false, 0, true},
        {"two local players", [](CUnit&) {}, kProgressFlagSecondPlayer, false, 0, false},
        {"no player", [](CUnit& u) { u.kindFlags = 0; }, 0, false, 0, false},
        {"focus mode", [](CUnit& u) { u.stateFlags.words[1] |= CUnit::kState1FocusMode; }, 0, false, 0, false},
        {"online, local player 0", [](CUnit&) {}, 0, true, 0, true},
        {"online, local player 1", [](CUnit&) {}, 0, true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = std::make_unique<CUnit>();
        unit->kindFlags = CUnit::kKindPlayer;
        unit->identity.playerIndex = 0;
        c.set(*unit);
        record->battle.progressFlags = c.progressFlags;
        record->SetRunWord(kRunOnlineFlags, c.online ? SOnlineFlags::kPlaying : 0);
        record->SetRunWord(kRunLocalPlayer, c.localPlayer);
        EXPECT_EQ(IsLocalPartnerCase(*unit), c.local);
    }
    record->Destroy();
}

// A unit on the -x side of a partner facing +z lies on the non-negative side of the partner's facing; straight
// ahead counts too.
TEST(UnitSupportTest, TheSideOfThePartnerIsFlagged) {
    const struct {
        float x;
        float z;
        bool flagged;
    } cases[] = {{-100.0f, 0.0f, true}, {100.0f, 0.0f, false}, {0.0f, 100.0f, true}, {-50.0f, -100.0f, true},
                 {50.0f, -100.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.z);
        auto unit = std::make_unique<CUnit>();
        auto partner = std::make_unique<CUnit>();
        partner->facing = {0.0f, 0.0f, 1.0f, 0.0f};
        unit->position = {c.x, 0.0f, c.z, 1.0f};
        FlagSideOfPartner(*unit, *partner);
        EXPECT_EQ((unit->pairFlags & kPairOnPartnerSide) != 0, c.flagged);
    }
}

// Support characters over the sample database in a battle: the pools of the sample type's resources with
// their slots marked loaded, an owner unit of player 0, and the sample support entry.
class UnitSupportSpawnTest : public CUnitBattleFixture {
protected:
    UnitSupportSpawnTest() : CUnitBattleFixture("usp_") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(CModelResourcePool::Create(GetPool(1), GetPool(8), nullptr), nullptr);
        ASSERT_NE(CMotionResourcePool::Create(GetPool(1), GetPool(8), nullptr), nullptr);
        ASSERT_NE(CCharacterResourcePool::Create(GetPool(1), GetPool(8), nullptr), nullptr);
    }

    void TearDown() override {
        SetStageManager(nullptr);
        for (const auto& unload : residents) unload();
        CModelResourcePool::Destroy();
        CMotionResourcePool::Destroy();
        CCharacterResourcePool::Destroy();
        CUnitBattleFixture::TearDown();
    }

    // The battle, the sample types' resources resident and the owner spawned.
    void Start() {
        StartBattle();
        if (HasFatalFailure()) return;
        for (std::int32_t type : {content::SSampleUnit::kType, content::SSampleUnit::kTransformType})
            MakeResident(type, content::SSampleUnit::kGroup);
        owner = units->SpawnUnit(0, SampleParams());
        ASSERT_NE(owner, nullptr);
        owner->contactRadius = 55.0f;
    }

    void MakeResident(std::int32_t type, std::int32_t group) {
        const CGameDatabase* database = GetGameDatabase();
        const std::int32_t model = zuno::LoadU16(database->GetCharacterRow(type) + SCharacterRowLayout::kModelId);
        const std::int32_t motion = zuno::LoadU16(database->GetKindRow(group) + SKindRowLayout::kMotionSet);
        SetModelResident(model, true);
        CMotionResourcePool::Get()->GetSlotForLoad(motion)->entries = &motionEntry;
        CCharacterResourcePool::Get()->GetSlotForLoad(group)->self = this;
        residents.push_back([model, motion, group] {
            CModelResourcePool::Get()->GetSlotForLoad(model)->models = nullptr;
            CMotionResourcePool::Get()->GetSlotForLoad(motion)->entries = nullptr;
            CCharacterResourcePool::Get()->GetSlotForLoad(group)->self = nullptr;
        });
    }

    void SetModelResident(std::int32_t model, bool resident) {
        CModelResourcePool::Get()->GetSlotForLoad(model)->models = resident ? &noModel : nullptr;
    }

    // Support entries of the refusals: a type row past its table, a type row naming a unit type past the unit
    // tables, and an entry past the support table.
    static constexpr std::uint8_t kEntryBadTypeRow = 1;
    static constexpr std::uint8_t kEntryBadUnitType = 2;
    static constexpr std::uint8_t kEntryPastTable = 3;
    void WriteRefusedRows() {
        content::CDatabaseFileWriter support(3, SSupportRowLayout::kBytes);
        content::SSupportCharacterRows rows;
        content::PutSupportCharacter(support, 0, rows);
        for (auto& stage : rows.stages) stage.typeRow = 9;
        content::PutSupportCharacter(support, kEntryBadTypeRow, rows);
        for (auto& stage : rows.stages) stage.typeRow = 1;
        content::PutSupportCharacter(support, kEntryBadUnitType, rows);
        content::CDatabaseFileWriter types(2, SSupportTypeRowLayout::kBytes);
        content::PutSupportTypeRow(types, 0, {content::SSampleUnit::kType, content::SSampleUnit::kGroup, 0, 0, 0});
        content::PutSupportTypeRow(types, 1, {300, content::SSampleUnit::kGroup, 0, 0, 0});
        files[SGameDatabaseFiles::kTable14597] = {support.Image(), false};
        files[SGameDatabaseFiles::kTable14596] = {types.Image(), false};
    }

    CUnit* Spawn(const SSupportEntry& entry) {
        return CUnit::SpawnSupportCharacter(owner, &entry, {500.0f, 0.0f, 0.0f, 1.0f}, 0, 0);
    }

    std::vector<std::function<void()>> residents;
    SMotionEntry motionEntry = {};
    zuno::CModelData* noModel = nullptr;
    CUnit* owner = nullptr;
    SSupportEntry entry = {};
};

// The support row of the battle's stage chooses the unit: the sample spawns its larger form from stage 22 on,
// so a stage above 22 takes stage 22's row.
TEST_F(UnitSupportSpawnTest, AStageAbove22TakesTheRowOfStage22) {
    Start();
    if (HasFatalFailure()) return;
    CStageManager stage;
    SetStageManager(&stage);
    const struct {
        std::int32_t stage;
        std::int32_t type;
    } cases[] = {{0, content::SSampleUnit::kType},
                 {21, content::SSampleUnit::kType},
                 {22, content::SSampleUnit::kTransformType},
                 {30, content::SSampleUnit::kTransformType}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        stage.stageIndex = c.stage;
        CUnit* unit = Spawn(entry);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->identity.typeId, c.type);
        units->ReleaseUnit(unit);
    }
}

// A support unit links to its owner both ways and takes the owner's radius, the row's ranks (or the entry's
// grade) and its display mode from the entry.
TEST_F(UnitSupportSpawnTest, TheSupportUnitIsLinkedToItsOwner) {
    Start();
    if (HasFatalFailure()) return;
    const struct {
        const char* name;
        std::uint32_t flags;
        std::uint8_t displayFlag;
        std::uint8_t grade;
        std::uint8_t displayMode;
        std::uint16_t rank1;
    } cases[] = {
        {"row's rank, mode 2", 0, 0, SSupportEntry::kNoGrade, 2, content::SSampleSupport::kRank1},
        {"display flag, mode 3", 0, 1, SSupportEntry::kNoGrade, 3, content::SSampleSupport::kRank1},
        {"mode 1, grade override", SSupportEntry::kFlagDisplayMode1, 1, 7, 1, 7},
    };
    // An owner of control flag 0x1000 gives its support units their second grade.
    owner->kindFlags |= 0x1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        entry.flags[0] = c.flags;
        entry.displayFlag = c.displayFlag;
        entry.gradeOverride = c.grade;
        CUnit* unit = Spawn(entry);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->linkedUnit, owner);
        EXPECT_NE(unit->stateFlags.words[1] & CUnit::kState1Linked, 0u);
        EXPECT_EQ(owner->companionUnit, unit);
        EXPECT_EQ(unit->companionUnit, owner);
        EXPECT_FLOAT_EQ(unit->contactRadius, 55.0f);
        EXPECT_EQ(unit->rankValues[0], c.rank1);
        EXPECT_EQ(unit->rankValues[1], content::SSampleSupport::kRank2);
        EXPECT_EQ(unit->displayMode, c.displayMode);
        EXPECT_EQ(unit->supportDisplay, content::SSampleSupport::kDisplay);
        EXPECT_EQ(unit->buffKey, content::SSampleSupport::kBuffKey);
        EXPECT_NE(unit->kindFlags & CUnit::kKindExtra, 0u);
        EXPECT_EQ(unit->secondGrade, 1);
        units->ReleaseUnit(unit);
    }
}

// Any of the three resources not resident, an entry or type row past its table and a unit type the database
// lacks each refuse the spawn and leave no unit.
TEST_F(UnitSupportSpawnTest, ARefusedSpawnLeavesNoUnit) {
    WriteRefusedRows();
    Start();
    if (HasFatalFailure()) return;
    const CGameDatabase* database = GetGameDatabase();
    const std::int32_t model =
        zuno::LoadU16(database->GetCharacterRow(content::SSampleUnit::kType) + SCharacterRowLayout::kModelId);
    const std::int32_t motion =
        zuno::LoadU16(database->GetKindRow(content::SSampleUnit::kGroup) + SKindRowLayout::kMotionSet);
    const struct {
        const char* name;
        std::uint8_t character;
        std::function<void()> change;
        std::function<void()> undo;
    } cases[] = {
        {"model", 0, [&] { SetModelResident(model, false); }, [&] { SetModelResident(model, true); }},
        {"motion set", 0, [&] { CMotionResourcePool::Get()->GetSlotForLoad(motion)->entries = nullptr; },
         [&] { CMotionResourcePool::Get()->GetSlotForLoad(motion)->entries = &motionEntry; }},
        {"character data", 0,
         [&] { CCharacterResourcePool::Get()->GetSlotForLoad(content::SSampleUnit::kGroup)->self = nullptr; },
         [&] { CCharacterResourcePool::Get()->GetSlotForLoad(content::SSampleUnit::kGroup)->self = this; }},
        {"entry past the table", kEntryPastTable, [] {}, [] {}},
        {"type row past the table", kEntryBadTypeRow, [] {}, [] {}},
        {"unit type past the table", kEntryBadUnitType, [] {}, [] {}},
    };
    const std::int32_t before = units->pool.activeCount;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        entry.character = c.character;
        EXPECT_EQ(Spawn(entry), nullptr);
        EXPECT_EQ(units->pool.activeCount, before);
        EXPECT_EQ(units->supportUnitCount, 0);
        EXPECT_EQ(owner->companionUnit, nullptr);
        c.undo();
    }
    EXPECT_EQ(CUnit::SpawnSupportCharacter(owner, nullptr, {}, 0, 0), nullptr);
    entry.character = 0;
    EXPECT_NE(Spawn(entry), nullptr) << "the undone changes spawn again";
}

// A player's queued entries whose character pairs with the new unit's buff key give buff skill 106 + row with
// the buff row's values; a pair that misses and a grade of 6 give nothing.
TEST_F(UnitSupportSpawnTest, SupportBuffsComeFromTheQueuedEntries) {
    Start();
    if (HasFatalFailure()) return;
    SPlayerSupportState& state = battle->support[0];
    state.queueLimit = 2;
    state.queue[0].character = content::SSampleSupport::kCharacter;
    state.queue[1].character = 50;  // in no pair
    CUnit unit;
    unit.buffKey = content::SSampleSupport::kBuffKey;
    ApplySupportBuffs(*owner, unit);
    ASSERT_EQ(unit.skills.skillCount, 1);
    EXPECT_TRUE(unit.skills.Holds(106));
    EXPECT_EQ(unit.skills.GetValueA(106), content::SSampleSupport::kBuffValues[0]);
    EXPECT_EQ(unit.skills.GetValueB(106), content::SSampleSupport::kBuffValues[1]);

    CUnit missed;
    missed.buffKey = content::SSampleSupport::kCharacter;  // a key equal to the character pairs with nothing
    ApplySupportBuffs(*owner, missed);
    EXPECT_EQ(missed.skills.skillCount, 0);
    owner->grade = 6;
    CUnit graded;
    graded.buffKey = content::SSampleSupport::kBuffKey;
    ApplySupportBuffs(*owner, graded);
    EXPECT_EQ(graded.skills.skillCount, 0);
}

// An attack's call takes the default entry outside special mode (no slot) and the next queued entry in it,
// the slot byte counting up to the queue's limit.
TEST_F(UnitSupportSpawnTest, ACallTakesTheDefaultOrTheNextQueuedEntry) {
    Start();
    if (HasFatalFailure()) return;
    constexpr std::uint32_t kStartRequest = 0x10;
    SPlayerSupportState& state = battle->support[0];
    EXPECT_EQ(CUnit::CallSupportCharacter(owner, owner->position, 0), nullptr) << "no default entry";
    state.hasDefaultEntry = 1;
    CUnit* called = CUnit::CallSupportCharacter(owner, owner->position, 0);
    ASSERT_NE(called, nullptr);
    EXPECT_EQ(called->supportSlot, CUnit::kNoSupportSlot);
    EXPECT_NE(called->pairFlags & kPairCalled, 0u);
    units->ReleaseUnit(called);

    owner->status.gaugeFull = 1;
    state.queueLimit = 2;
    std::vector<int> slots;
    for (int i = 0; i < 3; ++i) {
        CUnit* unit = CUnit::CallSupportCharacter(owner, owner->position, 1);
        ASSERT_NE(unit, nullptr);
        slots.push_back(unit->supportSlot);
        EXPECT_NE(unit->status.statusFlags.words[1] & kStartRequest, 0u) << "special mode is asked for";
        units->ReleaseUnit(unit);
    }
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(state.queueCount, 2);

    // On a stage whose field grid has no free ground at the point, the call comes at the caller's place.
    CStageManager stage;
    SetStageManager(&stage);
    const zuno::S_VECTOR4 away = {owner->position.x + 1000.0f, 0.0f, owner->position.z, 1.0f};
    CUnit* unit = CUnit::CallSupportCharacter(owner, away, 0);
    ASSERT_NE(unit, nullptr);
    EXPECT_FLOAT_EQ(unit->basePosition.x, owner->position.x);
    EXPECT_FLOAT_EQ(unit->basePosition.z, owner->position.z);
    units->ReleaseUnit(unit);
}

// A call with its extras names the support character on the caller's voice when the caller has a controller
// and the entry is not a silent one: the caller asks for the called character's list line (48 + its place in
// the pair list, -1 when the battle did not list it) and the called unit's voice is marked.
TEST_F(UnitSupportSpawnTest, ACallOutNeedsAControllerAndAnEntryThatIsNotSilent) {
    content::AddSampleSoundBanks(files);
    content::AddSampleVoiceLines(files);
    ASSERT_TRUE(content::AddSampleMusic(folder.string()));
    Start();
    if (HasFatalFailure()) return;
    xaudio2::SetManualPasses(true);
    ASSERT_EQ(CSoundSystem::Create(), 1);
    CVoiceLineTable* lines = GetVoiceLineTable();
    ASSERT_NE(lines, nullptr);
    CUnitController controller;
    SPlayerSupportState& state = battle->support[0];
    state.hasDefaultEntry = 1;
    const struct {
        const char* name;
        bool controlled;
        std::uint32_t flags[2];
        bool listed;
        bool calledOut;
        std::int32_t line;
    } cases[] = {
        {"listed", true, {0, 0}, true, true, 48},
        {"not listed", true, {0, 0}, false, true, -1},
        {"silent entry", true, {0, SSupportEntry::kFlagSilent}, true, false, 0},
        {"no controller", false, {0, 0}, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines->ClearPairs();
        if (c.listed) lines->AddPair(0, owner->GetVoicePortraitId());
        state.defaultEntry.flags[0] = c.flags[0];
        state.defaultEntry.flags[1] = c.flags[1];
        owner->status.controller = c.controlled ? &controller : nullptr;
        owner->voice.requestLine = 0;
        CUnit* unit = CUnit::CallSupportCharacter(owner, owner->position, 1);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->voice.calledOut, c.calledOut ? 1 : 0);
        EXPECT_EQ((unit->pairFlags & kPairCalledOut) != 0, c.calledOut);
        EXPECT_EQ(owner->voice.requestLine, c.line);
        if (c.calledOut) {
            EXPECT_EQ(owner->voice.requestUnit, owner);
        }
        owner->voice.SetCurrentRequest(nullptr);
        units->ReleaseUnit(unit);
        EXPECT_EQ(unit->voice.calledOut, 0) << "released, the mark goes";
    }
    owner->status.controller = nullptr;
    CSoundSystem::Shutdown();
    xaudio2::SetManualPasses(false);
}

// Unlinking takes the unit out of the slots its flags name; the owner's link goes with the last one.
TEST_F(UnitSupportSpawnTest, UnlinkingEmptiesTheSlotsAndTheLastTakesTheOwnersLink) {
    Start();
    if (HasFatalFailure()) return;
    CUnit* partners[2] = {};
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
        partners[slot] = CUnit::SpawnPairPartner(owner, owner, &entry, slot);
        ASSERT_NE(partners[slot], nullptr);
        EXPECT_EQ(battle->officerBlocks[0].officers[slot], partners[slot]);
        EXPECT_EQ(partners[slot]->pairedRole, 8);
    }
    // 400 to the right of a unit facing +z.
    EXPECT_NEAR(partners[0]->position.x, owner->position.x + 400.0f, 1e-3f);
    CModelInstance shown;
    partners[0]->model.instance = &shown;
    UnlinkSupportUnit(*partners[0]);
    partners[0]->model.instance = nullptr;
    EXPECT_EQ(battle->officerBlocks[0].officers[0], nullptr);
    EXPECT_NE(shown.CurrentHalf().flags & 0x2, 0u) << "its model is redrawn";
    EXPECT_NE(owner->companionUnit, nullptr);
    UnlinkAllSupportUnits(*owner);
    EXPECT_EQ(battle->officerBlocks[0].officers[1], nullptr);
    EXPECT_EQ(owner->companionUnit, nullptr);
}

// A player's support spawn flags for that player the active officers of its character among those the
// mission counts as support instances; unlinking the unit clears the flags again.
TEST_F(UnitSupportSpawnTest, ASupportSpawnFlagsTheActiveOfficersOfItsCharacter) {
    Start();
    if (HasFatalFailure()) return;
    CBattleRoster* roster = CreateTestRoster(&heap);
    ASSERT_NE(roster, nullptr);
    CBattleMission* mission = CreateBattleMission(&heap, &heap);
    ASSERT_NE(mission, nullptr);
    // The officers show the entry's character but officer 3; 1 is a player's, 2 withdrawn and 4 past the
    // mission's count.
    COfficer officers[5];
    for (COfficer& officer : officers) officer.characterId = entry.character;
    officers[1].state = COfficer::kStatePlayerOfficer;
    officers[2].state = COfficer::kStateWithdrawn;
    officers[3].characterId = static_cast<std::uint16_t>(entry.character + 1);
    LendOfficers(*roster, officers);
    mission->supportInstanceCount = 4;
    owner->identity.playerIndex = 1;
    owner->savedPlayerIndex = 1;

    CUnit* unit = Spawn(entry);
    ASSERT_NE(unit, nullptr);
    const std::uint8_t flagged[5] = {1, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(officers[i].supportFlags[1], flagged[i]) << i;
        EXPECT_EQ(officers[i].supportFlags[0], 0) << i;
    }
    unit->pairFlags |= kPairOldFormation;
    UnlinkSupportUnit(*unit);
    EXPECT_EQ(officers[0].supportFlags[1], 0);
    TakeBackLent();
    DestroyBattleMission();
    ReleaseBattleRoster();
}

// A support unit swapped in becomes player 0's unit at its owner's place; its owner is hidden and unlinked.
TEST_F(UnitSupportSpawnTest, ASwappedInSupportUnitBecomesThePlayersUnit) {
    Start();
    if (HasFatalFailure()) return;
    ASSERT_EQ(battle->playerUnit[0], owner);
    owner->position = {300.0f, 0.0f, -200.0f, 1.0f};
    CUnit* support = Spawn(entry);
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(CUnit::SwapInSupportCharacter(support), owner);
    EXPECT_EQ(battle->playerUnit[0], support);
    EXPECT_TRUE(support->IsPlayerControlled());
    EXPECT_FALSE(owner->IsPlayerControlled());
    EXPECT_EQ(support->linkedUnit, nullptr);
    EXPECT_EQ(owner->companionUnit, nullptr);
    EXPECT_FLOAT_EQ(support->position.x, 300.0f);
    EXPECT_FLOAT_EQ(support->position.z, -200.0f);
    EXPECT_EQ(CUnit::SwapInSupportCharacter(support), nullptr) << "a player's unit is no support unit";
}

}  // namespace
