#include "ui/resources/texture_request_queue.h"

#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"
#include "app/texture_settings.h"
#include "engine/core/memory_allocator.h"
#include "ui/resources/texture_preload_table.h"

namespace {

CTextureRequestQueue g_queue;

// The file of a request, or -1 when its kind or number is out of range.
std::int64_t ResolveFileId(const CTextureRequestQueue::SRequest& node) {
    switch (node.kind) {
        case CTextureRequestQueue::kKindFileId:
            return node.number;
        case CTextureRequestQueue::kKindRequestFile:
            if (node.number < 0 || static_cast<std::uint32_t>(node.number) >= kRequestFileCount) return -1;
            return kRequestFileBase + static_cast<std::uint32_t>(node.number);
        case CTextureRequestQueue::kKindPreloadEntry:
            if (node.number < 0 || static_cast<std::uint32_t>(node.number) >= kPreloadBlockCount) return -1;
            return CTexturePreloadTable::GetFileId(static_cast<std::uint32_t>(node.number));
        default:
            return -1;
    }
}

}  // namespace

void CTextureRequestQueue::MakeFree(SRequest& node) {
    node.kind = kKindFree;
    node.number = -1;
    node.destination = nullptr;
    node.submitted = 0;
}

void CTextureRequestQueue::Reset() {
    requests = nullptr;
    for (std::int32_t i = 0; i < kNodeCount; ++i) {
        MakeFree(nodes[i]);
        nodes[i].next = i + 1 < kNodeCount ? &nodes[i + 1] : nullptr;
    }
    freeList = &nodes[0];
}

void CTextureRequestQueue::Update() {
    if (requests == nullptr) return;
    // Background jobs read through the same manager: start or advance only while they are quiet.
    if (const CBackReadMgr* back = GetBackReadMgr(); back != nullptr && (back->IsBusy() || back->HasJobs()))
        return;
    if (busy != 0) {
        if (Step() == 1) busy = 0;
        return;
    }
    // The first step runs on the next frame.
    busy = 1;
}

void CTextureRequestQueue::Cancel() {
    if (busy != 0) {
        CollectReads(true);
        if (buffer != nullptr) FreeBuffer();
    }
    busy = 0;
    size = 0;
    Reset();
}

bool CTextureRequestQueue::CollectReads(bool wait) {
    CFileReadManager* reads = GetFileReadManager();
    if (reads == nullptr) return true;
    bool failed = false;
    if (!reads->CollectReads(&failed, wait)) return false;
    if (failed) buffer = nullptr;
    return true;
}

int CTextureRequestQueue::Step() {
    SRequest* head = requests;
    if (head == nullptr) return 1;
    if (head->submitted != 0) {
        if (!CollectReads(false)) return 0;
        if (buffer != nullptr) {
            if (zuno::CDX9TexContext* made = CreateTextureFromFileImage(buffer, size, 0))
                *head->destination = made;
            FreeBuffer();
        }
        Retire();
        return 1;
    }
    if (Submit() == 1) return 0;
    Retire();
    return 1;
}

int CTextureRequestQueue::Submit() {
    // A manager still busy with someone else's batch drops the request rather than stall the frame.
    if (GetFileReadManager() == nullptr || !CollectReads(false)) return 0;
    if (buffer != nullptr) FreeBuffer();
    if (StartRead(requests) == 1) return 1;
    buffer = nullptr;
    return 0;
}

int CTextureRequestQueue::StartRead(SRequest* node) {
    CFileReadManager* reads = GetFileReadManager();
    if (reads == nullptr || node == nullptr || node->destination == nullptr) return 0;
    const std::int64_t fileId = ResolveFileId(*node);
    if (fileId < 0) return 0;
    // Batch mode only from here to the kick: the load below is queued, not waited for.
    reads->SetRunAtOnce(false);
    buffer = LoadFileById(static_cast<std::uint32_t>(fileId), reads->GetDefaultAllocator(), &size);
    if (buffer == nullptr) {
        reads->SetRunAtOnce(true);
        return 0;
    }
    // Sorts the batch by archive position, starts the read thread and restores immediate mode.
    reads->Kick();
    node->submitted = 1;
    return 1;
}

void CTextureRequestQueue::Retire() {
    SRequest* head = requests;
    if (head == nullptr) return;
    requests = head->next;
    MakeFree(*head);
    head->next = freeList;
    freeList = head;
}

void CTextureRequestQueue::FreeBuffer() {
    CollectReads(true);
    if (buffer != nullptr) {
        if (const CFileReadManager* reads = GetFileReadManager()) reads->GetDefaultAllocator()->Free(buffer);
    }
    buffer = nullptr;
}

CTextureRequestQueue& GetTextureRequestQueue() {
    return g_queue;
}
