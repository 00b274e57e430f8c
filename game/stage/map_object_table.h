// Least form: the table holds its objects with their groups and gate states and answers the stage
// commands on them; no instance records, buckets, fine-grid cells, clocks or per-frame lists are built.
#pragma once

#include <cstdint>

class CMapObject;
struct StageRenderContext;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CMapObjectTable {
public:
    static constexpr std::uint32_t kMaxGroupObjects = 386;
    static constexpr std::uint32_t kNoGroup = 65535;
    static constexpr std::uint32_t kFlaggedTypeFlag = 0x40;
    static constexpr std::int32_t kHiddenType = 5;

    // A table with room for `capacity` objects (tag 43), or null.
    static CMapObjectTable* Create(zuno::IMemoryAllocator* allocator, std::uint32_t capacity);
    void Release();
    // Adds an object the table does not own; false when the table is full.
    bool Add(CMapObject* object);

    void Finish();
    void UpdateFrame();
    void ApplyFrameValue();
    void Reset();
    std::uint32_t CollectGroup(std::uint32_t group, CMapObject** out, std::uint32_t room) const;
    std::uint32_t FindByGroupId(std::uint32_t group, CMapObject** out) const;
    void HideFlaggedObjects(std::int32_t show);
    void HideType5Objects(std::int32_t show);
    void SetKindFilter(std::int32_t kind, std::int32_t clear);
    // Sets the gate state of the objects on the link of a cell and direction.
    void SetGateState(std::uint32_t cell, std::uint32_t direction, std::int32_t state, CMapObject** out);
    // Every type-4 object to the gate state.
    void SetAllGates(std::int32_t state);
    std::uint8_t* SaveState(std::uint8_t* buffer) const;
    const std::uint8_t* RestoreState(const std::uint8_t* buffer, const std::uint8_t* end);

    // The object ids of one fine-grid cell, from first up to end (both null for none), and their table.
    struct SCellObjects {
        const CMapObjectTable* table;
        const std::uint16_t* first;
        const std::uint16_t* end;
    };
    // The objects of the 500-unit cell (a, b): cell a + (b << fineShift), when that is below fineCellCount.
    SCellObjects GetCellObjects(std::uint16_t a, std::uint16_t b) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    CMapObject** objects = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    float lowestY = 0.0f;
    float highestY = 0.0f;
    float fadeDistanceOffset = 0.0f;
    std::int32_t kindFilter = 0;
    float clock = 0.0f;
    float terrainValue = 0.0f;
    std::uint32_t frameCounter = 0;
    // The fine grid of 500-unit cells: rows of 1 << fineShift cells, and fineCellCount + 1 starts into the
    // cells' object ids, cell k's ids lying from start k up to start k + 1.
    std::uint8_t fineShift = 0;
    std::uint32_t fineCellCount = 0;
    const std::uint16_t* const* fineCellStarts = nullptr;
    // The objects of each cell link: cell * 4 + direction gives an object index, or -1.
    static constexpr std::uint32_t kLinkCells = 32 * 32;
};

// The border rectangle [x0, x1) x [z0, z1) in 500-unit cells of the link on side 0..3 of the navigation cell
// (cx, cz): two cells deep across the border and three along it, clamped to the area grid; 1 when valid.
std::int32_t GetLinkCellRect(std::int32_t cx, std::int32_t cz, std::int32_t side, std::int32_t rect[4]);
// Counts down the timed map-object switches.
void StepTimedSwitches(float dt);
// Advances the listed map objects whose update flag 2 is set.
void UpdateAnimatedMapObjects(StageRenderContext* context, float dt, CMapObjectTable* table);
