/*
 * Forwards the voice player's archive reads to the global file read manager and asks the
 * background reader whether it is busy. Both are looked up on each call and not stored, so each
 * method has its own answer for a missing manager. A read is queued, then started, then collected.
 */
#include "game/sound/voice_read_queue.h"

#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"

bool CVoiceReadQueue::IsBackgroundBusy() const {
    const CBackReadMgr* background = GetBackReadMgr();
    return background != nullptr && (background->HasJobs() || background->IsBusy());
}

std::uint64_t CVoiceReadQueue::GetFileSize(std::uint32_t fileId) const {
    const CFileReadManager* reads = GetFileReadManager();
    if (reads == nullptr) return 0;
    const std::uint32_t unpacked = reads->GetUnpackedSize(fileId);
    // An unpacked size of 0 means there is none to report, so the stored size is used.
    return unpacked != 0 ? unpacked : reads->GetStoredSize(fileId);
}

bool CVoiceReadQueue::IsCompressed(std::uint32_t fileId) const {
    const CFileReadManager* reads = GetFileReadManager();
    return reads != nullptr && reads->IsCompressed(fileId);
}

bool CVoiceReadQueue::QueueRead(std::uint32_t fileId, void* buffer, std::uint64_t offset, std::uint64_t size,
                                bool compressed) {
    CFileReadManager* reads = GetFileReadManager();
    // No allocator: a failed read must not free the buffer under its owner.
    return reads != nullptr && reads->QueueRead(fileId, buffer, offset, size, nullptr, nullptr, compressed);
}

void CVoiceReadQueue::StartReads() {
    if (CFileReadManager* reads = GetFileReadManager()) reads->Kick();
}

bool CVoiceReadQueue::CollectReads(bool* failed, bool wait) {
    CFileReadManager* reads = GetFileReadManager();
    // Without a manager the batch counts as done and not failed, so a waiting caller is not held
    // up.
    if (reads != nullptr) return reads->CollectReads(failed, wait);
    if (failed != nullptr) *failed = false;
    return true;
}

zuno::IMemoryAllocator* CVoiceReadQueue::GetDefaultAllocator() const {
    const CFileReadManager* reads = GetFileReadManager();
    return reads != nullptr ? reads->GetDefaultAllocator() : nullptr;
}
