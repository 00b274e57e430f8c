#include "game/event/battle_predicates.h"

#include "math/byte_reader.h"
#include "game/data/game_database.h"

namespace {

// The tuning value sits at byte 64 of the table: inside its first row.
constexpr std::uint32_t kTuningValueOffset = 64;

template <typename T>
int Compare(T value, T reference, std::uint32_t op) {
    switch (op) {
        case kCompareLess:
            return value < reference ? 1 : 0;
        case kCompareLessEqual:
            return value <= reference ? 1 : 0;
        case kCompareEqual:
            return value == reference ? 1 : 0;
        case kCompareGreaterEqual:
            return value >= reference ? 1 : 0;
        case kCompareGreater:
            return value > reference ? 1 : 0;
        default:
            return 0;
    }
}

}  // namespace

int CompareU32(std::uint32_t value, std::uint32_t reference, std::uint32_t op) {
    return Compare(value, reference, op);
}

int CompareS32(std::uint32_t value, std::uint32_t reference, std::uint32_t op) {
    return Compare(static_cast<std::int32_t>(value), static_cast<std::int32_t>(reference), op);
}

int CompareS8(std::uint32_t value, std::uint32_t reference, std::uint32_t op) {
    return Compare(static_cast<std::int8_t>(value), static_cast<std::int8_t>(reference), op);
}

int CompareU16(std::uint32_t value, std::uint32_t reference, std::uint32_t op) {
    return Compare(static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(reference), op);
}

float GetDatabaseTuningValue() {
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* table = database != nullptr ? database->GetTable(CGameDatabase::kTableB1) : nullptr;
    // A loaded table holds the whole rows its count names after its header; without a row there is no
    // value to read.
    if (table == nullptr || zuno::LoadU32(table) == 0) return 0.0f;
    return zuno::LoadF32(table + kTuningValueOffset);
}

void VectorAdd4(const float* a, const float* b, float* out) {
    for (int i = 0; i < 4; ++i) out[i] = a[i] + b[i];
}
