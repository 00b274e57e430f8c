// The action attack events: the input is a table-30 file and a table-31 file, prepared as the game database
// prepares them; then one unit plays an action naming each list in turn and emits its events over a second
// of motion, some of them on the bones of its target, which has fewer bones than the unit.
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/game_database_writer.h"

namespace {

constexpr std::int32_t kInstances = 64;
constexpr int kSteps = 20;
constexpr float kStep = 1.0f / 20.0f;

struct SEventScene {
    SEventScene() {
        fuzz::EnterGameWorld();
        if (CreatePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot], GetPool(8),
                                              kInstances) == nullptr)
            std::abort();
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        for (std::size_t i = 0; i < bones.size(); ++i)
            bones[i] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10.0f * static_cast<float>(i), 50, 0, 1}}};
        for (int i = 0; i < 2; ++i) {
            CUnit& unit = units[i];
            unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
            unit.identity.scale = 1.0f;
            unit.identity.playerIndex = CUnitIdentity::kNoPlayer;
            unit.identity.ownerPlayer = CUnitIdentity::kNoPlayer;
            unit.boneMatrices = bones.data();
            unit.identity.boneCount = static_cast<std::int16_t>(i == 0 ? bones.size() : 2);
            unit.model.motionState.current = reinterpret_cast<const SMotionEntry*>(&motionStandIn);
        }
        units[0].kindFlags |= CUnit::kKindPlayer;
        units[0].targetUnit = &units[1];
    }
    ~SEventScene() {
        ReleaseAttackList(units[0].attackListFirst);
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
    }

    // Every list of the table, once as a timed action and once as one that fires on connection.
    void EmitEveryList(const CGameDatabase& database) {
        const std::uint32_t lists = zuno::LoadU32(database.GetTable(CGameDatabase::kTable31));
        CUnit& unit = units[0];
        for (std::uint32_t list = 0; list <= lists && list < 0xFFFF; ++list) {
            for (const std::uint32_t attributes : {0u, 1u << 18}) {
                alignas(4) std::array<std::uint8_t, SActionRecordLayout::kBytes> action{};
                const std::uint16_t id = static_cast<std::uint16_t>(list);
                std::memcpy(action.data() + SActionRecordLayout::kEffectGroup, &id, sizeof id);
                std::memcpy(action.data() + SActionRecordLayout::kAttributeWords, &attributes, sizeof attributes);
                SAttackEmission state = {};
                unit.requestFlags.words[0] = attributes != 0 ? CUnit::kRequestAttackConnected : 0;
                for (int step = 0; step <= kSteps; ++step)
                    unit.EmitActionAttacks(static_cast<float>(step) * kStep, action.data(), state);
                ReleaseAttackList(unit.attackListFirst);
                unit.attackListFirst = unit.attackListLast = nullptr;
            }
        }
    }

    std::unique_ptr<CBattleManager> battle = std::make_unique<CBattleManager>();
    std::unique_ptr<CUnit[]> storage = std::make_unique<CUnit[]>(2);
    std::span<CUnit, 2> units{storage.get(), 2};
    std::array<zuno::S_MATRIX44, 4> bones{};
    int motionStandIn = 0;
};

// The sample's tables, and a list of 16 events without its end over three rows, some on bones past both
// skeletons, some on rows past the table, and one asking for its target's bones.
std::vector<fuzz::Bytes> Seeds() {
    content::ArchiveContent sample;
    content::AddSampleGameDatabase(sample);
    content::CDatabaseFileWriter rows(3, STable30Layout::kBytes);
    content::SAttackFileRow shot;
    shot.windowEndFrames = shot.lifetimeFrames = 30.0f;
    shot.radius = 40.0f;
    content::PutAttackRow(rows, 0, shot);
    shot.kindFlags = 0x400000;
    content::PutAttackRow(rows, 1, shot);
    shot.pattern = 1;
    shot.patternCount = 3;
    content::PutAttackRow(rows, 2, shot);
    content::CDatabaseFileWriter lists(1, STable31Layout::kBytes);
    std::vector<content::SAttackEventFileRow> events(16);
    for (std::uint16_t i = 0; i < events.size(); ++i) {
        events[i].startFrames = static_cast<float>(i);
        events[i].intervalFrames = 3.0f;
        events[i].maxCount = static_cast<std::uint8_t>(i % 4);
        events[i].row = static_cast<std::uint16_t>(i % 5);
        events[i].bone = static_cast<std::uint16_t>(i % 6);
    }
    content::PutAttackEventList(lists, 0, events);
    return {fuzz::JoinParts({sample[SGameDatabaseFiles::kTable30].bytes, sample[SGameDatabaseFiles::kTable31].bytes}),
            fuzz::JoinParts({rows.Image(), lists.Image()})};
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    content::ArchiveContent archives;
    archives[SGameDatabaseFiles::kTable30] = {fuzz::Bytes(parts[0].begin(), parts[0].end()), false};
    archives[SGameDatabaseFiles::kTable31] = {fuzz::Bytes(parts[1].begin(), parts[1].end()), false};
    if (!fuzz::StartArchives(archives)) std::abort();
    CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
    if (database != nullptr && database->LoadTable30() == 1 && database->LoadTable31() == 1) {
        SEventScene scene;
        scene.EmitEveryList(*database);
    }
    ReleaseGameDatabase();
    fuzz::StopArchives();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(attack_event, Seeds, Run)
