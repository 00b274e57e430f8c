// The two arena kinds of the model draw manager's per-frame data. A bump arena hands out bone-matrix blocks
// for one frame; the double frame arena alternates two of them by a parity word, so that the blocks one
// frame wrote stay untouched while they are drawn and the motion jobs write the other one. The word stack
// holds the draw-queue items of the passes being filled, rewound to a save point once they are ended.
// Main thread only; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// One bump arena over a block it does not own.
struct SBumpArena {
    // Bytes from the arena, 16-aligned; null (nothing taken) when they would pass the capacity.
    void* Take(std::size_t bytes);

    void* block;
    std::size_t used;
    std::size_t capacity;
};

class CDoubleFrameArena {
public:
    CDoubleFrameArena() { Construct(); }
    // The parity pointer points into the object itself.
    CDoubleFrameArena(const CDoubleFrameArena&) = delete;
    CDoubleFrameArena& operator=(const CDoubleFrameArena&) = delete;
    // Both arenas empty and without a block, parity 0, the parity pointer on the arena's own word.
    void Construct();
    // The arena whose index is the parity's lowest bit.
    SBumpArena* GetCurrent() { return &arenas[*parityWord & 1]; }
    // Flips the parity and empties the arena that becomes current.
    void Flip();

    SBumpArena arenas[2];
    std::uint32_t parity;
    std::uint32_t* parityWord;
};

// A stack of 32-bit words over one block: word 0 is a null link, the cursor starts on word 1 (holding 0).
class CWordStackArena {
public:
    // Words per save point.
    static constexpr std::uint32_t kSavePointWords = 3;

    // size in bytes; a block too small for the null link and the first word leaves the arena empty.
    void Init(void* block, std::size_t size);
    // Takes three words and answers the position to pop back to; null, with nothing changed, when they do
    // not fit.
    std::uint32_t* PushSavePoint();
    // Back to a pushed save point's position; nothing for null.
    void PopSavePoint(std::uint32_t* savePoint);
    // Words (rounded up to keep pointers in the items aligned) from the cursor, cleared; null, with nothing
    // changed, when they do not fit.
    void* Carve(std::size_t bytes);

    std::uint32_t* cursor = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
};
