// The stage's motion table: one 64-byte motion record per animated model, found by model id, and one clock
// per record that the stage steps every frame. There is one table, loaded with the stage's object lists;
// objects with the same model sample the same clock, so they move in step. Main thread only.
#pragma once

#include <cstdint>

#include "game/stage/stage_object_lists_format.h"

class CMapObjectTable;
class CStageModelBlock;
namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

// Times in frames of a 60-frame second.
struct MotionClock {
    float time = 0.0f;
    float previousTime = 0.0f;
    float pauseCountdown = 0.0f;
    const std::uint8_t* record = nullptr;
};

struct MapObjectMotionTable {
    zuno::IMemoryAllocator* allocator = nullptr;
    // The block the table was read from; the lists that hold it release the table.
    const std::uint8_t* source = nullptr;
    std::uint32_t modelCount = 0;
    std::uint32_t recordCount = 0;
    const std::uint8_t* indexTable = nullptr;
    // The records copied with their computed flags, and their clocks, in one allocation.
    std::uint8_t* records = nullptr;
    MotionClock* clocks = nullptr;
};

// Reads the table from the block (either form); a table whose sections, index table or records lie outside
// the block gives no model a motion, as does the plain form, which binds no record to a clock. A table
// loaded earlier is released first. 0 when the clocks cannot be allocated.
int LoadMotionTable(zuno::IMemoryAllocator* allocator, const std::uint8_t* data, std::uint32_t size);
// Frees the table when it was read from `source`.
void ReleaseMotionTable(const std::uint8_t* source);
const MapObjectMotionTable& GetMotionTable();

// The motion record of a model; null when there is no table, the id lies past its models, the model has
// none or its record index lies past the records. Callers that move the object also require kMoves.
const std::uint8_t* FindMotion(std::uint32_t modelId);
// The clock of a record FindMotion gave; null for any other pointer.
const MotionClock* FindMotionClock(const std::uint8_t* record);

// Advances every clock by floor(60 x seconds) frames (30 while the game runs at half rate); a clock that
// completes a cycle rests for the record's pause.
void StepMotionClocks(float seconds);

// The samplers at t seconds into the record's clock; each gives 0, and a zero result, outside the cycle.
// Translation: x, y, z and the cycle time used. Spin: the angles about X, Y and Z in radians.
int SampleTranslation(float seconds, const std::uint8_t* record, float out[4]);
int SampleSpin(float seconds, const std::uint8_t* record, float out[3]);
// The pendulum's matrix about its pivot (records with kSwings only); identity when it gives 0.
int SampleSwing(float seconds, const std::uint8_t* record, float out[16]);

// The per-frame step of the table's per-frame objects: each one whose update flag (state 0x2) is set
// updates and rebuilds its shapes.
void UpdatePerFrameObjects(const CStageModelBlock* model, float seconds, CMapObjectTable* table);
