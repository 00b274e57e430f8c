/*
 * Checks that a battle roster can be written into one byte image and rebuilt from it. The fixture
 * writes sample game files, loads the databases and a stage set-up from them, and SetUpRoster
 * turns these into a populated roster. The tests write that roster, sometimes damage the bytes or
 * refuse an allocation, and read the image into a roster that was just created. A refused read is
 * judged by comparing the roster with that newly created state. Offsets into the image are worked
 * out here by hand, so a change of the record layout must be followed in these tests.
 */
#include "game/roster/battle_roster.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/mission_file_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/sample_mission.h"
#include "tools/content/sample_texts.h"
#include "tools/content/stage_layout_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The layout is stored in the archives and asked for by LoadStageSetup under this same id; the two
// uses must stay equal.
constexpr std::uint32_t kLayoutId = kStageLayoutResourceBase + 4;
constexpr int kBattlePool = 5;
constexpr std::uint32_t kHead = CBattleRoster::kSnapshotHeadSize;
// Size in bytes of one controller entry, whose first four bytes are the controller's pool index.
// It is spelled out here, so it has to change together with the entry's layout.
constexpr std::uint32_t kControllerEntry = 216;

// Rounds up to the next multiple of four: 226 gives 228, and 228 stays 228.
std::uint32_t Align4(std::uint32_t n) {
    return (n + 3u) & ~3u;
}

// A roster built by the fresh set-up of the sample stage set-up, with a few squads' leaders in play.
class RosterSnapshotTest : public CArchiveFixture {
protected:
    RosterSnapshotTest() : CArchiveFixture("roster_snapshot_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // An ASSERT in the base SetUp returns from that function alone, so without this check the
        // set-up would go on after a failure.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        content::ArchiveContent files;
        content::AddSampleParamFiles(files);
        content::AddSampleTexts(files);
        content::AddSampleGameDatabase(files);
        // The layout has to be among the files before WriteArchives runs, because the file manager
        // is created on the finished archives.
        files[kLayoutId] = {content::WriteStageLayout(content::SampleStageLayout())};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->LoadTable0(), 1);
        content::SMissionFileContent mission;
        mission.setup = content::SampleMissionSetup();
        // Kept in a member so that the bytes handed to LoadStageSetup outlive SetUp and still
        // exist while the test body and TearDown run.
        missionBytes = content::WriteMissionFile(mission);
        SelectStageSetupSlot(0);
        ASSERT_NE(LoadStageSetup(missionBytes.data(), kLayoutId, 0, static_cast<std::uint32_t>(missionBytes.size())),
                  nullptr);
    }

    void TearDown() override {
        // Takes things down roughly in the reverse order of SetUp: the roster first, then the
        // stage set-up and databases it was built from, and the fixture's own state last.
        ReleaseBattleRoster();
        // Selects the slot SetUp loaded into, so that the release acts on that one even if a test
        // chose another.
        SelectStageSetupSlot(0);
        ReleaseStageSetup();
        ReleaseGameDatabase();
        ReleaseParamDatabase();
        ReleaseAllTextTables();
        ReleaseFileReadManager();
        GetProgressRecord()->Destroy();
        CArchiveFixture::TearDown();
    }

    static CBattleRoster& FreshRoster() {
        CBattleRoster::Create(GetPool(kBattlePool));
        return *GetBattleRoster();
    }

    // The set-up steps of a fresh battle; the players' squads led by their controllers (0, 1) and the next
    // `inPlay` squads by controllers taken from the pool, as battle start leaves them; one gate at the first
    // area, kept by officer 0 and queueing squad 1 (a stage's owned base would make it).
    static CBattleRoster& SetUpRoster(std::int32_t inPlay = 3) {
        // The order matters: the gate made below points at an area, an officer and a squad, so
        // their tables must be filled first. It also needs at least two squads, since it queues
        // squad 1.
        CBattleRoster& roster = FreshRoster();
        roster.CreateAreas();
        roster.CreateOfficers();
        roster.CreateAreaCaptains();
        roster.CreateReserveOfficers();
        roster.CreateGates();
        roster.CreateGateOfficers();
        roster.CreateStandbyGroup1();
        roster.CreateStandbyGroup2();
        roster.CreateStandbyGroup3();
        roster.CreateLinkedOfficers();
        roster.CreateSites();
        auto* gate = NewGameObject<CAreaGate>(roster.allocator);
        gate->Init(0);
        gate->area = static_cast<CBattleArea*>(roster.areaTable.items[0]);
        gate->keeper = Officer(roster, 0);
        gate->queue[0] = Squad(roster, 1);
        gate->area->gates[0] = gate;
        EXPECT_TRUE(roster.gateTable.PushBack(gate));
        // Leaves before the players get controllers as well, so a roster made with 0 has none at
        // all.
        if (inPlay == 0) return roster;
        // Links both ways, controller to squad and officer, and squad to controller through its
        // first member slot. The read-back test checks both directions.
        const auto lead = [](CSquad* squad, CUnitController* controller) {
            controller->officer = squad->leader;
            controller->squad = squad;
            squad->members[0] = controller;
        };
        for (std::int32_t p = 0; p < roster.playerTable.count; ++p) {
            auto* player = static_cast<CBattlePlayer*>(roster.playerTable.items[p]);
            // Player p takes the controller with pool index p, which is why the first player's
            // controller is expected to have index 0 after a read.
            player->controller = roster.TakeController(static_cast<std::uint32_t>(p));
            lead(player->squad, player->controller);
        }
        for (std::int32_t i = 0; inPlay > 0 && i < roster.squadTable.count; ++i) {
            // A squad already led, such as a player's, is passed over without using up inPlay.
            // With one player and the default of 3, four controllers end up active.
            if (Squad(roster, i)->members[0] != nullptr) continue;
            lead(Squad(roster, i), roster.TakeFreeController());
            --inPlay;
        }
        return roster;
    }

    // The index is not checked, here or in Officer below; it must be under the table's count.
    static CSquad* Squad(const CBattleRoster& roster, std::int32_t i) {
        return static_cast<CSquad*>(roster.squadTable.items[i]);
    }
    static COfficer* Officer(const CBattleRoster& roster, std::int32_t i) {
        return static_cast<COfficer*>(roster.officerTable.items[i]);
    }

    static Bytes Write(CBattleRoster& roster) {
        // One mebibyte to write into, cut down afterwards to the bytes really used. A failed write
        // records a test failure and gives an empty image.
        Bytes image(1 << 20);
        std::uint8_t* end = roster.WriteSnapshot(image.data(), image.data() + image.size());
        EXPECT_NE(end, nullptr);
        image.resize(end != nullptr ? static_cast<std::size_t>(end - image.data()) : 0);
        return image;
    }

    // A fresh roster reads the image; the image of the roster it became.
    static Bytes ReadBack(const Bytes& image) {
        CBattleRoster& roster = FreshRoster();
        // The returned pointer must be the end of the image, so a reader that stops early or
        // leaves bytes over fails here even if it accepts the block.
        EXPECT_EQ(roster.ReadSnapshot(image.data(), image.data() + image.size()), image.data() + image.size());
        return Write(roster);
    }

    // Where the area records start.
    static std::uint32_t AreaPartStart(const Bytes& image) {
        const std::uint32_t controllers = zuno::LoadU16(image.data() + 2);
        const std::uint32_t squads = zuno::LoadU16(image.data() + 4);
        const std::uint32_t officers = zuno::LoadU16(image.data() + 6);
        std::uint32_t at = Align4(kHead + controllers * kControllerEntry);
        // Squad records vary in length: 226 bytes plus two for each follower, with the follower
        // count in the last two of the 226. They are packed without padding, so a squad with one
        // follower takes 228 bytes, and alignment comes only after the last one. Each count has to
        // be read to find the next record.
        for (std::uint32_t i = 0; i < squads; ++i) at += 226 + 2u * zuno::LoadU16(image.data() + at + 224);
        return Align4(Align4(at) + officers * COfficer::kSnapshotSize);
    }

    std::vector<std::uint8_t> missionBytes;
};

// Equal bytes alone would not reveal a field that both the writer and the reader leave out, so the
// links between the rebuilt objects are checked separately.
TEST_F(RosterSnapshotTest, WriteReadWriteGivesTheSameBytes) {
    CBattleRoster& roster = SetUpRoster();
    ASSERT_GT(roster.officerTable.count, 0);
    ASSERT_GT(roster.squadTable.count, 3);
    ASSERT_GT(roster.areaTable.count, 0);
    ASSERT_GT(roster.siteTable.count, 0);
    ASSERT_GT(roster.handoverTable.count, 0);
    ASSERT_EQ(roster.playerTable.count, 1);
    // Gives one squad record a follower, so the variable part of the record is written and read
    // too.
    Squad(roster, 1)->followers.PushBack(Squad(roster, 2));
    const Bytes first = Write(roster);
    EXPECT_EQ(zuno::LoadU16(first.data() + 2), 4);

    const Bytes second = ReadBack(first);
    EXPECT_EQ(second, first);

    const CBattleRoster& read = *GetBattleRoster();
    ASSERT_EQ(read.activeControllers.count, 4);
    // The pool starts with 400 controllers and four are in play.
    EXPECT_EQ(read.controllerPool.count, 396);
    ASSERT_EQ(read.squadTable.count, roster.squadTable.count);
    for (std::int32_t i = 0; i < read.activeControllers.count; ++i) {
        const auto* controller = static_cast<const CUnitController*>(read.activeControllers.items[i]);
        ASSERT_NE(controller->squad, nullptr);
        EXPECT_EQ(controller->squad->members[0], controller) << i;
        EXPECT_EQ(controller->squad->leader, controller->officer) << i;
    }
    EXPECT_EQ(Squad(read, 1)->followers.count, 1);
    EXPECT_EQ(Squad(read, 1)->followers.items[0], Squad(read, 2));
    EXPECT_EQ(Squad(read, 3)->ownIndex, 3u);
    EXPECT_NE(Squad(read, 3)->handle, nullptr);
    const auto* player = static_cast<const CBattlePlayer*>(read.playerTable.items[0]);
    ASSERT_NE(player->controller, nullptr);
    EXPECT_EQ(player->controller->index, 0);
    EXPECT_EQ(player->squad->members[0], player->controller);
    const auto* gate = static_cast<const CAreaGate*>(read.gateTable.items[0]);
    EXPECT_EQ(gate->area, read.areaTable.items[0]);
    EXPECT_EQ(gate->queue[0], Squad(read, 1));
}

TEST_F(RosterSnapshotTest, ABattleWithoutControllersWritesAnEmptyFirstPart) {
    CBattleRoster& roster = SetUpRoster(0);
    const Bytes image = Write(roster);
    EXPECT_EQ(zuno::LoadU16(image.data() + 0), 0);
    EXPECT_EQ(zuno::LoadU16(image.data() + 2), 0);
    // The first squad record follows the head directly: its index field names the squad.
    EXPECT_EQ(kHead % 4, 0u);
    EXPECT_EQ(zuno::LoadU16(image.data() + kHead + 8), Squad(roster, 0)->id);
    EXPECT_EQ(ReadBack(image), image);
}

TEST_F(RosterSnapshotTest, RetreatingOrDefeatedControllersAreLeftOut) {
    CBattleRoster& roster = SetUpRoster();
    const auto active = [&roster](std::int32_t i) {
        return static_cast<CUnitController*>(roster.activeControllers.items[i]);
    };
    // Two separate reasons for leaving a controller out are tried: a flag on its officer and a
    // flag on the controller itself.
    COfficer* retreating = active(1)->officer;
    retreating->state |= COfficer::kStateRetreatAfterDefeat;
    CUnitController* defeated = active(3);
    defeated->state |= CUnitController::kStateDefeated;
    std::vector<std::uint32_t> kept;
    for (std::int32_t i = 0; i < roster.activeControllers.count; ++i) {
        if (active(i) != defeated && active(i)->officer != retreating)
            kept.push_back(static_cast<std::uint32_t>(active(i)->index));
    }
    ASSERT_FALSE(kept.empty());
    const Bytes image = Write(roster);
    // The first word still counts the four active controllers, while the second counts the entries
    // really written. The reader goes by the second, as the active count after the read shows.
    EXPECT_EQ(zuno::LoadU16(image.data() + 0), 4);
    ASSERT_EQ(zuno::LoadU16(image.data() + 2), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(zuno::LoadU32(image.data() + kHead + kControllerEntry * i), kept[i]);
    // The first member slots of the two squads left out say 999.
    const std::uint32_t squads = Align4(kHead + kControllerEntry * static_cast<std::uint32_t>(kept.size()));
    // The fixed step of 226 bytes holds only while the squads before these have no followers. The
    // member slots start at byte 208 of a record.
    for (const CUnitController* out : {active(1), defeated})
        EXPECT_EQ(zuno::LoadU16(image.data() + squads + 226 * out->squad->ownIndex + 208), 999);
    // Kept as a number, because the pointers belong to the roster that was written and not to the
    // one read next.
    const auto defeatedSquad = static_cast<std::int32_t>(defeated->squad->ownIndex);

    CBattleRoster& read = FreshRoster();
    ASSERT_NE(read.ReadSnapshot(image.data(), image.data() + image.size()), nullptr);
    EXPECT_EQ(read.activeControllers.count, static_cast<std::int32_t>(kept.size()));
    EXPECT_EQ(Squad(read, defeatedSquad)->members[0], nullptr);
}

TEST_F(RosterSnapshotTest, AGateWithoutAnAreaAndASpecialGaugeReadBackAsNone) {
    CBattleRoster& roster = SetUpRoster();
    ASSERT_GT(roster.gateTable.count, 0);
    static_cast<CAreaGate*>(roster.gateTable.items[0])->area = nullptr;
    COfficer& officer = *Officer(roster, 0);
    officer.gaugeFlags |= COfficer::kGaugeSpecialPlayer0;
    officer.gaugeLevel = 5;
    const Bytes image = Write(roster);
    // Checked after the write, so a change made to the officer itself while preparing the image
    // would show.
    EXPECT_EQ(officer.gaugeLevel, 5) << "the officer in memory keeps its gauge";

    CBattleRoster& read = FreshRoster();
    ASSERT_NE(read.ReadSnapshot(image.data(), image.data() + image.size()), nullptr);
    EXPECT_EQ(static_cast<CAreaGate*>(read.gateTable.items[0])->area, nullptr);
    EXPECT_EQ(Officer(read, 0)->gaugeFlags & COfficer::kGaugeSpecialPlayer0, 0u);
    EXPECT_EQ(Officer(read, 0)->gaugeLevel, 2) << "no battle: the officer is not the player's focus";
}

// Each damaged block is refused and leaves the roster as Create left it.
TEST_F(RosterSnapshotTest, DamagedBlocksAreRefusedWithTheRosterUnchanged) {
    const Bytes good = Write(SetUpRoster());
    const std::uint32_t areas = AreaPartStart(good);
    // The image of a roster with nothing in it, used below as the measure of "unchanged".
    const Bytes empty = Write(FreshRoster());
    ReleaseBattleRoster();
    ASSERT_GT(good[9], 0);
    // The gate cases below overwrite fields of the first gate record, so there has to be one.
    ASSERT_GT(good[10], 0);

    // Stores the low byte first: 401 is 0x0191 and becomes 0x91, 0x01.
    const auto setU16 = [](Bytes& b, std::uint32_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const auto setU32 = [](Bytes& b, std::uint32_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // Gate records follow the sites, which follow the areas after padding to four bytes.
    const std::uint32_t gates =
        Align4(Align4(areas + good[8] * CBattleArea::kSnapshotSize) + good[9] * CAreaSite::kSnapshotSize);
    struct SCase {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // Each case breaks one rule of a good image. An index equal to its count is the first one out
    // of range: with one gate, index 1 is refused. The repeated controller copies the first
    // entry's pool index over the second, so at least two entries are needed. 0x7FFF followers
    // would stretch one squad record by 65,534 bytes.
    const std::vector<SCase> cases = {
        {"shorter than the head", [](Bytes& b) { b.resize(100); }},
        {"the head alone", [](Bytes& b) { b.resize(kHead); }},
        {"one byte short", [](Bytes& b) { b.pop_back(); }},
        {"401 active controllers", [&](Bytes& b) { setU16(b, 0, 401); }},
        {"401 controller entries", [&](Bytes& b) { setU16(b, 2, 401); }},
        {"801 squads", [&](Bytes& b) { setU16(b, 4, 801); }},
        {"301 officers", [&](Bytes& b) { setU16(b, 6, 301); }},
        {"26 areas", [](Bytes& b) { b[8] = 26; }},
        {"19 hand-over records", [](Bytes& b) { b[11] = 19; }},
        {"3 players", [](Bytes& b) { b[16] = 3; }},
        {"more followers than squads",
         [&](Bytes& b) { setU16(b, Align4(kHead + zuno::LoadU16(b.data() + 2) * kControllerEntry) + 224, 0x7FFF); }},
        {"pool index 400", [&](Bytes& b) { setU16(b, kHead, 400); }},
        {"a controller taken twice",
         [](Bytes& b) { std::memcpy(b.data() + kHead + kControllerEntry, b.data() + kHead, 4); }},
        {"a site beyond the sites", [&](Bytes& b) { b[areas + 144] = b[9]; }},
        {"a gate beyond the gates", [&](Bytes& b) { b[areas + 152] = b[10]; }},
        {"an area owner of 4", [&](Bytes& b) { setU32(b, areas + 24, 4); }},
        {"an area owner of -1", [&](Bytes& b) { setU32(b, areas + 24, 0xFFFFFFFF); }},
        {"a gate team of 4", [&](Bytes& b) { setU32(b, gates + 16, 4); }},
        {"a gate pending team of 5", [&](Bytes& b) { setU32(b, gates + 20, 5); }},
    };
    for (const SCase& c : cases) {
        Bytes damaged = good;
        c.damage(damaged);
        CBattleRoster& roster = FreshRoster();
        EXPECT_EQ(roster.ReadSnapshot(damaged.data(), damaged.data() + damaged.size()), nullptr) << c.name;
        EXPECT_EQ(roster.activeControllers.count, 0) << c.name;
        ASSERT_EQ(roster.controllerPool.count, 400) << c.name;
        // Position i must hold controller i, so controllers put back in another order would be
        // noticed, not just missing ones.
        for (std::int32_t i = 0; i < 400; ++i)
            EXPECT_EQ(static_cast<CUnitController*>(roster.controllerPool.items[i])->index, i) << c.name;
        EXPECT_EQ(Write(roster), empty) << c.name;
    }
}

// Whichever allocation of the rebuild is refused, the read is refused and the roster is as Create left it,
// with nothing kept of what the read made; a later read of the same block succeeds.
TEST_F(RosterSnapshotTest, ARefusedAllocationLeavesTheRosterAsCreated) {
    const Bytes good = Write(SetUpRoster());
    CFailingAllocator heap(32 << 20);
    CBattleRoster::Create(&heap);
    CBattleRoster& roster = *GetBattleRoster();
    const Bytes empty = Write(roster);
    // Measured after Create, so the roster's own memory is part of the baseline and anything above
    // it was left behind by a refused read.
    const std::int32_t inUse = heap.BytesInUse();
    std::int32_t refused = 0;
    // Refuses the first request, then the second, and so on until a read succeeds. If a read needs
    // n requests and none can be spared, the loop ends at k = n + 1 with n refusals.
    for (std::int32_t k = 1;; ++k) {
        heap.FailRequest(k);
        if (roster.ReadSnapshot(good.data(), good.data() + good.size()) != nullptr) break;
        ++refused;
        ASSERT_EQ(roster.controllerPool.count, 400) << k;
        ASSERT_EQ(heap.BytesInUse(), inUse) << k;
        ASSERT_EQ(Write(roster), empty) << k;
    }
    // The loop ended on a successful read, so the squad table is filled by now and its count is a
    // meaningful lower bound.
    EXPECT_GT(refused, roster.squadTable.count) << "every object made before the players can be refused";
    heap.FailRequest(0);
    ReleaseBattleRoster();
    CBattleRoster::Create(&heap);
    ASSERT_NE(GetBattleRoster()->ReadSnapshot(good.data(), good.data() + good.size()), nullptr);
    // The good image came from a roster in a different allocator, so equality also shows that no
    // memory addresses get into the image.
    EXPECT_EQ(Write(*GetBattleRoster()), good);
    // The roster lives in the local heap, which is destroyed before TearDown runs, so it has to be
    // released here.
    ReleaseBattleRoster();
}

TEST_F(RosterSnapshotTest, AWriteThatDoesNotFitAnswersNull) {
    CBattleRoster& roster = SetUpRoster();
    const Bytes image = Write(roster);
    // One byte less than the image needs is the largest buffer that must be refused.
    Bytes small(image.size() - 1);
    EXPECT_EQ(roster.WriteSnapshot(small.data(), small.data() + small.size()), nullptr);
}

}  // namespace
