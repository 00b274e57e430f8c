/*
 * Plays the movies of one comic through a single graph, while a small table of slots records which
 * movies are made ready. Init sets up the heaps and the graph and comes before any opening or
 * playing. AddToPreload builds the list from which PreloadListed and FindNextUnloaded work, and
 * filling a slot only checks that the movie's path can be built. Play then opens the active slot's
 * movie in the graph, Update notices its end, and GetFrame hands out the current picture. The slot
 * table is shared with a background job under the allocator lock.
 */
#include "ui/comic/movie_player.h"

#include <cstdint>

#include "app/memory_pools.h"
#include "app/movie_graph.h"
#include "app/movie_names.h"
#include "app/movie_renderer.h"
#include "engine/core/dx9_system.h"
#include "engine/core/dx9_texture.h"
#include "platform/win32/win32_sync.h"
#include "ui/comic/comic_format.h"

namespace {

constexpr std::int32_t kHeapBins = 16;
constexpr std::size_t kPathCapacity = 96;

std::uintptr_t AlignDown16(std::uintptr_t value) {
    return value & ~std::uintptr_t{15};
}

// The blocks come from the pool that holds the large transient buffers.
zuno::IMemoryAllocator* BlockPool() {
    return GetPool(8);
}

void SetUpHeap(zuno::CSafeMemoryAllocator& heap, void* block, std::int32_t bytes) {
    win32::CCriticalSectionLock lock(zuno::CDX9System::CurrentAllocatorLock());
    const auto base = reinterpret_cast<std::uintptr_t>(block);
    // Adding 79 and rounding down gives a 16-byte aligned start at least 64 bytes into the block:
    // base 0x1000 gives 0x1040, base 0x1008 gives 0x1050. The size is counted from there, so
    // `bytes` must be well above 79 or the unsigned subtraction wraps.
    const std::uintptr_t start = AlignDown16(base + 79);
    const std::uintptr_t size = AlignDown16(base + static_cast<std::uintptr_t>(bytes) - start);
    heap.Inner().Setup(reinterpret_cast<void*>(start), static_cast<std::int64_t>(size), kHeapBins);
    heap.Inner().Reset();
}

// The heap lets go of the block before the owner takes it back. Nulling the caller's pointer makes
// a repeated call do nothing.
void CutOffHeap(zuno::CSafeMemoryAllocator& heap, void*& block, zuno::IMemoryAllocator* owner) {
    if (block == nullptr) return;
    {
        win32::CCriticalSectionLock lock(zuno::CDX9System::CurrentAllocatorLock());
        heap.Inner().Unset();
    }
    owner->Free(block);
    block = nullptr;
}

// The first wait lets a pending state change finish before the stop is requested, the second
// returns only once the stop has settled, so the caller may close the graph at once.
void StopGraph(CMovieGraph* graph) {
    graph->WaitStateSettled();
    graph->Stop();
    graph->WaitStateSettled();
}

}  // namespace

CMoviePlayer::~CMoviePlayer() {
    Shutdown();
}

std::int32_t CMoviePlayer::Init() {
    if (graph != nullptr) return 1;
    owner = BlockPool();
    if (owner == nullptr) return 0;
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot) {
        slotMovies[slot] = kNoMovie;
        // A block kept from an earlier Init that failed is reused, not allocated again.
        if (slotBlocks[slot] != nullptr) continue;
        slotBlocks[slot] = owner->Allocate(kSlotHeapBytes, &kGameAllocInfo);
        if (slotBlocks[slot] == nullptr) return 0;
        SetUpHeap(slotHeaps[slot], slotBlocks[slot], kSlotHeapBytes);
    }
    activeSlot = 0;
    arenaBlock = owner->Allocate(kArenaBytes, &kGameAllocInfo);
    if (arenaBlock == nullptr) return 0;
    SetUpHeap(arena, arenaBlock, kArenaBytes);
    graph = new CMovieGraph();
    return graph != nullptr ? 1 : 0;
}

std::int32_t CMoviePlayer::FindSlot(std::int32_t k) const {
    // Empty slots hold kNoMovie too, so without this test a search for it would report a free slot
    // as a match.
    if (k == kNoMovie) return -1;
    win32::CCriticalSectionLock lock(zuno::CDX9System::CurrentAllocatorLock());
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot)
        if (slotMovies[slot] == k) return slot;
    return -1;
}

std::int32_t CMoviePlayer::ArchiveIdOf(std::int32_t k) const {
    // Each comic owns a run of kComicMoviesPerComic ids, so `k` must lie below that or the id
    // falls into the next comic's run.
    return static_cast<std::int32_t>(kComicMovieFileBase) + kComicMoviesPerComic * comic + k;
}

std::int32_t CMoviePlayer::OpenInFreeSlot(std::int32_t k) {
    if (k < 0 || k >= kComicMoviesPerComic) return 0;
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot) {
        if (slotMovies[slot] != kNoMovie) continue;
        // A failed open leaves the slot empty and ends the search. Duplicates are not looked for
        // here; callers ask FindSlot first.
        if (Open(ArchiveIdOf(k), slot) == 0) return 0;
        slotMovies[slot] = k;
        return 1;
    }
    return 0;
}

void CMoviePlayer::AddToPreload(std::int32_t k) {
    if (k < 0 || k >= kComicMoviesPerComic || preloadCount >= kPreloadLimit) return;
    for (std::int32_t i = 0; i < preloadCount; ++i)
        if (preload[i] == k) return;
    preload[preloadCount++] = k;
}

std::int32_t CMoviePlayer::PreloadListed() {
    // Only as many entries as there are slots are tried, from the front of the list.
    const std::int32_t count = preloadCount < kSlotCount ? preloadCount : kSlotCount;
    for (std::int32_t i = 0; i < count; ++i) {
        if (preload[i] == kNoMovie || FindSlot(preload[i]) >= 0) continue;
        if (OpenInFreeSlot(preload[i]) == 0) return 0;
    }
    return 1;
}

std::int32_t CMoviePlayer::EnsureLoaded(std::int32_t k) {
    // The background job of kind 17 runs this too.
    win32::CCriticalSectionLock lock(zuno::CDX9System::CurrentAllocatorLock());
    // The lock spans the search and the filling, so two threads cannot put the same movie into two
    // slots. FindSlot takes it again, which a Win32 critical section allows its owning thread.
    if (FindSlot(k) >= 0) return 1;
    return OpenInFreeSlot(k);
}

std::int32_t CMoviePlayer::Open(std::int32_t archiveId, std::int32_t slot) {
    if (slot < 0 || slot >= kSlotCount || graph == nullptr) return 0;
    wchar_t path[kPathCapacity];
    return GetEventMoviePath(path, kPathCapacity, archiveId) >= 0 ? 1 : 0;
}

// The graph is the main thread's: a slot's movie goes into it when it starts playing.
std::int32_t CMoviePlayer::OpenInGraph(std::int32_t k) {
    wchar_t path[kPathCapacity];
    if (GetEventMoviePath(path, kPathCapacity, ArchiveIdOf(k)) < 0) return 0;
    StopGraph(graph);
    graph->Close();
    // Cleared before the open, so after a failure the next Play tries again instead of running an
    // empty graph.
    graphMovie = kNoMovie;
    if (graph->Open(kMovieFrameRate, path) != win32::S_OK) return 0;
    graphMovie = k;
    return 1;
}

std::int32_t CMoviePlayer::Play() {
    if (graph == nullptr) return 0;
    std::int32_t k = kNoMovie;
    {
        win32::CCriticalSectionLock lock(zuno::CDX9System::CurrentAllocatorLock());
        k = slotMovies[activeSlot];
    }
    if (k == kNoMovie) return 0;
    // One graph serves both slots: the active slot's movie is put back into it when the other was opened
    // last.
    if (graphMovie != k && OpenInGraph(k) == 0) return 0;
    for (std::int32_t& word : frameState) word = 0;
    // The graph may still hold this movie from an earlier run, so every Play starts from the
    // beginning.
    graph->SeekToStart();
    graph->Run();
    graph->WaitStateSettled();
    started = 1;
    playing = 1;
    ended = 0;
    frameCounter = 0;
    return 1;
}

std::int32_t CMoviePlayer::StopIfActive(std::int32_t k) {
    if (graph == nullptr || k == kNoMovie || slotMovies[activeSlot] != k) return 0;
    StopGraph(graph);
    // `ended` stays unset here, which tells a movie that was stopped from one that ran out. The
    // movie remains open in its slot.
    playing = 0;
    return 1;
}

std::int32_t CMoviePlayer::FindNextUnloaded(std::int32_t k) const {
    win32::CCriticalSectionLock lock(zuno::CDX9System::CurrentAllocatorLock());
    if (slotMovies[0] != kNoMovie && slotMovies[1] != kNoMovie) return kNoMovie;
    std::int32_t i = 0;
    while (i < preloadCount && preload[i] != k) ++i;
    // The search starts after `k` and does not wrap. With the list 4, 7, 9 and only 7 loaded, `k`
    // = 4 gives 9; a `k` not listed gives kNoMovie.
    for (++i; i < preloadCount; ++i)
        if (FindSlot(preload[i]) < 0) return preload[i];
    return kNoMovie;
}

void CMoviePlayer::Close(std::int32_t slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    frameReady = 0;
    std::int32_t k = kNoMovie;
    {
        win32::CCriticalSectionLock lock(zuno::CDX9System::CurrentAllocatorLock());
        k = slotMovies[slot];
        slotMovies[slot] = kNoMovie;
    }
    // The graph's threads allocate under the same lock: it is not held while the graph stops.
    if (graph != nullptr && k != kNoMovie && graphMovie == k) {
        StopGraph(graph);
        graph->Close();
        graphMovie = kNoMovie;
        playing = 0;
    }
}

bool CMoviePlayer::Update() {
    if (graph == nullptr) return false;
    graph->PumpEvents();
    // Testing `playing` first keeps a graph that was stopped on request from counting as ended.
    if (playing != 0 && graph->GetStatusNumber() == kMovieStatusStopped) {
        playing = 0;
        ended = 1;
    }
    ++frameCounter;
    return true;
}

bool CMoviePlayer::IsPlaying() const {
    return graph != nullptr && playing != 0;
}

const zuno::S_TEXTURE_RECORD* CMoviePlayer::GetFrame() const {
    if (graph == nullptr || graph->renderer == nullptr || playing == 0) return nullptr;
    const zuno::CDX9Texture* texture = graph->renderer->GetTexture();
    return texture != nullptr ? texture->GetRecord() : nullptr;
}

void CMoviePlayer::Shutdown() {
    for (std::int32_t& k : preload) k = kNoMovie;
    preloadCount = 0;
    if (graph != nullptr) {
        StopGraph(graph);
        graph->Close();
        delete graph;
        graph = nullptr;
    }
    graphMovie = kNoMovie;
    playing = 0;
    ended = 0;
    started = 0;
    // Blocks go back to the pool they came from. Without a completed or attempted Init there is no
    // owner, and the null blocks are simply skipped.
    zuno::IMemoryAllocator* pool = owner != nullptr ? owner : BlockPool();
    if (pool != nullptr) {
        CutOffHeap(arena, arenaBlock, pool);
        for (std::int32_t slot = 0; slot < kSlotCount; ++slot) {
            CutOffHeap(slotHeaps[slot], slotBlocks[slot], pool);
            slotMovies[slot] = kNoMovie;
        }
    }
    activeSlot = 0;
    owner = nullptr;
}
