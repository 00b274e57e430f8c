// One square patch of deep-water waves: a statistical wave spectrum turned into heights, slopes and
// sideways displacement by inverse FFTs on the tile's own worker threads, written every step as a padded
// vertex grid that tiles seamlessly. The index strips that draw the patch at every allowed pair of levels of
// detail with its neighbours are built once, at creation, into the owner's index buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "math/math_types.h"
#include "engine/core/resource.h"
#include "platform/win32/win32_types.h"

namespace zuno {

class CChoppyWaterTileCommon;
class CDX9CriticalSection;
class CDX9SimpleThread;
class IMemoryAllocator;

// 16 bytes: the position, then the x and z slopes as half floats (declared as a 2-half normal).
struct S_WATER_VERTEX {
    float x;
    float y;
    float z;
    std::uint16_t slopeX;
    std::uint16_t slopeZ;
};
static_assert(sizeof(S_WATER_VERTEX) == 16);

// Maximum corner, then minimum corner.
struct S_WATER_BOX {
    S_VECTOR4 maximum;
    S_VECTOR4 minimum;
};

// One entry of the LOD table: a triangle strip drawn with indexCount - 2 primitives; (0, 0) when the
// combination is not allowed.
struct S_WATER_INDEX_RANGE {
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
};

// The creation values. N and M must be powers of two and multiples of the worker count; L at least 1.
struct S_CHOPPY_WATER_TILE_DESC {
    std::uint32_t columns;           // N, along x
    std::uint32_t rows;              // M, along z
    float sizeX;                     // Lx, world units
    float sizeZ;                     // Lz
    float repeatPeriod;              // T, seconds: steps T apart give the same vertices
    std::uint32_t lodCount;          // L
    std::uint32_t maxLodDifference;  // D, between the tile and a neighbour
    std::uint32_t totalIndexCount;   // CountIndices (N, M, L, D)
    std::int32_t priorityLevel;      // of the worker threads
    std::uint32_t workerCount;
};

struct S_WATER_TILE_WORKER {
    CChoppyWaterTileCommon* tile;
    CDX9SimpleThread* thread;
    std::uint32_t index;
    std::atomic<std::uint8_t> stop;
    S_WATER_BOX box;  // this worker's share of the step's box
};

// The simulation state the owner writes (amplitude, wind, choppiness, cutoff) is read by the workers only
// through the copy BeginStep takes, so the owner may write it between steps without waiting.
class CChoppyWaterTileCommon : public CCountedResource {
public:
    static constexpr std::uint32_t kAllocationTag = 27;
    static constexpr std::uint32_t kWorkerStack = 2048;
    static constexpr float kSkirtDrop = 10.0f;

    // The indices of every allowed LOD combination, to size the index buffer before creation.
    static std::uint32_t CountIndices(std::uint32_t columns, std::uint32_t rows, std::uint32_t lodCount,
                                      std::uint32_t maxLodDifference);

    // Owner's thread, once per frame: waits for the running step, publishes its box, then starts the next
    // step at the simulation time t (seconds).
    void BeginStep(float t);
    // Owner's thread: waits until every worker is idle and answers the finished vertices ((N + 3) x (M + 3),
    // row-major).
    const S_WATER_VERTEX* WaitForVertices();
    // The box of the last finished step (the slot the workers are not filling).
    const S_WATER_BOX& GetPublishedBox() const { return boxes[1 - currentSlot]; }
    // The strip of the tile at level a whose +x neighbour is at level b and +z neighbour at level c.
    const S_WATER_INDEX_RANGE& GetIndexRange(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
        return indexRanges[(a * lodCount + b) * lodCount + c];
    }
    std::uint32_t GetVertexCount() const { return (columns + 3) * (rows + 3); }
    // The output slot the workers fill; the owner flags the other one.
    std::uint32_t GetCurrentSlot() const { return currentSlot; }
    // The two Gaussian draws behind every wave amplitude (N x M each, row-major).
    float* GetGaussians(std::uint32_t which) { return which == 0 ? gaussian0 : gaussian1; }

    // The worker routine (on a worker thread): one full step per wake-up until its stop byte is set.
    static std::uint32_t ThreadMain(CDX9SimpleThread* thread, void* worker);

    // The unscaled radix-2 transform X[m] = sum of x[q] e^(+2 pi i q m / n) of one contiguous line, in place,
    // with the tables of cos(2 pi m / n) and -sin(2 pi m / n) for m < n / 2.
    static void TransformLine(float* re, float* im, std::uint32_t n, const float* cosines,
                              const float* negatedSines);
    // The same transform of the columns [columnBegin, columnEnd) of an n-row grid whose rows are `stride`
    // apart.
    static void TransformColumnBlock(float* re, float* im, std::uint32_t n, std::uint32_t stride,
                                     std::uint32_t columnBegin, std::uint32_t columnEnd, const float* cosines,
                                     const float* negatedSines);

    // Written by the owner between steps.
    float amplitude = 0.0f;         // A, the spectrum constant
    S_VECTOR4 wind = {};            // w not read
    float amplitudeSetting = 0.0f;  // P, from which the owner derives A
    float choppiness = 0.0f;        // lambda
    float cutoff = 0.0f;            // l, the small-wave cutoff length
    float directionalExponent = 2.0f;
    // Set by the owner (on the slot other than the current one) when A, wind or cutoff change; never
    // cleared, so every step takes the current values (a spectrum built from equal values is kept).
    std::uint8_t regenerate[2] = {1, 1};

protected:
    CChoppyWaterTileCommon() = default;
    ~CChoppyWaterTileCommon() override = default;

    // Places the arrays in the block after the object, fills the draws, strips and tables and starts the
    // workers and a first step; false when a worker cannot be started (those started are stopped again).
    bool Initialize(IMemoryAllocator* from, void* indices, const S_CHOPPY_WATER_TILE_DESC& desc);
    // Stops and joins the workers and releases the lock; the block itself is the caller's to free.
    void Shutdown();
    static std::uint64_t BlockSize(const S_CHOPPY_WATER_TILE_DESC& desc, std::uint64_t objectSize);

    IMemoryAllocator* allocator = nullptr;

private:
    struct S_STEP_VALUES {
        float amplitude;
        S_VECTOR4 wind;
        float choppiness;
        float cutoff;
        float directionalExponent;
        float time;
    };

    void RunStep(S_WATER_TILE_WORKER* worker);
    void BuildSpectrum(std::uint32_t rowBegin, std::uint32_t rowEnd);
    void MirrorSpectrum(std::uint32_t rowBegin, std::uint32_t rowEnd);
    void AdvanceTime(std::uint32_t rowBegin, std::uint32_t rowEnd);
    void TransformRows(std::uint32_t rowBegin, std::uint32_t rowEnd);
    void TransformColumns(std::uint32_t columnBegin, std::uint32_t columnEnd);
    void WriteVertices(S_WATER_TILE_WORKER* worker, std::uint32_t rowBegin, std::uint32_t rowEnd);
    void WriteBorderRows(S_WATER_TILE_WORKER* worker);
    void Barrier(S_WATER_TILE_WORKER* worker, std::uint32_t which);
    // Under the lock: counts the worker idle and wakes the owner when it is the last one.
    void MarkIdle();
    void WaitUntilIdle();
    void FillGaussians();
    void FillTwiddles();
    void FillFrequencies();
    float WaveNumberX(std::uint32_t column) const;
    float WaveNumberZ(std::uint32_t row) const;
    bool StartWorkers(std::int32_t priorityLevel);

    std::uint32_t columns = 0;  // N
    std::uint32_t rows = 0;     // M
    float repeatPeriod = 0.0f;  // T
    float sizeX = 0.0f;         // Lx
    float sizeZ = 0.0f;         // Lz
    // The frequencies are built for it at creation, so it never changes.
    const float gravity = 980.0f;

    // N x M each, row-major.
    float* h0Re = nullptr;
    float* h0Im = nullptr;
    float* heightRe = nullptr;
    float* heightIm = nullptr;
    float* slopeXRe = nullptr;
    float* slopeXIm = nullptr;
    float* slopeZRe = nullptr;
    float* slopeZIm = nullptr;
    float* displaceXRe = nullptr;
    float* displaceXIm = nullptr;
    float* displaceZRe = nullptr;
    float* displaceZIm = nullptr;
    float* gaussian0 = nullptr;
    float* gaussian1 = nullptr;
    float* mirrorRe = nullptr;
    float* mirrorIm = nullptr;
    // The angular frequency of every wave vector, quantised to the repeat period, as an index into the
    // distinct frequencies; per step, the cosine and sine of each distinct frequency's phase.
    std::uint32_t* frequencyIndex = nullptr;
    float* frequencies = nullptr;
    float* phaseCos = nullptr;
    float* phaseSin = nullptr;
    std::uint32_t distinctFrequencies = 0;

    S_WATER_VERTEX* vertices = nullptr;  // the one output slot the workers fill
    std::uint32_t currentSlot = 0;
    std::uint32_t randomState = 0;
    S_WATER_BOX boxes[2] = {};
    std::uint32_t lodCount = 0;
    S_WATER_INDEX_RANGE* indexRanges = nullptr;
    float* twiddleCosM = nullptr;
    float* twiddleSinM = nullptr;  // negated sines
    float* twiddleCosN = nullptr;
    float* twiddleSinN = nullptr;
    S_WATER_TILE_WORKER* workers = nullptr;
    std::uint32_t workerCount = 0;
    std::uint32_t startedWorkers = 0;

    S_STEP_VALUES step = {};
    // The values the spectrum was last built from; a step with equal values keeps it.
    S_STEP_VALUES spectrumValues = {};
    bool spectrumBuilt = false;
    bool spectrumDue = false;

    // Lock order: the tile lock is a leaf.
    CDX9CriticalSection* lock = nullptr;  // guards the counters below and the merge into boxes
    std::uint32_t barrierCount[3] = {};
    std::uint32_t idleCount = 0;
    win32::HANDLE allIdle = nullptr;  // manual-reset; set while every worker waits for a step
};

class CDX9ChoppyWaterTile : public CChoppyWaterTileCommon {
public:
    // The tile with one reference, its first step (time 0) already running, or null; a null allocator
    // selects the engine default. `indices` is the locked index buffer of totalIndexCount entries, 16-bit
    // when (N + 3) x (M + 3) <= 65535, else 32-bit.
    static CDX9ChoppyWaterTile* Create(IMemoryAllocator* allocator, void* indices,
                                       const S_CHOPPY_WATER_TILE_DESC& desc);

    // Stops and joins the workers, then frees the tile.
    void Destroy() override;

private:
    CDX9ChoppyWaterTile() = default;
    ~CDX9ChoppyWaterTile() override = default;
};

// IEEE 754 binary16 by truncation; too large gives infinity, too small a signed zero.
std::uint16_t FloatToHalf(float value);

}  // namespace zuno
