/*
 * Looks up, checks and cuts down a cue bank held in memory. The three public functions first let
 * CheckedCueCount test the header and the offset table, and only then follow a cue's offset into
 * the table. SelectBankCues works in two passes: the first plans the kept cues with PlanCue and
 * fills the copy records without writing to the table, the second applies the plans and cannot
 * fail. That order is what leaves the table untouched when the answer is -1.
 */
#include "game/sound/music/bank_cue_table.h"

#include <cstring>

#include "math/byte_reader.h"
#include "sound/se/se_bank_format.h"

namespace {

// Bounds the cue count and also sizes the arrays indexed by cue id in SelectBankCues, so a checked
// count can index them directly.
constexpr std::uint32_t kCueIds = 128;

// Whether [offset, offset + count) lies inside size bytes.
bool Inside(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    // Subtracting after the first test cannot wrap, where offset + count could. With offset 90,
    // count 20 and size 100, 20 is compared with 10 and refused.
    return offset <= size && count <= size - offset;
}

// The cue count of a table that is a cue bank whose offset table of up to 128 cues fits its size; -1
// otherwise.
int CheckedCueCount(const std::uint8_t* table, std::uint32_t tableSize) {
    if (table == nullptr || tableSize < SSeBankHeaderLayout::kBytes) return -1;
    if (std::memcmp(table, SSeBankHeaderLayout::kTag, sizeof(SSeBankHeaderLayout::kTag)) != 0) return -1;
    const std::uint32_t count = zuno::LoadU16(table + SSeBankHeaderLayout::kCueCount);
    if (count > kCueIds || !Inside(SSeBankHeaderLayout::kCueOffsets, 4ull * count, tableSize)) return -1;
    return static_cast<int>(count);
}

// The caller has checked cueId against CheckedCueCount. An offset of 0 marks an absent cue.
std::uint32_t CueOffset(const std::uint8_t* table, std::uint32_t cueId) {
    return zuno::LoadU32(table + SSeBankHeaderLayout::kCueOffsets + 4 * cueId);
}

// Where a kept cue and its entries lie, worked out before the table is touched, so that an edit never
// changes what a later edit reads.
struct SCuePlan {
    bool kept = false;
    std::uint32_t offset = 0;
    std::uint32_t firstEntry = 0;  // from the table's start
    std::uint32_t stride = 0;
    // Stays 0 for a cue without entries, which then has no copy record either.
    std::uint32_t repointed = 0;  // entries whose position becomes the packed one
    bool cut = false;
    // Index into the copy records, meaningful only when repointed is not 0.
    std::uint32_t record = 0;
};

// Plans one kept cue whose record starts at offset: false when the cue or an entry it reads leaves the
// table, or entry 0's sample data leaves the data.
bool PlanCue(const std::uint8_t* table, std::uint32_t tableSize, std::uint32_t dataSize, std::uint32_t offset,
             SCuePlan* plan) {
    if (!Inside(offset, SSeCueLayout::kBytes, tableSize)) return false;
    const std::uint8_t* cue = table + offset;
    const std::uint32_t entries = cue[SSeCueLayout::kTrackCount];
    plan->offset = offset;
    if ((zuno::LoadU16(cue + SSeCueLayout::kFlags) & kSeCueTrackLayout) != 0) {
        // The first entry's offset and the stride are stored in the longer form of the record, so
        // its larger size has to fit before they are read.
        if (!Inside(offset, SSeCueLayout::kBytesWithTrackLayout, tableSize)) return false;
        plan->firstEntry = offset + zuno::LoadU16(cue + SSeCueLayout::kFirstTrackOffset);
        plan->stride = zuno::LoadU16(cue + SSeCueLayout::kTrackStride);
    } else {
        plan->firstEntry = offset + SSeCueLayout::kTracks;
        plan->stride = SSeTrackLayout::kBytes;
    }
    if (entries == 0) return true;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (!Inside(plan->firstEntry + std::uint64_t{plan->stride} * i, SSeTrackLayout::kBytes, tableSize))
            return false;
    }
    const std::uint8_t* first = table + plan->firstEntry;
    const std::uint32_t position = zuno::LoadU32(first + SSeTrackLayout::kDataOffset);
    const std::uint32_t size = zuno::LoadU32(first + SSeTrackLayout::kDataSize);
    // Only entry 0's data range is tested here. SelectBankCues drops entries that differ from it,
    // and CheckBankCues tests the others itself.
    if (!Inside(position, size, dataSize)) return false;
    // An entry on other data (or a longer stretch of it) than entry 0 has no packed copy: the cue keeps
    // entry 0 alone. Entries on the same data share entry 0's packed copy.
    plan->repointed = entries;
    for (std::uint32_t i = 1; i < entries; ++i) {
        const std::uint8_t* entry = first + plan->stride * i;
        if (zuno::LoadU32(entry + SSeTrackLayout::kDataOffset) != position ||
            zuno::LoadU32(entry + SSeTrackLayout::kDataSize) != size) {
            plan->repointed = 1;
            plan->cut = true;
            break;
        }
    }
    return true;
}

void StoreU32(std::uint8_t* at, std::uint32_t value) {
    // Writes byte by byte, lowest byte first, so the target needs no alignment.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

int GetCuePriority(const std::uint8_t* table, std::uint32_t tableSize, std::uint32_t cueId) {
    const int count = CheckedCueCount(table, tableSize);
    if (count < 0 || cueId >= static_cast<std::uint32_t>(count)) return -1;
    const std::uint32_t offset = CueOffset(table, cueId);
    // Needs the record only up to the priority byte, so a record cut off after that byte still
    // gives an answer.
    if (offset == 0 || !Inside(offset, SSeCueLayout::kPriority + 1, tableSize)) return -1;
    return table[offset + SSeCueLayout::kPriority];
}

bool CheckBankCues(const std::uint8_t* table, std::uint32_t tableSize, std::uint32_t dataSize) {
    const int count = CheckedCueCount(table, tableSize);
    if (count < 0) return false;
    for (std::uint32_t id = 0; id < static_cast<std::uint32_t>(count); ++id) {
        const std::uint32_t offset = CueOffset(table, id);
        if (offset == 0) continue;
        SCuePlan plan;
        if (!PlanCue(table, tableSize, dataSize, offset, &plan)) return false;
        const std::uint32_t entries = table[offset + SSeCueLayout::kTrackCount];
        // Starts at 1 because PlanCue has already tested entry 0 against the data size.
        for (std::uint32_t i = 1; i < entries; ++i) {
            const std::uint8_t* entry = table + plan.firstEntry + plan.stride * i;
            if (!Inside(zuno::LoadU32(entry + SSeTrackLayout::kDataOffset),
                        zuno::LoadU32(entry + SSeTrackLayout::kDataSize), dataSize))
                return false;
        }
    }
    return true;
}

int SelectBankCues(std::int32_t idCount, const std::uint8_t* ids, std::uint8_t* table, std::uint32_t tableSize,
                   std::uint32_t dataSize, SBankCopyRecord* records, std::uint32_t* outSize) {
    if (outSize != nullptr) *outSize = 0;
    if (outSize == nullptr || ids == nullptr || records == nullptr) return -1;
    const int checkedCount = CheckedCueCount(table, tableSize);
    if (checkedCount < 0) return -1;
    const auto cueCount = static_cast<std::uint32_t>(checkedCount);

    bool chosen[kCueIds] = {};
    // A repeated id sets the same flag again. A count of 0 or less marks nothing, so every cue is
    // dropped and the answer is 0 records.
    for (std::int32_t i = 0; i < idCount; ++i) {
        if (ids[i] < kCueIds) chosen[ids[i]] = true;
    }

    SCuePlan plans[kCueIds];
    int recordCount = 0;
    std::uint64_t total = 0;
    // Two ids may name the same cue record. Both plans are read from the unedited table and come
    // out equal, so applying them twice writes the same values.
    for (std::uint32_t id = 0; id < cueCount; ++id) {
        const std::uint32_t offset = CueOffset(table, id);
        if (!chosen[id] || offset == 0) continue;
        SCuePlan& plan = plans[id];
        if (!PlanCue(table, tableSize, dataSize, offset, &plan)) return -1;
        plan.kept = true;
        if (plan.repointed == 0) continue;
        const std::uint8_t* first = table + plan.firstEntry;
        const std::uint32_t position = zuno::LoadU32(first + SSeTrackLayout::kDataOffset);
        const std::uint32_t size = zuno::LoadU32(first + SSeTrackLayout::kDataSize);
        // Cues whose entry 0 has the same position and size share one record, so their data is
        // packed once.
        int found = 0;
        while (found < recordCount &&
               (records[found].sourcePosition != position || records[found].size != size))
            ++found;
        if (found == recordCount) {
            records[recordCount++] = {position, static_cast<std::uint32_t>(total), size};
            // Rounds the size up to a multiple of 8 to keep the next block aligned: a first block
            // of 13 bytes takes 16, so the second gets packed position 16. The sum is 64 bits wide
            // so that the test below sees a total that no longer fits the 32-bit positions.
            total += (std::uint64_t{size} + 7) & ~std::uint64_t{7};
            if (total > 0xFFFFFFFFull) return -1;
        }
        plan.record = static_cast<std::uint32_t>(found);
    }

    for (std::uint32_t id = 0; id < cueCount; ++id) {
        const SCuePlan& plan = plans[id];
        if (!plan.kept) {
            // A chosen id that was not kept already has offset 0, so only ids that were not chosen
            // need clearing.
            if (!chosen[id]) StoreU32(table + SSeBankHeaderLayout::kCueOffsets + 4 * id, 0);
            continue;
        }
        // Only the position changes. The repointed entries have the size of the shared record
        // already.
        for (std::uint32_t i = 0; i < plan.repointed; ++i) {
            StoreU32(table + plan.firstEntry + plan.stride * i + SSeTrackLayout::kDataOffset,
                     records[plan.record].packedPosition);
        }
        // The other entries have no packed data, so the count drops to 1, and the track selection
        // flag and the variation byte are cleared with it.
        if (plan.cut) {
            std::uint8_t* cue = table + plan.offset;
            const auto flags =
                static_cast<std::uint16_t>(zuno::LoadU16(cue + SSeCueLayout::kFlags) & ~kSeCueSelectTracks);
            cue[SSeCueLayout::kFlags] = static_cast<std::uint8_t>(flags);
            cue[SSeCueLayout::kFlags + 1] = static_cast<std::uint8_t>(flags >> 8);
            cue[SSeCueLayout::kTrackCount] = 1;
            cue[SSeCueLayout::kVariations] = 0;
        }
    }
    *outSize = static_cast<std::uint32_t>(total);
    return recordCount;
}
