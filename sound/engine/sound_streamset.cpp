#include "sound/engine/sound_streamset.h"

#include <algorithm>

#include "engine/core/memory_allocator.h"
#include "sound/engine/sound_streamset_format.h"

namespace zuno {

void CSoundStreamset::CMySoundStreamFile::OnFirstReference() {
    owner->AddRef();
}

void CSoundStreamset::CMySoundStreamFile::OnLastReference() {
    owner->Release();
}

void CSoundStreamset::Destroy() {
    file.Close(nullptr);
    IMemoryAllocator* owner = allocator;
    this->~CSoundStreamset();
    owner->Free(this);
}

std::uint32_t CSoundStreamset::Word(std::uint32_t offset) const {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) value |= std::uint32_t{data[offset + i]} << (8 * i);
    return value;
}

std::uint32_t CSoundStreamset::GetTotalSize() const {
    return Word(kStreamsetTotalSizeOffset);
}

std::uint32_t CSoundStreamset::GetStreamCount() const {
    const std::uint32_t kept = (keptSize - kStreamsetStartsOffset) / 4;
    const std::uint32_t declared = Word(kStreamsetStreamCountOffset);
    return declared < kept ? declared : kept;
}

bool CSoundStreamset::GetStreamRange(std::uint32_t index, std::uint32_t* start, std::uint32_t* bytes) const {
    const std::uint32_t count = GetStreamCount();
    if (index >= count) return false;
    const std::uint32_t from = Word(kStreamsetStartsOffset + index * 4);
    // The last stream runs to the end of the file: a head kept alone (the music link's) may carry a
    // total that covers only itself, and a caller's block holds just the stream.
    const std::uint64_t fileEnd = std::min<std::uint64_t>(file.GetSize(), 0xFFFFFFFFu);
    const std::uint32_t to = index + 1 < count ? Word(kStreamsetStartsOffset + (index + 1) * 4)
                                               : static_cast<std::uint32_t>(fileEnd);
    if (to < from) return false;
    if (start != nullptr) *start = from;
    if (bytes != nullptr) *bytes = to - from;
    return true;
}

}  // namespace zuno
