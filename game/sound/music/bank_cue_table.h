// The cue table of a sound bank's header payload (sound/se/se_bank_format.h): a cue's priority, and the
// reduced bank that keeps only chosen cues with their sample data packed tightly (a battle's voice banks).
#pragma once

#include <cstdint>

// One block of sample data to copy into the packed data payload.
struct SBankCopyRecord {
    std::uint32_t sourcePosition;  // in the bank's data payload
    std::uint32_t packedPosition;  // in the packed payload
    std::uint32_t size;
};
static_assert(sizeof(SBankCopyRecord) == 12);

// Every kept cue adds at most one record, so 128 is the most that SelectBankCues writes.
inline constexpr int kMaxBankCopyRecords = 128;

// The cue's priority byte, or -1 when the table is null or not a cue bank, the cue id is 128 or more or
// not below the cue count, the cue is absent, or its offset or record leaves the table's size.
int GetCuePriority(const std::uint8_t* table, std::uint32_t tableSize, std::uint32_t cueId);

// True when the table is a cue bank of at most 128 cues whose offset table, present cues and their entries
// lie inside tableSize and whose entries' sample data lie inside dataSize.
bool CheckBankCues(const std::uint8_t* table, std::uint32_t tableSize, std::uint32_t dataSize);

// Keeps the cues whose ids (bytes; 128 and above ignored) are listed and drops the others from the table,
// edited in place; gives each distinct block of the kept cues' sample data a packed position, 8-byte
// aligned, and points the cues at it. Answers the number of records written into records (room for
// kMaxBankCopyRecords) and the packed size in outSize. -1 (outSize 0 when given) when a pointer is null, the
// table is not a cue bank, its cue count is above 128 or its offset table leaves tableSize, or a kept cue,
// its entries or their sample data leave the table or dataSize: the table is then left unchanged.
int SelectBankCues(std::int32_t idCount, const std::uint8_t* ids, std::uint8_t* table,
                   std::uint32_t tableSize, std::uint32_t dataSize, SBankCopyRecord* records,
                   std::uint32_t* outSize);
