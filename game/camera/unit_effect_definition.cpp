/*
 * Turns effect definition files into tables of ready-to-use rows, one set per unit type plus a
 * common one. LoadUnitEffectDefinitions reads a file into a temporary image,
 * BuildUnitEffectDefinitions checks it and copies the used entries into a block from the table's
 * allocator, and the image is freed. CUnitEffectDefinitionTable must be initialised before any
 * load, and it owns the sets, which own their rows.
 */
#include "game/camera/unit_effect_definition.h"

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/unit_effect_definition_format.h"
#include "math/byte_reader.h"
#include "math/matrix_math.h"

namespace {

using Entry = SUnitEffectDefinitionEntryLayout;
using File = SUnitEffectDefinitionFileLayout;

constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

// An entry is used if one of its seven effect or display values is set, or if it hides the model.
// One that holds only conditions, a bone or an offset has nothing to show and gets no row.
bool UnitEffectDefinition::IsEntryUsed(const std::uint8_t* entry) {
    for (const std::uint32_t at : {Entry::kEffectRow, Entry::kEndEffectRow, Entry::kPartValue1, Entry::kPartValueC,
                                   Entry::kPartValueB, Entry::kPartValue2, Entry::kPartValueA}) {
        if (zuno::LoadU16(entry + at) != kNone) return true;
    }
    return (zuno::LoadU32(entry + Entry::kFlags) & Entry::kFlagHideModel) != 0;
}

UnitEffectDefinition UnitEffectDefinition::FromFileEntry(const std::uint8_t* entry) {
    // The signed read turns a stored 0xFFFF into -1, which ApplyDefinition takes as "no value".
    const auto s16 = [entry](std::uint32_t at) { return static_cast<std::int16_t>(zuno::LoadU16(entry + at)); };
    UnitEffectDefinition row;
    row.conditionMask = zuno::LoadU32(entry + Entry::kConditionMask);
    row.flags = zuno::LoadU32(entry + Entry::kFlags);
    row.actionMask = zuno::LoadU32(entry + Entry::kActionMask);
    row.meterTest = entry[Entry::kMeterTest];
    row.sideMask = entry[Entry::kSideMask];
    row.officerType = entry[Entry::kOfficerType];
    row.motionMask = zuno::LoadU16(entry + Entry::kMotionMask);
    row.minGaugeA = zuno::LoadU16(entry + Entry::kMinGaugeA);
    row.effectRow = zuno::LoadU16(entry + Entry::kEffectRow);
    row.endEffectRow = zuno::LoadU16(entry + Entry::kEndEffectRow);
    row.bone = s16(Entry::kBone);
    row.attachMode = s16(Entry::kAttachMode);
    row.chainFollow = zuno::LoadF32(entry + Entry::kChainFollow);
    row.fadeFrames = zuno::LoadF32(entry + Entry::kFadeFrames);
    const std::uint16_t partValue1 = zuno::LoadU16(entry + Entry::kPartValue1);
    // This field is kept as a byte, so its "no value" mark becomes 0xFF, the one ApplyDefinition
    // tests for.
    row.partValue1 = partValue1 == kNone ? 0xFF : static_cast<std::uint8_t>(partValue1);
    row.partValue2 = s16(Entry::kPartValue2);
    row.characterId = s16(Entry::kCharacterId);
    row.partGroup = zuno::LoadU16(entry + Entry::kPartGroup);
    row.partValueC = s16(Entry::kPartValueC);
    row.partValueB = s16(Entry::kPartValueB);
    row.partValueA = s16(Entry::kPartValueA);

    // The offset is built as scale, then turns about Y, Z and X, with file angles in degrees. The
    // order matters, since swapping turns gives another pose. The translation is written into row
    // 3 afterwards, so neither scale nor rotation changes it.
    zuno::S_MATRIX44 m{};
    m.m[0][0] = zuno::LoadF32(entry + Entry::kScale);
    m.m[1][1] = zuno::LoadF32(entry + Entry::kScale + 4);
    m.m[2][2] = zuno::LoadF32(entry + Entry::kScale + 8);
    m.m[3][3] = 1.0f;
    zuno::S_MATRIX44 turned{};
    MatrixPostRotateY(&turned, &m, zuno::LoadF32(entry + Entry::kRotationY) * kDegreesToRadians);
    MatrixPostRotateZ(&m, &turned, zuno::LoadF32(entry + Entry::kRotationZ) * kDegreesToRadians);
    MatrixPostRotateX(&row.offset, &m, zuno::LoadF32(entry + Entry::kRotationX) * kDegreesToRadians);
    for (int i = 0; i < 3; ++i) row.offset.m[3][i] = zuno::LoadF32(entry + Entry::kTranslation + 4 * i);
    row.offset.m[3][3] = 1.0f;
    return row;
}

// Can be called twice: the pointer is cleared after the free, and a count of -1 marks a set
// without rows.
void SUnitEffectDefinitionSet::Release() {
    if (rows != nullptr && allocator != nullptr) allocator->Free(rows);
    rows = nullptr;
    count = -1;
}

int BuildUnitEffectDefinitions(SUnitEffectDefinitionSet* set, const void* image, std::uint32_t size,
                               zuno::IMemoryAllocator* allocator) {
    if (set == nullptr || image == nullptr || allocator == nullptr) return 0;
    zuno::CByteReader reader(image, size);
    const std::uint32_t entries = reader.ReadU32();
    // The size is compared with the header first so that the subtraction can't wrap, and the
    // product is taken in 64 bits so that a huge entry count can't overflow and pass.
    if (reader.HasError() || size < File::kHeaderBytes ||
        std::uint64_t{entries} * File::kEntryBytes > size - File::kHeaderBytes)
        return 0;
    const auto* first = static_cast<const std::uint8_t*>(image) + File::kHeaderBytes;
    std::uint32_t used = 0;
    // The first pass only counts, to size the block. The second uses the same test, so it fills
    // exactly that many rows.
    for (std::uint32_t i = 0; i < entries; ++i) used += UnitEffectDefinition::IsEntryUsed(first + i * File::kEntryBytes);
    // At least one row is allocated, so a valid file with no used entry still gives a block, with
    // a count of 0.
    const std::uint64_t bytes = std::uint64_t{used > 0 ? used : 1} * sizeof(UnitEffectDefinition);
    if (bytes > 0x7FFFFFFF) return 0;
    auto* rows = static_cast<UnitEffectDefinition*>(allocator->Allocate(static_cast<std::int32_t>(bytes), &kGameAllocInfo));
    if (rows == nullptr) return 0;
    std::uint32_t row = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = first + i * File::kEntryBytes;
        if (UnitEffectDefinition::IsEntryUsed(entry)) rows[row++] = UnitEffectDefinition::FromFileEntry(entry);
    }
    // The old rows go only once the new ones are complete, so a failure above leaves the set as it
    // was. The allocator is replaced after this call because Release needs the one the old rows
    // came from.
    set->Release();
    set->rows = rows;
    set->allocator = allocator;
    set->count = static_cast<std::int32_t>(used);
    return 1;
}

int CUnitEffectDefinitionTable::Init(zuno::IMemoryAllocator* from) {
    allocator = from;
    void* block = from != nullptr ? from->Allocate(static_cast<std::int32_t>(kEntries * sizeof(SUnitEffectDefinitionSet)),
                                                   &kGameAllocInfo)
                                  : nullptr;
    if (block == nullptr) return 0;
    entries = static_cast<SUnitEffectDefinitionSet*>(block);
    // The block is raw memory, so each set gets its default values before anything reads its
    // pointers.
    for (std::int32_t i = 0; i < kEntries; ++i) entries[i] = SUnitEffectDefinitionSet{};
    count = kEntries;
    return 1;
}

void CUnitEffectDefinitionTable::Release() {
    if (entries != nullptr) {
        // Each set frees its rows before the array that holds the sets goes.
        for (std::int32_t i = 0; i < count; ++i) entries[i].Release();
        allocator->Free(entries);
    }
    entries = nullptr;
    count = -1;
}

int LoadUnitEffectDefinitions(CUnitEffectDefinitionTable* table, std::int32_t type) {
    // Sets are stored one place up: type 3 uses entry 4, and type -1 uses entry 0 with the common
    // file.
    SUnitEffectDefinitionSet* set = table != nullptr ? table->GetEntry(type + 1) : nullptr;
    if (set == nullptr) return 0;
    // A set that is already filled is kept, and the file is not read again.
    if (!set->IsEmpty()) return 1;
    const std::int32_t fileId =
        type >= 0 && type < File::kUnitTypes ? File::kFirstTypeFileId + type : File::kCommonFileId;
    const CFileReadManager* files = GetFileReadManager();
    zuno::IMemoryAllocator* pool = files != nullptr ? files->GetDefaultAllocator() : nullptr;
    std::uint32_t size = 0;
    void* image = pool != nullptr ? LoadFileById(static_cast<std::uint32_t>(fileId), pool, &size) : nullptr;
    if (image != nullptr) {
        BuildUnitEffectDefinitions(set, image, size, table->GetAllocator());
        // The rows hold copies of the values, so the image is no longer needed, whether the build
        // worked or not.
        pool->Free(image);
    }
    // 1 means that the type has a set, not that it holds rows: a failed read or build ends here
    // too.
    return 1;
}

void ReleaseUnitEffectDefinitions(CUnitEffectDefinitionTable* table, std::int32_t type) {
    if (SUnitEffectDefinitionSet* set = table != nullptr ? table->GetEntry(type + 1) : nullptr) set->Release();
}
