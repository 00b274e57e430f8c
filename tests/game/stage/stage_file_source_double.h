// An in-memory stand-in for the file read manager as the stage reads it: files by id, every read recorded,
// and reads that fail on request (from a file offset on, or the n-th read of a file).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "engine/core/memory_allocator.h"
#include "game/stage/stage_file_reader.h"
#include "tools/content/sample_shaders.h"

class CStageFileSourceDouble final : public IStageFileSource {
public:
    struct SRead {
        std::uint32_t fileId;
        std::uint32_t offset;
        std::uint32_t count;
    };

    CStageFileSourceDouble() { SetStageFileSource(this); }
    ~CStageFileSourceDouble() { SetStageFileSource(nullptr); }
    CStageFileSourceDouble(const CStageFileSourceDouble&) = delete;
    CStageFileSourceDouble& operator=(const CStageFileSourceDouble&) = delete;

    std::map<std::uint32_t, std::vector<std::uint8_t>> files;
    std::vector<SRead> reads;
    // The files LoadFile delivered, in order.
    std::vector<std::uint32_t> loaded;
    // A read of the file that touches a byte at or past failFrom fails.
    std::map<std::uint32_t, std::uint32_t> failFrom;

    std::uint32_t GetFileSize(std::uint32_t fileId) override {
        const auto found = files.find(fileId);
        return found == files.end() ? 0 : static_cast<std::uint32_t>(found->second.size());
    }
    bool ReadFile(std::uint32_t fileId, void* destination, std::uint32_t offset,
                  std::uint32_t count) override {
        reads.push_back({fileId, offset, count});
        const auto found = files.find(fileId);
        if (found == files.end() || std::uint64_t{offset} + count > found->second.size()) return false;
        const auto fail = failFrom.find(fileId);
        if (fail != failFrom.end() && std::uint64_t{offset} + count > fail->second) return false;
        std::memcpy(destination, found->second.data() + offset, count);
        return true;
    }
    void* LoadFile(std::uint32_t fileId, zuno::IMemoryAllocator* allocator, std::uint32_t* sizeOut) override {
        const auto found = files.find(fileId);
        if (found == files.end() || found->second.empty() || allocator == nullptr) return nullptr;
        static constexpr zuno::S_ALLOCATION_INFO kInfo = {43, 0};
        void* buffer = allocator->Allocate(static_cast<std::int32_t>(found->second.size()), &kInfo);
        if (buffer == nullptr) return nullptr;
        std::memcpy(buffer, found->second.data(), found->second.size());
        if (sizeOut != nullptr) *sizeOut = static_cast<std::uint32_t>(found->second.size());
        loaded.push_back(fileId);
        return buffer;
    }

    // The reads of one file.
    std::vector<SRead> ReadsOf(std::uint32_t fileId) const {
        std::vector<SRead> out;
        for (const SRead& read : reads) {
            if (read.fileId == fileId) out.push_back(read);
        }
        return out;
    }
};

// The sample's stage shader archive and material archives, as the material set loads them.
inline void AddSampleMaterialShaders(CStageFileSourceDouble* source) {
    source->files[content::kSampleStageShaderId] =
        content::WriteShaderFile(content::SampleShaderFile(content::kSampleStageShaderId));
    for (const std::uint32_t id : content::kSampleLightMapShaderIds)
        source->files[id] = content::WriteShaderFile(content::SampleMaterialShaderFile(true));
    for (const std::uint32_t id : content::kSampleStandardShaderIds)
        source->files[id] = content::WriteShaderFile(content::SampleMaterialShaderFile(false));
}
