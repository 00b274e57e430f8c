// The queue of up to 64 background texture requests that the UI system pumps once per frame: each request is
// read through the file read manager while the game keeps running, one at a time and only while the
// background reader is idle, so that its texture arrives a few frames later without a stall. The game itself
// places no request, so the pump normally finds the queue empty. Main thread only; the reads run on the file
// read manager's threads.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9TexContext;
}

class CTextureRequestQueue {
public:
    static constexpr std::int32_t kNodeCount = 64;

    // What a request's number means.
    static constexpr std::int32_t kKindFileId = 0;
    static constexpr std::int32_t kKindRequestFile = 1;   // file 3549 + number, numbers 0 to 8
    static constexpr std::int32_t kKindPreloadEntry = 2;  // entry of the per-language preload block, 0 to 66
    static constexpr std::int32_t kKindFree = 3;

    struct SRequest {
        std::int32_t kind;
        std::int32_t number;
        // Receives the texture file when the read succeeds; never written otherwise.
        zuno::CDX9TexContext** destination;
        std::int32_t submitted;
        SRequest* next;
    };

    // Every node free and chained in index order on the free list; the request list empty.
    void Reset();
    // The per-frame pump, from the UI update: moves to busy once the background reader is idle and, while
    // busy, advances the head request by one step.
    void Update();
    // Waits for a read in flight and frees its buffer, then empties the queue (Reset).
    void Cancel();

    // Advances the head request: 1 when it is finished (delivered or dropped), 0 while it is in work.
    int Step();
    // Starts the head's read when the file read manager is free; 1 when a read was started.
    int Submit();
    // Queues the node's file in one batch of the file read manager; 1 when started, 0 for a kind or number
    // out of range or a read that could not be queued.
    int StartRead(SRequest* node);
    // The head leaves the request list and becomes the first free node.
    void Retire();
    // Waits for the reads and gives the buffer back to the default file pool.
    void FreeBuffer();

    SRequest nodes[kNodeCount] = {};
    // The first pending node, the one in work.
    SRequest* requests = nullptr;
    SRequest* freeList = nullptr;
    std::int32_t busy = 0;
    // The file image being read; null when none.
    void* buffer = nullptr;
    std::uint32_t size = 0;

private:
    static void MakeFree(SRequest& node);
    // CollectReads of the file read manager; the buffer is forgotten when the batch failed, as the manager
    // has then given it back to its pool already. True when the reads are complete.
    bool CollectReads(bool wait);
};

CTextureRequestQueue& GetTextureRequestQueue();
