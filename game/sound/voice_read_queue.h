// The archive reads the voice player makes: a voice's bytes are queued on the file read manager and polled
// for without blocking, or waited for when a block of voices is preloaded. The game's queue goes to the
// file read manager and the background reader; tests hand the player a queue of their own.
#pragma once

#include <cstdint>

namespace zuno {
class IMemoryAllocator;
}

class IVoiceReadQueue {
public:
    // True while the background reader has jobs or works: its foreground reads would retire ours.
    virtual bool IsBackgroundBusy() const = 0;
    // The entry's bytes as a load by id delivers them; 0 for an id not in the archives.
    virtual std::uint64_t GetFileSize(std::uint32_t fileId) const = 0;
    virtual bool IsCompressed(std::uint32_t fileId) const = 0;
    // Size bytes from offset of the entry into the caller's buffer, which stays the caller's whatever
    // happens; false when the queue is full or the id is unknown (nothing was queued).
    virtual bool QueueRead(std::uint32_t fileId, void* buffer, std::uint64_t offset, std::uint64_t size,
                           bool compressed) = 0;
    virtual void StartReads() = 0;
    // As CFileReadManager::CollectReads: false without wait while reads run; then retires the batch and
    // tells whether any of it failed.
    virtual bool CollectReads(bool* failed, bool wait) = 0;
    // Where buffers go when their owner names none; null without a file read manager.
    virtual zuno::IMemoryAllocator* GetDefaultAllocator() const = 0;

protected:
    ~IVoiceReadQueue() = default;
};

// Over the running file read manager and background reader; without a file read manager nothing queues
// and every batch is collected at once.
class CVoiceReadQueue final : public IVoiceReadQueue {
public:
    bool IsBackgroundBusy() const override;
    std::uint64_t GetFileSize(std::uint32_t fileId) const override;
    bool IsCompressed(std::uint32_t fileId) const override;
    bool QueueRead(std::uint32_t fileId, void* buffer, std::uint64_t offset, std::uint64_t size,
                   bool compressed) override;
    void StartReads() override;
    bool CollectReads(bool* failed, bool wait) override;
    zuno::IMemoryAllocator* GetDefaultAllocator() const override;
};
