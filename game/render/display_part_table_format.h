// The display part tables: for each display model, the parts its part variants show, the parts a motion adds
// and removes, and its group record's two hidden-part words. One archive file, little-endian: a 16-byte
// header whose first word is the record count, then fixed records keyed by model id (the first record of an
// id counts; ids of kModelIdLimit and above are never looked up).
#pragma once

#include <cstdint>

struct SDisplayPartTableLayout {
    static constexpr std::uint32_t kFileId = 26;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::int32_t kModelIdLimit = 643;

    static constexpr std::uint32_t kColumnWords = 16;
    // A record: u16 model id, u16 not read, the two hidden-part words, then three 16-word columns.
    static constexpr std::uint32_t kModelId = 0;
    static constexpr std::uint32_t kHidden1 = 4;
    static constexpr std::uint32_t kHidden2 = 8;
    static constexpr std::uint32_t kVariants = 12;
    static constexpr std::uint32_t kAdd = kVariants + 4 * kColumnWords;
    static constexpr std::uint32_t kRemove = kAdd + 4 * kColumnWords;
    static constexpr std::uint32_t kBytes = kRemove + 4 * kColumnWords;
};
static_assert(SDisplayPartTableLayout::kBytes == 204);
