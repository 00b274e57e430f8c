/*
 * Checks how a character kind's files become the tables of a slot, by building small archives in
 * memory, loading them and reading the results back as raw words at fixed offsets. Test bodies
 * fill the archive map and the table writers first, because LoadKind writes the archives to disk
 * and snapshots the tables at the moment it is called. The loader then fills the shared slot and
 * the resource flag bytes, which the accessors and the flag loops read until Unload. The file read
 * manager outlives a load, so a test that rewrites its archives releases the manager before
 * loading again. Pool byte counts back at zero show that unloading and failed loads give back
 * their memory.
 */
#include "game/data/character_action_loader.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "math/byte_reader.h"
#include "engine/core/memory_allocator.h"
#include "game/data/resource_pools.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/character_action_writer.h"
#include "tools/content/game_database_writer.h"

namespace {

using content::SCharacterActionContent;

// Marks an absent group, id, row or end time in the 16-bit fields. Zero cannot serve for this,
// since row 0, action 0 and group 0 are real entries.
constexpr std::uint16_t kNone = 0xFFFF;

// A kind's files with n actions whose effect groups are empty.
SCharacterActionContent Kind(std::uint32_t actions, std::uint32_t hits, std::uint32_t timed,
                             std::uint32_t sounds = 0, std::uint32_t effects = 0) {
    // The files are built with the given record counts; a test then overwrites just the fields it
    // is about.
    SCharacterActionContent files(actions, hits, timed, sounds, effects);
    for (std::uint32_t a = 0; a < actions; ++a) {
        // Group 0 is a usable row of the effect group table and a usable attach group, so an
        // action that is to have neither must say 0xFFFF in all three fields.
        files.actions.SetU16(a, SActionRecordLayout::kEffectGroup, kNone);
        files.actions.SetU16(a, SActionRecordLayout::kAttachGroup1000, kNone);
        files.actions.SetU16(a, SActionRecordLayout::kAttachGroup4000, kNone);
    }
    return files;
}

// Holds everything one load reads and writes: the archive map, the five database tables, the slot
// and the flag bytes. The loader gets pointers into these members, so they have to live as long as
// the loaded slot is in use.
class CharacterActionLoaderTest : public CArchiveFixture {
public:
    // Row counts and row sizes in bytes. The counts are the limits that the failure cases step
    // over: kinds 0 to 116, remap rows 0 to 7, effect groups 0 to 3, effect rows and effects 0 to
    // 7.
    CharacterActionLoaderTest()
        : CArchiveFixture("cal_"),
          kinds(117, 144),
          remaps(8, 256),
          effectGroups(4, 256),
          effectRows(8, 208),
          effects(8, 64) {}

    // Puts the tables into a neutral state in which nothing is linked, remapped or followed, so
    // that whatever a test sees comes from the fields it sets itself.
    void SetUp() override {
        CArchiveFixture::SetUp();
        // The eight words at 88 to 102 name linked kinds. The tests below use 88 and 92 for linked
        // hit files and 96 for a linked timed file.
        for (std::uint32_t row = 0; row < 117; ++row) {
            for (std::uint32_t i = 0; i < 8; ++i) kinds.SetU16(row, 88 + 2 * i, kNone);
        }
        // In an effect row, 168 leads to the next row and 180 and 182 name effects, so all three
        // start as absent. A remap row starts with 0xFFFF in the place of its first id, which
        // leaves it without pairs.
        for (std::uint32_t row = 0; row < 8; ++row) {
            remaps.SetU16(row, 0, kNone);
            effectRows.SetU16(row, 168, kNone);
            effectRows.SetU16(row, 180, kNone);
            effectRows.SetU16(row, 182, kNone);
            // Effect r names resources 10 + 2r and 11 + 2r. Effect 1 gives 12 and 13, effect 7
            // gives 24 and 25, so a set flag byte tells which effect it came from, and the highest
            // number stays below the 64 flag bytes.
            effects.SetU16(row, 0, static_cast<std::uint16_t>(10 + 2 * row));
            effects.SetU16(row, 2, static_cast<std::uint16_t>(11 + 2 * row));
        }
        // A group row is 16 entries of 16 bytes with the effect row number at byte 14 of the
        // entry; the last one sits at 14 + 16 * 15 = 254, the final word of the 256-byte row.
        for (std::uint32_t row = 0; row < 4; ++row) {
            for (std::uint32_t e = 0; e < 16; ++e) effectGroups.SetU16(row, 14 + 16 * e, kNone);
        }
    }

    // The sound rig is stopped before the archive fixture is taken down, and this runs for tests
    // that did not start it as well.
    void TearDown() override {
        sound.Stop();
        CArchiveFixture::TearDown();
    }

    // Writes the archives and loads the kind into the slot.
    int LoadKind(std::int32_t kind, std::uint32_t flags = 0) {
        // Expectations are used here because a fatal gtest assertion returns void and cannot stand
        // in a function that returns int. A failed write is therefore reported, and the load still
        // goes ahead.
        EXPECT_TRUE(content::WriteArchives(kArchiveFolder, archives));
        // A second load in the same test reuses the manager that is already there. Tests that
        // change the archives between loads call ReleaseFileReadManager, which makes this branch
        // create a new one.
        if (GetFileReadManager() == nullptr) {
            EXPECT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        }
        // The images are kept in a member because the sources hold bare pointers into them. The
        // next LoadKind replaces them, and the effect test reads images 2 to 4 again after its
        // load.
        images = {kinds.Image(), remaps.Image(), effectGroups.Image(), effectRows.Image(), effects.Image()};
        SCharacterActionSources sources;
        sources.kindTable = images[0].data();
        sources.kindTableSize = static_cast<std::uint32_t>(images[0].size());
        sources.remapTable = images[1].data();
        sources.remapTableSize = static_cast<std::uint32_t>(images[1].size());
        sources.effectGroupTable = images[2].data();
        sources.effectGroupTableSize = static_cast<std::uint32_t>(images[2].size());
        sources.effectRowTable = images[3].data();
        sources.effectRowTableSize = static_cast<std::uint32_t>(images[3].size());
        effectTable.data = images[4].data();
        effectTable.dataSize = static_cast<std::uint32_t>(images[4].size());
        sources.effects = &effectTable;
        sources.resourceFlags = &resourceFlags;
        // The result is 1 for a loaded kind and 0 for a refused one. The tables come from pool 8,
        // which Unload must be given again.
        return LoadCharacterActionData(kind, &slot, flags, GetPool(8), sources);
    }

    void Unload() { UnloadCharacterActionData(&slot, GetPool(8)); }

    // Kinds 9 and 7 with two actions and one record in every file.
    void AddKinds9And7() {
        for (const std::uint32_t kind : {9u, 7u}) {
            SCharacterActionContent files = Kind(2, 1, 1, 1, 1);
            // Hit 0 belongs to group 1, which is action 1, so the group lies within the two
            // actions until a case spoils it.
            files.hits.SetU16(0, 2, 1);
            // One link word for each of the two actions.
            files.links = {1, 2};
            content::AddCharacterActionFiles(archives, kind, files);
        }
    }
    // Overwrites a word in a file that has already been added, before LoadKind writes it out. The
    // file must be in the map and hold at least four bytes from the offset on, as the copy checks
    // neither; an unknown number would create an empty entry.
    void SpoilU32(std::uint32_t file, std::size_t at, std::uint32_t value) {
        std::memcpy(archives[file].bytes.data() + at, &value, sizeof(value));
    }
    void SpoilU16(std::uint32_t file, std::size_t at, std::uint16_t value) {
        std::memcpy(archives[file].bytes.data() + at, &value, sizeof(value));
    }

    // Loaded action, hit and timed tables keep a 16-byte head before their records, so action 1
    // starts at 16 + 272 = 288. The address is worked out from the slot on each call and holds
    // until the slot is unloaded.
    std::uint8_t* Action(std::uint32_t i) const { return slot.actionTable + 16 + 272 * i; }
    std::uint8_t* Hit(std::uint32_t i) const { return slot.hitTable + 16 + 80 * i; }
    std::uint8_t* Timed(std::uint32_t i) const { return slot.timedTable + 16 + 48 * i; }
    // Sound events have no head: event 4 starts at byte 32. The offsets stored in the actions
    // count from the start of this table.
    std::uint8_t* Event(std::uint32_t i) const { return slot.soundEventTable + 8 * i; }
    // The count is the first word of the table's head. It can exceed the file's own count, since
    // linked files are merged in and attaching hits are copied.
    std::uint32_t HitCount() const { return zuno::LoadU32(slot.hitTable); }

    // Keyed by file number; for kinds up to 116 most tests reach a file as a base plus the kind,
    // such as 34 + 9 for the actions of kind 9.
    content::ArchiveContent archives;
    content::CDatabaseFileWriter kinds;
    content::CDatabaseFileWriter remaps;
    content::CDatabaseFileWriter effectGroups;
    content::CDatabaseFileWriter effectRows;
    content::CDatabaseFileWriter effects;
    std::vector<std::vector<std::uint8_t>> images;
    CEffectTable effectTable;
    // One byte for each resource number; a byte other than zero means that an effect of the kind
    // needs that resource.
    std::uint8_t flagBytes[64] = {};
    CEffectLoadMask resourceFlags{flagBytes, nullptr, sizeof(flagBytes), 0};
    SCharacterSlot slot = {};
    // The sound device whose player answers the loader's loop questions.
    pavo_test::CSePlayerRig sound;
};

// Kind 116 numbers its actions from 1000 and kind 4 from 0. File times count sixtieths of a second
// and load as seconds.
TEST_F(CharacterActionLoaderTest, ActionsAreNumberedAndTheirTimesConverted) {
    SCharacterActionContent shared = Kind(3, 0, 0);
    // Offset 20 holds a length in the file and an end once loaded: (30 + 90) / 60 = 2.0.
    shared.actions.SetF32(1, 16, 30.0f);
    shared.actions.SetF32(1, 20, 90.0f);
    // 1200 loads as -1, while the 30 in action 2's same field is an ordinary time and becomes 0.5.
    shared.actions.SetF32(1, 24, 1200.0f);
    shared.actions.SetF32(2, 24, 30.0f);
    // Degrees per frame become radians per second: 3 * pi / 180 * 60, which is pi.
    shared.actions.SetF32(1, 184, 3.0f);
    shared.actions.SetF32(1, 204, 120.0f);
    content::AddCharacterActionFiles(archives, 116, shared);
    content::AddCharacterActionFiles(archives, 4, Kind(2, 0, 0));

    ASSERT_EQ(LoadKind(116), 1);
    EXPECT_EQ(zuno::LoadU16(Action(0) + 224), 1000);
    EXPECT_EQ(zuno::LoadU16(Action(2) + 224), 1002);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Action(1) + 16), 0.5f);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Action(1) + 20), 2.0f);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Action(1) + 24), -1.0f);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Action(2) + 24), 0.5f);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Action(1) + 184), 3.0f * std::numbers::pi_v<float> / 180.0f * 60.0f);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Action(1) + 204), 2.0f);
    // A loaded slot points to itself, and the failure test expects null here after a refused load.
    EXPECT_EQ(slot.self, &slot);
    EXPECT_EQ(slot.loadedFlag, 1);
    Unload();

    ASSERT_EQ(LoadKind(4), 1);
    EXPECT_EQ(zuno::LoadU16(Action(0) + 224), 0);
    EXPECT_EQ(zuno::LoadU16(Action(1) + 224), 1);
    Unload();
    EXPECT_EQ(GetPool(8)->BytesInUse(), 0);
    EXPECT_EQ(GetPool(6)->BytesInUse(), 0);
}

// The lists and phase tables after the records load with the actions, each record's offsets leading to its
// own; a list that leaves the file fails the load.
TEST_F(CharacterActionLoaderTest, ActionListsLoadAndAListLeavingTheFileFailsIt) {
    // A function rather than a single setup, because each spoiled case needs the files fresh.
    const auto add = [this] {
        SCharacterActionContent files = Kind(2, 0, 0);
        content::STransitionSpec first;
        first.target = 1;
        first.conditionals.resize(1);
        first.conditionals[0].actionId = 7;
        content::STransitionSpec second;
        second.target = 0;
        files.actionLinks[0].transitions = {first, second};
        files.actionLinks[1].phases = {{0.5f, 3, 4}};
        content::AddCharacterActionFiles(archives, 9, files);
    };
    add();
    ASSERT_EQ(LoadKind(9), 1);
    // The offsets are relative to the entry that holds them: the first transition counts from the
    // action record, a next from its transition, a conditional list from the transition that owns
    // it. Zero ends a list.
    const std::uint8_t* transition = Action(0) + zuno::LoadU32(Action(0) + SActionRecordLayout::kTransitions);
    EXPECT_EQ(zuno::LoadU16(transition + STransitionLayout::kTarget), 1);
    const std::uint8_t* conditional = transition + zuno::LoadU32(transition + STransitionLayout::kConditionals);
    EXPECT_EQ(zuno::LoadU16(conditional + SConditionalActionLayout::kActionId), 7);
    EXPECT_EQ(zuno::LoadU32(conditional + SConditionalActionLayout::kNext), 0u);
    transition += zuno::LoadU32(transition + STransitionLayout::kNext);
    EXPECT_EQ(zuno::LoadU16(transition + STransitionLayout::kTarget), 0);
    EXPECT_EQ(zuno::LoadU32(transition + STransitionLayout::kNext), 0u);
    // The phase table also counts from its own action record. Action 1 has phases and no
    // transitions, so its transition offset stays 0.
    const std::uint8_t* phases = Action(1) + zuno::LoadU32(Action(1) + SActionRecordLayout::kPhaseTable);
    EXPECT_FLOAT_EQ(zuno::LoadF32(phases + SActionPhaseLayout::kStart), 0.5f);
    EXPECT_EQ(zuno::LoadU32(Action(1) + SActionRecordLayout::kTransitions), 0u);
    Unload();

    const std::uint32_t file = 34 + 9;
    const std::size_t record0 = 16;
    const std::size_t record1 = 16 + 272;
    // The lists begin after both records, at 16 + 544 = 560.
    const std::size_t lists = 16 + 2 * 272;
    // An offset of 272 from record 0 lands on record 1 at 288. That is inside the file but before
    // the lists, so a check against the file size alone would let it through. The last two cases
    // count on a transition standing 64 bytes into the lists, so a change in the writer's list
    // order moves them.
    const struct {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } spoils[] = {
        {"a transition list among the records", record0 + SActionRecordLayout::kTransitions, 272},
        {"a conditional list past the file", record0 + SActionRecordLayout::kConditionals, 100000},
        {"a phase table past the file", record1 + SActionRecordLayout::kPhaseTable, 100000},
        {"a transition's next past the file", lists + 64 + STransitionLayout::kNext, 100000},
        {"a transition's conditional list past the file", lists + 64 + STransitionLayout::kConditionals, 100000},
    };
    for (const auto& spoil : spoils) {
        archives.clear();
        add();
        SpoilU32(file, spoil.at, spoil.value);
        EXPECT_EQ(LoadKind(9), 0) << spoil.what;
        // A refused load leaves no action table behind, which is why this loop has no Unload.
        EXPECT_EQ(slot.actionTable, nullptr) << spoil.what;
        EXPECT_EQ(GetPool(8)->BytesInUse(), 0) << spoil.what;
        // Makes the next LoadKind open the newly written archives with a new manager.
        ReleaseFileReadManager();
    }
}

// The sample character's actions load with their lists: idle leads to the attack, the walk and the run,
// the attack's window to the special pair, the fall and the launch to their landing; the reactions and the
// landing move by their move types.
TEST_F(CharacterActionLoaderTest, TheSampleCharactersActionsLoadWithTheirTransitions) {
    using Sample = content::SSampleActions;
    content::AddSampleCharacterActions(archives);
    ASSERT_EQ(LoadKind(Sample::kKind), 1);
    EXPECT_EQ(zuno::LoadU32(slot.actionTable), Sample::kCount);
    // Collects the target ids of an action in list order by adding up relative offsets: the first
    // step counts from the action record, later ones from the transition reached before. The
    // comparisons below therefore check order as well as content.
    const auto targets = [this](std::uint32_t action) {
        std::vector<std::uint16_t> found;
        const std::uint8_t* entry = Action(action);
        for (std::uint32_t next = zuno::LoadU32(entry + SActionRecordLayout::kTransitions); next != 0;
             next = zuno::LoadU32(entry + STransitionLayout::kNext)) {
            entry += next;
            found.push_back(zuno::LoadU16(entry + STransitionLayout::kTarget));
        }
        return found;
    };
    EXPECT_EQ(targets(Sample::kIdle),
              (std::vector<std::uint16_t>{Sample::kAttack, Sample::kWalk, Sample::kRun, Sample::kSupportCall}));
    EXPECT_EQ(targets(Sample::kWalk), (std::vector<std::uint16_t>{Sample::kAttack, Sample::kRun, Sample::kIdle}));
    EXPECT_EQ(targets(Sample::kAttack), (std::vector<std::uint16_t>{Sample::kSpecial}));
    EXPECT_EQ(targets(Sample::kFall), (std::vector<std::uint16_t>{Sample::kLanding}));
    EXPECT_TRUE(targets(Sample::kLanding).empty());
    EXPECT_EQ(targets(Sample::kLaunch), (std::vector<std::uint16_t>{Sample::kLanding}));
    const auto moveType = [this](std::uint32_t action) {
        return zuno::LoadU16(Action(action) + SActionRecordLayout::kMoveType);
    };
    EXPECT_EQ(moveType(Sample::kKnockback), Sample::kKnockbackMoveType);
    EXPECT_EQ(moveType(Sample::kLaunch), Sample::kLaunchMoveType);
    EXPECT_EQ(moveType(Sample::kLanding), Sample::kLandingMoveType);
    EXPECT_EQ(zuno::LoadU16(Action(Sample::kSupportCall) + SActionRecordLayout::kEffectGroup),
              content::SSampleAttackEvents::kSupportCallList);
    EXPECT_NE(zuno::LoadU32(Action(Sample::kLaunch) + SActionRecordLayout::kAttributeWords) &
                  SActionRecordLayout::kAttrAirborne,
              0u);
    EXPECT_GT(zuno::LoadF32(Action(Sample::kLaunch) + SActionRecordLayout::kGravity), 0.0f);
    // The attack has a single transition, so its first entry is the one to the special action.
    const std::uint8_t* special = Action(Sample::kAttack) + zuno::LoadU32(Action(Sample::kAttack) + SActionRecordLayout::kTransitions);
    EXPECT_FLOAT_EQ(zuno::LoadF32(special + STransitionLayout::kWindowStart), Sample::kAttackWindowStart);
    // The conditional list hangs on that transition and offers the strong variant in place of its
    // plain target.
    const std::uint8_t* strong = special + zuno::LoadU32(special + STransitionLayout::kConditionals);
    EXPECT_EQ(zuno::LoadU16(strong + SConditionalActionLayout::kActionId), Sample::kSpecialStrong);
    EXPECT_EQ(zuno::LoadU16(Action(Sample::kSpecialStrong) + SActionRecordLayout::kMoveType), 92);
    // The attack alone has a timed effect: its one record of the list.
    ASSERT_NE(slot.actionEffects, nullptr);
    EXPECT_EQ(slot.actionEffects->recordCount, 1);
    EXPECT_EQ(zuno::LoadU16(Action(Sample::kAttack) + SActionRecordLayout::kEffectEventCount), 1);
    EXPECT_EQ(zuno::LoadU16(Action(Sample::kIdle) + SActionRecordLayout::kEffectEventCount), 0);
    EXPECT_EQ(zuno::LoadU16(Action(Sample::kSpecial) + SActionRecordLayout::kEffectEventCount), 0);
    Unload();
}

// The word at 214 is matched by hits with flag 0x1000 and the word at 216 by hits with 0x4000. Hit
// 0 matches actions 0, 1 and 3, hit 1 matches action 2, and hits 2 and 3 are kept once each: 3 + 1
// + 1 + 1 = 6.
TEST_F(CharacterActionLoaderTest, AttachingHitsAreCopiedOncePerMatchingAction) {
    SCharacterActionContent files = Kind(4, 4, 0);
    for (const std::uint32_t a : {0u, 1u, 3u}) files.actions.SetU16(a, 214, 9);
    files.actions.SetU16(2, 216, 9);
    files.hits.SetU16(0, 2, 9);
    files.hits.SetU32(0, 28, 0x1000);
    files.hits.SetU16(1, 2, 9);
    files.hits.SetU32(1, 28, 0x4000);
    // No action carries attach group 50. The hit stays in the table with group 0xFFFF and loses
    // just the attach flag, so 0x1003 becomes 0x0003.
    files.hits.SetU16(2, 2, 50);
    files.hits.SetU32(2, 28, 0x1003);
    files.hits.SetU16(3, 2, 1);
    content::AddCharacterActionFiles(archives, 3, files);

    ASSERT_EQ(LoadKind(3), 1);
    ASSERT_EQ(HitCount(), 6u);
    // Copies share the sequence number of the hit they were made from; the group is what tells
    // them apart.
    const struct {
        std::uint16_t group;
        std::uint16_t sequence;
        std::uint32_t flags;
    } expected[] = {{0, 0, 0x1000}, {1, 0, 0x1000},     {3, 0, 0x1000},
                    {2, 1, 0x4000}, {kNone, 2, 0x0003}, {1, 3, 0}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(zuno::LoadU16(Hit(i) + 2), expected[i].group) << i;
        EXPECT_EQ(zuno::LoadU16(Hit(i) + 58), expected[i].sequence) << i;
        EXPECT_EQ(zuno::LoadU32(Hit(i) + 28), expected[i].flags) << i;
        EXPECT_EQ(zuno::LoadU16(Hit(i) + 60), 0) << i;
    }
    // Action 1's group: the copy attached to it and the plain hit of group 1.
    EXPECT_EQ(zuno::LoadU16(Action(1) + SActionRecordLayout::kGroupHitCount), 2);
    // The action points to the last hit of its group, hit 5 at 16 + 400 = 416. Offset 64 of that
    // hit leads back to the previous one, hit 1 at 96, and offset 62 repeats its index.
    EXPECT_EQ(zuno::LoadU32(Action(1) + SActionRecordLayout::kGroupHit), 16u + 80 * 5);
    EXPECT_EQ(zuno::LoadU32(Hit(5) + 64), 16u + 80 * 1);
    EXPECT_EQ(zuno::LoadU16(Hit(5) + 62), 1);
    EXPECT_EQ(zuno::LoadU16(Action(3) + SActionRecordLayout::kGroupHitCount), 1);
    Unload();
}

// Its 0x1000 group finds no action, so the hit loses that flag, takes group 0xFFFF and counts once: the
// 0xFFFF 0x4000 groups of every action do not make it attach there.
TEST_F(CharacterActionLoaderTest, AHitWithBothAttachFlagsIsCopiedAsCounted) {
    SCharacterActionContent files = Kind(3, 2, 0);
    files.hits.SetU16(0, 2, 7);
    // Both attach flags at once, 0x1000 and 0x4000.
    files.hits.SetU32(0, 28, 0x5000);
    files.hits.SetU16(1, 2, 1);
    content::AddCharacterActionFiles(archives, 3, files);

    ASSERT_EQ(LoadKind(3), 1);
    // Matching the replaced group 0xFFFF against the 0x4000 groups would hit all three actions and
    // write 3 + 1 = 4 records where two were counted.
    ASSERT_EQ(HitCount(), 2u);
    EXPECT_EQ(zuno::LoadU16(Hit(0) + 2), kNone);
    EXPECT_EQ(zuno::LoadU32(Hit(0) + 28), 0x4000u);
    EXPECT_EQ(zuno::LoadU16(Hit(1) + 2), 1);
    Unload();
    EXPECT_EQ(GetPool(6)->BytesInUse(), 0);
}

// The word at 16 switches the linked files on, and the remap row is the one with the kind's own
// number.
TEST_F(CharacterActionLoaderTest, LinkedKindsMergeFirstWithTheirBasesAndRemappedIds) {
    kinds.SetU32(5, 16, 1);
    kinds.SetU16(5, 88, 20);
    kinds.SetU16(5, 92, 21);
    kinds.SetU16(5, 96, 30);
    // Remap row 5 holds one pair, 100 to 200, and the 0xFFFF after it closes the list.
    remaps.SetU16(5, 0, 100);
    remaps.SetU16(5, 2, 200);
    remaps.SetU16(5, 4, kNone);
    SCharacterActionContent own = Kind(1, 2, 1);
    // The kind's own records use id 100 too, which shows that remapping touches linked records and
    // leaves own ones alone.
    own.hits.SetU16(0, 0, 100);
    own.timed.SetU16(0, 2, 100);
    content::AddCharacterActionFiles(archives, 5, own);
    content::CDatabaseFileWriter linkedHits(1, 80);
    linkedHits.SetU16(0, 0, 100);
    content::CDatabaseFileWriter otherHits(2, 80);
    // Id 101 has no pair in the remap row and passes through unchanged.
    otherHits.SetU16(1, 0, 101);
    content::CDatabaseFileWriter linkedTimed(2, 48);
    linkedTimed.SetU16(1, 2, 100);
    archives[GetLinkedHitFileId(20)] = {linkedHits.Image(), false};
    archives[GetLinkedHitFileId(21)] = {otherHits.Image(), false};
    archives[GetLinkedTimedFileId(30)] = {linkedTimed.Image(), false};

    ASSERT_EQ(LoadKind(5), 1);
    ASSERT_EQ(HitCount(), 5u);
    // Sequence numbers step by 1000 from file to file: linked kind 20 starts at 0, linked kind 21
    // at 1000 and the own file at 2000. The last word is 1 for records from a linked file.
    const struct {
        std::uint16_t id;
        std::uint16_t sequence;
        std::uint16_t linked;
    } hits[] = {{200, 0, 1}, {0, 1000, 1}, {101, 1001, 1}, {100, 2000, 0}, {0, 2001, 0}};
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(zuno::LoadU16(Hit(i)), hits[i].id) << i;
        EXPECT_EQ(zuno::LoadU16(Hit(i) + 58), hits[i].sequence) << i;
        EXPECT_EQ(zuno::LoadU16(Hit(i) + 60), hits[i].linked) << i;
    }
    ASSERT_EQ(zuno::LoadU32(slot.timedTable), 3u);
    // Timed records carry their id at 2 and their sequence at 26. The second linked record has 1;
    // the own record starts at 1000, since a single linked file comes before it.
    EXPECT_EQ(zuno::LoadU16(Timed(1) + 2), 200);
    EXPECT_EQ(zuno::LoadU16(Timed(1) + 26), 1);
    EXPECT_EQ(zuno::LoadU16(Timed(2) + 2), 100);
    EXPECT_EQ(zuno::LoadU16(Timed(2) + 26), 1000);
    Unload();
}

TEST_F(CharacterActionLoaderTest, AKindWithoutLinksMergesOnlyItsOwnTables) {
    // Linked kinds are named but the flag is clear: their files are never read.
    kinds.SetU16(6, 88, 20);
    kinds.SetU16(6, 96, 30);
    // The archives hold no files for kinds 20 and 30. A missing linked file fails a load, so the
    // success below proves they were left alone, and the own sequence starts at 0.
    content::AddCharacterActionFiles(archives, 6, Kind(1, 3, 2));
    ASSERT_EQ(LoadKind(6), 1);
    ASSERT_EQ(HitCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(zuno::LoadU16(Hit(i) + 58), i);
    EXPECT_EQ(zuno::LoadU16(Timed(1) + 26), 1);
    Unload();
}

// Sound files run from 394 and link files from 511, with room for 117 kinds. For kind 120, 394 +
// 120 = 514 would be the link file of kind 3, so both numbers fall back to those of kind 0.
TEST_F(CharacterActionLoaderTest, KindsAbove116ReadTheSoundAndLinkFilesTheyShareWithKind0) {
    constexpr std::int32_t kKind = 120;
    SCharacterActionContent files = Kind(2, 0, 0, 1);
    files.sounds.SetU16(0, 0, 1);
    files.sounds.SetU16(0, 2, 1200);
    files.sounds.SetU16(0, 4, 9);
    files.sounds.SetU16(0, 8, kNone);
    files.links = {4, 5};
    content::AddCharacterActionFiles(archives, kKind, files);
    // The writer has to follow the same rule as the loader, so its file numbers are checked before
    // the load.
    EXPECT_EQ(archives.count(394), 1u);
    EXPECT_EQ(archives.count(511), 1u);
    EXPECT_EQ(archives.count(394 + kKind), 0u);
    EXPECT_EQ(archives.count(511 + kKind), 0u);

    ASSERT_EQ(LoadKind(kKind), 1);
    EXPECT_EQ(zuno::LoadU16(Action(0) + SActionRecordLayout::kLinkValue), 4);
    EXPECT_EQ(zuno::LoadU16(Action(1) + SActionRecordLayout::kLinkValue), 5);
    EXPECT_EQ(zuno::LoadU16(Action(0) + SActionRecordLayout::kEventCount), 0);
    EXPECT_EQ(zuno::LoadU16(Action(1) + SActionRecordLayout::kEventCount), 1);
    // The loaded event begins with the entry's word at 4, followed by the cue.
    EXPECT_EQ(zuno::LoadU16(Event(0)), 9);
    EXPECT_EQ(zuno::LoadU16(Event(0) + 2), 1200);
    Unload();
}

// Links between records are table offsets. Zero can mean that there is none, because the first
// record starts at 16.
TEST_F(CharacterActionLoaderTest, RecordsLinkToThePreviousOfTheirKeyAndHitsTakePairsAndTimes) {
    SCharacterActionContent files = Kind(2, 3, 4);
    files.actions.SetF32(1, 96, 120.0f);
    files.actions.SetF32(1, 100, 60.0f);
    // Timed records 0 and 2 share key 7, so record 2 links back to record 0 at offset 16, and
    // record 1 with key 8 links to nothing.
    const std::uint16_t keys[] = {7, 8, 7, kNone};
    for (std::uint32_t i = 0; i < 4; ++i) files.timed.SetU16(i, 0, keys[i]);
    files.hits.SetU16(0, 0, 7);
    files.hits.SetU16(0, 2, 1);
    // The 2 at offset 14 picks a pair of times from the action of the hit's group, here the floats
    // at 96 and 100 of action 1: 120 / 60 = 2.0 and 60 / 60 = 1.0.
    files.hits.SetU16(0, 14, 2);
    files.hits.SetF32(0, 24, 30.0f);
    files.hits.SetU16(1, 0, kNone);
    files.hits.SetU16(2, 0, 8);
    files.hits.SetU16(2, 2, 1);
    content::AddCharacterActionFiles(archives, 2, files);

    ASSERT_EQ(LoadKind(2), 1);
    EXPECT_EQ(zuno::LoadU32(Timed(0) + 32), 0u);
    EXPECT_EQ(zuno::LoadU32(Timed(2) + 32), 16u);
    EXPECT_EQ(zuno::LoadU16(Timed(2) + 30), 0);
    EXPECT_EQ(zuno::LoadU32(Timed(1) + 32), 0u);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Hit(0) + 16), 2.0f);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Hit(0) + 20), 1.0f);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Hit(0) + 24), 0.5f);
    // A hit finds the last timed record of its id: for key 7 that is record 2 at 16 + 96 = 112,
    // not record 0.
    EXPECT_EQ(zuno::LoadU32(Hit(0) + 68), 16u + 48 * 2);
    EXPECT_EQ(zuno::LoadU32(Hit(2) + 68), 16u + 48 * 1);
    // A hit id of 0xFFFF never finds the timed record of key 0xFFFF.
    EXPECT_EQ(zuno::LoadU32(Hit(1) + 68), 0u);
    // Hits 0 and 2 are both in group 1, so hit 2 links back to hit 0. Action 1's timed offset
    // equals that of hit 2, the last hit of the group.
    EXPECT_EQ(zuno::LoadU32(Hit(2) + 64), 16u);
    EXPECT_EQ(zuno::LoadU32(Action(1) + SActionRecordLayout::kGroupTimed), 16u + 48 * 1);
    Unload();
}

// Cue c of the sound entries is cue c % 128 of bank c / 128 + 1; the sound device answers whether it loops.
TEST_F(CharacterActionLoaderTest, SoundEventsCarryTheirEndTimes) {
    // The device must be running before the banks are registered and the load asks about loops.
    ASSERT_TRUE(sound.Start());
    content::SSeBankContent bank1;
    bank1.cues.resize(6);
    bank1.cues[2].flags = kSeCueLoop;
    // A loop with a duration ends by itself.
    bank1.cues[5].flags = kSeCueLoop;
    bank1.cues[5].duration = 500;
    ASSERT_EQ(sound.RegisterBank(1, bank1), 0);
    // Cue 1,000 would be cue 104 of bank 8, which loops; it is never asked about.
    content::SSeBankContent bank8;
    // 105 cues make index 104 valid, and 1000 = 7 * 128 + 104 points to bank 8. If the loader did
    // ask, the cue would count as looping and action 2 would get two records.
    bank8.cues.resize(105);
    bank8.cues[104].flags = kSeCueLoop;
    ASSERT_EQ(sound.RegisterBank(8, bank8), 0);
    SCharacterActionContent files = Kind(3, 0, 0, 7);
    // Cue 10 lies past bank 1's cues and cue 300 in bank 3, which holds no bank: neither loops.
    const struct {
        std::uint16_t key;
        std::uint16_t cue;
        std::uint16_t start;
        std::uint16_t end;
    } sounds[] = {{0, 2, 60, kNone}, {0, 2, 30, 90},    {0, 5, 6, 36},        {1, 5, 0, kNone},
                  {1, 10, 0, kNone}, {1, 300, 0, kNone}, {2, 1000, 0, kNone}};
    // The word at 4 is 10 + i, so a loaded event shows which entry it came from.
    for (std::uint32_t i = 0; i < 7; ++i) {
        files.sounds.SetU16(i, 0, sounds[i].key);
        files.sounds.SetU16(i, 2, sounds[i].cue);
        files.sounds.SetU16(i, 4, static_cast<std::uint16_t>(10 + i));
        files.sounds.SetU16(i, 6, sounds[i].start);
        files.sounds.SetU16(i, 8, sounds[i].end);
    }
    files.links = {4, 5, 6};
    content::AddCharacterActionFiles(archives, 1, files);

    ASSERT_EQ(LoadKind(1), 1);
    // Actions are taken last to first: action 2's event comes first in the table.
    EXPECT_EQ(zuno::LoadU32(Action(2) + SActionRecordLayout::kFirstEvent), 0u);
    EXPECT_EQ(zuno::LoadU16(Action(2) + SActionRecordLayout::kEventCount), 1);
    EXPECT_EQ(zuno::LoadU16(Event(0)), 16);
    // Action 1's three events are plain: none loops, none has an end.
    EXPECT_EQ(zuno::LoadU16(Action(1) + SActionRecordLayout::kEventCount), 3);
    EXPECT_EQ(zuno::LoadU16(Event(1)), 13);
    EXPECT_EQ(zuno::LoadU16(Event(2)), 14);
    EXPECT_EQ(zuno::LoadU16(Event(3)), 15);
    // One event of action 2 and three of action 1 come first, so action 0 starts at 4 * 8 = 32.
    // Its three sounds take two records each, as a sound gets an end record when it has an end
    // time or when its cue loops without one.
    EXPECT_EQ(zuno::LoadU32(Action(0) + SActionRecordLayout::kFirstEvent), 32u);
    EXPECT_EQ(zuno::LoadU16(Action(0) + SActionRecordLayout::kEventCount), 6);
    // The inverted first word tells that an end record follows; the start time is 60 / 60 = 1.0.
    EXPECT_EQ(zuno::LoadU16(Event(4)), static_cast<std::uint16_t>(~10));
    EXPECT_EQ(zuno::LoadU16(Event(4) + 2), 2);
    EXPECT_FLOAT_EQ(zuno::LoadF32(Event(4) + 4), 1.0f);
    // The end record begins with a float. A looping cue without an end time gets 16.65 seconds,
    // which is 999 / 60.
    EXPECT_FLOAT_EQ(zuno::LoadF32(Event(5)), 16.65f);
    EXPECT_EQ(zuno::LoadU16(Event(6)), static_cast<std::uint16_t>(~11));
    // The value is the length after the start, not the end itself: (90 - 30) / 60 = 1.0. The next
    // pair gives (36 - 6) / 60 = 0.5, although cue 5 ends by itself.
    EXPECT_FLOAT_EQ(zuno::LoadF32(Event(7)), 1.0f);
    EXPECT_EQ(zuno::LoadU16(Event(8)), static_cast<std::uint16_t>(~12));
    EXPECT_FLOAT_EQ(zuno::LoadF32(Event(9)), 0.5f);
    EXPECT_EQ(zuno::LoadU16(Action(0) + SActionRecordLayout::kLinkValue), 4);
    EXPECT_EQ(zuno::LoadU16(Action(2) + SActionRecordLayout::kLinkValue), 6);
    Unload();
}

TEST_F(CharacterActionLoaderTest, EffectsOfTheFileAndOfActionGroupsAreFlagged) {
    SCharacterActionContent files = Kind(2, 0, 0, 0, 2);
    // The effect file names effects 1 and 7 directly, for actions 0 and 1.
    files.effects.SetU16(0, 4, 1);
    files.effects.SetU16(1, 4, 7);
    files.effects.SetU16(1, SEffectRecordLayout::kActionId, 1);
    // The second way to an effect: action 1 names group 2, its first entry names row 4, row 4
    // names effect 3 and leads on to row 5.
    files.actions.SetU16(1, 84, 2);
    effectGroups.SetU16(2, 14, 4);
    effectGroups.SetU16(2, 30, kNone);
    effectRows.SetU16(4, 180, 3);
    effectRows.SetU16(4, 168, 5);
    // Effect 40 is past the eight effects. It is passed over without failing the load, unlike a
    // group that names a missing row.
    effectRows.SetU16(5, 182, 40);
    // Effect 7 keeps its first resource, 24, and has no second one, so byte 25 must stay clear.
    effects.SetU16(7, 2, kNone);
    content::AddCharacterActionFiles(archives, 8, files);

    ASSERT_EQ(LoadKind(8, 0x4), 1);
    ASSERT_NE(slot.actionEffects, nullptr);
    EXPECT_EQ(slot.actionEffects->recordCount, 2);
    // Each action's effect events: the run of list records with its id.
    for (std::uint32_t a = 0; a < 2; ++a) {
        EXPECT_EQ(zuno::LoadU16(Action(a) + SActionRecordLayout::kFirstEffectEvent), a);
        EXPECT_EQ(zuno::LoadU16(Action(a) + SActionRecordLayout::kEffectEventCount), 1);
    }
    ASSERT_NE(slot.extraPair, nullptr);
    std::vector<int> flagged;
    for (int i = 0; i < 64; ++i) {
        if (flagBytes[i] != 0) flagged.push_back(i);
    }
    // Effect 1 (12, 13), effect 7 (24 only), effect 3 (16, 17); effect 40 is past the table.
    EXPECT_EQ(flagged, (std::vector<int>{12, 13, 16, 17, 24}));
    EXPECT_EQ(resourceFlags.loadEverything, 0);
    Unload();

    // LoadCharacterEffects flags the same resources without filling a slot. It gets a second set
    // of bytes, so that equality with the first is a real result and not left over from the load.
    std::uint8_t again[64] = {};
    CEffectLoadMask set{again, nullptr, sizeof(again), 0};
    SCharacterActionSources sources;
    // The kind and remap tables stay unset, as this call works without them.
    sources.effectGroupTable = images[2].data();
    sources.effectGroupTableSize = static_cast<std::uint32_t>(images[2].size());
    sources.effectRowTable = images[3].data();
    sources.effectRowTableSize = static_cast<std::uint32_t>(images[3].size());
    CEffectTable effectTable;
    effectTable.data = images[4].data();
    effectTable.dataSize = static_cast<std::uint32_t>(images[4].size());
    sources.effects = &effectTable;
    ASSERT_EQ(LoadCharacterEffects(8, &set, sources), 1);
    EXPECT_EQ(std::memcmp(again, flagBytes, sizeof(again)), 0);
    EXPECT_EQ(GetPool(8)->BytesInUse(), 0);
    EXPECT_EQ(GetPool(6)->BytesInUse(), 0);
}

// A row linked to itself in a table whose count word claims four billion rows: the chain stops at the rows
// the table holds and at the repeat, having flagged what it reached.
TEST_F(CharacterActionLoaderTest, AnEffectRowChainEndsAtARepeatedRow) {
    SCharacterActionContent files = Kind(1, 0, 0, 0, 1);
    files.effects.SetU16(0, 4, 1);
    files.actions.SetU16(0, 84, 0);
    effectGroups.SetU16(0, 14, 2);
    effectGroups.SetU16(0, 30, kNone);
    effectRows.SetU16(2, 180, 3);
    // Row 2 names itself as its next row, so following the links alone would not end.
    effectRows.SetU16(2, 168, 2);
    content::AddCharacterActionFiles(archives, 8, files);
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, archives));
    // The manager is created by hand because this test does not go through LoadKind, which would
    // build the row image anew and lose the false count.
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);

    std::vector<std::uint8_t> groups = effectGroups.Image();
    std::vector<std::uint8_t> rows = effectRows.Image();
    const std::uint32_t claimed = 0xFFFFFFFFu;
    // The count is the first word of the image. The size passed in the sources stays true and is
    // what limits the rows that can be read.
    std::memcpy(rows.data(), &claimed, sizeof(claimed));
    std::vector<std::uint8_t> table = effects.Image();
    SCharacterActionSources sources;
    sources.effectGroupTable = groups.data();
    sources.effectGroupTableSize = static_cast<std::uint32_t>(groups.size());
    sources.effectRowTable = rows.data();
    sources.effectRowTableSize = static_cast<std::uint32_t>(rows.size());
    CEffectTable effectTable;
    effectTable.data = table.data();
    effectTable.dataSize = static_cast<std::uint32_t>(table.size());
    sources.effects = &effectTable;
    std::uint8_t bytes[64] = {};
    CEffectLoadMask set{bytes, nullptr, sizeof(bytes), 0};
    // The repeated row ends the chain and is no error: the result is still 1.
    ASSERT_EQ(LoadCharacterEffects(8, &set, sources), 1);
    std::vector<int> flagged;
    for (int i = 0; i < 64; ++i) {
        if (bytes[i] != 0) flagged.push_back(i);
    }
    // Effect 1 of the file (12, 13) and effect 3 of the row (16, 17).
    EXPECT_EQ(flagged, (std::vector<int>{12, 13, 16, 17}));
}

TEST_F(CharacterActionLoaderTest, BadFilesFailTheLoadAndFreeEverything) {
    using Fixture = CharacterActionLoaderTest;
    // Each case changes one thing in otherwise good files. A count larger than the file can hold
    // is written at offset 0 of the file concerned.
    const struct {
        std::string what;
        std::int32_t kind;
        std::function<void(Fixture&)> spoil;
    } cases[] = {
        {"actions past the file", 9, [](Fixture& t) { t.SpoilU32(34 + 9, 0, 5); }},
        {"hits past the file", 9, [](Fixture& t) { t.SpoilU32(151 + 9, 0, 9); }},
        {"timed past the file", 9, [](Fixture& t) { t.SpoilU32(273 + 9, 0, 9); }},
        {"sounds past the file", 9, [](Fixture& t) { t.SpoilU32(394 + 9, 0, 9); }},
        {"effects past the file", 9, [](Fixture& t) { t.SpoilU32(628 + 9, 0, 9); }},
        {"link file too short", 9, [](Fixture& t) { t.archives[511 + 9].bytes.resize(18); }},
        {"no effect file", 9, [](Fixture& t) { t.archives.erase(628 + 9); }},
        {"no hit file", 9, [](Fixture& t) { t.archives.erase(151 + 9); }},
        {"hit group outside the actions", 9,
         [](Fixture& t) {
             // Group 52 is past the two actions, and the 1 at offset 14 asks for times from the
             // action of that group.
             t.SpoilU16(151 + 9, 16 + 2, 52);
             t.SpoilU16(151 + 9, 16 + 14, 1);
         }},
        {"remap row outside its table", 9, [](Fixture& t) { t.kinds.SetU32(9, 16, 1); }},
        {"linked hit file missing", 7,
         [](Fixture& t) {
             // Kind 7 is used because its remap row still exists in the eight-row table. Kind 9
             // would be refused for the row, as in the case before, and the missing file would go
             // untested.
             t.kinds.SetU32(7, 16, 1);
             t.kinds.SetU16(7, 88, 40);
         }},
        {"effect group outside its table", 9, [](Fixture& t) { t.SpoilU16(34 + 9, 16 + 272 + 84, 4); }},
        {"effect row outside its table", 9,
         [](Fixture& t) {
             // Action 1 is given group 1, whose first entry then names row 8, one past the last of
             // the eight rows.
             t.SpoilU16(34 + 9, 16 + 272 + 84, 1);
             t.effectGroups.SetU16(1, 14, 8);
         }},
    };
    for (const auto& c : cases) {
        // Spoiling comes after the files are added and before LoadKind, which writes them out.
        archives.clear();
        AddKinds9And7();
        c.spoil(*this);
        EXPECT_EQ(LoadKind(c.kind), 0) << c.what;
        EXPECT_EQ(slot.self, nullptr) << c.what;
        EXPECT_EQ(slot.actionTable, nullptr) << c.what;
        EXPECT_EQ(GetPool(8)->BytesInUse(), 0) << c.what;
        EXPECT_EQ(GetPool(6)->BytesInUse(), 0) << c.what;
        ReleaseFileReadManager();
        // Clearing the archives does not undo changes to the tables, so the fields that the cases
        // set are put back here. A new case that touches another table field needs its own line.
        kinds.SetU32(9, 16, 0);
        kinds.SetU32(7, 16, 0);
        kinds.SetU16(7, 88, kNone);
        effectGroups.SetU16(1, 14, kNone);
    }
    // The files as written load.
    archives.clear();
    AddKinds9And7();
    // The same files load when nothing is spoiled, so the failures above come from the changes and
    // not from the files.
    EXPECT_EQ(LoadKind(9), 1);
    Unload();
}

// Goes through the resource pool instead of the loader call, so the slot belongs to the pool and
// the test reads it through a const pointer.
TEST_F(CharacterActionLoaderTest, ThePoolKeepsTheSlotAsItsOwnLoadedWord) {
    content::AddSampleCharacterActions(archives);
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, archives));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    SResourceLoaderContext context = {};
    CCharacterResourcePool* pool = CCharacterResourcePool::Create(GetPool(1), GetPool(8), &context);
    ASSERT_NE(pool, nullptr);
    // A request just marks the slot; the files are read in LoadRequested.
    pool->Request(CCharacterResourcePool::kSharedSlot, 0);
    ASSERT_EQ(pool->LoadRequested(nullptr), 1);
    const SCharacterSlot* shared = pool->GetSlot(CCharacterResourcePool::kSharedSlot);
    EXPECT_EQ(shared->self, shared);
    // The shared slot's actions are numbered from 1000, and the one hit in its table has group
    // 1000, which is the first of them.
    EXPECT_EQ(zuno::LoadU16(shared->actionTable + 16 + 224), 1000);
    EXPECT_EQ(zuno::LoadU32(shared->hitTable), 1u);
    EXPECT_EQ(zuno::LoadU16(shared->hitTable + 16 + 2), 1000);
    // Releasing frees the slot's tables, so the pointer to the shared slot must not be read after
    // this line. The pool itself is destroyed afterwards.
    pool->ReleaseAll();
    CCharacterResourcePool::Destroy();
    EXPECT_EQ(GetPool(8)->BytesInUse(), 0);
}

}  // namespace
