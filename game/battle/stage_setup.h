// The stage set-up tables: a battle's placements, joining the stage's layout resource
// (game/battle/stage_layout_format.h) to the stage set-up sections of a mission file
// (game/event/mission_file_format.h). For each mission record the layout record of the same key pair is
// found and a small entry is built from both. Fifteen process-wide slots hold set-ups; one is current.
#pragma once

#include <cstdint>

// An officer placement.
struct CStageOfficerEntry {
    std::uint16_t characterId;
    std::uint16_t layoutValue8;
    std::uint16_t layoutValue10;
    std::uint8_t missionByte6;
    std::uint8_t side;
    std::uint8_t layoutByte12;
    std::uint8_t missionBytes[5];  // mission +10, +12, +14, +16, +18
    // Bit v for each id v below 64 of the mission record's sixteen (bit 63 always clear).
    std::uint32_t idSetLow;
    std::uint32_t idSetHigh;
    std::uint16_t missionValue54;
    std::uint16_t missionValue52;
    std::uint8_t zero;
    std::uint16_t key;
    std::uint16_t subKey;
};

// A gate; the roster makes a gate for each entry whose present byte is non-zero.
struct CStageGateEntry {
    std::uint8_t kind;
    std::uint8_t cellX;
    std::uint8_t cellZ;
    std::uint8_t direction;
    std::uint8_t state;
    std::uint8_t present;
    std::uint16_t key;
    std::uint16_t subKey;
};

// A stage object at (x * 100, 0, z * 100).
struct CStageObjectEntry {
    std::uint16_t x;
    std::uint16_t z;
    std::uint8_t type;
    std::uint8_t kind;
    std::uint8_t parameter;
    std::uint16_t key;
    std::uint16_t subKey;
};

struct CStageAreaEntry {
    static constexpr std::uint16_t kNoLayout = 255;

    // Own index in the list; kNoLayout while no layout record filled it.
    std::uint16_t index;
    std::uint16_t missionValues[5];  // mission +4, +6, +8, +12, +14
    std::uint8_t ownerSide;
    std::uint8_t missionBytes[3];  // mission +18, +20, +22
    // Bit k for each of the four kind values k (bit 31 always clear).
    std::uint32_t kindSet;
    std::uint16_t tripleA[3];  // mission +42, +48, +54
    std::uint16_t tripleB[3];  // mission +44, +50, +56
    std::uint8_t tripleC[3];   // mission +46, +52, +58
    // In 2,500-unit cells.
    std::uint16_t centreX;
    std::uint16_t centreZ;
    std::uint8_t layoutByte12;
    std::uint8_t cells[9][2];  // {x, z}
    std::uint8_t one;
    std::uint8_t noLayout;
    std::uint16_t key;
    std::uint16_t subKey;
};

struct CStageTeamObjectEntry {
    static constexpr std::uint8_t kNoSide = 3;

    std::uint16_t x;
    std::uint16_t z;
    std::uint8_t layoutByte8;
    std::uint8_t side;
    std::uint32_t kindSet;
    std::uint16_t key;
    std::uint16_t subKey;
};

struct CStageLinkEntry {
    std::uint32_t key;
    std::uint32_t subKey;
};

// The five mission record lists of a file, copied: the set-up's work block and the setup builder's own.
struct StageRecordBlock {
    static constexpr std::uint32_t kLists = 5;
    static constexpr std::uint32_t kRecordBytes = 64;
    static constexpr std::uint32_t kCapacities[kLists] = {128, 128, 128, 32, 64};

    // Copies one list from its section (a 32-bit count, then the records) of sectionBytes readable bytes:
    // at most the list's capacity; 0, with the list emptied, when the section is shorter than its count
    // or the records it takes.
    int ReadList(std::uint32_t list, const std::uint8_t* section, std::uint32_t sectionBytes);
    const std::uint8_t* GetRecord(std::uint32_t list, std::uint32_t i) const;

    std::uint8_t officers[128 * kRecordBytes];
    std::uint8_t gates[128 * kRecordBytes];
    std::uint8_t objects[128 * kRecordBytes];
    std::uint8_t areas[32 * kRecordBytes];
    std::uint8_t teamObjects[64 * kRecordBytes];
    std::uint32_t counts[kLists];
};

// The six sections of a stage layout resource, copied.
struct StageLayoutBlock {
    static constexpr std::uint32_t kSections = 6;

    // Copies every section of the resource; 0 when a section or record runs past its end.
    int Read(const std::uint8_t* resource, std::uint32_t bytes);
    const std::uint8_t* GetRecord(std::uint32_t section, std::uint32_t i) const;

    std::uint8_t officers[128 * 64];
    std::uint8_t gates[128 * 64];
    std::uint8_t objects[128 * 64];
    std::uint8_t areas[32 * 192];
    std::uint8_t teamObjects[64 * 64];
    std::uint8_t links[64 * 64];
    std::uint32_t counts[kSections];
    // The optional point section: {x, z} in hundreds of world units.
    std::int32_t points[64][2];
    std::uint32_t pointCount;
};

class CStageSetup {
public:
    static constexpr std::uint32_t kMaxOfficers = 128;
    static constexpr std::uint32_t kMaxGates = 128;
    static constexpr std::uint32_t kMaxObjects = 128;
    static constexpr std::uint32_t kMaxAreas = 32;
    static constexpr std::uint32_t kMaxTeamObjects = 64;
    static constexpr std::uint32_t kMaxLinks = 64;

    virtual ~CStageSetup();

    // Reads the layout resource and the mission data (missionBytes of it readable) and builds the lists;
    // 0 on a failure, with every buffer taken given back (the lists built so far stay for the release).
    int Load(const std::uint8_t* missionData, std::uint32_t missionBytes, std::uint32_t layoutResourceId);
    // Frees every entry of the six lists.
    void FreeEntries();

    // Area entry i; null when i is not below the area count.
    CStageAreaEntry* GetArea(std::uint32_t i) const;
    // The n-th area entry (from 0, in list order) whose key equals key; null when there are fewer.
    CStageAreaEntry* FindArea(std::uint16_t key, std::uint32_t n) const;
    // 1 when no area entry carries that key pair.
    int IsAreaPairFree(std::uint16_t key, std::uint16_t subKey) const;

    CStageOfficerEntry* officers[kMaxOfficers] = {};
    std::uint32_t officerCount = 0;
    CStageGateEntry* gates[kMaxGates] = {};
    std::uint32_t gateCount = 0;
    CStageObjectEntry* objects[kMaxObjects] = {};
    std::uint32_t objectCount = 0;
    CStageAreaEntry* areas[kMaxAreas] = {};
    std::uint32_t areaCount = 0;
    CStageTeamObjectEntry* teamObjects[kMaxTeamObjects] = {};
    std::uint32_t teamObjectCount = 0;
    CStageLinkEntry* links[kMaxLinks] = {};
    std::uint32_t linkCount = 0;
    // 0 for a new battle, 1 for a resumed one.
    std::uint32_t prepareMode = 0;
    // The stage points of the layout resource, {x, z} in hundreds of world units.
    static constexpr std::uint32_t kMaxPoints = 64;
    std::uint32_t pointCount = 0;
    std::int32_t points[kMaxPoints][2] = {};

    // Point `index` as world x and z (the stored hundreds times 100); false, with nothing written, for an
    // index at or past the count.
    bool GetPoint(std::uint32_t index, float* x, float* z) const;
};

inline constexpr std::uint32_t kStageSetupSlots = 15;

// Every operation below works on the current slot; callers select it first.
void SelectStageSetupSlot(std::uint32_t slot);
std::uint32_t GetStageSetupSlot();
// Loads the current slot from the mission data (missionBytes of it readable) against the layout resource;
// null when the slot is already taken, the mission data is missing or the load fails (the slot is then
// released).
CStageSetup* LoadStageSetup(const std::uint8_t* missionData, std::uint32_t layoutResourceId,
                            std::uint32_t prepareMode, std::uint32_t missionBytes = 0);
// The current slot's set-up when it is loaded, else null.
CStageSetup* StageSetup();
// Frees the current slot's set-up; nothing for an empty slot.
void ReleaseStageSetup();
// 1 when the current slot holds a loaded set-up.
int IsStageSetupLoaded();
