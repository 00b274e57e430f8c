// Character action data: the six files of kind 9, the hit and timed files of linked kinds 0 and 1, and
// the four game database tables the loader reads, as parts of the input. The load and the effect
// flagging must leave the pools as they found them, whether the files load or not.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/effect_table.h"
#include "game/data/character_action_format.h"
#include "game/data/character_action_loader.h"
#include "game/data/resource_pools.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/character_action_writer.h"
#include "tools/content/game_database_writer.h"

namespace {

// Indexes the kind and remap tables, which SSeedTables makes ten rows long, so 9 is their last
// row; a higher kind needs longer tables there.
constexpr std::int32_t kKind = 9;
constexpr std::uint16_t kNone = 0xFFFF;
// The order is the input format: Seed stores each part at its index and Run reads it back by the
// same index. Inserting a value in the middle gives the parts of saved inputs a new meaning.
// kPartCount stays last, since it sizes the split and the join.
enum EPart {
    kActions,
    kHits,
    kTimed,
    kSounds,
    kLinks,
    kEffects,
    kKinds,
    kRemaps,
    kGroups,
    kRows,
    kLinkedHits0,
    kLinkedTimed0,
    kLinkedHits1,
    kLinkedTimed1,
    kPartCount
};

// The effect manager's table: eight entries whose resources are 10 + 2i and 11 + 2i.
const fuzz::Bytes& EffectTable() {
    // Built once and kept for the process. Row 3, for example, holds 16 and 17, so no two rows
    // share a resource and a wrong row shows up as a wrong resource.
    static const fuzz::Bytes table = [] {
        content::CDatabaseFileWriter effects(8, 64);
        for (std::uint32_t row = 0; row < 8; ++row) {
            effects.SetU16(row, 0, static_cast<std::uint16_t>(10 + 2 * row));
            effects.SetU16(row, 2, static_cast<std::uint16_t>(11 + 2 * row));
        }
        return effects.Image();
    }();
    return table;
}

// The same table as the manager holds it: its rows prepared in place over bytes of the harness's own.
const CEffectTable* EffectTableView() {
    // A separate copy because PrepareRows works on the bytes in place. It is static because the
    // view keeps a pointer into it, and the initializer below prepares the rows just once, however
    // many runs share the view.
    static fuzz::Bytes bytes = EffectTable();
    static const CEffectTable* table = [] {
        static CEffectTable view;
        view.data = bytes.data();
        view.dataSize = static_cast<std::uint32_t>(bytes.size());
        view.PrepareRows();
        return &view;
    }();
    return table;
}

// Tables that refer to nothing: the constructor puts kNone in the reference fields, so a seed sets
// only the links it wants to exercise. Each writer takes its row count, then its row size in
// bytes.
struct SSeedTables {
    content::CDatabaseFileWriter kinds{10, 144};
    content::CDatabaseFileWriter remaps{10, 256};
    content::CDatabaseFileWriter groups{4, 256};
    content::CDatabaseFileWriter rows{8, 208};

    SSeedTables() {
        for (std::uint32_t row = 0; row < 10; ++row) {
            for (std::uint32_t i = 0; i < 8; ++i) kinds.SetU16(row, 88 + 2 * i, kNone);
            remaps.SetU16(row, 0, kNone);
        }
        for (std::uint32_t row = 0; row < 8; ++row) {
            rows.SetU16(row, 168, kNone);
            rows.SetU16(row, 180, kNone);
            rows.SetU16(row, 182, kNone);
        }
        for (std::uint32_t row = 0; row < 4; ++row) {
            // Sixteen entries of 16 bytes fill the 256-byte row; the last field written is at 14 +
            // 16 * 15 = 254, the row's final two bytes.
            for (std::uint32_t e = 0; e < 16; ++e) groups.SetU16(row, 14 + 16 * e, kNone);
        }
    }
};

// Makes the files with the given row counts and clears the references of each action, as
// SSeedTables does for the tables. The links count up from 1, so four actions get 1, 2, 3, 4.
content::SCharacterActionContent Kind(std::uint32_t actions, std::uint32_t hits, std::uint32_t timed,
                                      std::uint32_t sounds, std::uint32_t effects) {
    content::SCharacterActionContent files(actions, hits, timed, sounds, effects);
    for (std::uint32_t a = 0; a < actions; ++a) {
        files.actions.SetU16(a, 84, kNone);
        files.actions.SetU16(a, 214, kNone);
        files.actions.SetU16(a, 216, kNone);
        files.links[a] = static_cast<std::uint16_t>(a + 1);
    }
    return files;
}

// Parts that are not assigned stay empty but still take their place in the joined input. The files
// of linked kind 1 are empty in each seed, so only mutated inputs fill them.
fuzz::Bytes Seed(const content::SCharacterActionContent& files, const SSeedTables& tables,
                 const content::SCharacterActionContent* linked = nullptr) {
    std::vector<fuzz::Bytes> parts(kPartCount);
    parts[kActions] = content::WriteActionFile(files.actions, files.actionLinks);
    parts[kHits] = files.hits.Image();
    parts[kTimed] = files.timed.Image();
    parts[kSounds] = files.sounds.Image();
    parts[kLinks] = content::WriteLinkFile(files.links);
    parts[kEffects] = files.effects.Image();
    parts[kKinds] = tables.kinds.Image();
    parts[kRemaps] = tables.remaps.Image();
    parts[kGroups] = tables.groups.Image();
    parts[kRows] = tables.rows.Image();
    if (linked != nullptr) {
        // Only the hit and timed files of the linked content are used, which is why its seed asks
        // for no actions, sounds or effects.
        parts[kLinkedHits0] = linked->hits.Image();
        parts[kLinkedTimed0] = linked->timed.Image();
    }
    return fuzz::JoinParts(parts);
}

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    SSeedTables tables;
    // Hits attached by either flag, plain hits and a hit pair taken from its action.
    content::SCharacterActionContent attach = Kind(4, 4, 2, 0, 0);
    // Actions 0, 1 and 3 carry the 9 in field 214 and action 2 carries it in field 216. Hits 0 and
    // 1 hold the same 9, each with a different flag.
    for (const std::uint32_t a : {0u, 1u, 3u}) attach.actions.SetU16(a, 214, 9);
    attach.actions.SetU16(2, 216, 9);
    attach.hits.SetU16(0, 2, 9);
    attach.hits.SetU32(0, 28, 0x1000);
    attach.hits.SetU16(1, 2, 9);
    attach.hits.SetU32(1, 28, 0x4000);
    attach.hits.SetU16(2, 2, 1);
    attach.hits.SetU16(2, 14, 2);
    attach.timed.SetU16(0, 0, 3);
    attach.timed.SetU16(1, 0, 3);
    seeds.push_back(Seed(attach, tables));
    // Sound events with end frames and a chain of effect rows.
    content::SCharacterActionContent sounds = Kind(2, 1, 1, 3, 2);
    sounds.sounds.SetU16(0, 0, 1);
    sounds.sounds.SetU16(0, 8, 90);
    sounds.sounds.SetU16(1, 0, 1);
    sounds.sounds.SetU16(1, 8, kNone);
    sounds.sounds.SetU16(2, 0, 0);
    sounds.effects.SetU16(0, 4, 1);
    sounds.effects.SetU16(1, 4, 7);
    sounds.actions.SetU16(1, 84, 2);
    SSeedTables chained;
    // A second set of tables keeps the shared one blank for the later seed. The chain runs from
    // group row 2 to row 4, which names 3 and 5, and row 5 then names 6.
    chained.groups.SetU16(2, 14, 4);
    chained.rows.SetU16(4, 180, 3);
    chained.rows.SetU16(4, 168, 5);
    chained.rows.SetU16(5, 182, 6);
    seeds.push_back(Seed(sounds, chained));
    // Actions with transitions, conditional lists and a phase table after the records.
    content::SCharacterActionContent lists = Kind(2, 1, 1, 1, 1);
    content::STransitionSpec transition;
    transition.target = 1;
    transition.conditionals = {{}, {}};
    lists.actionLinks[0].transitions = {transition, transition};
    lists.actionLinks[0].conditionals = {{}};
    lists.actionLinks[1].followUpConditionals = {{}, {}};
    lists.actionLinks[1].phases = {{0.5f, 1, 2}};
    seeds.push_back(Seed(lists, tables));
    // A kind with a linked kind whose hit ids it remaps.
    SSeedTables linkedTables;
    // Fields 88 and 96 are the first and fifth of the eight references the constructor cleared;
    // both now name linked kind 0. The remap row pairs 5 with 50 and ends at kNone, and the linked
    // hit and timed rows below carry that 5.
    linkedTables.kinds.SetU32(kKind, 16, 1);
    linkedTables.kinds.SetU16(kKind, 88, 0);
    linkedTables.kinds.SetU16(kKind, 96, 0);
    linkedTables.remaps.SetU16(kKind, 0, 5);
    linkedTables.remaps.SetU16(kKind, 2, 50);
    linkedTables.remaps.SetU16(kKind, 4, kNone);
    content::SCharacterActionContent linked = Kind(0, 2, 2, 0, 0);
    linked.hits.SetU16(0, 0, 5);
    linked.timed.SetU16(0, 2, 5);
    seeds.push_back(Seed(Kind(3, 1, 1, 1, 1), linkedTables, &linked));
    return seeds;
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, kPartCount);
    // Copies a part into a buffer of its own, so archives and tables do not point into the
    // fuzzer's input.
    const auto bytes = [&](EPart part) { return fuzz::Bytes(parts[part].begin(), parts[part].end()); };
    content::ArchiveContent archives;
    constexpr SCharacterActionFiles ids = GetCharacterActionFiles(kKind);
    archives[ids.action] = {bytes(kActions), false};
    archives[ids.hit] = {bytes(kHits), false};
    archives[ids.timed] = {bytes(kTimed), false};
    archives[ids.sound] = {bytes(kSounds), false};
    archives[ids.link] = {bytes(kLinks), false};
    archives[ids.effect] = {bytes(kEffects), false};
    archives[GetLinkedHitFileId(0)] = {bytes(kLinkedHits0), false};
    archives[GetLinkedTimedFileId(0)] = {bytes(kLinkedTimed0), false};
    archives[GetLinkedHitFileId(1)] = {bytes(kLinkedHits1), false};
    archives[GetLinkedTimedFileId(1)] = {bytes(kLinkedTimed1), false};
    if (!fuzz::StartArchives(archives)) std::abort();

    // The sources hold raw pointers into these four buffers, so they must outlive both loader
    // calls.
    const fuzz::Bytes kinds = bytes(kKinds), remaps = bytes(kRemaps), groups = bytes(kGroups),
                      rows = bytes(kRows);
    // Fresh and zeroed for each run. The highest resource in the effect table is 11 + 2 * 7 = 25,
    // well below 64.
    std::uint8_t flagBytes[64] = {};
    CEffectLoadMask flags{flagBytes, nullptr, sizeof(flagBytes), 0};
    SCharacterActionSources sources;
    sources.kindTable = kinds.data();
    sources.kindTableSize = static_cast<std::uint32_t>(kinds.size());
    sources.remapTable = remaps.data();
    sources.remapTableSize = static_cast<std::uint32_t>(remaps.size());
    sources.effectGroupTable = groups.data();
    sources.effectGroupTableSize = static_cast<std::uint32_t>(groups.size());
    sources.effectRowTable = rows.data();
    sources.effectRowTableSize = static_cast<std::uint32_t>(rows.size());
    sources.effects = EffectTableView();
    sources.resourceFlags = &flags;

    // Measured once the archives are running, so that their own blocks do not count as a leak; the
    // comparison likewise comes before StopArchives.
    const std::int32_t pool6 = GetPool(6)->BytesInUse();
    const std::int32_t pool8 = GetPool(8)->BytesInUse();
    SCharacterSlot slot = {};
    // Only a load that returns 1 is unloaded here. After any other result the loader must have
    // freed its partial work itself, or the comparison below aborts.
    if (LoadCharacterActionData(kKind, &slot, 0x4, GetPool(8), sources) == 1) {
        UnloadCharacterActionData(&slot, GetPool(8));
    }
    // Runs even when the load failed, on the same mask that the load received through the sources.
    LoadCharacterEffects(kKind, &flags, sources);
    // Testing for inequality catches blocks freed in excess as well as blocks left behind.
    if (GetPool(6)->BytesInUse() != pool6 || GetPool(8)->BytesInUse() != pool8) {
        std::fprintf(stderr, "character actions: a load left blocks in the pools\n");
        std::abort();
    }
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(character_actions, Seeds, Run)
