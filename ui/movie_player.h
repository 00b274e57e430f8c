// The movie part of the UI's 2D manager: short event movies played inside menus through one graph, with a
// heap of its own that the manager's movie code allocates from. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"

class CMovieGraph;

class CMoviePlayer {
public:
    static constexpr std::int32_t kHeapBlockSize = 0x2D00000;

    // Reserves the movie heap's block (pool 8) and makes the graph; false when either cannot be had, or
    // when a graph already exists.
    bool InitMovie();
    // Stops and closes the movie, frees the graph and the heap's block.
    void ReleaseMovie();
    // Stops the movie and clears the play state; true.
    bool StopAndReset();
    void Resume();
    // False without a graph.
    bool Stop();
    // Once per frame: true when nothing plays; a stopped movie answers false; otherwise a held movie
    // stays where it is and any other runs on.
    bool Update();
    std::int32_t GetStatus();
    // In 100-ns units; 0 without a graph or seeking, -1 when it cannot be read.
    std::int64_t GetDuration();

    CMovieGraph* graph = nullptr;
    std::int32_t stoppedOnce = 0;
    std::int32_t resetWord = 0;
    std::int32_t hold = 0;
    std::int32_t playing = 0;
    std::int32_t counter = 0;
    zuno::CSafeMemoryAllocator heap;
    zuno::IMemoryAllocator* blockAllocator = nullptr;
    void* block = nullptr;
    std::int32_t releaseFlag = 0;
};
