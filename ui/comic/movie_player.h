// The comic's panel movies: two movie slots that hold the numbers of the movies opened for the current
// comic (0..15), the active slot whose movie the graph plays, and the list of movies the script preloads. The
// movie playback works from an arena heap and the slots from a heap each, set up under the engine's global
// lock because the playback allocates from them on its own threads. Main thread.
#pragma once

#include <cstdint>

#include "engine/core/memory_allocator.h"

class CMovieGraph;
namespace zuno {
struct S_TEXTURE_RECORD;
}

class CMoviePlayer {
public:
    static constexpr std::int32_t kArenaBytes = 47185920;  // 45 MiB
    static constexpr std::int32_t kSlotHeapBytes = 17825792;  // 17 MiB
    static constexpr std::int32_t kSlotCount = 2;
    static constexpr std::int32_t kPreloadLimit = 16;
    static constexpr std::int32_t kNoMovie = -1;

    CMoviePlayer() = default;
    ~CMoviePlayer();
    CMoviePlayer(const CMoviePlayer&) = delete;
    CMoviePlayer& operator=(const CMoviePlayer&) = delete;

    // The slot heaps and the playback's arena and graph; 0 when memory runs short. The preload list stays.
    std::int32_t Init();
    // The first two listed movies opened in free slots; 0 when one cannot be.
    std::int32_t PreloadListed();
    // 1 when a slot holds movie k; else k opened in the first free slot (none free: 0). The background job
    // of kind 17 calls it on its thread: the slot table changes under the engine's global lock.
    std::int32_t EnsureLoaded(std::int32_t k);
    // Adds k (0..15, not yet listed, at most 16) to the preload list.
    void AddToPreload(std::int32_t k);
    // 1 when movie archive id can be opened for a slot: 0 for a slot above 1 or an id with no movie name.
    std::int32_t Open(std::int32_t archiveId, std::int32_t slot);
    // Starts the active slot's movie from its start; 0 without one.
    std::int32_t Play();
    // Stops the graph when movie k is the active slot's; 1 then.
    std::int32_t StopIfActive(std::int32_t k);
    // The first listed movie after k not in a slot, while a slot is free; kNoMovie otherwise.
    std::int32_t FindNextUnloaded(std::int32_t k) const;
    // The slot holding movie k, or -1. The slot table is read and changed under the engine's global lock.
    std::int32_t FindSlot(std::int32_t k) const;
    void Close(std::int32_t slot);
    void Shutdown();
    // Once per frame while a movie element plays: false when there is no graph.
    bool Update();
    // The running movie's current picture, or null; the renderer stays locked by the caller's frame.
    const zuno::S_TEXTURE_RECORD* GetFrame() const;
    bool IsPlaying() const;
    std::int32_t ArchiveIdOf(std::int32_t k) const;

    CMovieGraph* graph = nullptr;
    std::int32_t started = 0;
    std::int32_t frameState[4] = {};
    std::int32_t playing = 0;
    std::int32_t ended = 0;
    zuno::CSafeMemoryAllocator arena;
    std::int32_t frameReady = 0;
    zuno::IMemoryAllocator* owner = nullptr;
    zuno::CSafeMemoryAllocator slotHeaps[kSlotCount];
    void* arenaBlock = nullptr;
    void* slotBlocks[kSlotCount] = {};
    std::int32_t activeSlot = 0;
    std::int32_t slotMovies[kSlotCount] = {kNoMovie, kNoMovie};
    std::int32_t preload[kPreloadLimit] = {kNoMovie, kNoMovie, kNoMovie, kNoMovie, kNoMovie, kNoMovie,
                                           kNoMovie, kNoMovie, kNoMovie, kNoMovie, kNoMovie, kNoMovie,
                                           kNoMovie, kNoMovie, kNoMovie, kNoMovie};
    std::int32_t preloadCount = 0;
    // The comic whose movies the numbers name, and the movie number the graph holds (kNoMovie: none).
    std::int32_t comic = 0;
    std::int32_t graphMovie = kNoMovie;
    std::int32_t frameCounter = 0;

private:
    std::int32_t OpenInFreeSlot(std::int32_t k);
    std::int32_t OpenInGraph(std::int32_t k);
};
