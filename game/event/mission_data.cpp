/*
 * Loads a mission file and its sub-mission files and spreads each over a stage set-up slot, a data
 * set of copied sections and an event group. One index ties these together: 0 is the mission, i +
 * 1 is sub-mission i. The set-up slots are made before the groups, because a group is built with
 * the officer count of its slot. Further steps queue the set-up's stage objects, create the roster
 * from slot 0 and release the event groups. The selected set-up slot is shared state, so the code
 * selects the one it needs before reading.
 */
#include "game/event/mission_data.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "game/battle/battle_mission.h"
#include "game/battle/mission_file.h"
#include "game/battle/stage_layout_format.h"
#include "game/battle/stage_setup.h"
#include "game/data/progress_mission_files.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "game/event/mission_file_format.h"
#include "game/roster/battle_roster.h"
#include "game/stage/placed_object_requests.h"

namespace {

// On a fresh load these two values fill every extraSetPair entry; entries of sub-missions that
// exist are then set to 0, so only the unused ones keep them.
constexpr std::uint32_t kPendingPairState = 4;
constexpr std::uint32_t kPendingPairValue = 3;
// The sections copied per group, in the order of the data set's buffers.
constexpr std::uint32_t kCopiedSections[] = {SMissionFileLayout::kSectionMessages,
                                             SMissionFileLayout::kSectionSpeech,
                                             SMissionFileLayout::kSectionVoices};
constexpr std::uint8_t kOwnerNone = 255;
constexpr std::uint8_t kGameModeGuards = 2;
// Headings of the four placement directions.
constexpr float kHalfPi = 1.57079632679f;
// Indexed by the low two bits of an object's type: 0 is a quarter turn, 1 a half turn, 2 a quarter
// turn the other way, 3 no turn.
constexpr float kDirectionHeadings[4] = {kHalfPi, 2.0f * kHalfPi, -kHalfPi, 0.0f};

// Assembled byte by byte, lowest first, so the address needs no alignment: 01 02 00 00 gives 513.
std::uint32_t ReadU32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

struct SLoadedFile {
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
};

// Points into the loaded file and owns nothing, so it is valid only while that file is held. A
// present section may still have size 0.
struct SSection {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    // The descriptor lies inside the file and so does the section it describes.
    bool present = false;
};

// The descriptor position is computed in 64 bits so that it cannot wrap before it is compared with
// the file size.
SSection FindSection(const SLoadedFile& file, std::uint32_t k) {
    const std::uint64_t descriptor =
        SMissionFileLayout::kSectionTable + std::uint64_t{k} * SMissionFileLayout::kSectionDescriptorBytes;
    if (file.bytes == nullptr || descriptor + SMissionFileLayout::kSectionDescriptorBytes > file.size)
        return {};
    const std::uint32_t offset = ReadU32(file.bytes + descriptor);
    const std::uint32_t length = ReadU32(file.bytes + descriptor + 4);
    // Testing the offset first keeps the subtraction from going below zero, and no sum is formed
    // that could overflow. In a file of 100 bytes, offset 90 with length 20 is refused because
    // only 10 bytes are left.
    if (offset > file.size || length > file.size - offset) return {};
    return {file.bytes + offset, length, true};
}

// Copies sections 5, 6 and 8 of a file into a group's data set; a section that cannot be copied stays
// absent.
void CopySections(CBattleMission& mission, std::uint32_t group, const SLoadedFile& file) {
    SMissionDataSet& set = mission.dataSets[group];
    for (std::uint32_t b = 0; b < std::size(kCopiedSections); ++b) {
        // The old buffer is freed and its slot emptied before anything can fail, so a skipped
        // section reads as null with size 0 and a repeated load does not keep stale data.
        if (set.buffers[b] != nullptr) mission.owner->Free(set.buffers[b]);
        set.buffers[b] = nullptr;
        set.sizes[b] = 0;
        const SSection section = FindSection(file, kCopiedSections[b]);
        if (!section.present || section.size == 0) continue;
        // The copy comes from the mission's owner allocator because the file itself is freed when
        // loading ends.
        auto* copy = static_cast<std::uint8_t*>(
            mission.owner->Allocate(static_cast<std::int32_t>(section.size), &kGameAllocInfo));
        if (copy == nullptr) continue;
        std::memcpy(copy, section.bytes, section.size);
        set.buffers[b] = copy;
        set.sizes[b] = section.size;
    }
}

// Creates the current stage set-up slot afresh from the file; 0 unless it is loaded afterwards.
int CreateSetupSlot(std::uint32_t slot, const SLoadedFile& file, std::uint32_t resource, int rebuild) {
    // The calls below act on the selected slot, so selection comes first. The slot stays selected
    // on return.
    SelectStageSetupSlot(slot);
    if (IsStageSetupLoaded() != 0) ReleaseStageSetup();
    LoadStageSetup(file.bytes, resource, static_cast<std::uint32_t>(rebuild), file.size);
    return IsStageSetupLoaded();
}

// Also changes the selected slot, and answers 0 when that slot has no set-up.
std::uint32_t SlotOfficerCount(std::uint32_t slot) {
    SelectStageSetupSlot(slot);
    const CStageSetup* setup = StageSetup();
    return setup != nullptr ? setup->officerCount : 0;
}

// Builds and appends the group of a file's section 10; a group that cannot be built is left out.
void BuildGroup(CBattleMission& mission, const SSection& events, std::uint32_t group, std::uint32_t officers,
                std::uint32_t base, int rebuild) {
    CMissionEventGroup* built = NewGameObject<CMissionEventGroup>(mission.owner);
    if (built == nullptr) return;
    // An absent section still builds a group, from null and 0 bytes; the mission's own group
    // depends on this.
    const std::uint32_t bytes = events.present ? events.size : 0;
    // AddEventGroup runs only after a successful Build. Once it succeeds the mission holds the
    // group; if either fails, the group is still ours and is taken apart here, parts and arrays
    // before the object.
    if (built->Build(mission.owner, events.present ? events.bytes : nullptr, bytes, group, officers, base,
                     rebuild) == 0 ||
        mission.AddEventGroup(built) == 0) {
        built->ReleaseParts(mission.owner);
        built->FreeArrays();
        DeleteGameObject(built, mission.owner);
    }
}

// Frees the files on every way out of LoadMissionDataFrom, including the early returns. Copying is
// disabled because two holders would free the same bytes twice.
class CLoadedFiles {
public:
    // Must be the allocator that the files are read with, since the destructor frees them through
    // it.
    explicit CLoadedFiles(zuno::IMemoryAllocator* allocator) : allocator_(allocator) {}
    ~CLoadedFiles() {
        for (SLoadedFile& file : files)
            if (file.bytes != nullptr) allocator_->Free(file.bytes);
    }
    CLoadedFiles(const CLoadedFiles&) = delete;
    CLoadedFiles& operator=(const CLoadedFiles&) = delete;

    // 0: the mission file; i + 1: sub-mission file i.
    SLoadedFile files[1 + SMissionFileNumbers::kMaxSubMissions];

private:
    zuno::IMemoryAllocator* allocator_;
};

}  // namespace

// All files are read before the mission or a slot is touched, so a missing file changes neither. A
// slot that fails later ends the load with earlier slots already replaced. Sections that cannot be
// copied and groups that cannot be built do not fail the load.
int LoadMissionDataFrom(CBattleMission& mission, const SMissionFileNumbers& numbers, int rebuild) {
    // The files are needed only during this call, so they go to the work allocator when there is
    // one.
    zuno::IMemoryAllocator* files = mission.workAllocator != nullptr ? mission.workAllocator : mission.owner;
    if (files == nullptr || mission.owner == nullptr) return 0;
    CLoadedFiles loaded(files);
    SLoadedFile& main = loaded.files[0];
    main.bytes = LoadMissionFile(files, numbers.mission, &main.size);
    if (main.bytes == nullptr) return 0;
    // Capped to the capacity of the files array.
    const std::uint32_t subCount =
        std::min<std::uint32_t>(numbers.subMissionCount, SMissionFileNumbers::kMaxSubMissions);
    const std::uint32_t* bases = kSubMissionFileLanguageBases;
    // Sub-mission files are numbered from a base that depends on the language; the file id is that
    // base plus the sub-mission's number.
    const std::uint32_t subBase = SelectByLanguage(bases[0], bases[1], bases[2], bases[3], bases[4]);
    for (std::uint32_t i = 0; i < subCount; ++i) {
        SLoadedFile& sub = loaded.files[i + 1];
        sub.bytes =
            static_cast<std::uint8_t*>(LoadFileById(subBase + numbers.subMissions[i], files, &sub.size));
        if (sub.bytes == nullptr) return 0;
    }

    const std::uint32_t resource = kStageLayoutResourceBase + numbers.setup;
    for (std::uint32_t g = 0; g <= subCount; ++g)
        if (CreateSetupSlot(g, loaded.files[g], resource, rebuild) == 0) return 0;

    for (std::uint32_t g = 0; g <= subCount; ++g) CopySections(mission, g, loaded.files[g]);
    // A rebuild leaves the pairs as they stand.
    if (rebuild == 0)
        std::fill(std::begin(mission.extraSetPair), std::end(mission.extraSetPair),
                  SExtraSetPair{kPendingPairState, kPendingPairValue});

    BuildGroup(mission, FindSection(main, SMissionFileLayout::kSectionEvents), 0, SlotOfficerCount(0), 0,
               rebuild);
    for (std::uint32_t i = 0; i < subCount; ++i) {
        const std::uint32_t g = i + 1;
        // Done before the section is looked at, so a sub-mission without events also loses the
        // pending values.
        if (rebuild == 0) mission.extraSetPair[i] = {0, 0};
        const SSection events = FindSection(loaded.files[g], SMissionFileLayout::kSectionEvents);
        // Skipped sub-missions leave no gap in eventGroups, so a group's number can differ from
        // its position: if the first sub-mission has no events, group 2 can sit at position 1.
        if (!events.present || events.size == 0) continue;
        // The officer sum is taken anew on each turn, after the earlier groups were appended, so
        // the building order decides each group's base.
        BuildGroup(mission, events, g, SlotOfficerCount(g), mission.SumGroupOfficerCounts(), rebuild);
    }
    for (std::uint32_t k = 0; k < mission.eventGroupCount; ++k)
        mission.eventGroups[k]->groupFlags |= CMissionEventGroup::kFlagActive;
    return 1;
}

int CBattleMission::LoadMissionData(int rebuild) {
    return LoadMissionDataFrom(*this, GetMissionFileNumbers(), rebuild);
}

// Earlier requests are cleared even when slot 0 has no set-up, in which case none are left.
void CBattleMission::PlaceSetupObjects(int resuming) {
    ClearPlacedObjectRequests();
    SelectStageSetupSlot(0);
    const CStageSetup* setup = StageSetup();
    if (setup == nullptr) return;
    // The stage objects of the set-up: the layout record's type byte is the cell side the object stands on.
    for (std::uint32_t i = 0; i < setup->objectCount; ++i) {
        const CStageObjectEntry& object = *setup->objects[i];
        std::uint8_t kind = object.kind;
        // On a fresh start kinds 0 and 4 become 1 and 5; a resumed mission keeps the kind as
        // stored.
        if (resuming == 0 && (kind == 0 || kind == 4)) ++kind;
        const std::uint8_t variant = kind >= 10 && kind <= 12 ? 1 : 0;
        // Cell coordinates are scaled by 100, so x = 12 stands at 1200. The mask keeps the heading
        // index within the table, type 6 using entry 2, while the full type is passed on as well.
        // A parameter of 0 becomes 255.
        AddPlacedObjectRequest(static_cast<float>(object.x) * 100.0f, 0.0f, static_cast<float>(object.z) * 100.0f,
                               kDirectionHeadings[object.type & 3], object.type, kind, 0, variant,
                               object.parameter != 0 ? object.parameter : kOwnerNone);
    }
}

void CBattleMission::SetUpRosterFresh() {
    SelectStageSetupSlot(0);
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    const CProgressRecord* record = GetProgressRecord();
    // Every step reports a failed allocation, which the set-up goes past.
    roster->CreateAreas();
    roster->CreateOfficers();
    roster->CreateAreaCaptains();
    // Without a progress record only this step is left out.
    if (record != nullptr && record->setup.gameMode == kGameModeGuards) roster->CreateModeGuards();
    roster->CreateReserveOfficers();
    roster->CreateGates();
    roster->CreateGateOfficers();
    roster->CreateStandbyGroup1();
    roster->CreateStandbyGroup2();
    roster->CreateStandbyGroup3();
    roster->CreateLinkedOfficers();
}

// The running lists are emptied before the groups go, so no entry of runningActions outlives them.
void CBattleMission::ReleaseEventGroups() {
    runningActionCount = 0;
    std::fill(std::begin(runningActions), std::end(runningActions), nullptr);
    taskCount = 0;
    generatorCount = 0;
    // The groups were released with the mission's contents; only the array's storage is left.
    for (std::uint32_t k = 0; k < eventGroupCount; ++k) {
        if (eventGroups[k] == nullptr) continue;
        // The same order as in the failure path of BuildGroup: parts, arrays, then the object.
        eventGroups[k]->ReleaseParts(owner);
        eventGroups[k]->FreeArrays();
        DeleteGameObject(eventGroups[k], owner);
    }
    // Count, pointer and capacity are all reset, so a second call finds nothing to free.
    eventGroupCount = 0;
    if (eventGroups != nullptr && owner != nullptr) owner->Free(eventGroups);
    eventGroups = nullptr;
    eventGroupCapacity = 0;
}
