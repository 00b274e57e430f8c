/*
 * Runs one movie graph and the heap block reserved beside it. InitMovie takes the block from pool
 * 8, lays the heap inside it and then makes the graph; ReleaseMovie ends the graph first and gives
 * the block back last. In between, playing and hold steer Update: Resume sets both, while Stop and
 * StopAndReset clear both. Run, Stop and Close are each sent to the graph only after
 * WaitStateSettled, so a new request never overtakes a state change still under way.
 */
#include "ui/movie_player.h"

#include <cstdint>

#include "app/memory_pools.h"
#include "app/movie_graph.h"
#include "engine/core/dx9_system.h"
#include "platform/win32/win32_sync.h"

namespace {

constexpr std::int32_t kHeapBins = 16;

std::uintptr_t AlignDown16(std::uintptr_t value) {
    return value & ~std::uintptr_t{15};
}

// Detaches the block from the heap under the allocator lock and frees it where it came from.
void FreeHeapBlock(CMoviePlayer& player) {
    if (player.block == nullptr) return;
    {
        win32::CCriticalSectionLock lock(zuno::CDX9System::CurrentAllocatorLock());
        player.heap.Inner().Unset();
    }
    // Unset comes before this because the heap lies inside the block; blockAllocator is the pool
    // that handed it out.
    player.blockAllocator->Free(player.block);
    player.block = nullptr;
    player.blockAllocator = nullptr;
}

}  // namespace

bool CMoviePlayer::InitMovie() {
    // Refused before the block is taken, so that a second call loses nothing.
    if (graph != nullptr) return false;
    zuno::IMemoryAllocator* pool = GetPool(8);
    void* reserved = pool != nullptr ? pool->Allocate(kHeapBlockSize, &kGameAllocInfo) : nullptr;
    if (reserved == nullptr) return false;
    block = reserved;
    blockAllocator = pool;
    {
        win32::CCriticalSectionLock lock(zuno::CDX9System::CurrentAllocatorLock());
        const auto base = reinterpret_cast<std::uintptr_t>(block);
        // Leaves 64 to 79 bytes ahead of the heap and starts it on a 16-byte boundary: a base of
        // 0x1008 gives 0x1050, 72 bytes in.
        const std::uintptr_t start = AlignDown16(base + 79);
        // Rounded down, so the heap's end cannot pass the block's end.
        const std::uintptr_t size = AlignDown16(base + kHeapBlockSize - start);
        heap.Inner().Setup(reinterpret_cast<void*>(start), static_cast<std::int64_t>(size), kHeapBins);
    }
    graph = new CMovieGraph();
    if (graph == nullptr) {
        FreeHeapBlock(*this);
        return false;
    }
    return true;
}

void CMoviePlayer::ReleaseMovie() {
    releaseFlag = 0;
    if (graph != nullptr) {
        graph->WaitStateSettled();
        graph->Stop();
        graph->WaitStateSettled();
        graph->Close();
        graph->WaitStateSettled();
        // The player's own Stop, which also clears hold, playing and counter before the graph
        // goes.
        Stop();
        graph->WaitStateSettled();
        graph->Close();
        delete graph;
        graph = nullptr;
    }
    FreeHeapBlock(*this);
}

bool CMoviePlayer::StopAndReset() {
    hold = 0;
    playing = 0;
    counter = 0;
    resetWord = 0;
    if (graph != nullptr) {
        graph->WaitStateSettled();
        graph->Stop();
        graph->WaitStateSettled();
        stoppedOnce = 1;
    }
    return true;
}

void CMoviePlayer::Resume() {
    if (graph != nullptr) {
        graph->WaitStateSettled();
        graph->Run();
        graph->WaitStateSettled();
    }
    playing = 1;
    hold = 1;
    counter = 0;
}

bool CMoviePlayer::Stop() {
    if (graph == nullptr) return false;
    graph->WaitStateSettled();
    graph->Stop();
    graph->WaitStateSettled();
    hold = 0;
    playing = 0;
    counter = 0;
    return true;
}

bool CMoviePlayer::Update() {
    if (playing == 0) return true;
    if (graph == nullptr) return false;
    // GetStatus pumps the graph's events first, so a movie that has just ended is noticed in this
    // call.
    if (GetStatus() == kMovieStatusStopped) return false;
    if (hold != 0) {
        counter = 0;
    } else {
        // Resume sets hold, so the next Update takes the other branch and does not run the graph
        // again.
        Resume();
    }
    return true;
}

std::int32_t CMoviePlayer::GetStatus() {
    if (graph == nullptr) return kMovieStatusStopped;
    graph->PumpEvents();
    return graph->GetStatusNumber();
}

std::int64_t CMoviePlayer::GetDuration() {
    return graph != nullptr ? graph->GetDuration() : 0;
}
