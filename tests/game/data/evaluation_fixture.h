// An emptied parameter database whose lists and references all say "none", and a fresh progress record
// over it, for the evaluations and conditions that read both; tests set the rows they read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "tests/support/sample_database_fixture.h"

inline constexpr std::uint8_t kNone = 255;
inline constexpr std::uint8_t kStageClearedBit = 0x20;

// Stores the low byte first whatever the host's order: 0x1234 becomes 34 12.
inline void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Copies bytes, so the target needs no alignment; the byte order is the host's.
inline void PutS32(std::uint8_t* at, std::int32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

class CEvaluationFixture : public CSampleDatabaseFixture {
protected:
    explicit CEvaluationFixture(std::string folderPrefix) : CSampleDatabaseFixture(std::move(folderPrefix)) {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function; going on would use a
        // database that may not exist.
        if (HasFatalFailure()) return;
        // The memset below would wipe the allocator too, so it is carried across.
        zuno::IMemoryAllocator* allocator = database->allocator;
        std::memset(static_cast<void*>(database), 0, sizeof(CParamDatabase));
        database->allocator = allocator;
        CParamDatabase& db = *database;
        for (std::uint32_t i = 0; i < kEntryRowCount; ++i) {
            // Entries past the character count share character 47, which keeps the index valid.
            db.entryRows[i].character = static_cast<std::uint16_t>(i < CCharacterProgress::kCount ? i : 47);
            db.entryRows[i].key = static_cast<std::uint16_t>(i);
        }
        for (std::uint32_t i = 0; i < CCharacterProgress::kCount; ++i) {
            CharacterRow& row = db.characterRows[i];
            row.entryRow = static_cast<std::uint16_t>(i);
            // One past the last character, so it names none.
            row.baseCharacter = CCharacterProgress::kCount;
            row.openingStageRow = 0xFFFF;
            row.storyBit = kNone;
        }
        for (auto& row : db.stageEntryRows) {
            row.fill(0xFF);
            // The first byte goes back to 0 after the fill; the rest of the row stays "none".
            row[0] = 0;
        }
        for (auto& row : db.growthKeyRows) row.fill(kNone);
        for (auto& row : db.galleryRows) row.fill(kNone);
        for (auto& row : db.file12856Table1) row.fill(0xFF);
        for (auto& row : db.file12849Table5) row.fill(kNone);
        for (auto& row : db.unlockRows) row.fill(kNone);
        // Byte 4 is the one field of an unlock row that starts at 0 instead of "none".
        for (auto& row : db.unlockRows) row[4] = 0;
        for (auto& row : db.conditionGroups) row.fill(0xFF);
        for (auto& row : db.file12854Table1) row.fill(0xFF);
        for (auto& list : db.file12854Table2) std::fill(std::begin(list), std::end(list), -1);
        for (CollectionRow& row : db.collectionRows) row.id = 0xFFFF;
        // Created once the database holds its emptied rows, because the record is set up over
        // them.
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        ASSERT_NE(record, nullptr);
    }

    void TearDown() override {
        // Asks for the live record instead of using the member, so a test may already have
        // destroyed it.
        if (CProgressRecord* live = GetProgressRecord()) live->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    // Borrowed; TearDown destroys the record through its getter.
    CProgressRecord* record = nullptr;
};
