// Writes section 5 of a stage's main data: the object lists' sub-file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace content {

struct SStageListNode {
    std::uint16_t modelGroup = 0;
    std::uint8_t typeIndex = 0;
    std::uint8_t kind = 0;
    std::uint8_t materialClass = 0;
    std::uint8_t nodeClass = 0;
    std::uint8_t breakType = 0;
    std::uint16_t savedValue = 0;
    std::uint8_t flags = 0;
    std::uint8_t effectSet = 0;
    // Byte 11: how the node's fragments fly (0..3).
    std::uint8_t fragmentKind = 0;
    // Byte 25, the high byte of word 24: bit 7 opens the node's navigation link when it breaks.
    std::uint8_t flags25 = 0;
    // Byte 26: the gimmick kind of the gimmick event table, 0xFF for none.
    std::uint8_t gimmick = 0xFF;
};

struct SStageListGroup {
    std::int32_t firstMesh = 0;
    std::uint32_t partCount = 0;
    // The group's own box: centre and half extents.
    std::array<float, 3> centre{};
    std::array<float, 3> halfExtents{};
};

// A mesh record: a model part with its shape id, role, material class, flags, parent part + 1 and local
// matrix.
struct SStageListMesh {
    std::uint16_t shapeId = 0xFFFF;
    std::uint8_t role = 0;
    std::uint8_t materialClass = 0;
    // The part's LOD record in the stage parameter tables.
    std::uint8_t lodRecord = 0;
    std::uint8_t flags = 0;
    std::uint8_t parent = 0;
    std::uint8_t anchorCount = 0;
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::uint8_t breakType = 0;
    std::uint16_t savedValue = 0;
    std::uint16_t value20 = 0;
};

// A fragment definition of a model's fragment group.
struct SStageFragmentDefinition {
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 3> pivot{};
    std::array<float, 3> centre{};
    std::uint16_t model = 0xFFFF;
    std::array<std::uint32_t, 2> values{};
};

// A list-7 entry: its key (byte 24), first byte and byte 5 (a usable object's kind and flags), and the id at
// byte 26.
struct SStageList7Entry {
    std::uint16_t key = 0xFFFF;
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
    std::uint16_t second = 0xFFFF;
};

// One placement of the map-object block: its node, position, rotation quaternion and link words.
struct SMapObjectPlacement {
    std::uint16_t node = 0;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::uint16_t word28 = 0;
    std::uint16_t word30 = 0;
    std::uint16_t linkKey = 0xFFFF;
    std::uint16_t linkedObject = 0xFFFF;
};

// The map-object block: the header's counts, the node indices and the placement records. The first
// reservedRuntimeCount placements are the slots for objects placed at run time.
struct SMapObjectBlock {
    std::uint16_t reservedRuntimeCount = 0;
    std::vector<SMapObjectPlacement> placements;
    // 3 is what a stage carries; other counts write a block the table refuses.
    std::uint32_t subSections = 3;
};

std::vector<std::uint8_t> WriteMapObjectBlock(const SMapObjectBlock& block);

// A bounds element of a model entry: kind 0 (32 bytes) or 1 (48 bytes), with its minimum and maximum.
struct SStageModelBoundsElement {
    std::uint8_t kind = 0;
    std::array<float, 3> min{};
    std::array<float, 3> max{};
};

struct SStageFixture {
    std::array<float, 16> matrix{};
    std::array<float, 4> min{};
    std::array<float, 4> max{};
};

struct SStageObjectListsFile {
    // 7..12 entries are what a stage carries; other counts write a section the reader refuses.
    std::uint32_t entryCount = 12;
    std::vector<std::uint8_t> mapObjectBlock;
    std::vector<SStageListNode> nodes;
    std::vector<SStageListGroup> groups;
    std::vector<std::uint16_t> meshShapeIds;  // one 112-byte mesh record each, after the meshes below
    std::vector<SStageListMesh> meshes;
    // Model entries of the intact layer, and of the broken layer when twoSets is set (same count).
    std::vector<std::vector<SStageModelBoundsElement>> modelEntriesA;
    std::vector<std::vector<SStageModelBoundsElement>> modelEntriesB;
    bool twoSets = false;
    std::vector<std::uint8_t> shapeLibrary;
    std::vector<std::uint8_t> nodeMotion;
    // Per model group: the node motion entry's enable bit (written as a table when not empty).
    std::vector<bool> nodeMotionEnabled;
    // One fixture list per model entry (missing lists are empty).
    std::vector<std::vector<SStageFixture>> fixtures;
    std::vector<std::uint16_t> list7Keys;                        // 32-byte entries, the key at byte 24
    std::vector<SStageList7Entry> list7;                         // written after list7Keys' entries
    // Per model id: its fragment group (the mesh tables' entry 4, written when not empty).
    std::vector<std::vector<SStageFragmentDefinition>> fragmentGroups;
    std::vector<std::array<std::uint16_t, 2>> list8;             // {key, value}
    std::vector<std::array<std::uint16_t, 4>> list9;             // {key, id0, id1, id2}
    std::vector<std::array<std::uint16_t, 2>> list11;            // pairs
};

// A motion record of the map-object motion table (its flags are computed when read).
struct SMapObjectMotionRecord {
    bool pingPong = false;
    float duration = 0.0f;
    float pause = 0.0f;
    std::array<float, 3> velocity{};
    std::array<float, 3> spin{};  // degrees per second
    std::array<float, 3> acceleration{};
    float pivotHeight = 0.0f;
    float swingAmplitude = 0.0f;  // degrees, peak to peak
    float swingYaw = 0.0f;        // degrees
};

// The motion table (entry 5): the record index of each model id (-1: none) and the records, in the sectioned
// form, or in the plain form when `plain` is set.
struct SMapObjectMotionTable {
    std::vector<std::int32_t> modelRecords;
    std::vector<SMapObjectMotionRecord> records;
    bool plain = false;
};
std::vector<std::uint8_t> WriteMapObjectMotionTable(const SMapObjectMotionTable& table);

// The section's entries before they are put together (the sample main data holds them as its sub-sections).
std::vector<std::vector<std::uint8_t>> StageObjectListsEntries(const SStageObjectListsFile& file);
std::vector<std::uint8_t> WriteStageObjectLists(const SStageObjectListsFile& file);

}  // namespace content
