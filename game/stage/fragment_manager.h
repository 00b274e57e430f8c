// The stage's broken-off pieces: a fixed pool of fragment records that a break fills from the broken part's
// fragment group, each thrown, spun and dropped by its small body and faded out after its life.
#pragma once

#include <cstdint>

class CMapObject;
class CStageObjectLists;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

struct FragmentBody;

struct Fragment {
    Fragment* next;
    FragmentBody* body;
    // 1 at spawn, 0 after each update, raised by each draw query.
    std::uint32_t drawCount;
    std::uint32_t poolIndex;
    // The broken part's entry in the table's part array, and the fragment's place in its group.
    std::uint16_t partIndex;
    std::uint8_t fragmentIndex;
    float fade;
    float halfSize[2];
    std::uint32_t defValues[2];
    // Row-major world matrix, translation in the fourth row.
    float matrix[16];
    float centre[4];
    // Seconds left.
    float life;
    CMapObject* owner;
    // The definition the fragment came from (its pivot is read when it is drawn).
    const std::uint8_t* definition;
    std::uint8_t counted;
    std::uint8_t isStatic;
};

struct FragmentBody {
    float matrix[16];
    // Units per frame.
    float velocity[3];
    Fragment* fragment;
    const void* part;
    std::int32_t motionKind;
    // Radians per frame.
    float spin;
    // The turn of one frame's spin about the level axis across the flight (row-major 3 x 3), made when the
    // spin or the axis changes: between bounces neither does.
    float turn[9];
    std::uint8_t turnReady;
};

// One per stage, owned by the stage object. Main thread only, but GetDrawMatrix, which the stage materials
// call while they draw between the builder's hand-offs.
class CFragmentManager {
public:
    static constexpr std::uint32_t kCapacity = 200;
    static constexpr float kLife = 3.0f;
    static constexpr float kFadeStep = 0.03f;

    // A manager over the stage's scene data (which may come later through `lists`) on the allocator (tag 43);
    // null without memory.
    static CFragmentManager* Create(const CStageObjectLists* lists, zuno::IMemoryAllocator* allocator);
    void Release();
    // Every record free again, every body freed.
    void Reset();
    // Throws the part's fragments from the point along the direction (motion kind 0..3). Nothing for a part
    // without a model or an empty fragment group; a full pool drops the rest.
    void Spawn(CMapObject* object, std::uint32_t part, std::int32_t motionKind, const float* point,
               const float* direction);
    // Steps, ages and fades the live fragments; the faded ones go back to the pool.
    void Update(float seconds);
    // The record's draw matrix, transposed to three rows (x, y, z, w) with the definition's pivot taken
    // back out of the translation; 0 for a record that is not live.
    int GetDrawMatrix(std::uint32_t record, float out[12]);

    std::uint32_t CountActive() const;

    zuno::IMemoryAllocator* allocator = nullptr;
    const CStageObjectLists* lists = nullptr;
    std::uint32_t capacity = kCapacity;
    Fragment pool[kCapacity] = {};
    Fragment* freeHead = nullptr;
    Fragment* activeHead = nullptr;

private:
    void InitBody(Fragment* fragment, const void* part, const float partPosition[3], std::int32_t motionKind,
                  const float* direction);
    void StepBody(FragmentBody* body, float seconds) const;
};
