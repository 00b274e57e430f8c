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
};

struct SStageListGroup {
    std::int32_t firstMesh = 0;
    std::uint32_t partCount = 0;
};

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
    std::vector<std::uint16_t> meshShapeIds;  // one 112-byte mesh record each
    // Model entries of the intact layer, and of the broken layer when twoSets is set (same count).
    std::vector<std::vector<SStageModelBoundsElement>> modelEntriesA;
    std::vector<std::vector<SStageModelBoundsElement>> modelEntriesB;
    bool twoSets = false;
    std::vector<std::uint8_t> shapeLibrary;
    std::vector<std::uint8_t> nodeMotion;
    // One fixture list per model entry (missing lists are empty).
    std::vector<std::vector<SStageFixture>> fixtures;
    std::vector<std::uint16_t> list7Keys;                        // 32-byte entries, the key at byte 24
    std::vector<std::array<std::uint16_t, 2>> list8;             // {key, value}
    std::vector<std::array<std::uint16_t, 4>> list9;             // {key, id0, id1, id2}
    std::vector<std::array<std::uint16_t, 2>> list11;            // pairs
};

// The section's entries before they are put together (the sample main data holds them as its sub-sections).
std::vector<std::vector<std::uint8_t>> StageObjectListsEntries(const SStageObjectListsFile& file);
std::vector<std::uint8_t> WriteStageObjectLists(const SStageObjectListsFile& file);

}  // namespace content
