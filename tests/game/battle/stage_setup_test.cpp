/*
 * Checks how a stage set-up is built from a mission file in memory and a stage layout read from
 * the archives or from an installed package. The fixture's Load writes both with the content
 * writers, recreates the file read manager and calls LoadStageSetup for the selected slot; the
 * test then reads the entries. The game mode, scene state and random state are globals, so a test
 * sets them before the load. A slot has to be released before it can be loaded again. TearDown
 * releases the slots and compares the allocators' byte counts with those from SetUp.
 */
#include "game/battle/stage_setup.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/content_package_format.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "app/game_session_param.h"
#include "app/memory_pools.h"
#include "game/battle/battle_setup_builder.h"
#include "game/battle/gi_table_format.h"
#include "game/battle/stage_layout_format.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/gi_table_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/sample_mission.h"
#include "tools/content/stage_layout_writer.h"

namespace {

using content::SMissionSetupContent;
using content::SStageLayoutContent;

constexpr std::uint32_t kLayoutId = kStageLayoutResourceBase + 4;

class StageSetupTest : public CArchiveFixture {
protected:
    StageSetupTest() : CArchiveFixture("stage_setup_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked before the pools are used.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        // Baselines for TearDown, taken before any set-up is loaded. Entries are counted in the
        // default allocator and work buffers in pool 6.
        entryBytes = GetDefaultGameAllocator()->BytesInUse();
        workBytes = GetPool(6)->BytesInUse();
    }

    void TearDown() override {
        // ReleaseStageSetup works on the selected slot, and tests select others than 0, so the
        // loop visits all of them. It has to accept slots that were never loaded.
        for (std::uint32_t slot = 0; slot < kStageSetupSlots; ++slot) {
            SelectStageSetupSlot(slot);
            ReleaseStageSetup();
        }
        // The slot and the scene state are global and would carry over into the next test.
        SelectStageSetupSlot(0);
        GetSceneStateManager().currentId = kSceneStateNone;
        ReleaseDlcRegistry();
        ReleaseFileReadManager();
        EXPECT_EQ(GetDefaultGameAllocator()->BytesInUse(), entryBytes) << "every entry is freed";
        EXPECT_EQ(GetPool(6)->BytesInUse(), workBytes) << "the work buffers are given back";
        // The record already existed when the baselines were taken, so it goes only after the
        // comparison.
        GetProgressRecord()->Destroy();
        CArchiveFixture::TearDown();
    }

    // Writes the layout as the archive's resource and loads the current slot from the mission's set-up.
    CStageSetup* Load(const SStageLayoutContent& layout, const SMissionSetupContent& setup,
                      std::uint8_t gameMode = 0) {
        return LoadBytes(content::WriteStageLayout(layout), setup, gameMode);
    }

    CStageSetup* LoadBytes(const std::vector<std::uint8_t>& layout, const SMissionSetupContent& setup,
                           std::uint8_t gameMode = 0) {
        // The archives are about to be rewritten, so the old manager goes first and a new one is
        // created once the files are in place.
        ReleaseFileReadManager();
        content::ArchiveContent files;
        files[kLayoutId] = {layout};
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(content::WriteArchives(kArchiveFolder, files));
        EXPECT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        // The load takes the game mode from the progress record and not from an argument, so it
        // has to be set first.
        GetProgressRecord()->battle.setup.gameMode = gameMode;
        content::SMissionFileContent mission;
        mission.setup = setup;
        // Kept in a member so that the bytes outlive the call; some tests hand the same file to
        // LoadStageSetup again.
        file = content::WriteMissionFile(mission);
        return LoadStageSetup(file.data(), kLayoutId, 0, static_cast<std::uint32_t>(file.size()));
    }

    std::vector<std::uint8_t> file;
    std::int32_t entryBytes = 0;
    std::int32_t workBytes = 0;
};

content::SStageLayoutAreaContent Area(std::uint16_t key, std::uint16_t subKey, std::uint16_t x, std::uint16_t z) {
    content::SStageLayoutAreaContent area{key, subKey, x, z, 0, {}};
    // Cells run in rows of three from (x, z): k = 0 is (x, z) itself, k = 3 is (x, z + 1) and k =
    // 8 is (x + 2, z + 2).
    for (std::uint8_t k = 0; k < SStageLayoutAreaRecord::kCellCount; ++k)
        area.cells[k] = {static_cast<std::uint8_t>(x + k % 3), static_cast<std::uint8_t>(z + k / 3)};
    return area;
}

// Fills only the first of the four kinds; the fallback test passes 12 there.
content::SMissionAreaContent MissionArea(std::uint16_t key, std::uint16_t subKey, std::uint8_t side,
                                         std::uint8_t kind = 0) {
    content::SMissionAreaContent area;
    area.key = key;
    area.subKey = subKey;
    area.ownerSide = side;
    area.kinds = {kind, 0, 0, 0};
    return area;
}

TEST_F(StageSetupTest, TheSampleMissionFillsEveryListFromTheSampleLayout) {
    const CStageSetup* setup = Load(content::SampleStageLayout(), content::SampleMissionSetup());
    ASSERT_NE(setup, nullptr);
    // The load returns the same object that StageSetup gives for the selected slot.
    EXPECT_EQ(setup, StageSetup());
    EXPECT_EQ(IsStageSetupLoaded(), 1);
    EXPECT_EQ(setup->officerCount, 4u);
    EXPECT_EQ(setup->gateCount, 1u);
    EXPECT_EQ(setup->objectCount, 2u);
    EXPECT_EQ(setup->areaCount, 3u);
    EXPECT_EQ(setup->teamObjectCount, 1u);
    EXPECT_EQ(setup->linkCount, 1u);

    const CStageOfficerEntry& rival = *setup->officers[1];
    EXPECT_EQ(rival.characterId, 4);
    EXPECT_EQ(rival.missionByte6, 1);
    EXPECT_EQ(rival.side, 0) << "a character outside the table keeps the mission's value";
    EXPECT_EQ(rival.layoutValue8, 30);
    EXPECT_EQ(rival.layoutValue10, 40);
    EXPECT_EQ(rival.layoutByte12, 2);
    EXPECT_EQ(rival.key, 1);
    const CStageGateEntry& gate = *setup->gates[0];
    EXPECT_EQ(gate.kind, 0);
    EXPECT_EQ(gate.cellX, 0);
    EXPECT_EQ(gate.cellZ, 0);
    EXPECT_EQ(gate.direction, 0);
    EXPECT_EQ(gate.state, 3);
    EXPECT_EQ(gate.present, 1);
    const CStageObjectEntry& object = *setup->objects[1];
    EXPECT_EQ(object.x, 27);
    EXPECT_EQ(object.z, 18);
    EXPECT_EQ(object.type, 2);
    EXPECT_EQ(object.kind, 3);
    EXPECT_EQ(object.subKey, 1);
    const CStageAreaEntry& east = *setup->GetArea(1);
    EXPECT_EQ(east.index, 1);
    EXPECT_EQ(east.ownerSide, 1);
    EXPECT_EQ(east.centreX, 4);
    EXPECT_EQ(east.cells[8][0], 5) << "only the low bytes of the cell words count";
    EXPECT_EQ(east.cells[8][1], 2);
    EXPECT_EQ(east.one, 1);
    // Three areas have the indices 0 to 2, so an index equal to the count gives null.
    EXPECT_EQ(setup->GetArea(3), nullptr);
    EXPECT_EQ(setup->FindArea(1, 0), &east);
    EXPECT_EQ(setup->FindArea(1, 1), nullptr);
    // Gives 0 for a pair that an area already holds and 1 for a free one, in agreement with the
    // two FindArea results above.
    EXPECT_EQ(setup->IsAreaPairFree(1, 0), 0);
    EXPECT_EQ(setup->IsAreaPairFree(1, 1), 1);
    EXPECT_EQ(setup->teamObjects[0]->side, 1);
    EXPECT_EQ(setup->teamObjects[0]->x, 38);
    EXPECT_EQ(setup->links[0]->subKey, 1u);
}

TEST_F(StageSetupTest, MissionFieldsLandInTheirEntries) {
    SMissionSetupContent setup;
    content::SMissionOfficerContent officer;
    officer.character = 77;
    officer.byte6 = 6;
    officer.side = 2;
    officer.bytes = {10, 12, 14, 16, 18};
    // The ids become bits of a set: 0 and 5 give 0x21 in the low word, and 33 gives bit 1 of the
    // high word, with its repeat changing nothing. 63, 64 and 200 leave no bit.
    officer.ids = {0, 5, 63, 64, 200, 33, 33, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    officer.value52 = 520;
    officer.value54 = 540;
    setup.officers = {officer};
    content::SMissionAreaContent area = MissionArea(0, 0, 2, 31);
    // Kind 3 appears twice and sets one bit; 31 and 40 set none, which leaves 1 << 3.
    area.kinds = {31, 3, 40, 3};
    area.values4 = {4, 6, 8};
    area.values12 = {12, 14};
    area.triples = {{{42, 44, 46}, {48, 50, 52}, {54, 56, 58}}};
    setup.areas = {area};
    // Side 9 is above the limit and becomes 3. Kinds 0, 1 and 2 give 1 + 2 + 4 = 7, and 31 adds
    // nothing.
    setup.teamObjects = {{0, 0, 9, {1, 2, 31, 0}}};
    const CStageSetup* loaded = Load(content::SampleStageLayout(), setup);
    ASSERT_NE(loaded, nullptr);
    const CStageOfficerEntry& o = *loaded->officers[0];
    EXPECT_EQ(o.characterId, 77);
    EXPECT_EQ(o.missionByte6, 6);
    EXPECT_EQ(o.side, 2);
    EXPECT_EQ(o.missionBytes[4], 18);
    EXPECT_EQ(o.idSetLow, 0x21u | 1u);
    EXPECT_EQ(o.idSetHigh, 0x2u) << "ids past 63 add nothing and bit 63 stays clear";
    EXPECT_EQ(o.missionValue52, 520);
    EXPECT_EQ(o.missionValue54, 540);
    const CStageAreaEntry& a = *loaded->areas[0];
    EXPECT_EQ(a.kindSet, 1u << 3) << "bit 31 and kinds past it stay clear";
    // missionValues joins the two arrays, values4 first: {4, 6, 8, 12, 14}. Index 2 is therefore 8
    // and index 4 is 14.
    EXPECT_EQ(a.missionValues[2], 8);
    EXPECT_EQ(a.missionValues[4], 14);
    // The triples are stored by position: tripleA takes the first number of each, {42, 48, 54},
    // tripleB the second, {44, 50, 56}, and tripleC the third, {46, 52, 58}.
    EXPECT_EQ(a.tripleA[1], 48);
    EXPECT_EQ(a.tripleB[2], 56);
    EXPECT_EQ(a.tripleC[0], 46);
    EXPECT_EQ(loaded->teamObjects[0]->side, 3) << "the side is at most 3";
    EXPECT_EQ(loaded->teamObjects[0]->kindSet, 0x7u) << "kind 0 is bit 0";
}

TEST_F(StageSetupTest, ASectionPastItsCapacityIsClampedAndTheNextFoundAfterTheTakenRecords) {
    SStageLayoutContent layout = content::SampleStageLayout();
    // Two records more than the 128 that fit.
    layout.officers.assign(130, {0, 0, 1, 2, 3});
    layout.officers[129] = {9, 9, 1, 2, 3};
    // The sample gate has cellX 0, so a 3 read back proves that the gate record was found at the
    // right offset.
    layout.gates[0].cellX = 3;
    SMissionSetupContent setup = content::SampleMissionSetup();
    setup.officers.resize(1);
    std::vector<std::uint8_t> bytes = content::WriteStageLayout(layout);
    // Cut the two records past the capacity out, keeping the count of 130.
    const std::size_t cut = SStageLayoutFormat::kSections + SStageLayoutFormat::kCountBytes + 128 * 64;
    // The cut begins after the count and 128 records of 64 bytes, and 128 bytes are exactly two
    // records. The gates' section now follows the last officer record that can be taken.
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.begin() + static_cast<std::ptrdiff_t>(cut + 128));
    // The count still says 130. A reader that stepped over 130 records would look for the gates
    // 128 bytes too far on, so it has to advance by the records it took.
    const CStageSetup* loaded = LoadBytes(bytes, setup);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->gateCount, 1u) << "the gates' count is read right after the 128th officer place";
    EXPECT_EQ(loaded->gates[0]->cellX, 3);
    EXPECT_EQ(loaded->linkCount, 1u);
}

TEST_F(StageSetupTest, TheStagePointsFollowTheSixSectionsAndAreOptional) {
    SStageLayoutContent layout = content::SampleStageLayout();
    // Coordinates are stored in steps of 100: -3 comes back as x = -300 and 40 as z = 4000.
    layout.points = {{12, 9}, {-3, 40}};
    const CStageSetup* loaded = Load(layout, content::SampleMissionSetup());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->pointCount, 2u);
    float x = 0.0f;
    float z = 0.0f;
    ASSERT_TRUE(loaded->GetPoint(1, &x, &z));
    EXPECT_FLOAT_EQ(x, -300.0f);
    EXPECT_FLOAT_EQ(z, 4000.0f);
    EXPECT_FALSE(loaded->GetPoint(2, &x, &z)) << "an index at the count names no point";
    EXPECT_FLOAT_EQ(x, -300.0f) << "and writes nothing";
    // An occupied slot refuses a second load, so a release has to stand between two loads.
    ReleaseStageSetup();

    layout.points.clear();
    loaded = Load(layout, content::SampleMissionSetup());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pointCount, 0u) << "a resource that ends after the six sections has no points";
    EXPECT_EQ(loaded->linkCount, 1u);
    ReleaseStageSetup();

    // 70 has to stay above kMaxPoints, or nothing would be clamped here.
    layout.points.assign(70, {1, 2});
    loaded = Load(layout, content::SampleMissionSetup());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pointCount, CStageSetup::kMaxPoints) << "points past the capacity are not taken";
    ReleaseStageSetup();

    layout.points = {{1, 2}};
    std::vector<std::uint8_t> bytes = content::WriteStageLayout(layout);
    // The count promises one point whose last byte is gone. Too many points are clamped, but too
    // few bytes are an error.
    bytes.pop_back();
    EXPECT_EQ(LoadBytes(bytes, content::SampleMissionSetup()), nullptr) << "a point cut short fails the load";
    ReleaseStageSetup();

    // Padding shorter than a count word after the six sections is no points section.
    layout.points.clear();
    // One to three bytes cannot hold the four-byte count, so the reader ignores them instead of
    // treating them as a section cut short.
    for (std::size_t padding = 1; padding < sizeof(std::uint32_t); ++padding) {
        // Written afresh in each round, so that the padding does not add up.
        bytes = content::WriteStageLayout(layout);
        bytes.resize(bytes.size() + padding, 0);
        loaded = LoadBytes(bytes, content::SampleMissionSetup());
        ASSERT_NE(loaded, nullptr) << padding << " padding bytes";
        EXPECT_EQ(loaded->pointCount, 0u) << padding << " padding bytes";
        EXPECT_EQ(loaded->linkCount, 1u) << padding << " padding bytes";
        ReleaseStageSetup();
    }
}

TEST_F(StageSetupTest, EachMissionListIsClampedToItsOwnCapacity) {
    SMissionSetupContent setup;
    // Both lists exceed their limits, 40 areas and 70 team objects, and each has to stop at its
    // own.
    setup.areas.assign(40, MissionArea(0, 0, 1));
    setup.teamObjects.assign(70, {0, 0, 1, {}});
    const CStageSetup* loaded = Load(content::SampleStageLayout(), setup);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->areaCount, CStageSetup::kMaxAreas);
    EXPECT_EQ(loaded->teamObjectCount, CStageSetup::kMaxTeamObjects);

    StageRecordBlock block;
    // Index 3 is the areas' section, both in the writer's result and in ReadList.
    const std::vector<std::uint8_t> areas = content::WriteMissionSetupSections(setup)[3];
    // A count above the capacity is no error: it becomes 32 and the read succeeds.
    EXPECT_EQ(block.ReadList(3, areas.data(), static_cast<std::uint32_t>(areas.size())), 1);
    EXPECT_EQ(block.counts[3], 32u);
    // The size has room for the count and 31 records of 64 bytes, one fewer than the 32 wanted
    // after clamping. The failed read also sets the count to 0, so the records of the read before
    // do not stay in use.
    EXPECT_EQ(block.ReadList(3, areas.data(), 4 + 31 * 64), 0) << "records cut short";
    EXPECT_EQ(block.counts[3], 0u);
}

TEST_F(StageSetupTest, DamagedInputFailsTheLoadAndReleasesTheSlot) {
    const std::vector<std::uint8_t> layout = content::WriteStageLayout(content::SampleStageLayout());
    struct SCase {
        const char* what;
        std::vector<std::uint8_t> layout;
        // The mission file itself stays whole; only the size passed to the load shrinks, to eight
        // bytes past the header.
        bool cutMission;
    };
    const std::vector<SCase> cases = {
        {"a layout cut inside its last section", {layout.begin(), layout.end() - 1}, false},
        {"a layout without its sections", {layout.begin(), layout.begin() + 4}, false},
        {"a mission section past the file's end", layout, true},
    };
    // No release stands between the cases. A failed load has to leave the slot empty itself, or
    // the next case would be refused as occupied and give null for the wrong reason.
    for (const SCase& c : cases) {
        ReleaseFileReadManager();
        content::ArchiveContent files;
        files[kLayoutId] = {c.layout};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        content::SMissionFileContent mission;
        mission.setup = content::SampleMissionSetup();
        file = content::WriteMissionFile(mission);
        const auto bytes = static_cast<std::uint32_t>(c.cutMission ? SMissionFileLayout::kHeaderBytes + 8 : file.size());
        EXPECT_EQ(LoadStageSetup(file.data(), kLayoutId, 0, bytes), nullptr) << c.what;
        EXPECT_EQ(IsStageSetupLoaded(), 0) << c.what;
    }
    // The last case's mission file is passed at its full size here, so the absent layout is the
    // one reason left to fail.
    EXPECT_EQ(LoadStageSetup(file.data(), kLayoutId + 1, 0, static_cast<std::uint32_t>(file.size())), nullptr)
        << "a missing layout";
}

// The stage of package id 12609 + n reads its layout from installed scenario package n, here the sample
// package; its officer places tell which layout a load read (30 in the package's, 99 in the archive's).
TEST_F(StageSetupTest, APackageStageReadsItsLayoutFromTheInstalledScenarioPackage) {
    // The first package stage, n = 0, which goes with the package file numbered 000.
    constexpr std::uint32_t kPackageLayoutId = kStageLayoutFirstPackageId;
    const std::string path = std::string(kContentPackageFolder) + "SCENARIO_DLC_000.bin";
    const std::vector<std::uint8_t> package = content::BuildScenarioPackage(content::SampleScenarioPackage());
    std::vector<std::uint8_t> pastEnd = package;
    // Words 7 and 39 name a range that runs past the package's end.
    const auto offset = static_cast<std::uint32_t>(package.size() - 16);
    // The range now starts 16 bytes before the package's end while its length is unchanged, so it
    // runs past the end.
    std::memcpy(pastEnd.data() + SStageLayoutPackageDirectory::kOffsetWord * 4, &offset, sizeof(offset));
    content::SStageLayoutContent archived = content::SampleStageLayout();
    // Marks the archive's copy. The package's layout has 30 in the same place.
    archived.officers[1].value8 = 99;
    struct SCase {
        const char* what;
        std::vector<std::uint8_t> package;  // installed when not empty
        bool inArchive;
        std::uint16_t wantValue8;           // 0: the load fails
    };
    // A bad range falls back to the archive and fails only when the archive has no such layout. A
    // package too short for its directory record fails the load even though the archive has a
    // copy. Without a package the archive's copy is read.
    const std::vector<SCase> cases = {
        {"the sample package", package, true, 30},
        {"a layout range past the package", pastEnd, true, 99},
        {"a layout range past the package, none archived", pastEnd, false, 0},
        {"a package shorter than its directory record", {package.begin(), package.begin() + 100}, true, 0},
        {"no package installed", {}, true, 99},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseFileReadManager();
        content::ArchiveContent files;
        // The ordinary layout is there in each case. The load asks for the package stage's id, so
        // this entry must not stand in for a missing one.
        files[kLayoutId] = {content::WriteStageLayout(content::SampleStageLayout())};
        if (c.inArchive) files[kPackageLayoutId] = {content::WriteStageLayout(archived)};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        // A new registry starts without packages, so a case does not inherit the package of the
        // case before.
        ReleaseDlcRegistry();
        ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
        if (!c.package.empty()) {
            // The package file has to be on disk before its path is given to the registry.
            ASSERT_TRUE(content::WriteContentPackage(kContentPackageFolder, "SCENARIO_DLC_000.bin", c.package));
            ASSERT_EQ(GetDlcRegistry()->AddPackage(path.c_str()), 1);
        }
        content::SMissionFileContent mission;
        mission.setup = content::SampleMissionSetup();
        file = content::WriteMissionFile(mission);
        const CStageSetup* setup =
            LoadStageSetup(file.data(), kPackageLayoutId, 0, static_cast<std::uint32_t>(file.size()));
        if (c.wantValue8 == 0) {
            EXPECT_EQ(setup, nullptr);
            EXPECT_EQ(IsStageSetupLoaded(), 0);
            // A failed load leaves the slot empty, so there is nothing to release before the next
            // case.
            continue;
        }
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(setup->officers[1]->layoutValue8, c.wantValue8);
        EXPECT_EQ(setup->objectCount, 2u);
        ReleaseStageSetup();
    }
}

TEST_F(StageSetupTest, AnOccupiedSlotIsNotLoadedAgain) {
    CStageSetup* first = Load(content::SampleStageLayout(), content::SampleMissionSetup());
    ASSERT_NE(first, nullptr);
    // The third argument is 1 here and was 0 in the first load, so a refused load that still
    // touched the set-up would show in prepareMode.
    EXPECT_EQ(LoadStageSetup(file.data(), kLayoutId, 1, static_cast<std::uint32_t>(file.size())), nullptr);
    EXPECT_EQ(StageSetup(), first);
    EXPECT_EQ(first->prepareMode, 0u);
    // Slots are independent: slot 3 is empty while slot 0 keeps its set-up until TearDown.
    SelectStageSetupSlot(3);
    EXPECT_EQ(StageSetup(), nullptr);
}

// (game mode, scene state) -> the lists built from the sample mission and layout.
TEST_F(StageSetupTest, GameModeAndSceneStateChooseTheListsBuilt) {
    struct SCase {
        std::uint8_t gameMode;
        std::int32_t sceneState;
        // In the order officers, gates, objects, areas, team objects, links.
        std::uint32_t counts[6];
    };
    // In scene state 13 just the officers are built, in both game modes.
    const SCase cases[] = {
        {0, kSceneStateNone, {4, 1, 2, 3, 1, 1}},
        {0, 13, {4, 0, 0, 0, 0, 0}},
        {2, kSceneStateNone, {4, 1, 2, 3, 1, 1}},
        {2, 13, {4, 0, 0, 0, 0, 0}},
    };
    SMissionSetupContent setup = content::SampleMissionSetup();
    // In game mode 2 the team objects come from the layout, so one is still expected although this
    // mission lists none.
    setup.teamObjects.clear();
    for (const SCase& c : cases) {
        GetSceneStateManager().currentId = c.sceneState;
        const CStageSetup* s = Load(content::SampleStageLayout(), c.gameMode == 2 ? setup : content::SampleMissionSetup(),
                                    c.gameMode);
        ASSERT_NE(s, nullptr);
        const std::uint32_t counts[6] = {s->officerCount, s->gateCount, s->objectCount,
                                         s->areaCount, s->teamObjectCount, s->linkCount};
        // int{} makes the mode print as a number; a std::uint8_t would be streamed as a character.
        for (int k = 0; k < 6; ++k) EXPECT_EQ(counts[k], c.counts[k]) << int{c.gameMode} << " " << c.sceneState << " " << k;
        ReleaseStageSetup();
    }
}

TEST_F(StageSetupTest, InGameModeTwoAnySubKeyMatchesAndThePickStepsTheGeneratorPerCandidate) {
    SStageLayoutContent layout;
    // Records 0, 2 and 3 have key 5 and are the candidates for a mission officer of that key. The
    // values 100 to 103 tell which record was taken.
    layout.officers = {{5, 1, 100, 0, 0}, {4, 0, 101, 0, 0}, {5, 7, 102, 0, 0}, {5, 3, 103, 0, 0}};
    SMissionSetupContent setup;
    content::SMissionOfficerContent any;
    any.key = 5;
    // No layout record has sub-key 99, so an exact match is impossible and the key alone decides.
    any.subKey = 99;
    content::SMissionOfficerContent none;
    none.key = 8;
    setup.officers = {any, none};
    RandomState.store(1234);
    const CStageSetup* loaded = Load(layout, setup, 2);
    ASSERT_NE(loaded, nullptr);
    // Replays the load's draws from the same seed: RandomBelow(3) once for each of the three
    // candidates, with the last result as the pick. The load has advanced the generator, so the
    // seed is stored again.
    RandomState.store(1234);
    std::int32_t pick = 0;
    for (int i = 0; i < 3; ++i) pick = RandomBelow(3);
    const std::uint32_t after = RandomState.load();
    const std::uint16_t expected[] = {100, 102, 103};
    EXPECT_EQ(loaded->officers[0]->layoutValue8, expected[pick]);
    EXPECT_EQ(loaded->officers[1]->layoutValue8, 100) << "no candidate: layout record 0";
    // The second load starts from the same seed. Ending in the same state as the replay shows that
    // it draws exactly three times and that the officer of key 8 adds none.
    RandomState.store(1234);
    ReleaseStageSetup();
    ASSERT_NE(Load(layout, setup, 2), nullptr);
    EXPECT_EQ(RandomState.load(), after) << "three candidates, three draws; none for no candidate";
}

TEST_F(StageSetupTest, TheBuildersPickReplacesCharacter1615) {
    // A builder for stage 0, whose GI file holds no tables.
    content::ArchiveContent files;
    // The builder has to be created before Load, which writes archives of its own with just the
    // layout in them.
    files[kGiArchiveBase] = {content::WriteGiTableFile({})};
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    CGameSessionParam param;
    param.Reset();
    param.words[CGameSessionParam::kRequestStage] = 0;
    CBattleSetupBuilder* builder = CreateBattleSetupBuilder(param);
    ASSERT_NE(builder, nullptr);
    SMissionSetupContent picks;
    // The pick is officer 1 of this list, the same place as the mission officer whose character is
    // replaced below.
    picks.officers.resize(2);
    picks.officers[1].character = 321;
    const std::vector<std::uint8_t> section = content::WriteMissionSetupSections(picks)[0];
    auto block = std::make_unique<StageRecordBlock>();
    ASSERT_EQ(block->ReadList(0, section.data(), static_cast<std::uint32_t>(section.size())), 1);
    // Slot 2 goes with record block 2, and that block counts as in use only once blockCount is 3.
    SelectStageSetupSlot(2);
    builder->recordBlocks[2] = *block;
    builder->blockCount = 3;

    SMissionSetupContent setup = content::SampleMissionSetup();
    // This number asks for the builder's pick. Officer 0 has an ordinary character and keeps its
    // 3.
    setup.officers[1].character = kMissionBuilderCharacter;
    const CStageSetup* loaded = Load(content::SampleStageLayout(), setup);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->officers[1]->characterId, 321);
    EXPECT_EQ(loaded->officers[0]->characterId, 3);
    // With a count of 2, blocks 0 and 1 are in use. Block 2 still holds its records, but
    // GetRecordBlock no longer gives it out.
    builder->blockCount = 2;
    EXPECT_EQ(builder->GetRecordBlock(2), nullptr) << "a block past the count is not in use";
    ReleaseBattleSetupBuilder();
}

TEST_F(StageSetupTest, GameModeTwoAreasFallBackToFreeSharedAndLowKeyLayouts) {
    SStageLayoutContent layout;
    // Key 2 has two records, so a shared pick is a choice of two. The coordinates differ so that
    // the record behind an entry can be recognised.
    layout.areas = {Area(2, 0, 1, 1), Area(2, 5, 6, 6), Area(3, 0, 10, 10), Area(7, 1, 20, 20)};
    SMissionSetupContent setup;
    setup.areas = {
        MissionArea(2, 0, 0),       // matches (2, 0)
        MissionArea(2, 9, 1),       // no pair: takes the free (2, 5)
        MissionArea(2, 8, 2, 12),   // kind 12, no free key-2 layout: shares one of the two areas of key 2
        MissionArea(9, 0, 1, 12),   // kind 12 of a key without layouts: the lowest key offering one, 2 (shared)
        MissionArea(9, 1, 0),       // no layout at all, no kind 12: marked
    };
    // Set before the load, because the two areas of kind 12 that find no free layout draw from the
    // generator.
    RandomState.store(77);
    const CStageSetup* loaded = Load(layout, setup, 2);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->areaCount, 5u);
    RandomState.store(77);
    // The draws for areas[2]: one RandomBelow(2) for each of the two candidates of key 2, the last
    // one deciding.
    const std::int32_t shared = [] {
        std::int32_t pick = 0;
        for (int i = 0; i < 2; ++i) pick = RandomBelow(2);
        return pick;
    }();
    // Continues the sequence where the first pick stopped, so the two replays have to run in the
    // order of the areas.
    const std::int32_t lowest = [] {
        std::int32_t pick = 0;
        for (int i = 0; i < 2; ++i) pick = RandomBelow(2);
        return pick;
    }();
    const std::uint16_t subKeys[2] = {0, 5};
    EXPECT_EQ(loaded->areas[0]->subKey, 0);
    EXPECT_EQ(loaded->areas[1]->subKey, 5);
    EXPECT_EQ(loaded->areas[1]->centreX, 6);
    EXPECT_EQ(loaded->areas[1]->index, 1);
    EXPECT_EQ(loaded->areas[2]->key, 2);
    EXPECT_EQ(loaded->areas[2]->subKey, subKeys[shared]);
    EXPECT_EQ(loaded->areas[3]->key, 2);
    EXPECT_EQ(loaded->areas[3]->subKey, subKeys[lowest]);
    // An area without a layout is not dropped: it stays in the list, which is why the count is 5,
    // and is marked both by its index and by noLayout.
    EXPECT_EQ(loaded->areas[4]->index, CStageAreaEntry::kNoLayout);
    EXPECT_EQ(loaded->areas[4]->noLayout, 1);
    // The four entries of key 2 have the sub-keys 0 or 5, yet asking for (2, 3) finds the last of
    // them. The second argument is therefore not simply compared with the entry's subKey.
    EXPECT_EQ(loaded->FindArea(2, 3), loaded->areas[3]);
    EXPECT_EQ(RandomState.load(), [] {
        RandomState.store(77);
        for (int i = 0; i < 4; ++i) RandomBelow(2);
        return RandomState.load();
    }()) << "one draw per candidate, two picks of two";
}

TEST_F(StageSetupTest, GameModeTwoTeamObjectsTakeTheSideOfTheirAreaOrTheNearestCentre) {
    SStageLayoutContent layout;
    layout.areas = {Area(0, 0, 1, 1), Area(1, 0, 10, 10), Area(2, 0, 40, 40)};
    // Cells: (1.6 -> 1, 1.2 -> 1) in area 0; (8, 8) nearest area 1's centre; (36, 36) is area 2's own cell
    // but outside the 32 x 32 map, so the nearest centre decides.
    layout.teamObjects = {{0, 0, 40, 30, 4}, {0, 1, 200, 200, 0}, {0, 2, 1000, 1000, 0}};
    SMissionSetupContent setup;
    // The three sides differ, so the side found on a team object tells which area it was matched
    // with.
    setup.areas = {MissionArea(0, 0, 2), MissionArea(1, 0, 1), MissionArea(2, 0, 0)};
    setup.teamObjects = {{0, 0, 2, {}}};  // not read in game mode 2
    const CStageSetup* loaded = Load(layout, setup, 2);
    ASSERT_NE(loaded, nullptr);
    // The three come from the layout; the mission's list has one.
    ASSERT_EQ(loaded->teamObjectCount, 3u);
    EXPECT_EQ(loaded->teamObjects[0]->side, 2);
    EXPECT_EQ(loaded->teamObjects[0]->layoutByte8, 4);
    EXPECT_EQ(loaded->teamObjects[0]->kindSet, 0u);
    // From cell (8, 8) the squared distance is 49 + 49 = 98 to the centre (1, 1) and 4 + 4 = 8 to
    // (10, 10), so area 1 gives its side.
    EXPECT_EQ(loaded->teamObjects[1]->side, 1);
    EXPECT_EQ(loaded->teamObjects[2]->side, 0);

    ReleaseStageSetup();
    // The layout still has its three areas. The side comes from the areas of the set-up, which are
    // built from the mission's list, and that is now empty.
    setup.areas.clear();
    loaded = Load(layout, setup, 2);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->teamObjects[0]->side, CStageTeamObjectEntry::kNoSide) << "no areas: the side stays unset";
}

}  // namespace
