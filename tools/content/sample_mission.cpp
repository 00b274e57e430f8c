#include "tools/content/sample_mission.h"

#include <filesystem>

#include "app/content_package_format.h"
#include "game/event/type_switch_format.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/param_file_writer.h"
#include "tools/content/stage_layout_writer.h"
#include "tools/content/type_switch_writer.h"

namespace content {

namespace {

// Condition and action types the sample uses.
constexpr std::uint16_t kConditionGroupTimerElapsed = 14;
constexpr std::uint16_t kConditionConstant = 44;
constexpr std::uint16_t kActionSetGroupCounter = 1;
// CompareS32's operator ">=".
constexpr std::uint16_t kAtLeast = 3;
// The battle clock: group timer 0, counting up from the start.
constexpr std::uint16_t kBattleClockTimer = 0;
// A set-up record's kind value that sets no bit of the entry's kind set (bit 31 is always clear).
constexpr std::uint8_t kNoKind = 31;
// A move order's heading code that keeps no particular heading.
constexpr std::uint16_t kNoHeading = 4;
constexpr std::uint16_t kObjectiveStarted = 1;

// Counter := 1 (parameters: counter, amount, operation 0 = set).
SEventEntryContent SetCounter(std::uint16_t counter) {
    return {kActionSetGroupCounter, {counter, 1, 0}};
}

// Met once the battle clock shows at least the seconds.
SEventEntryContent ClockReached(std::uint16_t seconds) {
    return {kConditionGroupTimerElapsed, {kBattleClockTimer, seconds, kAtLeast, 0}};
}

}  // namespace

SMissionSetupContent SampleMissionSetup() {
    SMissionSetupContent setup;
    // Officers: raw side at +6 (0 and 1 the players' officers, 3 team 1), kind at +8, squads at +10, no
    // trooper of their own (+54) and no home area (+52).
    const auto officer = [](std::uint16_t key, std::uint16_t character, std::uint8_t side, std::uint8_t kind,
                            std::uint8_t squads) {
        SMissionOfficerContent made;
        made.key = key;
        made.character = character;
        made.byte6 = side;
        made.side = kind;
        made.bytes[0] = squads;
        made.value52 = kSampleNoHomeArea;
        made.value54 = kSampleNoCaptain;
        return made;
    };
    setup.officers = {officer(0, 3, 0, 0, 0), officer(1, 4, 1, 0, 0),
                      officer(2, 1, kSampleEnemySide, kSampleEnemyKind, kSampleEnemySquads),
                      officer(3, 2, kSampleEnemySide, kSampleEnemyKind, kSampleEnemySquads)};
    setup.gates = {{0, 0, 3, 1}};
    // Kind 1 and kind 3 objects, owned by nobody.
    setup.objects = {{0, 0, 1, 0}, {0, 1, 3, 0}};
    // Areas: captain ids for teams 0..2 at +4 (2000: none), the owner side, the name id and health at +12;
    // kind values of 31 add no flag bits.
    const auto area = [](std::uint16_t key, std::uint8_t owner) {
        SMissionAreaContent made;
        made.key = key;
        made.values4 = {kSampleNoCaptain, kSampleNoCaptain, kSampleNoCaptain};
        made.ownerSide = owner;
        made.values12 = {0, kSampleAreaHealth};
        made.kinds = {kNoKind, kNoKind, kNoKind, kNoKind};
        return made;
    };
    setup.areas = {area(0, 0), area(1, 1), area(kSampleKeepKey, 1)};
    // The gate definition: side 1 at +4, no flags.
    setup.teamObjects = {{0, 0, 1, {kNoKind, kNoKind, kNoKind, kNoKind}}};
    return setup;
}

SMissionFileContent SampleMission() {
    SMissionFileContent mission;
    mission.setup = SampleMissionSetup();
    mission.messages = {"The battle has begun.", "Hold the field until the horns sound.", "Hold the ford."};
    mission.speech = {"Forward, all of you!"};
    mission.voiceIds = {0};

    SMissionEventContent setup;
    setup.flags = kEventFlagSetup;
    setup.actions = {SetCounter(kSampleSetupCounter)};

    SMissionEventContent immediate;
    immediate.flags = kEventFlagImmediate;
    immediate.conditions = {{kConditionConstant, {0, 0, 0}}};
    immediate.actions = {SetCounter(kSampleImmediateCounter),
                         SendOfficerToAreaAction(kSampleWalkingOfficer, kSampleWestAreaKey)};

    SMissionEventContent queued;
    queued.conditions = {ClockReached(kSampleQueuedSeconds)};
    // The task queue waits while a message window shows a line, so the actions that post to the battle log
    // come last: the objective's line at once, the message once it has gone.
    queued.actions = {SetCounter(kSampleQueuedCounter),
                      SetOfficerTeamAction(kSampleTurnedOfficer, kSamplePlayersTeam),
                      SetOfficerTagAAction(kSampleTaggedOfficer, kSampleOfficerTag),
                      SetOfficerLevelAction(kSampleTaggedOfficer, kSampleOfficerLevel),
                      MoveOfficerToCellAction(kSampleSecondPlayerEntry, kSampleSecondPlayerCell[0],
                                              kSampleSecondPlayerCell[1], kNoHeading),
                      LinkCellToObjectiveAction(kSamplePinnedCell[0], kSamplePinnedCell[1], kSampleObjective),
                      LinkCellToObjectiveSlotAction(kSampleSlotCell[0], kSampleSlotCell[1], kSampleSlotObjective),
                      SetObjectiveSlotStateAction(kSampleSlotObjective, 0),
                      SetGateStateWithMarkAction(kSampleGate, 0, 1),
                      GuideOfficerToCellAction(kSampleGuidedOfficer, kSampleRouteCell[0], kSampleRouteCell[1]),
                      GuideOfficerToOfficerAction(kSampleLinkedOfficer, kSampleGuidedOfficer),
                      ControlObjectiveAction(kSampleObjectiveMessage, kSampleObjective, kObjectiveStarted),
                      PostMessageAction(kSampleQueuedMessage, kSampleMessageSeconds)};

    SMissionEventContent victory;
    victory.kind = kEventKindVictory;
    victory.conditions = {{kConditionTypeAllOf, {2}},
                          ClockReached(kSampleVictorySeconds),
                          OfficerTeamCondition(kSampleTurnedOfficer, kSamplePlayersTeam)};

    mission.events = {setup, immediate, queued, victory};
    return mission;
}

void AddSampleMission(ArchiveContent& archives) {
    archives[STypeSwitchFileLayout::kConditionFileId] = {
        WriteAllOnTypeSwitchFile(STypeSwitchFileLayout::kConditionTypes)};
    archives[STypeSwitchFileLayout::kActionFileId] = {
        WriteAllOnTypeSwitchFile(STypeSwitchFileLayout::kActionTypes)};
    const std::vector<std::uint8_t> file = WriteMissionFile(SampleMission());
    SMissionFileContent second = SampleMission();
    second.messages[0] = "The second battle has begun.";
    const std::vector<std::uint8_t> secondFile = WriteMissionFile(second);
    for (const std::uint32_t base : kMissionFileLanguageBases) {
        archives[base + kSampleMissionNumber] = {file};
        archives[base + kSampleSecondScenario] = {secondFile};
    }
    for (std::uint32_t entry = 0; entry < kSampleEntryCount; ++entry) {
        const std::vector<std::uint8_t> entryFile = WriteMissionFile(SampleEntryMission());
        for (const std::uint32_t base : kSubMissionFileLanguageBases) archives[base + entry] = {entryFile};
    }
    // Every stage the top menu offers is played on the sample stage: each has its own layout resource.
    const std::vector<std::uint8_t> layout = WriteStageLayout(SampleStageLayout());
    for (std::uint32_t stage = 0; stage < kSampleChapterStages * kSampleChapters; ++stage)
        archives[kStageLayoutResourceBase + stage] = {layout};
    archives[kGiArchiveBase + kSampleGiStage] = {WriteGiTableFile({SampleGiTable()})};
}

SMissionFileContent SampleEntryMission() {
    SMissionFileContent mission;
    // Sub-keys 3 and 4 place a record on sides 1 and 2; slot 0 asks for a character of category 0.
    for (const std::uint16_t subKey : {3, 4}) {
        SMissionOfficerContent placeholder;
        placeholder.key = subKey;
        placeholder.subKey = subKey;
        placeholder.character = kMissionBuilderCharacter;
        placeholder.side = 0;
        mission.setup.officers.push_back(placeholder);
    }
    return mission;
}

SGiTable SampleGiTable() {
    SGiTable table;
    table.sections[3] = {GiRecord(kGiForcedField, {kSampleForcedField})};
    return table;
}

SScenarioPackage SampleScenarioPackage() {
    SScenarioPackage package;
    package.names = {"The Sample Ford", "Le gue d'exemple", "Il guado d'esempio", "Die Beispielfurt",
                     "El vado de ejemplo"};
    package.descriptions = {"Hold the ford.", "Tenez le gue.", "Tenete il guado.", "Haltet die Furt.",
                            "Defended el vado."};
    package.stageLayout = WriteStageLayout(SampleStageLayout());
    package.giTables = WriteGiTableResource(SampleGiTable());
    return package;
}

bool AddSampleScenarioPackage(const std::string& root) {
    return WriteContentPackage((std::filesystem::path(root) / kContentPackageFolder).string(),
                               "SCENARIO_DLC_000.bin", BuildScenarioPackage(SampleScenarioPackage()));
}

}  // namespace content
